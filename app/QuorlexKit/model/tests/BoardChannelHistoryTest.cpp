// Paging a board channel's history (repeated cursors refused, first copy wins) and merging
// later board snapshots into it (latest copy wins and moves to the end, nothing removed).
#include <gtest/gtest.h>

#include "model/BoardChannelHistory.hpp"
#include "model/QuorRPCError.hpp"

namespace quorlex {
namespace {

// The shared default text "t" makes an altered copy stand out when ids prints the list.
BoardThreadSummary thread(const char* id, const char* channel = "dev", const char* text = "t") {
    BoardThreadSummary out;
    out.id = id;
    out.channel = channel;
    out.text = text;
    return out;
}

BoardTaskView task(const char* id, const char* channel = "dev", const char* text = "t") {
    BoardTaskView out;
    out.id = id;
    out.channel = channel;
    out.text = text;
    return out;
}

// Absent tasks mean that the page carried no task list, which the history treats differently from
// an empty list.
BoardThreadPage page(std::vector<BoardThreadSummary> threads,
                     std::optional<std::vector<BoardTaskView>> tasks,
                     std::optional<std::string> older) {
    return {std::move(threads), std::move(tasks), std::move(older)};
}

BoardSnapshot board(std::vector<BoardThreadSummary> threads, std::vector<BoardTaskView> tasks) {
    BoardSnapshot out;
    out.threads = std::move(threads);
    out.tasks = std::move(tasks);
    return out;
}

// Joins entries as "id:text" with commas, such as "a:t,b:edited", so one comparison checks
// membership, order and which copy of an entry was kept.
template <class Entry>
std::string ids(const std::vector<Entry>& entries) {
    std::string out;
    for (const auto& e : entries) out += (out.empty() ? "" : ",") + e.id + ":" + e.text;
    return out;
}

TEST(BoardChannelHistoryTest, EmptyHistory) {
    const BoardChannelHistory history;
    EXPECT_TRUE(history.includesNativeTasks);
    EXPECT_FALSE(history.started);
    EXPECT_FALSE(history.older);
    // No older cursor is held yet, but the history has not started either. An absent cursor alone
    // must not count as complete, or a fresh history would look fully loaded.
    EXPECT_FALSE(history.isComplete());
    EXPECT_TRUE(history.cursors.empty());
}

TEST(BoardChannelHistoryTest, AppendingPages) {
    BoardChannelHistory history;
    // One page covers both filters: x and z belong to "ops" and are dropped, and the second a,
    // with text "2", loses to the first copy within the same page.
    history.appendPage(page({thread("a"), thread("x", "ops"), thread("b"), thread("a", "dev", "2")},
                            std::vector<BoardTaskView>{task("k"), task("z", "ops")}, "c1"),
                       "dev");
    EXPECT_EQ(ids(history.threads), "a:t,b:t");
    EXPECT_EQ(ids(history.tasks), "k:t");
    EXPECT_EQ(history.older, "c1");
    EXPECT_TRUE(history.started);
    EXPECT_FALSE(history.isComplete());

    // A page entry whose id is known is dropped, even with other content.
    history.appendPage(page({thread("b", "dev", "changed"), thread("c")},
                            std::vector<BoardTaskView>{}, std::nullopt),
                       "dev");
    EXPECT_EQ(ids(history.threads), "a:t,b:t,c:t");
    EXPECT_TRUE(history.includesNativeTasks);  // an empty task list still counts
    EXPECT_TRUE(history.isComplete());

    // A further page without a cursor is still taken.
    history.appendPage(page({thread("d")}, std::nullopt, std::nullopt), "dev");
    EXPECT_EQ(ids(history.threads), "a:t,b:t,c:t,d:t");
    // The absent task list of this page clears the flag, although both earlier pages carried one.
    EXPECT_FALSE(history.includesNativeTasks);
    history.appendPage(page({}, std::vector<BoardTaskView>{task("m")}, std::nullopt), "dev");
    EXPECT_FALSE(history.includesNativeTasks);  // never set back
    // Tasks are still collected while the flag stays false, so the flag says whether every page
    // had a task list, not whether tasks are held.
    EXPECT_EQ(ids(history.tasks), "k:t,m:t");
}

TEST(BoardChannelHistoryTest, RepeatedCursorIsRefusedAndChangesNothing) {
    BoardChannelHistory history;
    history.appendPage(page({thread("a")}, std::vector<BoardTaskView>{}, "c1"), "dev");
    history.appendPage(page({thread("b")}, std::vector<BoardTaskView>{}, "c2"), "dev");
    try {
        // "c1" came with the first page and is no longer the current older cursor, so this passes
        // only if all cursors seen are remembered. The page also brings a new thread and no task
        // list, so a refusal that came after a partial update would show in the checks below.
        history.appendPage(page({thread("c")}, std::nullopt, "c1"), "dev");
        // Reached only if nothing was thrown; FAIL returns from the test, so the checks after the
        // catch block are then skipped.
        FAIL() << "expected a refusal";
    } catch (const QuorRPCError& e) {
        EXPECT_EQ(e, QuorRPCError::daemonError(
                         "repeated_cursor", "The Board returned the same history cursor twice."));
        EXPECT_EQ(e.errorDescription(),
                  "[repeated_cursor] The Board returned the same history cursor twice.");
    }
    EXPECT_EQ(ids(history.threads), "a:t,b:t");
    EXPECT_EQ(history.older, "c2");
    EXPECT_TRUE(history.includesNativeTasks);
    EXPECT_EQ(history.cursors, (std::unordered_set<std::string>{"c1", "c2"}));
}

TEST(BoardChannelHistoryTest, MergingLatestSnapshots) {
    BoardChannelHistory history;
    history.appendPage(
        page({thread("a"), thread("b"), thread("c")}, std::vector<BoardTaskView>{task("k")}, "c1"),
        "dev");
    const auto loaded = history;

    const auto previous = board({thread("a"), thread("b"), thread("o", "ops")}, {task("k")});
    // Previous and latest are the same board, so no entry counts as changed: a and b keep their
    // places, c stays although the board lacks it, and o is not taken from "ops".
    history.mergeLatest(previous, previous, "dev");
    EXPECT_EQ(ids(history.threads), ids(loaded.threads));

    // b changed, a vanished, n is new, ops entries are ignored; tasks gain one no page carried.
    const auto latest = board({thread("b", "dev", "edited"), thread("n"), thread("o", "ops", "x")},
                              {task("k"), task("new"), task("q", "ops")});
    history.mergeLatest(previous, latest, "dev");
    // From a, b, c: the edited b leaves its place and goes to the end, followed by the new n. The
    // vanished a stays, since a snapshot that lacks an entry does not delete it.
    EXPECT_EQ(ids(history.threads), "a:t,c:t,b:edited,n:t");
    EXPECT_EQ(ids(history.tasks), "k:t,new:t");
    // Merging leaves the paging state alone, so loading older pages can go on from "c1".
    EXPECT_EQ(history.older, "c1");
    EXPECT_EQ(history.cursors, loaded.cursors);
    EXPECT_TRUE(history.started);

    // Tasks are merged even into a history without native tasks.
    BoardChannelHistory noTasks;
    noTasks.appendPage(page({}, std::nullopt, std::nullopt), "dev");
    noTasks.mergeLatest(board({}, {}), board({}, {task("t1")}), "dev");
    EXPECT_EQ(ids(noTasks.tasks), "t1:t");
    EXPECT_FALSE(noTasks.includesNativeTasks);
}

TEST(BoardChannelHistoryTest, PreviousDuplicatesKeepTheLaterCopy) {
    BoardChannelHistory history;
    history.appendPage(page({thread("a")}, std::vector<BoardTaskView>{}, std::nullopt), "dev");
    // previous holds "a" twice; the later copy equals latest, so nothing changed.
    history.mergeLatest(board({thread("a", "dev", "old"), thread("a", "dev", "new")}, {}),
                        board({thread("a", "dev", "new")}, {}), "dev");
    // The comparison is between previous and latest, not with the held entry. Both end at "new",
    // so the held "t" stays; comparing with the first copy, "old", would have given "a:new".
    EXPECT_EQ(ids(history.threads), "a:t");
}

TEST(BoardChannelHistoryTest, MergeByID) {
    BoardChannelHistory history;
    history.appendPage(
        page({thread("a"), thread("b")}, std::vector<BoardTaskView>{task("k")}, std::nullopt),
        "dev");
    history.mergeByID({}, {});
    EXPECT_EQ(ids(history.threads), "a:t,b:t");

    history.mergeByID({thread("z"), thread("a", "dev", "2"), thread("z", "dev", "3")},
                      {task("k", "dev", "done")});
    // Held entries with an incoming id go and the incoming list follows as it is: a is removed, b
    // stays, then z, a and z are added. Repeated ids within the incoming list are not collapsed.
    EXPECT_EQ(ids(history.threads), "b:t,z:t,a:2,z:3");
    EXPECT_EQ(ids(history.tasks), "k:done");

    // The argument is the history's own list, so entries must not be lost while the list they come
    // from is rebuilt. Order and the repeated z come through unchanged.
    history.mergeByID(history.threads, {});
    EXPECT_EQ(ids(history.threads), "b:t,z:t,a:2,z:3");
}

TEST(BoardChannelHistoryTest, PageReading) {
    // The unknown member "extra" is ignored, and the missing task list stays absent instead of
    // becoming an empty one.
    const auto page = BoardThreadPage::fromJson(
        Json::parse(R"({"threads":[{"id":"a","channel":"dev"}],"older":"c9","extra":1})"));
    EXPECT_EQ(page.threads.size(), 1u);
    EXPECT_FALSE(page.tasks.has_value());
    EXPECT_EQ(page.older, "c9");
    // Absent tasks must not be written as an empty list, because a reader would then take the page
    // as one that carried tasks.
    EXPECT_EQ(page.toJson().dump().find("tasks"), std::string::npos);

    const auto withTasks =
        BoardThreadPage::fromJson(Json::parse(R"({"threads":[],"tasks":[],"older":null})"));
    ASSERT_TRUE(withTasks.tasks.has_value());
    EXPECT_TRUE(withTasks.tasks->empty());
    EXPECT_FALSE(withTasks.older);
    // The reverse case: an empty list has to survive writing and reading as present.
    const auto back = BoardThreadPage::fromJson(Json::parse(withTasks.toJson().dump()));
    EXPECT_TRUE(back.tasks.has_value());

    // In order: threads missing, threads null, a cursor that is a number, a thread without an id,
    // and tasks that are an object. Unlike the board snapshot's lists, one bad entry here refuses
    // the whole page.
    for (const char* refused :
         {R"({})", R"({"threads":null})", R"({"threads":[],"older":3})",
          R"({"threads":[{"channel":"dev"}]})", R"({"threads":[],"tasks":{}})"}) {
        EXPECT_THROW(BoardThreadPage::fromJson(Json::parse(refused)), DecodeError) << refused;
    }
}

}  // namespace
}  // namespace quorlex
