// The observed states of the app's own board tasks: which records are followed, what a task's
// thread may lay over the board's copy, and for how long.
#include <gtest/gtest.h>

#include "store/BoardTaskStates.hpp"

namespace quorlex::store {
namespace {

constexpr std::int64_t T = 1'700'000'000;

std::string recordText(const std::string& task, const std::string& state, int revision,
                       const std::string& rest = "") {
    return "Title\n\nD1 task " + task + "\nSource state: " + state +
           "\nSource revision: " + std::to_string(revision) + rest;
}

// A claimed task of the app's own, at revision 3 on the board.
BoardEntry claimedTask() {
    BoardEntry e;
    e.id = "thr-1";
    e.channel = "dev";
    e.kind = "task";
    e.status = "Claimed";
    e.project = "quor";
    e.text = recordText("T1", "claimed", 3);
    e.labels = {{"quor_source", "quor-d1-v1"}, {"quor_id", "T1"}};
    return e;
}

BoardMessageDetail threadRoot(const std::string& state, int revision, const std::string& rest = "") {
    BoardMessageDetail m;
    m.id = "thr-1";
    m.channel = "dev";
    m.text = "```text\n" + recordText("T1", state, revision, rest) + "\n```";
    m.labels = {{"quor_id", "T1"},    {"quor_kind", "task"},   {"quor_source", "quor-d1-v1"},
                {"quor_state", state}, {"project", "Tarvell"}};
    return m;
}

TEST(BoardTaskStatesTest, FollowsOnlyTheAppsOwnTasksWithAStatedRevision) {
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::int64_t> revision;
    };
    const Case cases[] = {
        {"plain", recordText("T1", "claimed", 3), 3},
        {"more lines", recordText("T1", "claimed", 7, "\nupdated: x\nmore"), 7},
        {"zero", recordText("T1", "claimed", 0), std::nullopt},
        {"not a number", recordText("T1", "claimed", 3) + "x", std::nullopt},
        {"other task", recordText("T2", "claimed", 3), std::nullopt},
        {"second line not empty", "Title\nx\nD1 task T1\nSource state: a\nSource revision: 3",
         std::nullopt},
        {"too short", "Title\n\nD1 task T1\nSource state: a", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BoardTaskStates::sourceRevision(c.text, "T1"), c.revision) << c.what;

    EXPECT_TRUE(BoardTaskStates::Key::of(claimedTask()));
    auto foreign = claimedTask();
    foreign.labels["quor_source"] = "someone-else";
    auto finished = claimedTask();
    finished.status = "Completed";
    auto thread = claimedTask();
    thread.kind = "thread";
    for (const auto& e : {foreign, finished, thread}) EXPECT_FALSE(BoardTaskStates::Key::of(e));

    EXPECT_EQ(BoardTaskStates::unwrappedText("```text\nabc\n```"), "abc");
    EXPECT_EQ(BoardTaskStates::unwrappedText("Source revision: 2\n```json\n\"a\\nb\"\n```"), "a\nb");
    EXPECT_EQ(BoardTaskStates::unwrappedText("Source revision: 2\n```json\nnot json\n```"),
              "Source revision: 2\n```json\nnot json\n```");
}

BoardInsightScope boardScope(const std::string& id) {
    BoardInsightScope scope;
    scope.boardID = id;
    return scope;
}

TEST(BoardTaskStatesTest, AFreshThreadReadingShowsOverTheBoardsCopyForTwoMinutes) {
    BoardTaskStates states;
    int changes = 0;
    states.changed = [&] { ++changes; };
    const BoardInsightScope scope = boardScope("b1");
    const auto entry = claimedTask();

    states.record(entry, threadRoot("done", 4, "\nupdated: 2023-11-14T22:13:20Z"), scope, T);
    ASSERT_GT(changes, 0);
    auto shown = states.reading(entry, scope, false, T + 119);
    EXPECT_EQ(shown.status, "Completed");
    EXPECT_EQ(shown.recordedOutcomeDate, T);
    // Another scope, or an entry the board has moved on, shows the board's copy.
    EXPECT_EQ(states.reading(entry, boardScope("b2"), false, T).status, "Claimed");
    auto moved = entry;
    moved.status = "Working";
    EXPECT_EQ(states.reading(moved, scope, false, T).status, "Working");

    // An older revision never replaces a newer reading; an equal one does.
    states.record(entry, threadRoot("running", 3), scope, T + 10);
    EXPECT_EQ(states.reading(entry, scope, false, T + 10).status, "Completed");
    states.record(entry, threadRoot("failed", 4), scope, T + 20);
    EXPECT_EQ(states.reading(entry, scope, false, T + 20).status, "Failed");

    // Readings the entry cannot be sure of are ignored.
    BoardTaskStates other;
    auto wrongState = threadRoot("exploded", 5);
    auto wrongProject = threadRoot("done", 5);
    wrongProject.labels["project"] = "atlas";
    auto stale = threadRoot("done", 2);
    for (const auto& root : {wrongState, wrongProject, stale}) other.record(entry, root, scope, T);
    EXPECT_TRUE(other.records().empty());

    // Once run out, the reading is gone.
    states.reconcile(T + 20 + BoardTaskStates::readingLife);
    EXPECT_TRUE(states.records().empty());
    EXPECT_EQ(states.reading(entry, scope, false, T + 200).status, "Claimed");
}

}  // namespace
}  // namespace quorlex::store
