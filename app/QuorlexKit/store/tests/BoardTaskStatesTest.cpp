// The observed states of the app's own board tasks: which records are followed, what a task's
// thread may lay over the board's copy, and for how long.
#include <gtest/gtest.h>

#include <functional>

#include "model/JsonFields.hpp"
#include "store/board/BoardTaskStates.hpp"

namespace quorlex::store {
namespace {

// In epoch seconds this is 2023-11-14T22:13:20Z, the same instant the thread text further down
// writes in ISO form, so a parsed date can be compared with T directly. The calls take the present
// time as an argument, and the tests move it by adding seconds to T.
constexpr std::int64_t T = 1'700'000'000;

// The revision ends the text and rest follows it directly, with no line break of its own. A rest
// of "\nupdated: x" therefore becomes a further line, while a plain "x" would turn the revision
// into "3x", which is no number.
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
    // Key::of looks at the quor_source label, so changing it is enough to make the entry foreign.
    // The quor_id has to agree with the "D1 task T1" line of the text, because a revision stated
    // for another task is not taken.
    e.labels = {{"quor_source", "quor-d1-v1"}, {"quor_id", "T1"}};
    return e;
}

// Thread id and channel are those of claimedTask, so the two describe one task. The record sits
// inside a text fence, the shape unwrappedText takes apart, and the state is given both in the
// text and as a label so that they agree.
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
    // The revision must be a whole positive number on the fifth line, after a title, an empty
    // line, the task and the state. Lines after it do no harm. Zero, trailing letters, another
    // task's id or a missing line give no value instead of a guess.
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

    // The unchanged entry has a key, and each copy below alters a single field of it: the source
    // label, a finished status or the kind. Any one of them is enough to leave the record
    // unfollowed.
    EXPECT_TRUE(BoardTaskStates::Key::of(claimedTask()));
    auto foreign = claimedTask();
    foreign.labels["quor_source"] = "someone-else";
    auto finished = claimedTask();
    finished.status = "Completed";
    auto thread = claimedTask();
    thread.kind = "thread";
    for (const auto& e : {foreign, finished, thread}) EXPECT_FALSE(BoardTaskStates::Key::of(e));

    // A text fence gives up its body as it stands. A json fence after the revision line holds a
    // quoted JSON string, so its escaped \n comes out as a real line break. If that string does
    // not parse, the whole message comes back unchanged, fence included.
    EXPECT_EQ(BoardTaskStates::unwrappedText("```text\nabc\n```"), "abc");
    EXPECT_EQ(BoardTaskStates::unwrappedText("Source revision: 2\n```json\n\"a\\nb\"\n```"), "a\nb");
    EXPECT_EQ(BoardTaskStates::unwrappedText("Source revision: 2\n```json\nnot json\n```"),
              "Source revision: 2\n```json\nnot json\n```");
}

// Readings are kept apart by scope, and a default scope without a board records nothing, so a test
// that expects a reading has to name a board here.
BoardInsightScope boardScope(const std::string& id) {
    BoardInsightScope scope;
    scope.boardID = id;
    return scope;
}

TEST(BoardTaskStatesTest, AFreshThreadReadingShowsOverTheBoardsCopyForTwoMinutes) {
    // The steps below share this object and build on each other: revision 4 "done" is stored at T,
    // revision 3 is refused at T + 10, and revision 4 "failed" takes over at T + 20. Reordering
    // them changes what each expectation sees.
    BoardTaskStates states;
    int changes = 0;
    states.changed = [&] { ++changes; };
    const BoardInsightScope scope = boardScope("b1");
    const auto entry = claimedTask();

    // The board's copy stands at revision 3 and the thread at 4, so the thread is ahead and its
    // "done" shows as "Completed". The outcome date comes from the text's updated line, which
    // names the same instant as T.
    states.record(entry, threadRoot("done", 4, "\nupdated: 2023-11-14T22:13:20Z"), scope, T);
    ASSERT_GT(changes, 0);
    // T + 119 is one second inside the two minutes. The false leaves managed readings out, so what
    // shows here comes from the thread.
    auto shown = states.reading(entry, scope, false, T + 119);
    EXPECT_EQ(shown.status, "Completed");
    EXPECT_EQ(shown.recordedOutcomeDate, T);
    // Another scope, or an entry the board has moved on, shows the board's copy.
    EXPECT_EQ(states.reading(entry, boardScope("b2"), false, T).status, "Claimed");
    // The reading was recorded against an entry with status "Claimed". Once the board itself says
    // "Working", the reading no longer applies, even though id, scope and time still fit.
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
    // Three reasons to refuse a root message: a state that is not known, a project label that does
    // not fit the entry's, and revision 2, which is behind the 3 in the entry's own text. They go
    // into a new object, so empty records prove that none was stored.
    auto wrongState = threadRoot("exploded", 5);
    auto wrongProject = threadRoot("done", 5);
    wrongProject.labels["project"] = "atlas";
    auto stale = threadRoot("done", 2);
    for (const auto& root : {wrongState, wrongProject, stale}) other.record(entry, root, scope, T);
    EXPECT_TRUE(other.records().empty());

    // Once run out, the reading is gone.
    states.reconcile(T + 20 + BoardTaskStates::readingLife);
    // The last reading was stored at T + 20, so at exactly readingLife later it has already run
    // out. Reconcile removes the record itself, not just its display.
    EXPECT_TRUE(states.records().empty());
    EXPECT_EQ(states.reading(entry, scope, false, T + 200).status, "Claimed");
}

