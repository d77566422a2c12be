// The shell on the app store against the real quord on a temporary socket: a spawned shell
// reaches the window's session list, the connection settings switch the store, and a quit
// with keys still queued waits for the store to finish and save.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>

#include "agents/AgentSidebar.hpp"
#include "agents/NewSessionSheet.hpp"
#include "agents/WorkspaceView.hpp"
#include "store/StoreBanners.hpp"
#include "store/StoreDrafts.hpp"
#include "store/terminal/TerminalInputStore.hpp"
#include "ui/ModalActionButton.hpp"
#include "client/tests/TestSupport.hpp"
#include "store/tests/StoreTestSupport.hpp"
#include "demo/DemoFixtures.hpp"
#include "shell/AgentsSection.hpp"
#include "shell/ConnectionSettingsSheet.hpp"
#include "shell/StoreShellModel.hpp"
#include "terminal/LiveTerminalPane.hpp"
#include "shell/WorkspaceScene.hpp"
#include "shell/WorkspaceWindow.hpp"
#include "sys/tests/test_paths.hpp"

namespace quorlex::shell {
namespace {

using namespace std::chrono_literals;
using client::testing::TempDir;

// Runs the shell on a real store and, in the fixture's tests, a real quord on a socket in a
// temporary folder. A test opens a window, waits for the connection to go live, acts through the
// store, the model or a sheet, and polls until the result shows. This helper polls by running the
// Qt event loop, because replies, queued sheets and coroutines advance there and a plain sleep
// would hold them up. The condition is asked before the clock, so one that already holds returns
// at once, and false means the limit has passed.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QTest::qWait(20);
    }
    return true;
}

// Started without being awaited: the caller polls finished instead. out and finished refer to the
// caller's variables, which have to live until the coroutine is done, while cwd is taken by value
// so that the coroutine owns it.
QCoro::Task<void> spawnShell(store::QuorAppStore& store, std::string cwd,
                             std::optional<SessionSnapshot>& out, bool& finished) {
    SessionSpawnParams params;
    params.kind = SessionKind::shell;
    params.cwd = std::move(cwd);
    out = co_await store.spawnSession(std::move(params));
    // Set last, so a caller that sees it true finds the answer already in out, which is empty when
    // no session was started.
    finished = true;
}

