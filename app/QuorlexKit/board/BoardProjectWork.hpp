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
#include <unordered_map>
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

// `modelLabel` and `deviceDisplayName` of the few values a catalog repeats on many records,
// each read once; a memo that grows past a few thousand values starts afresh.
class BoardLabelMemo {
  public:
    const std::optional<std::string>& modelLabel(const std::string& value);
    const std::optional<std::string>& deviceName(const std::string& id);

  private:
    std::unordered_map<std::string, std::optional<std::string>> models_, devices_;
};

// The one-sentence briefs of an open task's text, each read the first time a shown row asks
// for it and kept with the entry's readings, so a listing reads no text for the rows it does not
// show. Filled from one thread at a time, as rows are shown.
class BoardEntryBriefs {
  public:
    const std::optional<std::string>& brief(const BoardEntry& entry) const;
    const std::optional<std::string>& blockedBrief(const BoardEntry& entry) const;

  private:
    mutable std::optional<std::optional<std::string>> brief_, blocked_;
};

// What a work row reads of its entry alone (the model the labels name, the routed device's own
// name, the briefs as they are asked for), read once and reused while the entry stays the same.
// The routing is the entry's own.
struct BoardEntryReadings {
    bool open = false;  // an open task's, which has briefs
    // An open task's briefs, made when one of its rows is first made whole: a listing makes
    // none for the rows it does not show. None for any other entry.
    std::shared_ptr<const BoardEntryBriefs> briefs() const;
    std::optional<std::string> labelModel, routedDevice;
    std::optional<std::string> labelledDuration;  // the runtime the labels record
    // Held apart: few entries have one, and a listing keeps readings for every open task.
    std::shared_ptr<const ImportedTaskReceipt> receipt;
    std::optional<std::string> deliverySummary;  // of the receipt's delivery
    static BoardEntryReadings of(const BoardEntry& entry, BoardLabelMemo* memo = nullptr);

  private:
    mutable std::shared_ptr<const BoardEntryBriefs> briefs_;
};

// What a task row reads of the measured figures: its own figures, the model they name and its
// successful completion date; read once for each revision of the figures.
struct BoardEntryFigures {
    // Of the measurements, what a row reads: a listing holds these for every measured task, and
    // a copy of the whole measurements would be as many model lists and texts.
    struct Measured {
        std::optional<std::int64_t> updated, completed, terminal, elapsed;
        bool partialRuntime = false;
    };
    std::optional<Measured> measured;
    std::optional<std::string> measuredModel;  // the first of the figures' models that yields a label
    std::optional<std::int64_t> completion;
    static BoardEntryFigures of(const BoardMeasurements* measured, std::optional<std::int64_t> completion,
                                BoardLabelMemo* memo = nullptr);
};

struct BoardProjectWork {
    BoardEntryRef entry;
    std::string status;
    std::optional<std::int64_t> date;  // seconds since 1970
    std::optional<std::string> dateLabel;
    std::optional<std::string> model, device, duration, pullRequest, pullRequestURL;
    bool isRoutingModel = false, isRoutingDevice = false;
    std::optional<ModelClass> modelClass;
    // What the detail line is chosen from: only a shown row reads it. Held apart, so the light
    // rows a listing makes for every record stay small.
    struct DetailSource {
        std::shared_ptr<const BoardEntryBriefs> briefs;
        std::optional<std::string> progress, delivery;  // the session's progress label, the delivery's summary
        bool finished = false, waits = false, reviewLine = false;
    };
    std::shared_ptr<const DetailSource> detailSource;  // none: no detail

    // What a listing's row needs to be made whole when it is shown: a listing orders and counts
    // every record on its status and date alone, and only the cards shown read the rest.
    struct Pending {
        std::shared_ptr<const BoardEntryReadings> readings;
        std::shared_ptr<const BoardEntryFigures> figures;
        std::shared_ptr<const SessionSnapshot> session;
        std::shared_ptr<const std::map<std::string, std::string>> deviceNames;
        std::int64_t now = 0;
    };
    // Held in the row: a listing makes one for every record, and a row is rarely copied.
    std::optional<Pending> pending;  // none: the row is whole

    // The detail line, chosen on first use.
    const std::optional<std::string>& detail() const;
    // The row with every field read: itself when whole, else made from what is pending.
    BoardProjectWork whole() const;

    static BoardProjectWork make(BoardEntryRef entry, const SessionSnapshot* session,
                                 const std::map<std::string, std::string>& deviceNames,
                                 const BoardMeasurements* measurements,
                                 std::optional<std::int64_t> completionDate, std::int64_t now);
    static BoardProjectWork make(BoardEntryRef entry, const BoardEntryReadings& readings,
                                 const SessionSnapshot* session, const std::map<std::string, std::string>& deviceNames,
                                 const BoardEntryFigures& figures, std::int64_t now);
    // The status and date alone, with the rest left pending.
    static BoardProjectWork light(BoardEntryRef entry, std::shared_ptr<const BoardEntryReadings> readings,
                                  std::shared_ptr<const SessionSnapshot> session,
                                  std::shared_ptr<const std::map<std::string, std::string>> deviceNames,
                                  std::shared_ptr<const BoardEntryFigures> figures, std::int64_t now);

  private:
    mutable std::optional<std::optional<std::string>> detail_;
};

// The earliest of the dates a row of `entry` is placed on that lies after `now`, or none: until
// then the row reads the same at any later time.
std::optional<std::int64_t> firstFutureRowDate(const BoardEntry& entry, const SessionSnapshot* session,
                                               const BoardEntryFigures& figures, const BoardEntryReadings& readings,
                                               std::int64_t now);
// Newest date first (undated last); then channel, then id.
bool workPrecedes(const BoardProjectWork& a, const BoardProjectWork& b);
// The same order for rows of `a` and `b` dated `dateA` and `dateB`.
bool workPrecedes(std::optional<std::int64_t> dateA, const BoardEntry& a,
                  std::optional<std::int64_t> dateB, const BoardEntry& b);
// The date a finished task's row is placed on, as `light` places it.
std::optional<std::int64_t> finishedRowDate(const BoardEntry& entry,
                                            const BoardEntryFigures& figures, std::int64_t now);
// The date when it lies after 1970 and not after now.
std::optional<std::int64_t> validDate(std::optional<std::int64_t> date, std::int64_t now);
// "PR #<n>" and the address, for https://github.com/<owner>/<repo>/pull/<n> written exactly so.
std::optional<std::pair<std::string, std::string>> pullRequestLink(const std::optional<std::string>& text);

}  // namespace quorlex::board
