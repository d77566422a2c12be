// The catalog of board entries: the kind a record names, a task and its thread as one entry,
// newest first after every rebuild, and no new catalog when nothing changed.
#include <gtest/gtest.h>

#include "store/board/BoardCatalog.hpp"

namespace quorlex::store {
namespace {

BoardTaskView task(std::string id, std::string created, std::map<std::string, std::string> labels = {}) {
    BoardTaskView t;
    t.id = std::move(id);
    t.text = "Task " + t.id;
    t.createdAt = std::move(created);
    t.labels = std::move(labels);
    return t;
}

BoardThreadSummary thread(std::string id, std::string created, std::map<std::string, std::string> labels = {}) {
    BoardThreadSummary t;
    t.id = std::move(id);
    t.text = "Thread " + t.id + "\n\nThread " + t.id + "\nWhy it matters.";
    t.createdAt = std::move(created);
    t.labels = std::move(labels);
    return t;
}

std::vector<std::string> ids(const BoardCatalog& c) {
    std::vector<std::string> out;
    for (const auto& e : c.entries) out.push_back(e.id + "/" + e.kind);
    return out;
}

TEST(BoardCatalog, KindsComeFromTheRecordsLabel) {
    BoardSnapshot board;
    board.tasks = {task("L", "2027-01-01T00:00:00Z", {{"quor_kind", "loop"}}), task("T", "1700000000")};
    board.threads = {thread("M", "1700000100", {{"quor_kind", "migration-control"}, {"quor_state", "draft"}}),
                     thread("H", "")};
    const auto catalog = BoardCatalog::of(board);
    EXPECT_EQ(ids(catalog), (std::vector<std::string>{"L/loop", "M/migration-control", "T/task", "H/thread"}))
        << "newest first, the undated last";
    EXPECT_EQ(catalog.find("M")->status, "Draft");
    EXPECT_EQ(catalog.find("T")->created, 1700000000);
}

TEST(BoardCatalog, ATaskAndItsThreadAreOneEntry) {
    BoardSnapshot board;
    board.tasks = {task("7", "1700000000", {{"project", "from-task"}})};
    board.threads = {thread("7", "1700000500", {{"project", "from-thread"}, {"tags", "ux"}})};
    const auto catalog = BoardCatalog::of(board);
    ASSERT_EQ(catalog.entries.size(), 1u);
    const auto& e = catalog.entries[0];
    EXPECT_EQ(e.kind, "task");
    EXPECT_EQ(e.project, "from-thread") << "the thread's labels are the entry's";
    EXPECT_EQ(e.labels.at("tags"), "ux");
    EXPECT_EQ(e.created, 1700000500);
    EXPECT_TRUE(e.task && e.thread);
    EXPECT_EQ(e.title, "Thread 7");
    EXPECT_EQ(e.brief, "Why it matters.") << "repeats of the title are skipped";
}

TEST(BoardCatalog, RebuiltChannelsSortNewestFirst) {
    BoardSnapshot board;
    board.tasks = {task("old", "1700000000"), task("other", "1700000200")};
    board.tasks[1].channel = "ops";
    const auto first = BoardCatalog::of(board);
    EXPECT_EQ(BoardCatalog::makeEntries({"dev"}, board, {}, first), std::nullopt) << "nothing changed";
    board.tasks.push_back(task("new", "1700000900"));
    const auto next = BoardCatalog::makeEntries({"dev"}, board, {}, first);
    ASSERT_TRUE(next);
    EXPECT_EQ(ids(*next), (std::vector<std::string>{"new/task", "other/task", "old/task"}));
    EXPECT_EQ(BoardCatalog::makeEntries({}, board, {}, first), std::nullopt);
}

}  // namespace
}  // namespace quorlex::store
