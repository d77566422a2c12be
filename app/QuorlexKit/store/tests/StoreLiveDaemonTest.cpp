// The store against the real quord on a temporary socket: it connects, follows a spawned
// shell through the long poll, shows "Disconnected" when the daemon is killed and comes back
// with the selection when the daemon is started again.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <sstream>

#include "StoreTestSupport.hpp"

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
    ASSERT_TRUE(shell) << store->errorBannerMessage().value_or("");
    store->setSelectedSessionId(shell->id);
    EXPECT_EQ(store->selectedSession()->id, shell->id);

    // The steer reaches the store by the long poll, not by a read of its own.
    const auto reads = store->snapshotRequest();
    ASSERT_TRUE(await(store->steerSession(shell->id, "echo steered", SteerMode::now)))
        << store->errorBannerMessage().value_or("");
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

    ASSERT_TRUE(await(store->closeSession(shell->id))) << store->errorBannerMessage().value_or("");
}

TEST_F(StoreLiveDaemon, ARefusedActionShowsTheClientSentence) {
    store = makeStore();
    ASSERT_TRUE(spinUntil([&] { return live(); }));
    EXPECT_FALSE(await(store->steerSession("no-such-session", "hello", SteerMode::now)));
    ASSERT_TRUE(store->errorBannerMessage());
    EXPECT_FALSE(store->errorBannerMessage()->empty());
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
        store->enqueueTerminalInput(shell->id, "echo one >> " + out + "\n", store->client()));
    EXPECT_TRUE(
        store->enqueueTerminalInput(shell->id, "echo two >> " + out + "\n", store->client()));
    EXPECT_TRUE(store->hasTerminalInputInFlight());
    ASSERT_TRUE(spinUntil([&] { return fileText(out) == "one\ntwo\n"; })) << fileText(out);

    // Keys typed for a screen that has moved on (another foreground process) are not written:
    // they come back as one draft.
    ASSERT_TRUE(seen.terminalForegroundPGID);
    TerminalInputScreen stale{seen.screenState, seen.screenEpoch, *seen.terminalForegroundPGID + 1,
                              true};
    EXPECT_TRUE(
        store->enqueueTerminalInput(shell->id, "ab", store->client(), seen.startedAt, stale));
    EXPECT_TRUE(
        store->enqueueTerminalInput(shell->id, "cd", store->client(), seen.startedAt, stale));
    ASSERT_TRUE(spinUntil([&] { return store->unsentTerminalDrafts().contains(shell->id); }))
        << (store->terminalFeedback().contains(shell->id)
                ? store->terminalFeedback().at(shell->id).text
                : "no feedback");
    EXPECT_EQ(store->unsentTerminalDrafts().at(shell->id).text, "abcd");
    EXPECT_EQ(store->terminalFeedback().at(shell->id).text, inputRefusedText);

    // Refused at once: another client, nothing to send, a run that is gone.
    const auto other = QuorAppStore::makeClient(WorkspaceConnection::local(), socket, nullptr);
    EXPECT_FALSE(store->enqueueTerminalInput(shell->id, "x", other));
    EXPECT_FALSE(store->enqueueTerminalInput(shell->id, "", store->client()));
    EXPECT_FALSE(
        store->enqueueTerminalInput(shell->id, "x", store->client(), seen.startedAt + 1, stale));

    // Quitting waits for queued input, within its bound, then saves the drafts.
    EXPECT_TRUE(
        store->enqueueTerminalInput(shell->id, "echo three >> " + out + "\n", store->client()));
    EXPECT_TRUE(await(store->finishTerminalInputForQuit(std::chrono::seconds(10))));
    EXPECT_FALSE(store->hasTerminalInputInFlight());
    // Delivered is not yet run: the shell writes the line in its own time.
    EXPECT_TRUE(spinUntil([&] { return fileText(out) == "one\ntwo\nthree\n"; })) << fileText(out);
}

TEST_F(StoreLiveDaemon, ResizeQueueAndNotificationActionsReachTheDaemon) {
    store = makeStore();
    ASSERT_TRUE(spinUntil([&] { return live(); }));
    const auto shell = spawnShell();
    ASSERT_TRUE(shell) << store->errorBannerMessage().value_or("");

    // The smallest grid the daemon is told about reaches the shell's terminal (its rows; the
    // daemon may keep a column of its own).
    await(store->resizeTerminal(shell->id, 11, 5));
    const std::string out = root / "size.txt";
    ASSERT_TRUE(await(store->steerSession(shell->id, "stty size > " + out, SteerMode::now)))
        << store->errorBannerMessage().value_or("");
    ASSERT_TRUE(spinUntil([&] { return fileText(out).starts_with("5 "); }, 10s)) << fileText(out);

    await(store->clearQueue(shell->id));
    await(store->flushQueue(shell->id));
    await(store->ackNotification(std::nullopt, std::nullopt, true));
    await(store->clearNotifications(true));
    EXPECT_FALSE(store->errorBannerMessage()) << *store->errorBannerMessage();

    // A refusal of the daemon reaches the banner in the client's sentence.
    await(store->moveQueuedPrompt(shell->id, "no-such-prompt", 0));
    ASSERT_TRUE(store->errorBannerMessage());
    EXPECT_TRUE(store->errorBannerMessage()->starts_with("[")) << *store->errorBannerMessage();

    ASSERT_TRUE(await(store->closeSession(shell->id))) << store->errorBannerMessage().value_or("");
}

TEST_F(StoreLiveDaemon, ASpawnedShellIsSelectedQuietlyAndAQueuedPromptShowsWhy) {
    store = makeStore();
    ASSERT_TRUE(spinUntil([&] { return live(); })) << store->connectionIssue().value_or("");
    SessionSpawnParams params;
    params.kind = SessionKind::shell;
    params.cwd = root.path;
    std::optional<SessionSnapshot> shell;
    ASSERT_TRUE(await(store->spawnSession(params, true, [&](const SessionSnapshot& s) { shell = s; })))
        << store->errorBannerMessage().value_or("");
    ASSERT_TRUE(shell);
    if (shell->holderPid) holders.push_back(static_cast<pid_t>(*shell->holderPid));
    EXPECT_EQ(store->selectedSessionId(), std::optional<std::string>(shell->id));
    EXPECT_FALSE(store->statusBannerMessage());
    EXPECT_FALSE(store->rememberedComposerSelection(shell->id));

    ASSERT_TRUE(await(store->steerSession(shell->id, " echo later ", SteerMode::queue)))
        << store->errorBannerMessage().value_or("");
    EXPECT_EQ(store->statusBannerMessage(), std::optional<std::string>("Queued by request"));
}

}  // namespace
}  // namespace quorlex::store
