// Which live session works a claimed board task: the board's task views by id and, for every
// session a task view names, what that session is doing and on whose account. Built from one
// state snapshot and asked about one entry at a time.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "model/SessionActivity.hpp"
#include "model/SessionSnapshot.hpp"
#include "model/StateSnapshot.hpp"
#include "store/board/BoardCatalog.hpp"
#include "store/router/ProfileReadings.hpp"

namespace quorlex::store {

struct BoardActiveAssignment {
    SessionSnapshot session;
    SessionActivity::Phase phase = SessionActivity::Phase::open;
    std::optional<ProfileIdentity> identity;
    bool operator==(const BoardActiveAssignment&) const = default;
};

// A session that will do no more work: it has an end time or an exit code, or is done or failed.
bool sessionHasEnded(const SessionSnapshot& session);
// "claimed", "running" or "in_progress", in any letter case.
bool isBoardClaimState(const std::string& state);

struct BoardTaskClaims {
    // By task id, the later wins; hashed, as every listed task is looked up in it.
    std::unordered_map<std::string, BoardTaskView> tasks;
    std::map<std::string, BoardActiveAssignment> assignments;     // by session id

    static BoardTaskClaims of(const StateSnapshot& snapshot);
    // The live session behind a claimed task entry: the board's task view (else the entry's own)
    // must be in a claim state on the entry's channel, name a session, and agree with the
    // entry's own view on channel and claim epoch.
    const BoardActiveAssignment* claimed(const BoardEntry& entry) const;
};

}  // namespace quorlex::store
