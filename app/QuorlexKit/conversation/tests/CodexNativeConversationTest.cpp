// The live conversation of a Codex session on a real quord: the rollout a stand-in for the
// program holds open, written from a recording of the real program, shows its turns in order;
// /new (the program moving to a new rollout) replaces the conversation with the new one's.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <QSettings>
#include <QTest>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "client/BlockingWait.hpp"
#include "client/tests/TestSupport.hpp"
#include "conversation/HistoryTextView.hpp"
#include "conversation/NativeConversationView.hpp"
#include "conversation/tests/LiveDaemonFixture.hpp"
#include "model/SessionMethods.hpp"
#include "store/QuorAppStore.hpp"
#include "store/StoreBanners.hpp"
#include "store/conversation/SessionHistorySocket.hpp"
#include "store/terminal/TerminalInputStore.hpp"
#include "store/tests/StoreTestSupport.hpp"
#include "sys/tests/test_paths.hpp"

namespace quorlex::conversation {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using store::testing::spinUntil;

// Appends by default, as a rollout grows; false is passed for a header that begins one.
void write(const std::string& path, const std::string& text, bool append = true) {
    testing::writePrivate(path, text, append);
}

// Keeps only the texts, in the view's order, so that comparing lists also catches a doubled,
// missing or misplaced message.
std::vector<std::string> texts(const NativeConversationView& view) {
    std::vector<std::string> out;
    for (const auto& r : view.records()) out.push_back(r.text);
    return out;
}

struct CodexNativeConversation : testing::LiveDaemonFixture {
    std::string home, project, sessions;
    SessionSnapshot session;
    std::vector<std::string> recording;

    void SetUp() override {
        home = root / "home";
        project = root / "project";
        sessions = home + "/.codex/sessions/2026/12/19";
        fs::create_directories(project);
        fs::create_directories(sessions);
        fs::permissions(home + "/.codex/sessions", fs::perms::owner_all);
        // Like the program, the stand-in keeps its rollout open; /new closes it and opens the
        // next.
        fs::create_directories(root / "bin");
        // Descriptor 3 is the open rollout. It is opened for appending, so the header written
        // beforehand stays, and a line containing /new closes it and opens the second file on the
        // same number.
        const std::string codex = root / "bin/codex";
        std::ofstream(codex) << "#!/bin/sh\n"
                                "exec 3>>\"" << sessions << "/rollout-2026-12-19T16-06-25-first.jsonl\"\n"
                                "printf 'codex ready\\r\\n> '\n"
                                "while IFS= read -r line; do\n"
                                "  case \"$line\" in *'/new'*) exec 3>&- 3>>\"" << sessions
                             << "/rollout-2026-12-19T16-07-00-second.jsonl\" ;; esac\n"
                                "  printf '\\r\\ngot it\\r\\n> '\n"
                                "done\n";
        ::chmod(codex.c_str(), 0755);
        std::ifstream in(quor_sys::testing::sourcePath("app/QuorlexKit/conversation/tests/fixtures/codex-live.jsonl"));
        // getline strips the newline and it is put back, so each element is one complete line of
        // the rollout.
        for (std::string line; std::getline(in, line);) recording.push_back(line + "\n");
        // The test cuts the recording by index: 0 is the header, 1 to 6 the first turn, 7 to 12
        // the second. Another length would shift those turns.
        ASSERT_EQ(recording.size(), 13u);
        // The recording's header names the folder it was made in; this run's is another.
        auto header = nlohmann::json::parse(recording[0]);
        header["payload"]["cwd"] = project;
        recording[0] = header.dump() + "\n";
        write(first(), recording[0], false);

        auto environment = store::testing::liveDaemonEnvironment(root);
        environment["PATH"] = (root / "bin") + ":" + environment["PATH"];
        // An inherited CODEX_HOME could point away from the folder prepared above.
        environment.erase("CODEX_HOME");
        startDaemon(environment);
        // A fatal assertion inside a called function only leaves that function, so SetUp has to
        // stop by itself.
        if (HasFatalFailure()) return;
        SessionSpawnParams params;
        params.kind = SessionKind::codex;
        params.cwd = project;
        const auto spawned = spawn(params);
        ASSERT_TRUE(spawned);
        // The pid arrives some time after the spawn returns; the snapshot is copied only once it
        // is there.
        ASSERT_TRUE(spinUntil([&] {
            const auto* s = store->session(spawned->id);
            return s && s->pid;
        }));
        session = *store->session(spawned->id);
    }
    std::string first() const { return sessions + "/rollout-2026-12-19T16-06-25-first.jsonl"; }
    std::string second() const { return sessions + "/rollout-2026-12-19T16-07-00-second.jsonl"; }

    std::unique_ptr<NativeConversationView> view() {
        const auto socket = store::sessionHistorySocket(session, store->connectionState(), store->radozuDevice(session));
        // ASSERT_TRUE would not compile here, as it returns without a value and this function
        // returns a pointer.
        EXPECT_TRUE(socket) << "the local daemon serves the session's history";
        auto made = std::make_unique<NativeConversationView>(
            store::NativeConversationFeed::overDaemon(store->client(), socket, session.id, session.startedAt));
        made->resize(640, 420);
        made->show();
        return made;
    }
};

// Runs in three steps: a first turn written in halves, a second turn in whole lines, then /new,
// after which only the second rollout's messages may remain.
TEST_F(CodexNativeConversation, TheRolloutShowsTurnByTurnAndNewReplacesIt) {
    auto shown = view();
    // The first turn, line by line, a line cut in two on the way.
    for (std::size_t i = 1; i < 7; ++i) {
        write(first(), recording[i].substr(0, recording[i].size() / 2));
        // The wait runs the event loop while half a line is in the file, so a reader can meet it;
        // that half must not show up as a message or spoil the whole one.
        QTest::qWait(60);
        write(first(), recording[i].substr(recording[i].size() / 2));
    }
    const std::vector<std::string> firstTurn = {"first question", "Done."};
    ASSERT_TRUE(spinUntil([&] { return texts(*shown) == firstTurn; }, 10s)) << texts(*shown).size();
    for (std::size_t i = 7; i < recording.size(); ++i) write(first(), recording[i]);
    const std::vector<std::string> both = {"first question", "Done.", "and a second", "Done."};
    ASSERT_TRUE(spinUntil([&] { return texts(*shown) == both; }, 10s)) << texts(*shown).size();

    // /new: the program starts a rollout of its own and the conversation is that one's.
    auto header = nlohmann::json::parse(recording[0]);
    // A new id in both fields makes this rollout another conversation, while the project folder
    // stays as SetUp set it.
    header["payload"]["id"] = header["payload"]["session_id"] = "01a28f0f-0000-7000-8000-000000000002";
    write(second(), header.dump() + "\n", false);
    for (std::size_t i = 7; i < recording.size(); ++i) write(second(), recording[i]);
    ASSERT_TRUE(client::waitForTask(store->terminalInput().sendTerminalInput(session.id, "/new\r")));
    const std::vector<std::string> after = {"and a second", "Done."};
    // The old messages are still shown when the command is sent, so the list is polled until it
    // equals the new one.
    ASSERT_TRUE(spinUntil([&] { return texts(*shown) == after; }, 10s)) << texts(*shown).size();
    EXPECT_EQ(shown->text().toPlainText().indexOf(QStringLiteral("first question")), -1)
        << "nothing of the old conversation stays in the text";
}

}  // namespace
}  // namespace quorlex::conversation
