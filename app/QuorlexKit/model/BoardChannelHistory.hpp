// One page of a board channel's history as `board.threads.list` returns it, and the history
// of one channel gathered from such pages and kept up to date from later board snapshots.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/BoardSnapshot.hpp"
#include "model/JsonFields.hpp"

namespace quorlex {

struct BoardThreadPage {
    std::vector<BoardThreadSummary> threads;
    // Absent is not the same as empty: a board without native tasks sends none.
    std::optional<std::vector<BoardTaskView>> tasks{};
    // The cursor of the next older page; absent on the oldest.
    std::optional<std::string> older{};

    static BoardThreadPage fromJson(const Json& value);
    OrderedJson toJson() const;
};

// In memory only. Entries are identified by their id text alone; the channel is given to
// every operation rather than stored.
struct BoardChannelHistory {
    bool includesNativeTasks = true;
    std::vector<BoardTaskView> tasks;
    std::vector<BoardThreadSummary> threads;
    std::optional<std::string> older{};
    bool started = false;
    std::unordered_set<std::string> cursors;

    bool isComplete() const { return started && !older; }

    // Adds the page's entries of the channel that the history lacks (the history's copy wins).
    // Throws QuorRPCError daemonError "repeated_cursor" when the page names a cursor an earlier
    // page named; the history is then unchanged.
    void appendPage(const BoardThreadPage& page, std::string_view channel);

    // Folds the channel's threads and tasks that are new or changed in `latest` compared with
    // `previous` into the history (the latest copy wins and moves to the end). Never removes.
    void mergeLatest(const BoardSnapshot& previous, const BoardSnapshot& latest,
                     std::string_view channel);

    // Replaces entries by id: the old copies leave their places, the given ones are appended.
    void mergeByID(const std::vector<BoardThreadSummary>& newThreads,
                   const std::vector<BoardTaskView>& newTasks);
};

}  // namespace quorlex
