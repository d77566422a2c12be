// After reading the thread of one of the app's own board tasks, the store loads the task's
// managed record with the board's tool and records its state; a task id that is not a canonical
// id never reaches the tool.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "StoreTestSupport.hpp"
#include "store/board/BoardStore.hpp"

namespace quorlex::store {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using Json = nlohmann::json;

// Lower-case hex digits; the second test uses the same id in capitals, so the two differ in
// nothing but case.
constexpr const char* taskID = "0f8e2b7c-1d2a-4c3b-9e4f-5a6b7c8d9e0f";

class StoreManagedTask : public ScriptedStoreTest {
  protected:
    StoreManagedTask() : ScriptedStoreTest(SocketAt::defaultSocket) {}

    // The board's tool prints the managed record and notes its arguments.
    void installTool(const Json& record) {
        // Each stream is a temporary that closes at the end of its statement, so record and script
        // are complete on disk before the tool can run. The shell's printf repeats its format for
        // every argument, which puts one on each line.
        fs::create_directories(home + "/.local/bin");
        std::ofstream(reply) << record.dump();
        const std::string tool = home + "/.local/bin/quor";
        std::ofstream(tool) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << arguments << "'\ncat '"
                            << reply << "'\n";
        ::chmod(tool.c_str(), 0700);
    }
    // The id stands both in the task's text and in its quor_id label, so the two always agree. The
    // thread's answer is scripted here, before a test starts the read that needs it.
    void connectTask(const std::string& id) {
        const Json task = {{"id", "T1"},
                           {"channel", "dev"},
                           {"state", "claimed"},
                           {"text", "Fix\n\nD1 task " + id +
                                        "\nSource state: claimed\nSource revision: 3"},
                           {"labels", {{"quor_source", "quor-d1-v1"}, {"quor_id", id},
                                       {"project", "quor"}}}};
        const Json board = {{"connected", true},
                            {"mode", "local"},
                            {"board_id", "brd_Team-1"},
                            {"subscribed_channels", {{{"channel", "dev"}}}},
                            {"tasks", {task}}};
        connect({{"board", board}});
        daemon.answer("board.threads.read",
                      {{"root", {{"id", "T1"}, {"channel", "dev"}, {"text", "Fix"}}},
                       {"replies", Json::array()}});
    }
    // A file that cannot be opened reads as an empty string.
    std::string fileText(const std::string& path) const {
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::string reply = root / "managed.json";
    std::string arguments = root / "arguments";
};

// Board id, thread id and revision repeat what connectTask puts on the board: brd_Team-1, T1 and
// 3. Only the task id varies.
Json managedRecord(const std::string& id) {
    return {{"task",
             {{"id", id}, {"project", "Quor"}, {"state", "running"}, {"boardId", "brd_Team-1"},
              {"boardThreadId", "T1"}, {"fence", 1}, {"revision", 3}}},
            {"attempts", Json::array()}};
}

TEST_F(StoreManagedTask, AThreadReadLoadsTheManagedRecordOfAnOwnTask) {
    installTool(managedRecord(taskID));
    connectTask(taskID);
    store->boardSection().selectBoardThread("T1");
    store->boardSection().startBoardThreadRead("T1");
    // A record for T1 may be there before its managed part is, so the wait asks for both; the
    // check below reads through managed.
    ASSERT_TRUE(spinUntil([&] {
        const auto& records = store->boardSection().taskStates().records();
        return records.contains("T1") && records.at("T1").managed;
    }));
    // The tool's state "running" is shown as "Working".
    EXPECT_EQ(store->boardSection().taskStates().records().at("T1").managed->status, "Working");
    EXPECT_EQ(fileText(arguments), std::string("task\nshow\n") + taskID + "\n--json\n");
}

// The tool is installed and would answer with a matching record, so a missing arguments file means
// it was not run, not that it was not found.
TEST_F(StoreManagedTask, ATaskIdThatIsNotCanonicalNeverReachesTheTool) {
    const std::string upper = "0F8E2B7C-1D2A-4C3B-9E4F-5A6B7C8D9E0F";
    installTool(managedRecord(upper));
    connectTask(upper);
    store->boardSection().selectBoardThread("T1");
    store->boardSection().startBoardThreadRead("T1");
    // The order of the waits matters: before the thread has been read the job count could already
    // be zero, and the checks for absence would pass too early.
    ASSERT_TRUE(spinUntil([&] { return store->boardSection().inspectedThread().has_value(); }));
    ASSERT_TRUE(spinUntil([] { return QuorAppStore::runningJobs() == 0; }));
    EXPECT_FALSE(fs::exists(arguments));
    EXPECT_TRUE(store->boardSection().taskStates().records().empty());
}

}  // namespace
}  // namespace quorlex::store