// Builds the store, the model on it and the scene on both, anew for each test, with files,
// settings and daemon state under one temporary folder.
struct StoreShell : ::testing::Test {
    StoreShell() {
        auto environment = client::processEnvironment();
        // A home of its own keeps the user's files out of the test, and /bin/sh makes the spawned
        // shell independent of the user's login shell.
        environment["HOME"] = root / "home";
        environment["SHELL"] = "/bin/sh";
        // Names the programs from the build, so that an installed quord is not picked in their
        // place.
        environment["QUOR_RADOZU_BIN"] = quor_sys::testing::builtProgram("quord");
        environment["QUOR_HOLDER_BIN"] = quor_sys::testing::builtProgram("quor-holder");
        store::StoreOptions options;
        options.socketPath = socket;
        // The sessions shown when the connection is switched to the preview. The settings test
        // needs at least one that is not archived.
        options.initialDemoSnapshot = demo::DemoFixtures::makeInitialSnapshot(1'700'000'000);
        options.selectionDefaults = &settings;
        options.draftDirectory = drafts;
        options.environment = environment;
        options.appDir = root / "app";
        // Notifications are collected in memory, so a test run does not put them on the desktop.
        options.notificationCoordinator = std::make_shared<store::NotificationCoordinator>(
            std::make_shared<store::InMemoryNotificationSink>());
        store = std::make_unique<store::QuorAppStore>(std::move(options));
        model = std::make_unique<StoreShellModel>(*store);
        scene = std::make_unique<WorkspaceScene>(*model, quit, std::nullopt,
                                                 [this](AppSection section, QWidget* parent) {
                                                     return model->sectionContent(section, parent);
                                                 });
    }
    void TearDown() override {
        // The reverse of the building order: the scene refers to the model, and the model to the
        // store.
        scene.reset();
        model.reset();
        if (store) {
            for (const auto& s : store->snapshot().sessions)
                if (s.holderPid) ::kill(static_cast<pid_t>(*s.holderPid), SIGKILL);
            // Holders are processes of their own, so they are ended by pid. The recorded list
            // covers spawned sessions that the present snapshot lacks, such as after a switch to
            // the demo.
            for (pid_t pid : holders) ::kill(pid, SIGKILL);
            // Has to come before the store is reset, since the process manager belongs to it.
            store->processManager().stopLaunchedDaemonIfOwned();
        }
        store.reset();
        // Jobs can outlast the store, and the static count still works without one. They get time
        // to end before the members, and with them the temporary folder, are destroyed.
        waitFor([] { return store::QuorAppStore::runningJobs() == 0; }, 30s);
    }

    bool live() const { return model->connectionView().isLive(); }
    // The section may be the root's content itself or sit inside it. The result is null while
    // something else is shown, and it is looked up on each call because the content is replaced
    // when the section changes.
    AgentsSection* agentsSection(WorkspaceWindow* window) const {
        QWidget* content = window->root()->currentContent();
        if (auto* section = qobject_cast<AgentsSection*>(content)) return section;
        return content ? content->findChild<AgentsSection*>() : nullptr;
    }
    // A missing section counts as not listed, so this can be polled while the content is still
    // changing.
    bool lists(WorkspaceWindow* window, const std::string& id) const {
        auto* section = agentsSection(window);
        return section && section->sidebar().model().rowOfSession(id).has_value();
    }
    // Makes the coroutine look like a plain call by running the event loop until it reports back.
    // It throws when there is no session, because ASSERT works only in functions that return void
    // and the callers cannot go on without one.
    SessionSnapshot spawn() {
        std::optional<SessionSnapshot> shell;
        bool finished = false;
        spawnShell(*store, root.path, shell, finished);
        EXPECT_TRUE(waitFor([&] { return finished; }));
        EXPECT_TRUE(shell) << store->banners().errorBannerMessage().value_or("");
        if (!shell) throw std::runtime_error("no shell");
        // Recorded at once, so teardown can end the holder even if the test stops right after
        // this.
        if (shell->holderPid) holders.push_back(static_cast<pid_t>(*shell->holderPid));
        return *shell;
    }

    // Declared first because the paths below are built from it. It is therefore also destroyed
    // last, after the objects that use the folder.
    TempDir root;
    std::string socket = root / "state/quord.sock";
    std::string drafts = root / "drafts";
    // A file of its own keeps the stored selection out of the user's settings and out of the next
    // test.
    QSettings settings{QString::fromStdString(root / "settings.ini"), QSettings::IniFormat};
    int quits = 0;
    QuitCoordinator quit{[this] { ++quits; }};
    std::unique_ptr<store::QuorAppStore> store;
    std::unique_ptr<StoreShellModel> model;
    std::unique_ptr<WorkspaceScene> scene;
    std::vector<pid_t> holders;
};

TEST(StoreShellDiscovery, ALinkMadeWhileTheAppRunsIsFound) {
    TempDir root;
    store::StoreOptions options = store::testing::scriptedOptions(root / "d.sock", root, nullptr);
    options.notificationCoordinator = std::make_shared<store::NotificationCoordinator>(
        std::make_shared<store::InMemoryNotificationSink>());
    auto store = std::make_unique<store::QuorAppStore>(std::move(options));
    {
        // The model refers to the store, so it gets a block of its own and is gone before the
        // store is reset.
        StoreShellModel model(*store);
        // A daemon found already would hide the one made below, so there would be nothing to
        // observe.
        if (model.discoveredBinaryPath()) GTEST_SKIP() << "a daemon is installed system-wide";
        int changes = 0;
        QObject::connect(&model, &WorkspaceShellModel::changed, [&changes] { ++changes; });
        model.rediscoverBinary();
        // Looking again with the same outcome stays silent. The count moves to 1 only when the
        // later search finds something new.
        EXPECT_EQ(changes, 0);
        const std::string daemon = root / "home/.local/bin/quord";
        std::filesystem::create_directories(root / "home/.local/bin");
        std::ofstream(daemon) << "#!/bin/sh\n";
        // A file written through ofstream has no execute right, and owner_all adds it.
        std::filesystem::permissions(daemon, std::filesystem::perms::owner_all);
        model.rediscoverBinary();
        EXPECT_EQ(model.discoveredBinaryPath(), QString::fromStdString(daemon));
        EXPECT_EQ(changes, 1);
    }
    store.reset();
    waitFor([] { return store::QuorAppStore::runningJobs() == 0; }, 30s);
}

TEST_F(StoreShell, ASpawnedShellAppearsInTheWindowsSessionList) {
    WorkspaceWindow* window = scene->openMainWindow();
    ASSERT_TRUE(waitFor([&] { return live(); })) << store->connectionIssue().value_or("");
    EXPECT_TRUE(model->connectionView().shortLabel.startsWith(QStringLiteral("quord.sock")));
    // An empty workspace lands elsewhere; the list is the agents'.
    model->selectWorkspace(AppSection::agents);
    ASSERT_TRUE(agentsSection(window));
    const SessionSnapshot shell = spawn();
    EXPECT_TRUE(waitFor([&] { return lists(window, shell.id); }));
    // The selected session's terminal opens beside the list.
    store->setSelectedSessionId(shell.id);
    // While the selection is being taken up the pane may be missing or belong to another session,
    // so both are asked on each poll.
    EXPECT_TRUE(waitFor([&] {
        auto* pane = agentsSection(window)->terminal();
        return pane && pane->sessionId() == shell.id;
    }));

    // For review by hand: the window on the live workspace.
    const QString folder =
        QString::fromStdString(quor_sys::testing::buildFolder()) + QStringLiteral("/screenshots");
    // save() does not create folders, and the check on it would fail without this one.
    QDir().mkpath(folder);
    EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/live-workspace-") +
                                    qEnvironmentVariable("QUOR_SCREENSHOT_TAG", QStringLiteral("offscreen")) +
                                    QStringLiteral(".png")));
}