// The managed record of T1 on board b1: running at revision 4, with its one active attempt.
nlohmann::json managedJson() {
    // Task and attempt agree on task id, attempt id and fence 2, and "completed" fits "done", so
    // the attempt's finish time counts as the task's outcome. The update at T - 30 and the finish
    // at T - 10 differ so that a mix-up would show. The extra braces around the attempt make an
    // array of one object.
    return {{"task",
             {{"id", "T1"}, {"project", "Tarvell"}, {"state", "done"}, {"boardId", "b1"},
              {"boardThreadId", "thr-1"}, {"activeAttemptId", "a1"}, {"fence", 2},
              {"revision", 4}, {"updatedAt", T - 30}}},
            {"attempts",
             {{{"id", "a1"}, {"taskId", "T1"}, {"nodeId", "host"}, {"state", "completed"},
               {"fence", 2}, {"finishedAt", T - 10}}}}};
}

// The change is applied to the JSON before parsing, so a test can also remove a field or give it a
// wrong type. An empty change leaves the record as it is.
BoardManagedAttempt managed(const std::function<void(nlohmann::json&)>& change = {}) {
    auto json = managedJson();
    if (change) change(json);
    return BoardManagedAttempt::fromJson(json);
}

TEST(BoardTaskStatesTest, AManagedRecordCountsOnlyForTheSameTaskBoardThreadAndRevision) {
    // Key and value are captured by copy because the returned change runs later, when the case is
    // reached and this call has long ended.
    const auto task = [](const char* key, nlohmann::json value) {
        return [key, value](nlohmann::json& j) { j["task"][key] = value; };
    };
    struct Case {
        const char* what;
        std::function<void(nlohmann::json&)> change;
        bool counts;
    };
    // A record may be level with the entry's revision 3 or ahead of it, but 2 is too old. A
    // missing board or revision is refused just like a wrong one, so a gap never counts as a
    // match.
    const Case cases[] = {
        {"as recorded", {}, true},
        {"project in capitals", task("project", "QUOR"), true},
        {"the key's own revision", task("revision", 3), true},
        {"another task", task("id", "T2"), false},
        {"another board", task("boardId", "b2"), false},
        {"no board", [](nlohmann::json& j) { j["task"].erase("boardId"); }, false},
        {"another thread", task("boardThreadId", "thr-2"), false},
        {"another project", task("project", "Alpha"), false},
        {"an older revision", task("revision", 2), false},
        {"no revision", [](nlohmann::json& j) { j["task"].erase("revision"); }, false},
        {"an unknown state", task("state", "exploded"), false},
    };
    const auto entry = claimedTask();
    for (const auto& c : cases) {
        // A new object for each case, since a reading left by an earlier case would otherwise show
        // up in the next one.
        BoardTaskStates states;
        states.observe(managed(c.change), entry, boardScope("b1"), T);
        EXPECT_EQ(states.reading(entry, boardScope("b1"), true, T).status,
                  c.counts ? "Completed" : "Claimed")
            << c.what;
    }
    // No record at all, or a scope without a board, records nothing.
    BoardTaskStates states;
    states.observe(std::nullopt, entry, boardScope("b1"), T);
    states.observe(managed(), entry, BoardInsightScope{}, T);
    EXPECT_TRUE(states.records().empty());
    // The record as the tool prints it must be whole.
    auto broken = managedJson();
    // A fraction in a whole-number field must throw, not be cut to 2, and the same goes for null
    // in place of the project's text below. The JSON is rebuilt in between so that one defect is
    // tested at a time.
    broken["task"]["fence"] = 2.5;
    EXPECT_THROW(BoardManagedAttempt::fromJson(broken), DecodeError);
    broken = managedJson();
    broken["task"]["project"] = nullptr;
    EXPECT_THROW(BoardManagedAttempt::fromJson(broken), DecodeError);
}

