// The store against the real quord on a temporary socket: it connects, follows a spawned
// shell through the long poll, shows "Disconnected" when the daemon is killed and comes back
// with the selection when the daemon is started again.
#include <gtest/gtest.h>

#include <signal.h>

#include <QProcess>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "LimitedAgent.hpp"
#include "StoreTestSupport.hpp"
#include "store/StoreBanners.hpp"
#include "store/StoreDrafts.hpp"
#include "store/StoreNotifications.hpp"
#include "store/agents/AgentsStore.hpp"
#include "store/terminal/TerminalInputStore.hpp"
#include "sys/tests/test_paths.hpp"

namespace quorlex::store {
namespace {

using namespace std::chrono_literals;
using namespace testing;

class StoreLiveDaemon : public ::testing::Test {
  protected:
    void SetUp() override {
        client::testing::application();
        environment = liveDaemonEnvironment(root);
        settings = privateSettings(root);
    }
    void TearDown() override {
        killHolders();
        if (store) store->processManager().stopLaunchedDaemonIfOwned();
        release(store);
    }

    std::unique_ptr<QuorAppStore> makeStore() {
        StoreOptions options;
        options.socketPath = socket;
        options.selectionDefaults = settings.get();
        options.draftDirectory = root / "drafts";
        options.environment = environment;
        options.appDir = root / "app";
        options.notificationCoordinator =
            std::make_shared<NotificationCoordinator>(std::make_shared<InMemoryNotificationSink>());
        return std::make_unique<QuorAppStore>(std::move(options));
    }

    bool live() const { return store->connectionState().isLive(); }

    // A shell started through the store, once the workspace lists it.
    std::optional<SessionSnapshot> spawnShell() {
        SessionSpawnParams params;
        params.kind = SessionKind::shell;
        params.cwd = root.path;
        auto shell = await(store->spawnSession(params));
        if (!shell) return std::nullopt;
        if (shell->holderPid) holders.push_back(static_cast<pid_t>(*shell->holderPid));
        if (!spinUntil([&] { return findSession(shell->id) != nullptr; })) return std::nullopt;
        return shell;
    }

    const SessionSnapshot* findSession(const std::string& id) const { return store->session(id); }

    void killHolders() {
        if (!store) return;
        for (const auto& s : store->snapshot().sessions)
            if (s.holderPid) ::kill(static_cast<pid_t>(*s.holderPid), SIGKILL);
        for (pid_t pid : holders) ::kill(pid, SIGKILL);
    }

    TempDir root;
    std::string socket = root / "state/quord.sock";
    client::Environment environment;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<QuorAppStore> store;
    std::vector<pid_t> holders;
};

TEST_F(StoreLiveDaemon, FollowsASpawnedShellAndADaemonRestart) {
    store = makeStore();
    ASSERT_TRUE(spinUntil([&] { return live(); })) << store->connectionIssue().value_or("");
    EXPECT_EQ(store->connectionState().kind, ConnectionBadgeState::Kind::liveSocket);
    EXPECT_TRUE(store->connectionState().shortLabel().starts_with("quord.sock \u00b7 v"));
    EXPECT_FALSE(store->connectionIssue());

    const auto shell = spawnShell();
    ASSERT_TRUE(shell) << store->banners().errorBannerMessage().value_or("");
    store->setSelectedSessionId(shell->id);
    EXPECT_EQ(store->selectedSession()->id, shell->id);

    // The steer reaches the store by the long poll, not by a read of its own.
    const auto reads = store->snapshotRequest();
    ASSERT_TRUE(await(store->steerSession(shell->id, "echo steered", SteerMode::now)))
        << store->banners().errorBannerMessage().value_or("");
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto* s = findSession(shell->id);
            return s && s->activePrompt == std::optional<std::string>("echo steered");
        },
        10s));
    EXPECT_GT(store->snapshotRequest(), reads);

    // Killed daemon: disconnected, the workspace emptied, the socket's selection kept on disk.
    const auto daemon = store->processManager().launchedProcess();
    ASSERT_TRUE(daemon);
    ::kill(daemon->pid(), SIGKILL);
    ASSERT_TRUE(spinUntil([&] { return !live(); }));
    EXPECT_EQ(store->connectionState().shortLabel(), "Disconnected");
    EXPECT_TRUE(store->connectionIssue());
    EXPECT_TRUE(store->snapshot().sessions.empty());
    EXPECT_EQ(store->snapshot().daemonVersion, "0.1.0");

    // Started again: the store comes back by itself and selects the remembered session.
    store->processManager().stopLaunchedDaemonIfOwned();
    await(store->retryConnection());
    ASSERT_TRUE(spinUntil([&] { return live() && findSession(shell->id); }, 30s))
        << store->connectionIssue().value_or("");
    EXPECT_EQ(store->selectedSessionId(), std::optional<std::string>(shell->id));

    EXPECT_TRUE(closeConfirmed(*store, shell->id));
}

