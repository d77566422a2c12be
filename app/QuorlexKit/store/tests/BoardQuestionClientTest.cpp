// The board tool as a child process: its environment, its output cap, its time limit, its
// exit status and the checks of its replies, with small shell scripts in its place.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "StoreTestSupport.hpp"
#include "store/board/BoardQuestionClient.hpp"

namespace quorlex::store {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using Json = nlohmann::json;

// A test writes a shell script in place of the tool, gets a client for it, and awaits one call.
// Calls that must fail go through failure, which turns the exception into its kind.
class BoardTool : public ::testing::Test {
  protected:
    void SetUp() override {
        client::testing::application();
        // create_directories leaves the mode to the umask, so the chmod that follows sets 0700
        // exactly. The search path test depends on a home that others cannot change.
        fs::create_directories(home);
        ::chmod(home.c_str(), 0700);
    }

    // A tool whose body is `script` (run by /bin/sh).
    BoardQuestionClient tool(const std::string& script) {
        // The path is the same for each call, so a new script replaces the one before it and an
        // earlier client would run the new text. Use one tool at a time.
        const std::string path = root / "quor";
        std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
        ::chmod(path.c_str(), 0700);
        return BoardQuestionClient(path, home);
    }

    // Mode 0 stands for the default 0700. Only the last folder of the path gets the mode, and
    // parents made on the way keep what the umask gives, so a caller that needs private parents
    // creates each level itself.
    static void makePrivate(const std::string& path, bool directory, mode_t mode = 0) {
        if (directory)
            fs::create_directories(path);
        else
            std::ofstream(path) << "#!/bin/sh\n";
        ::chmod(path.c_str(), mode ? mode : (directory ? 0700 : 0700));
    }

    // A complete open question with no answer key. Tests change or remove single fields to break
    // one rule at a time.
    static Json question(const std::string& id, std::int64_t updatedAt) {
        return {{"id", id},          {"revision", 1},        {"taskId", "t"},
                {"threadId", "th"},  {"taskTitle", "Title"}, {"project", "p"},
                {"question", "Why?"}, {"responder", "owner"}, {"status", "open"},
                {"createdAt", 1},    {"updatedAt", updatedAt}};
    }

    template <class T>
    static BoardToolError::Kind failure(QCoro::Task<T> task) {
        // Only the tool's own error type is caught. Anything else leaves the helper and fails the
        // test by itself.
        try {
            await(std::move(task));
        } catch (const BoardToolError& e) {
            return e.kind();
        }
        // Reached only when nothing was thrown. The recorded failure matters because the kind
        // returned next is one that some tests expect.
        ADD_FAILURE() << "the run succeeded";
        return BoardToolError::Kind::unknown;
    }

