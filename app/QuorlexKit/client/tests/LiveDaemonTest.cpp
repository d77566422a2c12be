// The client against the real quord on a temporary socket, started by the process manager:
// ping, a shell session spawned, its terminal frames and input, and the long poll following it.
#include <gtest/gtest.h>

#include <signal.h>

#include "TestSupport.hpp"
#include "client/DaemonProcessManager.hpp"
#include "client/QuorRadozuClient.hpp"
#include "sys/tests/test_paths.hpp"

namespace quorlex::client {
namespace {

using namespace std::chrono_literals;
using testing::await;
using testing::TempDir;

class LiveDaemon : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::application();
        Environment environment = processEnvironment();
        environment["HOME"] = root / "home";
        environment["SHELL"] = "/bin/sh";
        environment["QUOR_RADOZU_BIN"] = quor_sys::testing::builtProgram("quord");
        environment["QUOR_HOLDER_BIN"] = quor_sys::testing::builtProgram("quor-holder");
        pid = await(manager.startLocalDaemon(socket, environment, root / "app"));
    }
    void TearDown() override {
        // Holders outlive the daemon by design; end the ones this test made.
        try {
            for (const auto& session : await(client.listSessions(std::nullopt)))
                if (session.holderPid) ::kill(static_cast<pid_t>(*session.holderPid), SIGKILL);
        } catch (const std::exception&) {
        }
        manager.stopLaunchedDaemonIfOwned();
    }

    SessionSnapshot spawnShell() {
        SessionSpawnParams params;
        params.kind = SessionKind::shell;
        params.cwd = root.path;
        return await(client.spawnSession(params));
    }

    // Frames from `after` until the output holds `text`.
    SessionSnapshot frameShowing(const SessionSnapshot& session, const std::string& text,
                                 std::optional<TerminalFrameCursor> after = std::nullopt) {
        std::string seen;
        for (int i = 0; i < 200; ++i) {
            const auto frame = await(client.call<SessionSnapshot>(
                "session.terminal_frame",
                TerminalFrameTarget{session.id, session.startedAt, after}));
            seen += frame.ptyTail;
            if (seen.find(text) != std::string::npos) return frame;
            if (frame.frameRange) after = frame.frameRange->cursor;
            std::this_thread::sleep_for(25ms);
        }
        ADD_FAILURE() << "never showed " << text << " in " << seen;
        return {};
    }

    TempDir root;
    std::string socket = root / "state/quord.sock";
    DaemonProcessManager manager;
    QuorRadozuClient client{UnixSocketTarget{socket}};
    std::int32_t pid = 0;
};

TEST_F(LiveDaemon, PingSpawnFrameAndInput) {
    ASSERT_TRUE(manager.launchedProcess());
    EXPECT_EQ(pid, manager.launchedProcess()->pid());
    const auto ping = await(client.ping());
    EXPECT_EQ(ping.pid, pid);
    EXPECT_EQ(ping.socketPath, socket);

    const SessionSnapshot shell = spawnShell();
    EXPECT_EQ(shell.kind, SessionKind::shell);
    const auto first = await(client.call<SessionSnapshot>(
        "session.terminal_frame", TerminalFrameTarget{shell.id, shell.startedAt}));
    ASSERT_TRUE(first.frameRange);

    const std::string line = "echo quorlex-$((40+2))\n";
    const auto written = await(client.call<SessionInputResult>(
        "session.terminal_input", TerminalInput{shell.id, shell.startedAt, line}));
    EXPECT_EQ(written.written, static_cast<std::int64_t>(line.size()));
    frameShowing(shell, "quorlex-42", first.frameRange->cursor);

    EXPECT_TRUE(await(client.sessionResize(shell.id, 100, 30)).ok);
    EXPECT_EQ(await(client.inspectSession(shell.id)).id, shell.id);
}

TEST_F(LiveDaemon, TheLongPollFollowsANewSession) {
    const auto held = std::make_shared<const WorkspaceVersion>(
        await(client.workspaceUpdate(nullptr, false, false, std::nullopt)));
    ASSERT_TRUE(held->cursor);
    EXPECT_FALSE(held->changes);

    // The poll waits for a change; the spawn below is that change.
    auto polling = client.workspaceUpdate(held, true, false, std::nullopt);
    const SessionSnapshot shell = spawnShell();
    const WorkspaceVersion next = await(std::move(polling));
    EXPECT_NE(next.cursor, held->cursor);
    const auto& sessions = next.snapshot.sessions;
    const bool found = std::any_of(sessions.begin(), sessions.end(),
                                   [&](const SessionSnapshot& s) { return s.id == shell.id; });
    if (!found) {
        // The change may have landed just after the reply; the next poll carries it.
        const auto again = await(client.workspaceUpdate(
            std::make_shared<const WorkspaceVersion>(next), true, false, std::nullopt));
        EXPECT_TRUE(std::any_of(again.snapshot.sessions.begin(), again.snapshot.sessions.end(),
                                [&](const SessionSnapshot& s) { return s.id == shell.id; }));
    }
}

// A start on another socket in a state folder a daemon already serves: the new daemon is
// refused, and the start fails with the daemon's own reason, not with an unanswered socket.
TEST_F(LiveDaemon, AStartRefusedByTheServingDaemonSaysWhy) {
    Environment environment = processEnvironment();
    environment["HOME"] = root / "home";
    environment["QUOR_RADOZU_BIN"] = quor_sys::testing::builtProgram("quord");
    environment["QUOR_HOLDER_BIN"] = quor_sys::testing::builtProgram("quor-holder");
    DaemonProcessManager second;
    const auto refused =
        testing::failureOf<QuorRPCError>(second.startLocalDaemon(root / "state/second.sock", environment, root / "app"));
    EXPECT_EQ(refused.kind(), QuorRPCError::Kind::connectionFailed);
    EXPECT_EQ(refused.reason(), "The local helper exited with status 1: quord: another quord already serves " +
                                    std::string(root / "state"))
        << refused.reason();
    EXPECT_EQ(await(client.ping()).pid, pid) << "the serving daemon keeps answering";
}

}  // namespace
}  // namespace quorlex::client