TEST_F(StoreShell, TheNewSessionSheetsOpenFromTheWindowAndStartAShell) {
    WorkspaceWindow* window = scene->openMainWindow();
    ASSERT_TRUE(waitFor([&] { return live(); })) << store->connectionIssue().value_or("");
    // No profile has usage left and nothing is selected: the router section, no sheet.
    model->startFirstSession();
    EXPECT_EQ(store->selectedSection(), AppSection::radozu);
    EXPECT_FALSE(model->activeSheet());
    model->setActiveSheet(QStringLiteral("newSession"));
    QTest::qWait(50);
    auto* agent = qobject_cast<agents::NewSessionSheet*>(window->root()->presentedSheet());
    ASSERT_TRUE(agent);
    EXPECT_EQ(agent->titleLabel()->text(), "New session");
    // Window modality blocks the sheet's own window and leaves other windows of the application
    // usable.
    EXPECT_EQ(agent->windowModality(), Qt::WindowModal);
    agent->reject();
    // Waits until closing has cleared the name, so that the clearing cannot fall on the next
    // sheet's name.
    ASSERT_TRUE(waitFor([&] { return !model->activeSheet(); }));

    model->setActiveSheet(QStringLiteral("newShell"));
    QTest::qWait(50);
    // The same class serves both names, and the title shows which form was opened.
    auto* shell = qobject_cast<agents::NewSessionSheet*>(window->root()->presentedSheet());
    ASSERT_TRUE(shell);
    EXPECT_EQ(shell->titleLabel()->text(), "New shell");
    shell->folderField()->setText(QString::fromStdString(root.path));
    // setText() does not emit textEdited, which QLineEdit keeps for the user's typing, so it is
    // emitted by hand to have the sheet take the folder as typed.
    emit shell->folderField()->textEdited(shell->folderField()->text());
    shell->startButton()->click();
    // The sheet closes once the shell has started, and the new session is then the selected one.
    // If the sheet stays, the store's banner goes into the failure message.
    ASSERT_TRUE(waitFor([&] { return !model->activeSheet(); })) << store->banners().errorBannerMessage().value_or("");
    ASSERT_TRUE(store->selectedSession());
    EXPECT_EQ(store->selectedSession()->kind, SessionKind::shell);
    EXPECT_EQ(store->selectedSession()->cwd, root.path);
    // Kept as a copy, because the store's sessions can change while the poll below runs the event
    // loop.
    const std::string id = store->selectedSession()->id;
    EXPECT_TRUE(waitFor([&] { return lists(window, id); }));

    // The agents section asks for the same sheets, and Ctrl+1's step puts the keys in its list.
    AgentsSection* section = agentsSection(window);
    ASSERT_TRUE(section);
    // Emitted directly in place of a click. The model has the name as soon as emit returns, so no
    // wait is needed before the check.
    emit section->workspace().newShellSessionRequested();
    EXPECT_EQ(model->activeSheet(), QStringLiteral("newShell"));
    model->setActiveSheet(std::nullopt);
    emit section->sidebar().newAgentRequested(QStringLiteral("project/x"));
    EXPECT_EQ(model->activeSheet(), QStringLiteral("newSession"));
    model->setActiveSheet(std::nullopt);
    QTest::qWait(50);
    // focusWidget() is null while no window of the application is active, so the window is
    // activated before the focus is moved.
    window->activateWindow();
    model->focusAgentSessions();
    // Focus may land on a child such as the list, so the sidebar is looked for among its
    // ancestors.
    EXPECT_TRUE(waitFor([&] {
        QWidget* focused = QApplication::focusWidget();
        return focused && section->sidebar().isAncestorOf(focused);
    }));
}