TEST(BoardTaskStatesTest, TheManagedReadingWinsEqualRevisionsAndCarriesItsTimes) {
    BoardTaskStates states;
    const auto scope = boardScope("b1");
    const auto entry = claimedTask();
    // Thread and managed record both stand at revision 4 but disagree, "failed" against "done".
    // Both are kept side by side: asked with true the managed one wins, asked with false the
    // thread's "Failed" is still there.
    states.record(entry, threadRoot("failed", 4), scope, T);
    states.observe(managed(), entry, scope, T);
    auto shown = states.reading(entry, scope, true, T);
    EXPECT_EQ(shown.status, "Completed");
    EXPECT_EQ(shown.observedUpdatedAt, T - 30);
    EXPECT_EQ(shown.recordedOutcomeDate, T - 10);
    EXPECT_EQ(states.reading(entry, scope, false, T).status, "Failed");

    // Times in the future, or an attempt that is not the one active, give no time.
    struct Case {
        const char* what;
        std::function<void(nlohmann::json&)> change;
        bool updated, outcome;
    };
    // With the active attempt listed twice there is no telling which finish time holds, so the
    // outcome date is left out, while the task's own update time stays.
    const auto twice = [](nlohmann::json& j) { j["attempts"].push_back(j["attempts"][0]); };
    // The two times are judged separately. Trouble with the attempt costs the outcome date alone,
    // and an update time of T + 1, seen at T, costs the update time alone. In none of these cases
    // is the whole record thrown away.
    const Case cases[] = {
        {"finished a second from now",
         [](nlohmann::json& j) { j["attempts"][0]["finishedAt"] = T + 1; }, true, false},
        {"updated a second from now", [](nlohmann::json& j) { j["task"]["updatedAt"] = T + 1; },
         false, true},
        {"two matching attempts", twice, true, false},
        {"another fence", [](nlohmann::json& j) { j["attempts"][0]["fence"] = 1; }, true, false},
        {"an attempt in another state",
         [](nlohmann::json& j) { j["attempts"][0]["state"] = "running"; }, true, false},
        {"no active attempt", [](nlohmann::json& j) { j["task"].erase("activeAttemptId"); }, true,
         false},
    };
    for (const auto& c : cases) {
        BoardTaskStates one;
        one.observe(managed(c.change), entry, scope, T);
        const auto seen = one.reading(entry, scope, true, T);
        EXPECT_EQ(seen.observedUpdatedAt.has_value(), c.updated) << c.what;
        EXPECT_EQ(seen.recordedOutcomeDate.has_value(), c.outcome) << c.what;
    }

    // An older managed revision keeps the newer reading; a record that stops applying drops it.
    states.observe(managed([](nlohmann::json& j) {
                       // Revision 5 "running" arrives at T + 1 and shows as "Working". The
                       // revision 4 record that follows at T + 2 is older and changes nothing.
                       j["task"]["revision"] = 5;
                       j["task"]["state"] = "running";
                   }),
                   entry, scope, T + 1);
    states.observe(managed(), entry, scope, T + 2);
    EXPECT_EQ(states.reading(entry, scope, true, T + 2).status, "Working");
    // This record is at revision 4, behind the 5 already held, yet it still takes effect: it names
    // another thread, so the managed reading is dropped and not merely kept.
    states.observe(managed([](nlohmann::json& j) { j["task"]["boardThreadId"] = "thr-9"; }),
                   entry, scope, T + 3);
    // Asserted before the lookup because at() throws on a missing key. The record itself survives,
    // since the thread's reading from T is still in it and becomes the answer again.
    ASSERT_TRUE(states.records().contains("thr-1"));
    EXPECT_FALSE(states.records().at("thr-1").managed);
    EXPECT_EQ(states.reading(entry, scope, true, T + 3).status, "Failed");
}

}  // namespace
}  // namespace quorlex::store