// A daemon the command line started on a socket outside the default state folder serves that
// socket's folder; Reconnect starts the next one on the same folder, so the workspace comes
// back with its sessions, and the default folder never gets a state of its own.
TEST_F(StoreLiveDaemon, ReconnectFindsTheSessionsOfADaemonOnASocketOutsideTheDefaultFolder) {
    socket = root / "elsewhere/quord.sock";
    QProcess cli;
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), QString::fromStdString(root / "home"));
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
    env.insert(QStringLiteral("QUOR_CONTROL_SOCKET"), QString::fromStdString(socket));
    env.insert(QStringLiteral("QUORD_BIN"), QString::fromStdString(quor_sys::testing::builtProgram("quord")));
    env.insert(QStringLiteral("QUOR_HOLDER_BIN"), QString::fromStdString(quor_sys::testing::builtProgram("quor-holder")));
    cli.setProcessEnvironment(env);
    cli.start(QString::fromStdString(quor_sys::testing::builtProgram("quor-radozu")), {QStringLiteral("--json"), QStringLiteral("daemon"), QStringLiteral("start")});
    ASSERT_TRUE(cli.waitForFinished(20000));
    const QByteArray said = cli.readAllStandardOutput();
    ASSERT_EQ(cli.exitCode(), 0) << said.toStdString() << cli.readAllStandardError().toStdString();
    const auto started = nlohmann::json::parse(said.toStdString(), nullptr, false);
    ASSERT_TRUE(started.contains("pid")) << said.toStdString();
    const pid_t first = started["pid"].get<pid_t>();

    store = makeStore();
    ASSERT_TRUE(spinUntil([&] { return live(); })) << store->connectionIssue().value_or("");
    const auto shell = spawnShell();
    ASSERT_TRUE(shell) << store->banners().errorBannerMessage().value_or("");

    ::kill(first, SIGKILL);
    ASSERT_TRUE(spinUntil([&] { return !live(); }));
    await(store->retryConnection());
    ASSERT_TRUE(spinUntil([&] { return live() && findSession(shell->id); }, 30s))
        << store->connectionIssue().value_or("");
    EXPECT_EQ(findSession(shell->id)->startedAt, shell->startedAt);
    EXPECT_TRUE(std::filesystem::exists(root / "elsewhere/quord.db"));
    EXPECT_FALSE(std::filesystem::exists(root / "home/.local/state/quor/quord/quord.db"));
    EXPECT_TRUE(closeConfirmed(*store, shell->id));
}

