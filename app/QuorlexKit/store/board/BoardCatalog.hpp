// What the store knows of the board beyond one snapshot: the catalog of board entries (tasks
// and threads of the snapshot and of the loaded channel histories) and the scope that names
// the board, connection and channels a reading belongs to.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/BoardChannelHistory.hpp"
#include "model/BoardSnapshot.hpp"

namespace quorlex::store {

// The board section's filter.
enum class BoardFeedFilter {
    projects, tasks, timeline, backlog, schedules, ready, claimed, waiting, blocked, completed,
    allThreads
};

struct BoardEntry {
    std::string id;
    std::string channel;
    // The "quor_kind" label when present, else "task" or "thread".
    std::string kind;
    // The display status of the "quor_state" label, else of the task's state; empty otherwise.
    std::string status;
    std::string text;
    // The "project" label, else the subscription's project, else the channel without
    // "projects/".
    std::string project;
    std::map<std::string, std::string> labels;
    std::string title;  // the first non-blank line, "Untitled" without one
    std::optional<std::string> brief;
    std::optional<std::int64_t> created;  // seconds since 1970
    // The records the entry was made of: a task, its thread, or both under one id.
    std::optional<BoardTaskView> task;
    std::optional<BoardThreadSummary> thread;
    // What the archive's free words are looked for in, folded once when the entry is made.
    std::string searchText;
    // Laid over the record by what the app observed of its own tasks (seconds since 1970).
    std::optional<std::int64_t> observedUpdatedAt;
    std::optional<std::int64_t> recordedOutcomeDate;
    bool operator==(const BoardEntry&) const = default;

    // A task still in play (not "Completed", "Failed" or "Canceled").
    bool isOpenTask() const;
};

// One entry of a task, a thread or both (at least one is given): id and channel from the task,
// labels, text and creation time from the thread.
BoardEntry makeBoardEntry(const BoardTaskView* task, const BoardThreadSummary* thread,
                          const std::optional<std::string>& channelProject = std::nullopt);

// "Schedule" for a loop, "Migration control", else the kind capitalised word by word.
std::string boardKindLabel(const std::string& kind);
// The words of the "tag", "tags", "priority" and (without a task) "tier" labels, once each
// ignoring case, in order.
std::vector<std::string> boardEntryTags(const BoardEntry& entry);

// A record's creation time: seconds (milliseconds above 10^10) or an ISO-8601 instant.
std::optional<std::int64_t> boardRecordTime(const std::string& text);

// Newest first; undated entries last, ties by id.
bool boardEntryNewer(const BoardEntry& a, const BoardEntry& b);

struct BoardCatalog {
    std::vector<BoardEntry> entries;
    bool operator==(const BoardCatalog&) const = default;

    static BoardCatalog of(const BoardSnapshot& board,
                           const std::map<std::string, BoardChannelHistory>& histories = {});
    // The catalog with `channels` rebuilt from the board and their histories; none when nothing
    // is to be updated (also for no channel at all).
    static std::optional<BoardCatalog> makeEntries(
        const std::set<std::string>& channels, const BoardSnapshot& board,
        const std::map<std::string, BoardChannelHistory>& histories, const BoardCatalog& current);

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