    // Has to stay above home, whose initializer uses it: members are initialized in the order of
    // their declaration.
    TempDir root;
    std::string home = root / "home";
};

TEST_F(BoardTool, TheToolSeesOnlyHomeAndPath) {
    // The environment the tool was started with, before its shell adds anything.
    const auto client = tool("tr '\\0' '\\n' < /proc/$$/environ");
    // The environ file keeps the entries as they were at the start, each ended by a NUL byte, and
    // tr turns those into newlines. $$ is the shell itself, not the tr it starts.
    const auto out = await(client.run({"x"}));
    const std::string path =
        BoardQuestionClient::searchPath(home, BoardQuestionClient::fallbackSearchPath());
    // Comparing the whole text makes a single inherited variable, or another order, fail the test.
    EXPECT_EQ(out, "HOME=" + home + "\nPATH=" + path + "\n");
}

TEST_F(BoardTool, ThePrivateNode24OfNvmComesFirstUnlessTheFallbackHasNode) {
    // Folders of the test's own stand for the fallback, so the machine's node plays no part.
    const std::vector<std::string> fallback{root / "opt", root / "usr"};
    const std::string plain = fallback[0] + ":" + fallback[1];
    const std::string versions = home + "/.nvm/versions/node";
    // Each level is made by its own call so that each one gets 0700. One call for the deepest
    // folder would leave the upper two to the umask.
    for (const std::string step : {"/.nvm", "/.nvm/versions", "/.nvm/versions/node"})
        makePrivate(home + step, true);
    // Creates a version folder with a private node in it. The folder's own mode comes last, so a
    // case can loosen just that one level.
    const auto install = [&](const std::string& name, mode_t folderMode = 0700) {
        makePrivate(versions + "/" + name + "/bin", true);
        makePrivate(versions + "/" + name + "/bin/node", false);
        ::chmod((versions + "/" + name).c_str(), folderMode);
    };
    install("v22.3.0");
    install("v24.9.3");
    EXPECT_EQ(BoardQuestionClient::searchPath(home, fallback),
              versions + "/v24.9.3/bin:" + plain);
    // The parts compare as numbers: 10 is above 9, although as text 9 would sort after 10.
    install("v24.10.0");
    EXPECT_EQ(BoardQuestionClient::searchPath(home, fallback),
              versions + "/v24.10.0/bin:" + plain);

    // Names that only look like a version, and folders others could change, are passed by.
    for (const std::string name : {"v24.99", "v24.99.0-rc", "v24..0", "24.99.0"}) install(name);
    // Group write permission on the version folder is enough to pass it by.
    install("v24.98.0", 0770);
    install("v24.97.0");
    fs::remove(versions + "/v24.97.0/bin/node");
    // A link in place of the node file does not count, even when it leads to a real program.
    fs::create_symlink("/bin/sh", versions + "/v24.97.0/bin/node");
    fs::create_directories(root / "elsewhere/bin");
    makePrivate(root / "elsewhere/bin/node", false);
    // Here the version folder itself is the link, and the node behind it is a private regular
    // file.
    fs::create_directory_symlink(root / "elsewhere", versions + "/v24.96.0");
    // Versions 98, 97 and 96 are all above 10, so v24.10.0 can win only if each of them was turned
    // down.
    EXPECT_EQ(BoardQuestionClient::searchPath(home, fallback),
              versions + "/v24.10.0/bin:" + plain);

    ::chmod((home + "/.nvm").c_str(), 0770);
    // One loose folder near the top discards every version below it, and the fallback stands
    // alone.
    EXPECT_EQ(BoardQuestionClient::searchPath(home, fallback), plain);
    ::chmod((home + "/.nvm").c_str(), 0700);
    makePrivate(fallback[1], true);
    makePrivate(fallback[1] + "/node", false);
    // The nvm folder is private again and v24.10.0 would qualify, but a node in the second
    // fallback folder is enough to leave nvm out.
    EXPECT_EQ(BoardQuestionClient::searchPath(home, fallback), plain);
}

TEST_F(BoardTool, OutputIsCappedAndAFailedExitFails) {
    const std::string limit = std::to_string(BoardQuestionClient::outputLimit);
    // Output of exactly the limit passes whole, and one byte more is an error rather than a
    // shortened text.
    EXPECT_EQ(await(tool("head -c " + limit + " /dev/zero").run({})).size(),
              BoardQuestionClient::outputLimit);
    EXPECT_EQ(failure(tool("head -c " + std::to_string(BoardQuestionClient::outputLimit + 1) +
                           " /dev/zero")
                          .run({})),
              BoardToolError::Kind::tooLarge);
    // The listing is valid for the board asked for, so the exit status of 1 is the only reason for
    // the failure.
    const Json listing{{"boardId", "brd_a"}, {"available", false}, {"questions", Json::array()}};
    EXPECT_EQ(failure(tool("echo '" + listing.dump() + "'; exit 1").questions("brd_a")),
              BoardToolError::Kind::unknown);
    // A tool that cannot be started gives a system_error, which the failure helper does not catch.
    EXPECT_THROW(await(BoardQuestionClient(root / "missing", home).run({})), std::system_error);
}

TEST_F(BoardTool, AnOverrunningToolIsAskedToEndAndFails) {
    const auto started = std::chrono::steady_clock::now();
    // exec puts sleep in place of the shell, so the request to end reaches the process that is
    // sleeping.
    EXPECT_EQ(failure(tool("exec sleep 20").run({})), BoardToolError::Kind::unknown);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, std::chrono::seconds(BoardQuestionClient::timeLimitSeconds));
    // Below the 20 s of the sleep, so the run was cut short and did not end by itself.
    EXPECT_LT(took, std::chrono::seconds(19));
}