TEST_F(StoreLiveDaemon, ARefusedActionShowsTheClientSentence) {
    store = makeStore();
    ASSERT_TRUE(spinUntil([&] { return live(); }));
    EXPECT_FALSE(await(store->steerSession("no-such-session", "hello", SteerMode::now)));
    ASSERT_TRUE(store->banners().errorBannerMessage());
    EXPECT_FALSE(store->banners().errorBannerMessage()->empty());
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(StoreLiveDaemon, TerminalInputKeepsOrderAndHonoursTheScreenItWasTypedFor) {
    store = makeStore();
    ASSERT_TRUE(spinUntil([&] { return live(); }));
    SessionSpawnParams params;
    params.kind = SessionKind::shell;
    params.cwd = root.path;
    const auto shell = await(store->spawnSession(params));
    ASSERT_TRUE(shell);
    if (shell->holderPid) holders.push_back(static_cast<pid_t>(*shell->holderPid));
    ASSERT_TRUE(spinUntil([&] {
        const auto* s = findSession(shell->id);
        return s && s->screenEpoch;
    }));
    const SessionSnapshot seen = *findSession(shell->id);

    // Plain input, queued back to back, arrives in order.
    const std::string out = root / "out.txt";
    EXPECT_TRUE(
        store->terminalInput().enqueueTerminalInput(shell->id, "echo one >> " + out + "\n", store->client()));
    EXPECT_TRUE(
        store->terminalInput().enqueueTerminalInput(shell->id, "echo two >> " + out + "\n", store->client()));
    EXPECT_TRUE(store->terminalInput().hasTerminalInputInFlight());
    ASSERT_TRUE(spinUntil([&] { return fileText(out) == "one\ntwo\n"; })) << fileText(out);

    // Keys typed for a screen that has moved on (another foreground process) are not written,
    // nor what waits behind them; a shell keeps no draft of them.
    ASSERT_TRUE(seen.terminalForegroundPGID);
    TerminalInputScreen stale{seen.screenState, seen.screenEpoch, *seen.terminalForegroundPGID + 1,
                              true};
    const auto feedback = [&] {
        const auto& map = store->banners().terminalFeedback();
        return map.contains(shell->id) ? map.at(shell->id).text : "";
    };
    EXPECT_TRUE(
        store->terminalInput().enqueueTerminalInput(shell->id, "ab", store->client(), seen.startedAt, stale));
    EXPECT_TRUE(store->terminalInput().enqueueTerminalInput(shell->id, "echo lost >> " + out + "\n",
                                            store->client()));
    ASSERT_TRUE(spinUntil([&] { return !store->terminalInput().hasTerminalInputInFlight(); }));
    EXPECT_EQ(feedback(), inputRefusedText);
    EXPECT_FALSE(store->drafts().unsentTerminalDrafts().contains(shell->id));

    // Mouse reports at a moved screen are dropped without a word, and the queue goes on.
    store->banners().clearTerminalFeedback(shell->id);
    EXPECT_TRUE(store->terminalInput().enqueueTerminalInput(shell->id, "\x1b[<0;1;1M\x1b[<0;1;1m",
                                            store->client(), seen.startedAt, stale));
    EXPECT_TRUE(store->terminalInput().enqueueTerminalInput(shell->id, "echo mouse >> " + out + "\n",
                                            store->client()));
    ASSERT_TRUE(spinUntil([&] { return fileText(out) == "one\ntwo\nmouse\n"; }))
        << fileText(out);
    EXPECT_EQ(feedback(), "");

    // Refused at once: another client, nothing to send, a run that is gone.
    const auto other = QuorAppStore::makeClient(WorkspaceConnection::local(), socket, nullptr);
    EXPECT_FALSE(store->terminalInput().enqueueTerminalInput(shell->id, "x", other));
    EXPECT_FALSE(store->terminalInput().enqueueTerminalInput(shell->id, "", store->client()));
    EXPECT_FALSE(
        store->terminalInput().enqueueTerminalInput(shell->id, "x", store->client(), seen.startedAt + 1, stale));

    // Quitting waits for queued input, within its bound, then saves the drafts.
    EXPECT_TRUE(
        store->terminalInput().enqueueTerminalInput(shell->id, "echo three >> " + out + "\n", store->client()));
    EXPECT_TRUE(await(store->terminalInput().finishTerminalInputForQuit(std::chrono::seconds(10))));
    EXPECT_FALSE(store->terminalInput().hasTerminalInputInFlight());
    // Delivered is not yet run: the shell writes the line in its own time.
    EXPECT_TRUE(spinUntil([&] { return fileText(out) == "one\ntwo\nmouse\nthree\n"; }))
        << fileText(out);
}

TEST_F(StoreLiveDaemon, ResizeQueueAndNotificationActionsReachTheDaemon) {
    store = makeStore();
    ASSERT_TRUE(spinUntil([&] { return live(); }));
    const auto shell = spawnShell();
    ASSERT_TRUE(shell) << store->banners().errorBannerMessage().value_or("");

    // The smallest grid the daemon is told about reaches the shell's terminal (its rows; the
    // daemon may keep a column of its own).
    await(store->resizeTerminal(shell->id, 11, 5));
    const std::string out = root / "size.txt";
    ASSERT_TRUE(await(store->steerSession(shell->id, "stty size > " + out, SteerMode::now)))
        << store->banners().errorBannerMessage().value_or("");
    ASSERT_TRUE(spinUntil([&] { return fileText(out).starts_with("5 "); }, 10s)) << fileText(out);

    await(store->agents().clearQueue(shell->id));
    await(store->agents().flushQueue(shell->id));
    await(store->notifications().ackNotification(std::nullopt, std::nullopt, true));
    await(store->notifications().clearNotifications(true));
    EXPECT_FALSE(store->banners().errorBannerMessage()) << *store->banners().errorBannerMessage();

    // A refusal of the daemon reaches the banner in the client's sentence.
    await(store->agents().moveQueuedPrompt(shell->id, "no-such-prompt", 0));
    ASSERT_TRUE(store->banners().errorBannerMessage());
    EXPECT_TRUE(store->banners().errorBannerMessage()->starts_with("[")) << *store->banners().errorBannerMessage();

    EXPECT_TRUE(closeConfirmed(*store, shell->id));
}

// A close waits for the user's word, and the word counts only for the run and connection it
// was given for: an ended run or a replaced client sends nothing (a sent close would take the
// session off the daemon's list).
TEST_F(StoreLiveDaemon, ACloseIsSentOnlyWhenConfirmedForTheRunStillShown) {
    store = makeStore();
    ASSERT_TRUE(spinUntil([&] { return live(); }));
    const auto ended = spawnShell();
    ASSERT_TRUE(ended) << store->banners().errorBannerMessage().value_or("");
    store->agents().closeSession(*findSession(ended->id), "Shell");
    const auto early = store->agents().pendingSessionClose();
    ASSERT_TRUE(early);
    store->agents().setPendingSessionClose(std::nullopt);
    await(store->refreshSnapshot(true));
    ASSERT_TRUE(findSession(ended->id));
    EXPECT_TRUE(findSession(ended->id)->isOpen());

    // Stopped meanwhile: blocked now, and the earlier request sends nothing.
    await(store->client()->stopSession(ended->id));
    ASSERT_TRUE(spinUntil([&] { return findSession(ended->id) && !findSession(ended->id)->isOpen(); }));
    EXPECT_EQ(store->agents().sessionCloseBlocker(*findSession(ended->id)), "This session has already ended.");
    store->agents().closeSession(*findSession(ended->id), "Shell");
    EXPECT_FALSE(store->agents().pendingSessionClose());
    await(store->agents().confirmSessionClose(*early));
    await(store->refreshSnapshot(true));
    EXPECT_TRUE(findSession(ended->id));

    // Asked under a connection since replaced: nothing is sent.
    const auto shell = spawnShell();
    ASSERT_TRUE(shell);
    store->setSelectedSessionId(shell->id);
    store->agents().closeSession(*findSession(shell->id), "Shell");
    const auto stale = store->agents().pendingSessionClose();
    ASSERT_TRUE(stale);
    ASSERT_TRUE(store->switchConnection(WorkspaceConnection::local(), socket));
    await(store->refreshSnapshot(true));
    ASSERT_TRUE(spinUntil([&] { return live() && findSession(shell->id); }));
    ASSERT_NE(store->client(), stale->client);
    await(store->agents().confirmSessionClose(*stale));
    await(store->refreshSnapshot(true));
    ASSERT_TRUE(findSession(shell->id));
    EXPECT_TRUE(findSession(shell->id)->isOpen());

    // Confirmed for the run shown: closed, and the selection moves off it.
    store->setSelectedSessionId(shell->id);
    EXPECT_TRUE(closeConfirmed(*store, shell->id));
    EXPECT_NE(store->selectedSessionId(), std::optional<std::string>(shell->id));
    EXPECT_FALSE(store->banners().errorBannerMessage());
}

// The test agent asks for permission; approving the prompt the user saw, with its epoch,
// answers it.
TEST_F(StoreLiveDaemon, ApproveAnswersARealPermissionPromptWithTheEpochSeen) {
    environment["PATH"] = quor_sys::testing::sourcePath("daemon/tests/fakes") + ":" +
                          quor_sys::testing::sourcePath("providers/tests/fakes") + ":" +
                          environment["PATH"];
    store = makeStore();
    ASSERT_TRUE(spinUntil([&] { return live(); }));
    ASSERT_TRUE(signInCodex(*store, "work")) << store->banners().errorBannerMessage().value_or("");
    SessionSpawnParams params;
    params.kind = SessionKind::codex;
    params.cwd = root.path;
    params.profileId = "work";
    const auto agent = await(store->spawnSession(params));
    ASSERT_TRUE(agent) << store->banners().errorBannerMessage().value_or("");
    if (agent->holderPid) holders.push_back(static_cast<pid_t>(*agent->holderPid));
    const auto shows = [&](ScreenState screen) {
        return spinUntil([&] {
            const auto* s = findSession(agent->id);
            return s && s->screenState == screen && s->screenEpoch;
        });
    };
    ASSERT_TRUE(shows(ScreenState::empty_input_box));
    ASSERT_TRUE(await(store->steerSession(agent->id, "ask permission", SteerMode::now)));
    ASSERT_TRUE(shows(ScreenState::permission_prompt));
    const SessionSnapshot seen = *findSession(agent->id);

    EXPECT_TRUE(await(store->agents().performSessionAction(seen, SessionActionKind::approve)))
        << (store->banners().terminalFeedback().contains(agent->id)
                ? store->banners().terminalFeedback().at(agent->id).text
                : "no feedback");
    // The answer redraws the screen: the copy the user saw is not answered again.
    EXPECT_TRUE(spinUntil([&] {
        const auto* s = findSession(agent->id);
        return s && s->screenEpoch != seen.screenEpoch;
    }));
    EXPECT_FALSE(await(store->agents().performSessionAction(seen, SessionActionKind::approve)));
    EXPECT_FALSE(store->banners().errorBannerMessage());
}

TEST_F(StoreLiveDaemon, ASpawnedShellIsSelectedQuietlyAndAQueuedPromptShowsWhy) {
    store = makeStore();
    ASSERT_TRUE(spinUntil([&] { return live(); })) << store->connectionIssue().value_or("");
    SessionSpawnParams params;
    params.kind = SessionKind::shell;
    params.cwd = root.path;
    std::optional<SessionSnapshot> shell;
    ASSERT_TRUE(await(store->agents().spawnSession(params, true, [&](const SessionSnapshot& s) { shell = s; })))
        << store->banners().errorBannerMessage().value_or("");
    ASSERT_TRUE(shell);
    if (shell->holderPid) holders.push_back(static_cast<pid_t>(*shell->holderPid));
    EXPECT_EQ(store->selectedSessionId(), std::optional<std::string>(shell->id));
    EXPECT_FALSE(store->banners().statusBannerMessage());
    EXPECT_FALSE(store->agents().rememberedComposerSelection(shell->id));

    ASSERT_TRUE(await(store->steerSession(shell->id, " echo later ", SteerMode::queue)))
        << store->banners().errorBannerMessage().value_or("");
    EXPECT_EQ(store->banners().statusBannerMessage(), std::optional<std::string>("Queued by request"));
}

}  // namespace
}  // namespace quorlex::store
