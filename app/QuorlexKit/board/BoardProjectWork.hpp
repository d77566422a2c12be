// One line of a project's work: a task's row status, the date that status began or was last
// seen, a detail line, the model and Mac that did (or are asked to do) the work, its runtime and
// its pull request; with the readings it is made of: the device names shown for identifiers,
// the one-sentence detail of a text and the model label.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/BoardReadouts.hpp"
#include "board/ImportedTaskReceipt.hpp"
#include "model/DeviceSummary.hpp"
#include "model/SessionSnapshot.hpp"
#include "model/Enumerations.hpp"
#include "store/board/BoardCatalog.hpp"

namespace quorlex::board {

using store::BoardRouting;

// A board entry shared by a listing and every row and card made from it; the entries it points
// into live as long as one of them holds it.
using BoardEntryRef = std::shared_ptr<const BoardEntry>;
using BoardEntries = std::shared_ptr<const std::vector<BoardEntry>>;
// The entry at `index` of `entries`, holding them all.
BoardEntryRef entryAt(const BoardEntries& entries, std::size_t index);

// A candidate device name that reads as a name: trimmed, at most 60 characters of letters,
// digits, marks, blanks, "-", "_" and "."; never a UUID, a hexadecimal id or a long token.
std::optional<std::string> deviceDisplayName(const std::optional<std::string>& text);
// Lower-cased device id to display name, from the daemon's devices and the entries' routing.
std::map<std::string, std::string> boardDeviceNames(const std::vector<DeviceSummary>& devices,
                                                    const std::vector<BoardEntry>& entries);
std::optional<std::string> hostName(const std::optional<std::string>& id,
                                    const std::map<std::string, std::string>& deviceNames);

// One sentence of a text for a detail line, or none: lists, headings, instructions, links,
// paths, credentials and the title itself are passed over; only the first three are tried.
std::optional<std::string> briefSentence(const std::optional<std::string>& text, const std::string& title);
std::optional<std::string> briefSentence(const BoardEntry& entry);
// A short model label ("Opus" for any value naming the tier), or none for no model.
std::optional<std::string> modelLabel(const std::optional<std::string>& value);

std::optional<std::int64_t> sessionLastActivity(const SessionSnapshot& session);

// What a work row reads of its entry alone (routing, detail sentences, the model the labels
// name, the routed device's own name), read once and reused while the entry stays the same.
struct BoardEntryReadings {
    BoardRouting routing;
    std::optional<std::string> brief, blockedBrief, labelModel, routedDevice;
    std::optional<std::string> labelledDuration;  // the runtime the labels record
    std::optional<ImportedTaskReceipt> receipt;
    std::optional<std::string> deliverySummary;  // of the receipt's delivery
    static BoardEntryReadings of(const BoardEntry& entry);
};

// What a task row reads of the measured figures: its own figures, the model they name and its
// successful completion date; read once for each revision of the figures.
struct BoardEntryFigures {
    std::optional<BoardMeasurements> measured;
    std::optional<std::string> measuredModel;  // the first of the figures' models that yields a label
    std::optional<std::int64_t> completion;
    static BoardEntryFigures of(const BoardMeasurements* measured, std::optional<std::int64_t> completion);
};

struct BoardProjectWork {
    BoardEntryRef entry;
    std::string status;
    std::optional<std::int64_t> date;  // seconds since 1970
    std::optional<std::string> dateLabel;
    std::optional<std::string> detail, model, device, duration, pullRequest, pullRequestURL;
    bool isRoutingModel = false, isRoutingDevice = false;
    std::optional<ModelClass> modelClass;

    static BoardProjectWork make(BoardEntryRef entry, const SessionSnapshot* session,
                                 const std::map<std::string, std::string>& deviceNames,
                                 const BoardMeasurements* measurements,
                                 std::optional<std::int64_t> completionDate, std::int64_t now);
    static BoardProjectWork make(BoardEntryRef entry, const BoardEntryReadings& readings,
                                 const SessionSnapshot* session, const std::map<std::string, std::string>& deviceNames,
                                 const BoardEntryFigures& figures, std::int64_t now);
};

// Newest date first (undated last); then channel, then id.
bool workPrecedes(const BoardProjectWork& a, const BoardProjectWork& b);
// The date when it lies after 1970 and not after now.
std::optional<std::int64_t> validDate(std::optional<std::int64_t> date, std::int64_t now);
// "PR #<n>" and the address, for https://github.com/<owner>/<repo>/pull/<n> written exactly so.
std::optional<std::pair<std::string, std::string>> pullRequestLink(const std::optional<std::string>& text);

}  // namespace quorlex::board
