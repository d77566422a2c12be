// What the store knows of the board beyond one snapshot: the catalog of board entries (tasks
// and threads of the snapshot and of the loaded channel histories) and the scope that names
// the board, connection and channels a reading belongs to.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/BoardChannelHistory.hpp"
#include "model/BoardSnapshot.hpp"
#include "store/board/BoardRouting.hpp"

namespace quorlex::store {

// The board section's filter.
enum class BoardFeedFilter {
    projects, tasks, timeline, backlog, schedules, ready, claimed, waiting, blocked, completed,
    allThreads
};

using DeviceNames = std::map<std::string, std::string>;

struct BoardEntry {
    std::string id;
    std::string channel;
    // The "quor_kind" label when present, else "task" or "thread".
    std::string kind;
    // The display status of the "quor_state" label, else of the task's state; empty otherwise.
    std::string status;
    // The record text, an imported record's fence or JSON string body taken off.
    std::string text;
    // The "project" label, else the subscription's project, else the channel without
    // "projects/".
    std::string project;
    std::map<std::string, std::string> labels;
    std::string title;  // the first non-blank line, "Untitled" without one
    std::optional<std::string> brief;
    std::optional<std::int64_t> created;  // seconds since 1970
    // The creation time the record states itself (an imported record's "created: " trailer).
    std::optional<std::int64_t> recordedCreationDate;
    // The records the entry was made of: a task, its thread, or both under one id.
    std::optional<BoardTaskView> task;
    std::optional<BoardThreadSummary> thread;
    BoardRouting routing;
    // What the archive's free words are looked for in, folded once when the entry is made.
    std::string searchText;
    // Laid over the record by what the app observed of its own tasks (seconds since 1970).
    std::optional<std::int64_t> observedUpdatedAt;
    // When a finished task reached its outcome, as its labels or its imported trailer state it.
    std::optional<std::int64_t> recordedOutcomeDate;
    bool operator==(const BoardEntry&) const = default;

    // A task still in play (not "Completed", "Failed" or "Canceled").
    bool isOpenTask() const;
};

// One entry of a task, a thread or both (at least one is given): id and channel from the task,
// labels, text and creation time from the thread; `deviceNames` name the routed devices.
BoardEntry makeBoardEntry(const BoardTaskView* task, const BoardThreadSummary* thread,
                          const std::optional<std::string>& channelProject = std::nullopt,
                          const DeviceNames& deviceNames = {});

// The value of the label `key`, found by a walk over the few labels on views: a look-up in the
// map would make a string of the key, on the heap for the longer ones, once per record read.
const std::string* boardLabel(const std::map<std::string, std::string>& labels, std::string_view key);
// Whether the labels mark a record the board importer wrote.
bool isBoardSourceRecord(const std::map<std::string, std::string>& labels);
// A record text: an imported record's "```text" fence, or the JSON string under its
// "Source revision: " head, taken off; any other text unchanged.
std::string boardCleanedText(const std::string& raw, bool isSource);
// A stated time: whole seconds from 1 to the end of year 9999, or an ISO-8601 instant.
std::optional<std::int64_t> boardRecordDate(const std::string& text);
// When a finished record reached `status`: its "quor_<outcome>_at" label, else the "updated: "
// line of an imported task's trailer; `lines` are the record's lines split at line feeds.
std::optional<std::int64_t> boardRecordedOutcomeDate(const std::string& status,
                                                     const std::map<std::string, std::string>& labels,
                                                     const std::vector<std::string>& lines);

// "Schedule" for a loop, "Migration control", else the kind capitalised word by word.
std::string recordKindLabel(const std::string& kind);
// The words of the "tag", "tags", "priority" and (without a routed tier) "tier" labels, once
// each ignoring case, in order.
std::vector<std::string> boardEntryTags(const BoardEntry& entry);

// A record's creation time: seconds (milliseconds above 10^10) or an ISO-8601 instant; a
// number outside the years 1 to 9999 is refused.
std::optional<std::int64_t> boardRecordTime(const std::string& text);

// Newest first; undated entries last, ties by id.
bool boardEntryNewer(const BoardEntry& a, const BoardEntry& b);

struct BoardCatalog {
    std::vector<BoardEntry> entries;
    // Device ids to names, handed to every entry built for its routing.
    DeviceNames deviceNames;
    bool operator==(const BoardCatalog&) const = default;

    // Every subscribed channel (or only `channel`) built afresh.
    static BoardCatalog of(const BoardSnapshot& board,
                           const std::map<std::string, BoardChannelHistory>& histories = {},
                           const std::optional<std::string>& channel = std::nullopt,
                           const DeviceNames& deviceNames = {});
    // The catalog with `channels` rebuilt from the board and their histories, reusing every
    // previous entry whose records are unchanged unless its channel is `invalidated`; none when
    // nothing changed (also for no channel at all).
    static std::optional<BoardCatalog> makeEntries(
        const std::set<std::string>& channels, const BoardSnapshot& board,
        const std::map<std::string, BoardChannelHistory>& histories,
        const std::set<std::string>& invalidated, const BoardCatalog& previous);

    const BoardEntry* find(const std::string& id) const;
    const BoardEntry* find(const std::string& id, const std::string& channel) const;
};

// The display word of a task state: "done" reads "Completed", "in_progress" "Working",
// "cancelled" "Canceled", "unknown" "Unconfirmed"; other words are capitalised word by word.
std::string boardTaskStatus(const std::string& state);

// Equal only when every field is equal, so a reconnect (new client or generation) is another
// scope.
struct BoardInsightScope {
    std::optional<std::string> boardID;
    const void* client = nullptr;
    std::uint64_t generation = 0;
    std::string actor, name, mode;
    std::optional<std::string> registeredHost, url, tenant;
    std::vector<std::string> channels;
    bool live = false;
    bool operator==(const BoardInsightScope&) const = default;
};

}  // namespace quorlex::store
