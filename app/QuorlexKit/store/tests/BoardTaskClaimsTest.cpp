// Which live session a claimed board task shows: the claim states in any letter case, the
// entry's own copy of the task agreeing on its claim, and sessions that ended or that the
// snapshot lists twice giving none.
#include <gtest/gtest.h>

#include <functional>

#include "store/board/BoardTaskClaims.hpp"

namespace quorlex::store {
namespace {

// The claim that the other parts must match: task t1 in dev, epoch 4, session s1. Another state
// gives a second view of the same task.
BoardTaskView claimedView(const std::string& state = "in_progress") {
    BoardTaskView t;
    t.id = "t1";
    t.channel = "dev";
    t.state = state;
    t.claimEpoch = 4;
    t.sessionId = "s1";
    return t;
}

// Live because it is thinking and has neither an end time nor an exit code. The cases below set
// one of these at a time.
SessionSnapshot liveSession(const std::string& id = "s1") {
    SessionSnapshot s;
    s.id = id;
    s.state = AgentState::thinking;
    s.startedAt = 1000;
    return s;
}

// The change may edit the snapshot, the entry or both, so a case can make the board's view and the
// entry's own copy disagree. The flag says whether a session must still be found.
struct Case {
    const char* name;
    std::function<void(StateSnapshot&, BoardEntry&)> change;
    bool assigned;
};

TEST(BoardTaskClaims, AClaimedTaskShowsItsLiveSessionOnlyWhileEveryPartAgrees) {
    const std::vector<Case> cases = {
        {"claimed and live", [](StateSnapshot&, BoardEntry&) {}, true},
        {"state in capitals", [](StateSnapshot& s, BoardEntry& e) {
             // The two copies use different claim words as well as different case. Both are claim
             // states, so the task stays claimed.
             s.board.tasks[0].state = "IN_PROGRESS";
             e.task->state = "Running";
         }, true},
        {"ready is no claim", [](StateSnapshot& s, BoardEntry&) { s.board.tasks[0].state = "ready"; }, false},
        {"needs_you is no claim", [](StateSnapshot& s, BoardEntry&) { s.board.tasks[0].state = "needs_you"; }, false},
        {"empty session id", [](StateSnapshot& s, BoardEntry&) { s.board.tasks[0].sessionId = ""; }, false},
        {"the claim moved on", [](StateSnapshot& s, BoardEntry&) { s.board.tasks[0].claimEpoch = 5; }, false},
        {"one side has no epoch", [](StateSnapshot&, BoardEntry& e) { e.task->claimEpoch.reset(); }, false},
        {"the entry's copy is no longer claimed", [](StateSnapshot&, BoardEntry& e) { e.task->state = "done"; }, false},
        {"another channel", [](StateSnapshot& s, BoardEntry& e) {
             // Both copies move together and still agree with each other, but the rest of the
             // entry is left as it was built.
             s.board.tasks[0].channel = "ops";
             e.task->channel = "ops";
         }, false},
        {"the board lost the task: its own copy claims, but no board view names the session",
         [](StateSnapshot& s, BoardEntry&) { s.board.tasks.clear(); }, false},
        {"the board lost the task while another names the session: the entry's own copy decides",
         [](StateSnapshot& s, BoardEntry&) { s.board.tasks[0].id = "t2"; }, true},
        {"the later of two views decides", [](StateSnapshot& s, BoardEntry&) {
             // Two views share the id t1. The ready one comes last and takes the claim away,
             // although the first still names s1.
             s.board.tasks.push_back(claimedView("ready"));
         }, false},
        {"the earlier of two views is overruled", [](StateSnapshot& s, BoardEntry&) {
             // The same two views in the opposite order: the claimed one is now last, so the
             // session is found.
             s.board.tasks.insert(s.board.tasks.begin(), claimedView("ready"));
         }, true},
        {"exit code", [](StateSnapshot& s, BoardEntry&) { s.sessions[0].exitCode = 0; }, false},
        {"done", [](StateSnapshot& s, BoardEntry&) { s.sessions[0].state = AgentState::done; }, false},
        {"failed", [](StateSnapshot& s, BoardEntry&) { s.sessions[0].state = AgentState::failed; }, false},
        {"ended", [](StateSnapshot& s, BoardEntry&) { s.sessions[0].endedAt = 2000; }, false},
        {"the session id listed twice", [](StateSnapshot& s, BoardEntry&) {
             // Two sessions with one id leave open which is meant, so neither is shown, even
             // though they are equal.
             s.sessions.push_back(liveSession());
         }, false},
        {"no such session", [](StateSnapshot& s, BoardEntry&) { s.sessions[0].id = "s2"; }, false},
        {"a thread is no task", [](StateSnapshot&, BoardEntry& e) { e.kind = "thread"; }, false},
    };
    for (const auto& c : cases) {
        StateSnapshot snapshot;
        snapshot.board.tasks = {claimedView()};
        // The session s9 is live too, but no task names it.
        snapshot.sessions = {liveSession(), liveSession("s9")};
        BoardTaskView own = claimedView();
        BoardEntry entry = makeBoardEntry(&own, nullptr);
        c.change(snapshot, entry);
        // Built after the change, since the claims are worked out from the snapshot as it is at
        // this call.
        const auto claims = BoardTaskClaims::of(snapshot);
        const BoardActiveAssignment* got = claims.claimed(entry);
        EXPECT_EQ(got != nullptr, c.assigned) << c.name;
        // A null result is the right one for many cases, so the details are checked only when
        // there is an assignment.
        if (got) {
            EXPECT_EQ(got->session.id, "s1") << c.name;
            // The phase must be the one that SessionActivity works out from the same session.
            EXPECT_EQ(got->phase, SessionActivity(got->session).phase) << c.name;
            EXPECT_FALSE(got->identity) << c.name << ": no profile names the session's account";
        }
    }
}

TEST(BoardTaskClaims, OnlySessionsATaskNamesAreAssigned) {
    StateSnapshot snapshot;
    snapshot.board.tasks = {claimedView()};
    snapshot.sessions = {liveSession(), liveSession("s9")};
    const auto claims = BoardTaskClaims::of(snapshot);
    // Two sessions are live and one task names s1, so one assignment is expected, stored under the
    // session's id. Being live is not enough for s9.
    EXPECT_EQ(claims.assignments.size(), 1u);
    EXPECT_TRUE(claims.assignments.contains("s1"));
}

}  // namespace
}  // namespace quorlex::store
