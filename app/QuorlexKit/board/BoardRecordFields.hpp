// The texts of the record pane: the header word, the field rows (project, channel, dates,
// state, measured figures, tags, routing, claim), the visible comments and the heading over
// them. Plain functions of the record, its figures and its thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "board/BoardReadouts.hpp"
#include "model/BoardMethods.hpp"
#include "store/DeviceLabels.hpp"
#include "store/board/BoardMetrics.hpp"

namespace quorlex::board {

struct FieldRow {
    // How the value is drawn: plain, in its channel's colour, or after a dot of its status colour.
    enum class Mark { none, channel, status };
    std::string label;
    std::string value;
    std::string help;  // tooltip, may be empty
    Mark mark = Mark::none;
    bool operator==(const FieldRow&) const = default;
};

// "Thread" without a record, else the kind label.
std::string detailTitle(const BoardEntry* entry);
std::vector<FieldRow> recordFields(const BoardEntry& entry, const BoardMeasurements* measurements,
                                   const store::DeviceLabelDirectory* labels = nullptr);
// The replies less the usage and metric notes the root's author wrote.
std::vector<BoardMessageDetail> visibleReplies(const BoardThreadReadResult& thread);
// What stands above the comments: a text, or none (a plain record whose text is its title);
// an imported source record shows only its summary line, if it has one, and the record itself
// folded away under "Source record".
struct MessageText {
    std::optional<std::string> text;
    bool sourceRecord = false;
    bool operator==(const MessageText&) const = default;
};
MessageText messageText(const BoardEntry* entry, const BoardThreadReadResult& thread);
// The imported record as its root message holds it, its wrapping taken off.
std::string sourceRecordBody(const BoardMessageDetail& root);
// The line under the archive about the two metric caches: a problem offers "Retry".
struct MeasurementStatus {
    std::string text;
    bool retry = false;
    std::string help;
    bool operator==(const MeasurementStatus&) const = default;
};
std::optional<MeasurementStatus> measurementStatus(store::BoardMetricPhase tasks,
                                                   store::BoardMetricPhase activity);

// Abbreviated date and short time in the user's locale.
std::string dateText(std::int64_t seconds);

}  // namespace quorlex::board
