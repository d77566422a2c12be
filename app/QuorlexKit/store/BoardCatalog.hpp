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
    std::string kind;    // "task" or "thread"
    std::string status;  // the display status of a task; empty for a thread
    std::string text;
    std::string project;  // the "project" label; empty when the record names none
    std::map<std::string, std::string> labels;
    // Laid over the record by what the app observed of its own tasks (seconds since 1970).
    std::optional<std::int64_t> observedUpdatedAt;
    std::optional<std::int64_t> recordedOutcomeDate;
    bool operator==(const BoardEntry&) const = default;

    // A task still in play (not "Completed", "Failed" or "Canceled").
    bool isOpenTask() const;
};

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
