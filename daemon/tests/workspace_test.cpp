// Long-poll versions: cursors, and change sets against a kept base.
#include <gtest/gtest.h>

#include "daemon/workspace.hpp"

namespace {

using quord::WorkspaceHistory;
using quorlex::AgentState;
using quorlex::DaemonNotification;
using quorlex::SessionSnapshot;
using Changes = quorlex::WorkspaceUpdate::Changes;
using Sessions = std::vector<SessionSnapshot>;
using Notes = std::vector<DaemonNotification>;

// Only id, start and state are set; the other fields keep their defaults. Two calls with the same
// arguments therefore compare equal, which the expected change sets below rely on.
SessionSnapshot session(const std::string& id, std::int64_t started, AgentState state) {
    SessionSnapshot s;
    s.id = id;
    s.startedAt = started;
    s.state = state;
    return s;
}

TEST(Workspace, SameStateKeepsItsCursorAndCursorsMatchInAnyCase) {
    WorkspaceHistory h;
    // The same sessions recorded twice in a row must give one cursor, since a long poll waiting on
    // that cursor would otherwise wake for nothing.
    auto a = h.record({session("s1", 1, AgentState::idle)}, {});
    auto b = h.record({session("s1", 1, AgentState::idle)}, {});
    EXPECT_EQ(a->cursor, b->cursor);
    auto c = h.record({session("s1", 1, AgentState::thinking)}, {});
    EXPECT_NE(c->cursor, a->cursor);
    // The lookup must succeed with the cursor in lower case, yet the version found still carries
    // its cursor in the spelling it was recorded with.
    std::string lower = a->cursor;
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    ASSERT_NE(h.find(lower), nullptr);
    EXPECT_EQ(h.find(lower)->cursor, a->cursor);
    EXPECT_EQ(h.find("00000000-0000-4000-8000-000000000000"), nullptr);
}

// The latest version stands for the workspace only at the revision it was read at.
TEST(Workspace, RecordedVersionStandsForItsRevisionOnly) {
    WorkspaceHistory h;
    // Before anything is recorded there is no version to stand for a revision, not even for
    // revision 0.
    EXPECT_EQ(h.recordedAt(0), nullptr);
    auto a = h.record({session("s1", 1, AgentState::idle)}, {}, {}, {}, {}, 4);
    EXPECT_EQ(h.recordedAt(4), a);
    EXPECT_EQ(h.recordedAt(5), nullptr);
    // Recording an unchanged state at revision 5 hands back the very same version but moves it on,
    // so revision 5 now finds it and revision 4 finds nothing.
    auto same = h.record({session("s1", 1, AgentState::idle)}, {}, {}, {}, {}, 5);
    EXPECT_EQ(same, a);
    EXPECT_EQ(h.recordedAt(5), a);
    EXPECT_EQ(h.recordedAt(4), nullptr);
}

TEST(Workspace, ChangeSets) {
    const auto s1 = session("s1", 1, AgentState::idle), s2 = session("s2", 2, AgentState::idle);
    const auto s2busy = session("s2", 2, AgentState::thinking);
    // Same id and state as s2, but started at 9 instead of 2. That marks another run, so the whole
    // session list is expected and not a row.
    const auto s2again = session("s2", 9, AgentState::idle);
    DaemonNotification n;
    n.id = "n";
    const Notes none, note{n};
    struct Case {
        const char* name;
        Sessions baseSessions, nowSessions;
        Notes baseNotes, nowNotes;
        Changes expected;
    };
    Changes rows;
    // A row pairs a position in the session list with its new content: 1 is the second session.
    // Rows are expected only when the sessions at every position stay the same runs.
    rows.rows = std::vector<Changes::Row>{{1, s2busy}};
    Changes newRun;
    newRun.sessions = Sessions{s1, s2again};
    Changes added;
    added.sessions = Sessions{s1, s2};
    Changes notes;
    notes.notifications = note;
    const Case cases[] = {
        {"nothing changed", {s1, s2}, {s1, s2}, none, none, Changes{}},
        {"one row in place", {s1, s2}, {s1, s2busy}, none, none, rows},
        {"a new run at the same place", {s1, s2}, {s1, s2again}, none, none, newRun},
        {"a session added", {s1}, {s1, s2}, none, none, added},
        {"notifications only", {s1}, {s1}, none, note, notes},
    };
    for (const auto& c : cases) {
        // Both versions are built by hand, so the comparison is tested apart from recording and
        // cursors.
        WorkspaceHistory::Version base{"b", c.baseSessions, c.baseNotes};
        WorkspaceHistory::Version now{"n", c.nowSessions, c.nowNotes};
        EXPECT_EQ(WorkspaceHistory::changes(base, now), c.expected) << c.name;
    }
}

// Versions recorded in turn share the records that stayed: a change set against an older base
// still lists every session changed since, and one against the last base only the newest.
TEST(Workspace, ChangeSetsAcrossRecordedVersions) {
    const auto s1 = session("s1", 1, AgentState::idle), s2 = session("s2", 2, AgentState::idle);
    const auto s1busy = session("s1", 1, AgentState::thinking), s2busy = session("s2", 2, AgentState::thinking);
    WorkspaceHistory h;
    const auto a = h.record({s1, s2}, {});
    const auto b = h.record({s1busy, s2}, {});
    const auto c = h.record({s1busy, s2busy}, {});
    // Here s1 goes back to idle while s2 stays busy. Against the version before it only row 0
    // differs; against the very first one only row 1 does, because s1 is again what it was there.
    const auto back = h.record({s1, s2busy}, {});
    Changes both, second, first;
    both.rows = std::vector<Changes::Row>{{0, s1busy}, {1, s2busy}};
    second.rows = std::vector<Changes::Row>{{1, s2busy}};
    first.rows = std::vector<Changes::Row>{{0, s1}};
    EXPECT_EQ(WorkspaceHistory::changes(*a, *c), both);
    EXPECT_EQ(WorkspaceHistory::changes(*b, *c), second);
    EXPECT_EQ(WorkspaceHistory::changes(*c, *back), first);
    EXPECT_EQ(WorkspaceHistory::changes(*a, *back), second);
    EXPECT_EQ(back->sessions.copy(), (Sessions{s1, s2busy}));
}

TEST(Workspace, ForgetsOldVersions) {
    // With room for two versions, recording the third drops the first, and its cursor finds
    // nothing any more.
    WorkspaceHistory h(2);
    auto first = h.record({session("a", 1, AgentState::idle)}, {});
    h.record({session("b", 1, AgentState::idle)}, {});
    h.record({session("c", 1, AgentState::idle)}, {});
    EXPECT_EQ(h.find(first->cursor), nullptr);
}

}  // namespace