// A tool that ignores the request, and a child of it that keeps the output open, are killed
// with their group a grace period later; the run still fails and nothing is left running.
TEST_F(BoardTool, AToolThatIgnoresTheRequestIsKilledWithItsChildren) {
    const std::string marker = root / "child.pid";
    const auto started = std::chrono::steady_clock::now();
    // Both shells ignore TERM, and an ignored signal stays ignored across exec. For the same
    // reason the number the inner shell writes stays right: exec keeps the process id, so it is
    // that of the sleep.
    EXPECT_EQ(failure(tool("trap '' TERM; sh -c 'trap \"\" TERM; echo $$ > " + marker +
                           "; exec sleep 60' & sleep 60; wait")
                          .run({})),
              BoardToolError::Kind::unknown);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, std::chrono::seconds(BoardQuestionClient::timeLimitSeconds));
    // The 6 s above the limit leave room for the grace period and the kill, far below the 60 s of
    // the sleeps.
    EXPECT_LT(took, std::chrono::seconds(BoardQuestionClient::timeLimitSeconds + 6));
    // Stays 0 when the marker cannot be read, and the check below then stops the test before it
    // looks up a wrong process.
    pid_t child = 0;
    std::ifstream(marker) >> child;
    ASSERT_GT(child, 0);
    // The child is gone, or at most a zombie of a parent that died. A killed process takes a
    // moment to leave the run queue on a busy machine, so wait for that rather than read once.
    const auto processState = [&] {
        // The state is the third field of the stat file. Splitting on spaces works because the
        // name in the second field has none. A process that is gone has no file, which leaves the
        // text empty.
        std::string state, ignored;
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        stat >> ignored >> ignored >> state;
        return state;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string state = processState();
    while (!(state.empty() || state == "Z") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        state = processState();
    }
    EXPECT_TRUE(state.empty() || state == "Z") << state;
}

TEST_F(BoardTool, ListingsAreCheckedAgainstTheBoardAskedFor) {
    // The reply goes through a file and cat, so the quotes in the JSON never pass through the
    // shell. Each call overwrites that file.
    const auto answering = [&](const Json& reply) {
        std::ofstream(root / "reply.json") << reply.dump();
        return tool("cat '" + std::string(root / "reply.json") + "'");
    };
    // The first question has an answer of null and the second has no answer key. Both forms are
    // accepted.
    Json answered = question("q1", 5);
    answered["answer"] = nullptr;
    Json listing{{"boardId", "brd_Board"},
                 {"available", true},
                 {"questions", {answered, question("q2", 7)}}};
    const auto read = await(answering(listing).questions("brd_Board"));
    ASSERT_EQ(read.questions.size(), 2u);
    EXPECT_FALSE(read.questions[0].answer);
    EXPECT_EQ(read.questions[1].updatedAt, 7);

    // The two ids differ only in the case of one letter, so the comparison must be exact.
    EXPECT_EQ(failure(answering(listing).questions("brd_board")),
              BoardToolError::Kind::corruptFile);
    // Two questions with one id make the whole listing corrupt.
    listing["questions"][1]["id"] = "q1";
    EXPECT_EQ(failure(answering(listing).questions("brd_Board")),
              BoardToolError::Kind::corruptFile);
    listing["questions"][1].erase("updatedAt");
    EXPECT_ANY_THROW(await(answering(listing).questions("brd_Board")));

    // The reply names another project than the one asked for and is still accepted. The project in
    // the result comes from the reply, unlike the board id of a listing, which must match.
    const Json roadmap{{"project", "other"},
                       {"items", {{{"id", "a"}, {"next", true}}, {{"id", "b"}, {"next", false}}}}};
    const auto map = await(answering(roadmap).roadmap("mine"));
    EXPECT_EQ(map.project, "other");
    EXPECT_EQ(map.items, (std::vector<BoardRoadmap::Item>{{"a", true}, {"b", false}}));
}

// The status, the person who answered and the answer all have to fit. A stale question still
// counts when the owner answered it, while an open one does not, whatever its answer field holds.
TEST_F(BoardTool, OnlyTheOwnersSettledNonEmptyAnswerCounts) {
    struct Case {
        std::string status, by;
        std::optional<std::string> answer;
        bool counts;
    };
    for (const auto& c : {Case{"answered", "owner", "yes", true}, Case{"stale", "owner", "y", true},
                          Case{"answered", "owner", "", false}, Case{"open", "owner", "y", false},
                          Case{"resumed", "agent", "y", false},
                          Case{"resumed", "owner", std::nullopt, false}}) {
        OwnerBoardQuestion q;
        q.status = c.status;
        q.answeredBy = c.by;
        q.answer = c.answer;
        EXPECT_EQ(q.answeredByOwner(), c.counts) << c.status << " " << c.by;
    }
}

}  // namespace
}  // namespace quorlex::store
