// The account on the sidebar's rows is the header's: the session's own account, the provider
// unconfirmed, or for a plain shell of this computer the Codex profile its original
// conversation began under, found through the registry of a private home on the default
// socket. The lookup's answer changes only the shell's row.
#include <QCoreApplication>
#include <QLabel>
#include <QThreadPool>
#include <QSignalSpy>

#include <filesystem>
#include <fstream>

#include "WorkspaceTestSupport.hpp"
#include "agents/AgentSidebar.hpp"
#include "agents/CompanionTerminals.hpp"
#include "agents/InspectorHeader.hpp"
#include "client/UnixSocketTransport.hpp"
#include "client/WorkerPools.hpp"
#include "client/tests/DaemonStandIn.hpp"

namespace quorlex::agents {
namespace {

namespace fs = std::filesystem;
using agents::testing::spinUntil;

// The thread id ties the registry's files together, and the shell id below ties them to a session
// in the workspace. Both are written to the files and the state from these constants, so they
// cannot drift apart.
const std::string kThread = "0199a8f2-3c4d-7e5f-8a9b-0c1d2e3f4a5b";
const std::string kShell = "term_0123456789ab";

// Creates the parent directories, replaces earlier content and leaves the file readable and
// writable by its owner only. The stream is a temporary that closes at the end of its statement,
// so the text is on file before the permissions change.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    fs::permissions(path, fs::perms(0600));
}

// A home whose registry says the shell's conversation began under the Codex profile `profile`.
void writeRegistry(const fs::path& home, const fs::path& profile) {
    const fs::path registry = home / ".local/state/quor-parallel";
    const fs::path transcript = profile / "sessions/2026/12/16" / ("rollout-2026-12-16T00-00-00-" + kThread + ".jsonl");
    // The trail from shell to account: this file names the shell as holder of the thread,
    // live-agents.json gives the thread's profile home and transcript, and the transcript opens
    // with the same thread id.
    write(registry / "holders.json", "{\"" + kThread + "\":{\"id\":\"" + kShell + "\",\"pid\":4}}");
    write(registry / "shared-conversations.json", "{}");
    write(registry / "live-agents.json", "[{\"provider\":\"codex\",\"thread\":\"" + kThread + "\",\"profile_home\":\"" +
                                             profile.string() + "\",\"transcript\":\"" + transcript.string() + "\"}]");
    write(transcript, "{\"type\":\"session_meta\",\"payload\":{\"id\":\"" + kThread + "\"}}\n{\"type\":\"event_msg\"}\n");
}

// The device is always this computer, which is what earns the session a row in the sidebar.
SessionSnapshot localSession(const std::string& id, SessionKind kind, const std::string& provider,
                             const std::string& profile) {
    SessionSnapshot s;
    s.id = id;
    s.title = id;
    s.kind = kind;
    s.provider = provider;
    s.profileId = profile;
    s.deviceId = "local";
    s.startedAt = 30;
    s.state = AgentState::idle;
    return s;
}

StateSnapshot workspace(const std::string& home) {
    StateSnapshot state;
    state.daemonVersion = "0.1.1";
    DeviceSummary local;
    local.id = "local";
    local.name = "Desk";
    local.isLocal = true;
    local.online = true;
    state.devices = {local};
    ProfileSummary work, cx;
    work.id = "work";
    work.provider = "claude";
    work.label = "Work";
    work.email = "me@example.com";
    cx.id = "cx";
    cx.provider = "codex";
    cx.label = "Cx";
    // The same path that writeRegistry receives as the profile, so the home found for the
    // conversation can be matched to the label "Cx".
    cx.personalDir = home + "/.codex";
    state.profiles = {work, cx};
    // One session for each outcome: a known profile, a profile id that is not listed, a shell with
    // an original conversation and a shell without one.
    state.sessions = {localSession("agent", SessionKind::claude, "claude", "work"),
                      localSession("unknown", SessionKind::codex, "codex", "gone"),
                      localSession(kShell, SessionKind::shell, "shell", ""),
                      localSession("plain", SessionKind::shell, "shell", "")};
    return state;
}

// The process's home is the test's while it runs: the original-conversation lookup reads it.
struct HomeFor {
    // The member is initialised before the constructor's body runs, so the old value is saved
    // before it is replaced.
    QByteArray before = qgetenv("HOME");
    explicit HomeFor(const std::string& home) { qputenv("HOME", QByteArray::fromStdString(home)); }
    ~HomeFor() { qputenv("HOME", before); }
};

// A missing row gives a text that matches no expected tip, so it cannot pass for a row without an
// account, which gives an empty string.
QString sidebarTip(AgentSidebar& sidebar, const std::string& id) {
    const auto row = sidebar.model().rowOfSession(id);
    if (!row) return QStringLiteral("<no row>");
    const auto& readout = sidebar.model().item(*row).readout;
    return readout && readout->account ? readout->account->tip : QString();
}

TEST(SidebarAccountEvidence, RowsShowTheHeadersAccountAndHowItIsKnown) {
    // Declared first and therefore destroyed last, after the daemon and the store that use paths
    // below it.
    client::testing::TempDir root;
    const std::string home = root / "home";
    fs::create_directories(home);
    fs::permissions(home, fs::perms(0700));
    writeRegistry(home, home + "/.codex");
    // Set before the store and the sidebar exist, so no lookup can start with the real home.
    const HomeFor process(home);
    const std::string socket = client::UnixSocketTransport::defaultSocketPath({{"HOME", home}});
    fs::create_directories(fs::path(socket).parent_path());
    client::testing::DaemonStandIn daemon(socket);
    daemon.answer("state.snapshot", {{"cursor", "00000000-0000-4000-8000-000000000001"},
                                     {"full", workspace(home).toJson()}});
    QSettings settings(QString::fromStdString(root / "settings.ini"), QSettings::IniFormat);
    store::StoreOptions options;
    options.socketPath = socket;
    // The connection is left to the refresh below, by which time the daemon has its answer ready.
    options.autoConnectOnInit = false;
    options.selectionDefaults = &settings;
    options.environment = {{"HOME", home}};
    options.appDir = root / "app";
    // Notifications stay in memory and do not reach the desktop of whoever runs the test.
    options.notificationCoordinator = std::make_shared<store::NotificationCoordinator>(
        std::make_shared<store::InMemoryNotificationSink>());
    auto store = std::make_unique<store::QuorAppStore>(std::move(options));
    store->refreshSnapshot(false);
    ASSERT_TRUE(spinUntil([&] { return store->connectionState().isLive() && store->session(kShell); }));
    {
        // The inner scope ends the sidebar and the spies before the workers are drained and the
        // store is destroyed.
        AgentSidebar sidebar(*store, nullptr);
        // The spies start after the sidebar has built its rows, so they record what the lookup's
        // answer changes and not the first filling.
        QSignalSpy changedRows(&sidebar.model(), &QAbstractItemModel::dataChanged);
        QSignalSpy resets(&sidebar.model(), &QAbstractItemModel::modelReset);
        ASSERT_TRUE(spinUntil([&] { return !sidebarTip(sidebar, kShell).isEmpty(); }))
            << "the shell's lookup finished";

        const struct {
            std::string session;
            QString tip;  // empty: no account element
        } cases[] = {
            {"agent", QStringLiteral("Current session \u00b7 Claude Code, Work, me@example.com")},
            {"unknown", QStringLiteral("Codex \u00b7 Account unconfirmed")},
            {kShell, QStringLiteral("Original conversation \u00b7 Codex, Cx")},
            {"plain", QString()},
        };
        CompanionTerminals companions{std::nullopt, nullptr};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.session);
            EXPECT_EQ(sidebarTip(sidebar, c.session), c.tip);
            InspectorHeader header(*store, companions, *store->session(c.session));
            // The header does its own lookup and may need a moment. The plain shell has no tip to
            // wait for, so its condition holds at once.
            ASSERT_TRUE(spinUntil([&] { return header.readout().account().toolTip() == c.tip || c.tip.isEmpty(); }));
            EXPECT_EQ(header.readout().account().isHidden(), c.tip.isEmpty());
            if (!c.tip.isEmpty()) {
                EXPECT_EQ(header.readout().account().toolTip(), c.tip) << "the header says the same";
            }
        }
        // The answer repainted the shell's row alone.
        EXPECT_EQ(resets.count(), 0);
        // Without a recorded change the loop below would pass without checking anything.
        ASSERT_FALSE(changedRows.isEmpty());
        for (const auto& signal : changedRows) {
            // The first two arguments are the corners of the changed range; both on the shell's
            // row means that the range covers that row alone.
            EXPECT_EQ(signal[0].toModelIndex().row(), *sidebar.model().rowOfSession(kShell));
            EXPECT_EQ(signal[1].toModelIndex().row(), *sidebar.model().rowOfSession(kShell));
        }
    }
    // A header's lookup may still be on a worker when its header went: let it resume and end.
    client::workerPool(client::WorkPriority::userInitiated).waitForDone();
    // Workers that have finished may have left events for this thread, and these are delivered
    // while the store still exists.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    store.reset();
    // Destroying the store must leave no job running that could touch it later.
    EXPECT_TRUE(spinUntil([] { return store::QuorAppStore::runningJobs() == 0; }));
}

}  // namespace
}  // namespace quorlex::agents