TEST_F(StoreShell, ConnectionSettingsSwitchTheStore) {
    WorkspaceWindow* window = scene->openMainWindow();
    ASSERT_TRUE(waitFor([&] { return live(); })) << store->connectionIssue().value_or("");
    model->selectWorkspace(AppSection::agents);
    const SessionSnapshot shell = spawn();
    const std::string shellId = shell.id;
    ASSERT_TRUE(waitFor([&] { return lists(window, shellId); }));

    // Opens the sheet and returns it, or null when another kind is presented. The pointer serves
    // one round only, since applying closes the sheet, so the second round calls this again.
    const auto openSheet = [&] {
        model->setActiveSheet(QStringLiteral("connectionSettings"));
        QTest::qWait(20);
        return qobject_cast<ConnectionSettingsSheet*>(window->root()->presentedSheet());
    };
    auto* sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->socketField()->text(), QString::fromStdString(socket));
    sheet->setModeTab(2);
    sheet->applyButton()->click();
    ASSERT_TRUE(waitFor([&] { return store->connection().isPreview(); }));
    // A preview connection in the store appears as the offline demo in the view that the window
    // reads.
    EXPECT_EQ(model->connectionView().kind, ConnectionView::Kind::offlineDemo);
    ASSERT_FALSE(store->unarchivedSessions().empty());
    const std::string demoId = store->unarchivedSessions().front()->id;
    EXPECT_TRUE(waitFor([&] { return lists(window, demoId); }));
    // The demo's sessions replace the daemon's and are not added to them, so the shell's row is
    // gone although the shell itself still runs.
    EXPECT_FALSE(lists(window, shellId));

    // Back to the socket as typed: live again, with the shell listed.
    sheet = openSheet();
    ASSERT_TRUE(sheet);
    sheet->setModeTab(0);
    sheet->socketField()->setText(QString::fromStdString(socket));
    sheet->applyButton()->click();
    // No new shell is spawned here: the daemon kept the first one through the switch, and its old
    // id is listed again.
    ASSERT_TRUE(waitFor([&] { return live() && lists(window, shellId); })) << store->connectionIssue().value_or("");
    EXPECT_TRUE(store->connection().isLocal());
}

TEST_F(StoreShell, QuitWithQueuedKeysWaitsForTheStoreAndSavesTheDraft) {
    // The fixture registers no participant, so this test adds the model's. Without it the
    // coordinator would have nothing to wait for.
    quit.addParticipant(model->quitParticipant(5s));
    ASSERT_TRUE(waitFor([&] { return live(); })) << store->connectionIssue().value_or("");
    const SessionSnapshot shell = spawn();
    ASSERT_TRUE(waitFor([&] { return store->session(shell.id) != nullptr; }));
    store->setSelectedSessionId(shell.id);
    ASSERT_TRUE(waitFor([&] { return store->selectedSession().has_value(); }));
    store->drafts().setComposerDraft("half a thought");

    // The event loop does not run between queuing the keys and asking to quit. A wait here could
    // let the keys go out, and the quit would then have nothing to wait for.
    ASSERT_TRUE(store->terminalInput().enqueueTerminalInput(shell.id, "echo queued\r", store->client()));
    ASSERT_TRUE(store->terminalInput().hasTerminalInputInFlight());
    // The answer "later" leaves the quit open: the count stays at 0 until the participant is done,
    // and the coordinator then calls back by itself.
    EXPECT_EQ(quit.requestQuit(), QuitCoordinator::Answer::later);
    EXPECT_EQ(quits, 0);
    ASSERT_TRUE(waitFor([&] { return quits == 1; }, 10s));
    EXPECT_FALSE(store->terminalInput().hasTerminalInputInFlight());

    std::string saved;
    // The test does not rely on file names, so it joins the contents of all drafts and searches
    // them. A folder that was never made causes the iterator to throw, which fails the test too.
    for (const auto& entry : std::filesystem::directory_iterator(drafts)) {
        std::ifstream file(entry.path());
        saved += std::string(std::istreambuf_iterator<char>(file), {});
    }
    EXPECT_NE(saved.find("half a thought"), std::string::npos);
}

}  // namespace
}  // namespace quorlex::shell
