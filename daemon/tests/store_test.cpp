// The SQLite store keeps sessions, queues, notifications and usage across reopening.
#include <gtest/gtest.h>

#include "daemon/store.hpp"
#include <sqlite3.h>
#include <sys/stat.h>

#include "harness.hpp"

namespace {

using quord::Store;
using quord::StoredPrompt;

// The first Store lives in an inner block, so its destructor has run before the second one opens
// the same path. Every expectation therefore reads what reached the file, not what an object still
// held in memory.
TEST(Store, SurvivesReopening) {
    quord_test::TempDir dir;
    const std::string path = dir.path + "/quord.db";
    {
        Store store(path);
        // "b" is saved before "a" so that order of first save and alphabetical order differ. The
        // load must give b, a, with the title from the second save of "b".
        store.saveSession("b", {{"id", "b"}, {"title", "first"}});
        store.saveSession("a", {{"id", "a"}});
        store.saveSession("b", {{"id", "b"}, {"title", "renamed"}});  // keeps its place
        store.saveQueue("a", {{"p1", "one", 10}, {"p2", "two", 11}});
        store.saveNotification("n1", {{"id", "n1"}, {"read", false}});
        // Saved and then deleted, so the count of one after reopening shows that the deletion was
        // written too.
        store.saveNotification("n2", {{"id", "n2"}});
        store.deleteNotification("n2");
        store.saveProfileUsage("work", {{"window_5h", nullptr}});
    }
    Store store(path);
    auto sessions = store.loadSessions();
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].first, "b");
    EXPECT_EQ(sessions[0].second["title"], "renamed");
    EXPECT_EQ(sessions[1].first, "a");
    EXPECT_EQ(store.loadQueue("a"),
              (std::vector<StoredPrompt>{{"p1", "one", 10}, {"p2", "two", 11}}));
    auto notes = store.loadNotifications();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].second["id"], "n1");
    EXPECT_EQ(store.loadProfileUsage().size(), 1u);
}

TEST(Store, QueueRewriteReplacesOrderAndDeletingASessionDropsItsQueue) {
    quord_test::TempDir dir;
    Store store(dir.path + "/quord.db");
    store.saveSession("s", {{"id", "s"}});
    store.saveQueue("s", {{"p1", "one", 1}, {"p2", "two", 2}, {"p3", "three", 3}});
    // The list passed in is the whole queue, not a change to it: p2 is gone because it is left
    // out, and p3 now comes before p1.
    store.saveQueue("s", {{"p3", "three", 3}, {"p1", "one", 1}});
    EXPECT_EQ(store.loadQueue("s"),
              (std::vector<StoredPrompt>{{"p3", "three", 3}, {"p1", "one", 1}}));
    store.deleteSession("s");
    EXPECT_TRUE(store.loadSessions().empty());
    EXPECT_TRUE(store.loadQueue("s").empty());
}

// A store from before queued prompts had an origin opens with its queue as the owner's, and
// the origins written after survive reopening.
TEST(Store, AQueueWithoutOriginsLoadsAsTheOwnersAndOriginsAreKept) {
    quord_test::TempDir dir;
    const std::string path = dir.path + "/quord.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Five columns, none of them for an origin. The row is written through plain SQLite because
    // the Store must meet a table it did not create itself.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE queue (session_id TEXT NOT NULL, position INTEGER NOT NULL, "
                           "prompt_id TEXT NOT NULL, text TEXT NOT NULL, queued_at INTEGER NOT NULL, "
                           "PRIMARY KEY (session_id, position));"
                           "INSERT INTO queue VALUES ('s', 0, 'old', 'kept', 7);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    {
        Store store(path);
        std::set<std::string> fromPeer;
        EXPECT_EQ(store.loadQueue("s", &fromPeer), (std::vector<StoredPrompt>{{"old", "kept", 7}}));
        EXPECT_TRUE(fromPeer.empty());
        // The third argument names the ids that came from a peer. "old" is not in it, so after
        // reopening the set holds just "p" although both prompts load.
        store.saveQueue("s", {{"old", "kept", 7}, {"p", "sent", 8}}, {"p"});
    }
    Store store(path);
    std::set<std::string> fromPeer;
    EXPECT_EQ(store.loadQueue("s", &fromPeer).size(), 2u);
    EXPECT_EQ(fromPeer, std::set<std::string>{"p"});
}

TEST(Store, KeepsTextWithQuotesAndNewlinesIntact) {
    quord_test::TempDir dir;
    Store store(dir.path + "/quord.db");
    const std::string tricky = "it's \"quoted\"; DROP TABLE queue; --\nline two";
    // No session "s" is saved first: a queue can be stored and read without a session record.
    store.saveQueue("s", {{"p'1", tricky, 5}});
    EXPECT_EQ(store.loadQueue("s").at(0).text, tricky);
    EXPECT_EQ(store.loadQueue("s").at(0).id, "p'1");
}

}  // namespace

namespace {


TEST(Store, FilesArePrivateAndAnUnreadableRecordIsSetAside) {
    quord_test::TempDir dir;
    const std::string path = dir.path + "/quord.db";
    {
        Store store(path);
        store.saveSession("good", {{"id", "good"}});
        store.saveSession("bad", {{"id", "bad"}});
    }
    // An earlier run left the file readable by others.
    ::chmod(path.c_str(), 0644);
    // Opening has to narrow the 0644 set above to 0600. The store stays open during the checks,
    // since SQLite normally removes the -wal and -shm files when the last connection closes.
    Store store(path);
    store.setAside("sessions", "bad", "not a session record");
    struct stat st {};
    for (const char* suffix : {"", "-wal", "-shm"}) {
        ASSERT_EQ(::stat((path + suffix).c_str(), &st), 0) << suffix;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix;
    }
    auto sessions = store.loadSessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].first, "good");
}

TEST(Store, AnEmptyOrMalformedFileIsKeptAndRefusedByName) {
    struct Case {
        const char* name;
        std::string content;
        const char* says;
    };
    // An existing file of zero bytes must be refused, unlike a missing one, which the other tests
    // open as a new store.
    const Case cases[] = {
        {"empty", "", "is empty"},
        {"malformed", std::string(8192, 'x'), "is not a readable database"},
    };
    for (const auto& c : cases) {
        // A new directory for each case keeps the copy of one from being counted in the next.
        quord_test::TempDir dir;
        const std::string path = dir.path + "/quord.db";
        { std::ofstream(path) << c.content; }
        try {
            Store store(path);
            // Records the failure without leaving the loop, so the checks on the copy and the next
            // case still run.
            ADD_FAILURE() << c.name << " store was opened";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(path + " " + c.says), std::string::npos) << what;
            EXPECT_NE(what.find("a copy is kept at " + path + ".broken-"), std::string::npos)
                << what;
        }
        int copies = 0;
        for (const auto& entry : quord_test::fs::directory_iterator(dir.path))
            if (entry.path().filename().string().rfind("quord.db.broken-", 0) == 0) ++copies;
        EXPECT_EQ(copies, 1) << c.name;
        // The refused file itself must stay in place at its old size, 0 or 8192 bytes, next to its
        // copy.
        EXPECT_EQ(quord_test::fs::file_size(path), c.content.size()) << c.name;
    }
}

}  // namespace
