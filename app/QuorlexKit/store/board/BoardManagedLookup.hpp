// The supervisor's managed record of one of the app's own board tasks: which task and thread
// of which board it is looked up for, whether the record still proves the work (an attempt
// running under a live lease), and the terminal session that attempt runs in.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "model/DeviceSummary.hpp"
#include "model/StateSnapshot.hpp"
#include "store/board/BoardCatalog.hpp"
#include "store/board/BoardManagedAttempt.hpp"
#include "store/board/OwnerBoardQuestions.hpp"

namespace quorlex::store {

// "tarvell" or "quor" in any letter case read as "quor"; other names stay as written.
std::string foldedBoardProject(const std::string& project);

struct BoardManagedLookup {
    OwnerQuestionScope scope;
    std::string task;  // the canonical "quor_id"
    std::string thread;
    std::string project;
    std::string channel;
    bool operator==(const BoardManagedLookup&) const = default;

    // None unless the owner questions of `scope` are available (`listed` is the scope they
    // were listed for), the task's thread is the selected one, and the entry is one of the
    // app's own tasks still in play on one of the scope's channels with a canonical id.
    static std::optional<BoardManagedLookup> of(const BoardEntry& entry,
                                                const std::optional<OwnerQuestionScope>& scope,
                                                const std::optional<OwnerQuestionScope>& listed,
                                                bool available,
                                                const std::optional<std::string>& selectedThread);
};

// The record's active attempt when the record proves the work at `now` (seconds since 1970):
// the task of this board thread running under the current fence, its attempt leased past now
// in a native terminal of its own.
const BoardManagedAttempt::Attempt* activeManagedAttempt(const BoardManagedAttempt& record,
                                                         const std::string& boardID,
                                                         const std::string& thread,
                                                         const std::string& task,
                                                         const std::string& project, double now);

// The shell session an attempt runs in (ended or not) and its device, when the snapshot names
// exactly one of each and they match the attempt.
std::optional<std::pair<const SessionSnapshot*, const DeviceSummary*>> managedAttemptTerminal(
    const BoardManagedAttempt::Attempt& attempt, const StateSnapshot& snapshot,
    const std::string& project);

}  // namespace quorlex::store
