// The workspace windows offscreen: sizes, the root window's header and content, the sheets
// and the connection settings, and menus whose state follows the model and the focused window.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "demo/DemoFixtures.hpp"
#include "shell/AgentSetupSheet.hpp"
#include "shell/ConnectionSettingsSheet.hpp"
#include "shell/MenuCommands.hpp"
#include "shell/PreviewContent.hpp"
#include "shell/PreviewShellModel.hpp"
#include "shell/QuitCoordinator.hpp"
#include "shell/WorkspaceScene.hpp"
#include "shell/WorkspaceWindow.hpp"
#include "terminal/TerminalTextSize.hpp"
#include "ui/ElidedLabel.hpp"
#include "ui/MonoChip.hpp"
#include "ui/SegmentedSelector.hpp"

namespace quorlex::shell {
namespace {

using Kind = LaunchConnection::Kind;

// Drives the workspace scene, its root window, sheets and menus, and checks what they show after
// the model changes. Tests on this fixture share a preview model loaded with the demo snapshot and
// a scene that builds each section's content from that snapshot. Changes go in through the model
// or a menu action, and results are read back from widgets, actions and QSettings. Sheets are
// presented from the event loop, so a test has to let it run before it looks for one. The
// remaining tests build what they need themselves, and the last one runs and ends the real event
// loop.
struct SceneFixture : ::testing::Test {
    explicit SceneFixture(LaunchConnection connection = {Kind::preview, {}, {}})
        : model(connection, demo::DemoFixtures::makeInitialSnapshot(1'700'000'000), QStringLiteral("/run/q.sock")),
          scene(model, quit, std::nullopt, [this](AppSection section, QWidget* parent) {
              return previewSectionContent(model.snapshot(), section, parent);
          }) {}
    // The text size actions write to the application's default QSettings, which outlive a test, so
    // the key is removed to let the next test start from the default size.
    void TearDown() override { QSettings().remove(QStringLiteral("terminalFontSize")); }
    // Runs the queued sheet presentation.
    void settle() { QTest::qWait(20); }

    // Counts decided quits. The coordinator's callback raises it in place of ending the
    // application, so a test can go on and look at the result.
    int quits = 0;
    QuitCoordinator quit{[this] { ++quits; }};
    PreviewShellModel model;
    // Declared last because it refers to quit and model: it is built after both and destroyed
    // before them.
    WorkspaceScene scene;
};

// Each side is the ideal one cut to the room and then raised to the minimum. A room of 784 × 560
// gives 784 wide and 560 high, and the minimum lifts the height to 660, so the window may be
// taller than its room.
TEST(WindowSize, FirstSizeIsTheIdealOneWhereTheScreenHasRoomAndNeverBelowTheMinimum) {
    const QSize ideal(1260, 820), minimum(360, 660);
    const struct {
        // The room is the screen less 16 × 40 for the window's frame: a screen of 1600 × 1000
        // leaves 1584 × 960.
        QSize room, expected;
    } cases[] = {
        {{1584, 960}, {1260, 820}},  // 1600 × 1000
        {{1264, 760}, {1260, 760}},  // 1280 × 800: the height gives
        {{1008, 728}, {1008, 728}},  // 1024 × 768
        {{784, 560}, {784, 660}},    // smaller than the minimum: the minimum holds
    };
    for (const auto& c : cases) EXPECT_EQ(firstWindowSize(ideal, minimum, c.room), c.expected) << c.room.width();
}

TEST_F(SceneFixture, WindowOpensAtItsFirstSizeAndKeepsItsMinimum) {
    WorkspaceWindow* window = scene.openMainWindow();
    // Worked out from the screen the test runs on, with the same frame allowance, so the check
    // holds for a display of any size.
    const QSize room = window->screen()->availableGeometry().size() - WorkspaceWindow::frameAllowance;
    EXPECT_EQ(window->size(), firstWindowSize(QSize(1260, 820), QSize(360, 660), room));
    EXPECT_EQ(window->minimumSize(), QSize(360, 660));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("QUOR"));
    // A second call hands back the window that is already open instead of building another.
    EXPECT_EQ(scene.openMainWindow(), window);
    auto* sessions = window->root()->currentContent()->findChild<QTreeWidget*>();
    ASSERT_TRUE(sessions);
    EXPECT_EQ(sessions->topLevelItemCount(), static_cast<int>(model.snapshot().sessions.size()));
}

TEST_F(SceneFixture, HeaderFollowsTheSection) {
    RootWindow* root = scene.openMainWindow()->root();
    // The selector already reads schedules when the model moves there, so the check covers that
    // following the model leaves the selection as it is.
    root->switcher()->setSelection(QStringLiteral("schedules"));
    model.selectWorkspace(AppSection::schedules);
    EXPECT_EQ(root->switcher()->selection(), QStringLiteral("schedules"));
    model.setSelectedSection(AppSection::devices);
    // Devices share the radozu segment, so two sections map to one selection.
    EXPECT_EQ(root->switcher()->selection(), QStringLiteral("radozu"));
    model.selectWorkspace(AppSection::board);
    // isVisibleTo asks whether the switcher would show if the root were shown, so the answer does
    // not depend on the window being on screen.
    EXPECT_FALSE(root->switcher()->isVisibleTo(root));
    model.closeBoardArchive();
    // Closing the archive goes back to the section that was open before the board, not to a fixed
    // one.
    EXPECT_EQ(model.selectedSection(), AppSection::devices);
}

TEST(DisconnectedRoot, ShowsTheIssueExceptOnSchedules) {
    PreviewShellModel model({Kind::local, {}, {}}, {}, QStringLiteral("/s"));
    // The builder returns a bare widget, so the content can equal disconnectedView() only when the
    // root puts its own view in the builder's place.
    RootWindow root(model, [](AppSection, QWidget* parent) { return new QWidget(parent); });
    EXPECT_EQ(root.currentContent(), root.disconnectedView());
    model.selectWorkspace(AppSection::schedules);
    EXPECT_NE(root.currentContent(), root.disconnectedView());
}

// The connection is judged first: while it is disconnected the item is the connection settings,
// even for radozu with a handoff. Otherwise the section decides. The handoff turns radozu's
// addProfile into newSession but leaves devices at pairDevice, and the board and schedules have no
// item.
TEST(NewItem, FollowsTheSectionTheConnectionAndTheFirstSessionHandoff) {
    using C = ConnectionView::Kind;
    const struct {
        C connection;
        AppSection section;
        bool handoff;
        std::optional<QString> sheet;
    } cases[] = {
        {C::disconnected, AppSection::agents, false, QStringLiteral("connectionSettings")},
        {C::disconnected, AppSection::board, false, QStringLiteral("connectionSettings")},
        {C::disconnected, AppSection::devices, false, QStringLiteral("connectionSettings")},
        {C::disconnected, AppSection::schedules, false, QStringLiteral("connectionSettings")},
        {C::disconnected, AppSection::radozu, true, QStringLiteral("connectionSettings")},
        {C::liveSocket, AppSection::agents, false, QStringLiteral("newSession")},
        {C::liveSocket, AppSection::radozu, false, QStringLiteral("addProfile")},
        {C::liveSocket, AppSection::radozu, true, QStringLiteral("newSession")},
        {C::liveSocket, AppSection::devices, true, QStringLiteral("pairDevice")},
        {C::remoteHTTP, AppSection::devices, false, QStringLiteral("pairDevice")},
        {C::liveSocket, AppSection::board, false, std::nullopt},
        {C::liveSocket, AppSection::schedules, true, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto item = primaryItemFor(c.connection, c.section, c.handoff);
        // The item is reduced to its sheet so that having no item can stand in the same table, as
        // nullopt.
        EXPECT_EQ(item ? std::optional(item->sheet) : std::nullopt, c.sheet)
            << sectionTitle(c.section).toStdString() << " handoff " << c.handoff;
    }
    // The title changes together with the sheet, so the menu names what it will open.
    EXPECT_EQ(primaryItemFor(C::disconnected, AppSection::board)->title, QStringLiteral("Connection Settings…"));
    EXPECT_EQ(primaryItemFor(C::liveSocket, AppSection::radozu, true)->title, QStringLiteral("New Session…"));
}

TEST(UpdateFeed, OnlyAnHttpsPageIsOffered) {
    PreviewShellModel model({Kind::preview, {}, {}}, {}, QStringLiteral("/s"));
    QuitCoordinator quit([] {});
    for (const char* feed : {"http://updates.example/feed", "file:///usr/bin/xterm", "javascript:alert(1)", "https://"})
        EXPECT_EQ(MenuCommands(model, quit, QString::fromLatin1(feed)).actions().checkForUpdates, nullptr) << feed;
    EXPECT_NE(MenuCommands(model, quit, QStringLiteral("https://updates.example/feed")).actions().checkForUpdates, nullptr);
}

TEST_F(SceneFixture, ActiveSheetIsPresentedAndClearedWhenItCloses) {
    RootWindow* root = scene.openMainWindow()->root();
    model.setActiveSheet(QStringLiteral("connectionSettings"));
    settle();
    auto* sheet = qobject_cast<ConnectionSettingsSheet*>(root->presentedSheet());
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    // Closing works back into the model: the root clears the sheet's name there, or the model
    // would stay in its modal condition with no sheet left to end it.
    sheet->cancelButton()->click();
    settle();
    EXPECT_FALSE(model.activeSheet());
    EXPECT_FALSE(root->presentedSheet());
    // A sheet no view has registered yet does not leave the modal condition set.
    model.setActiveSheet(QStringLiteral("archivedItems"));
    settle();
    EXPECT_FALSE(model.activeSheet());
}

// Three sheets in turn on one model. Each is destroyed before the model is read, so the values
// found are those that were applied and not the state of an open sheet.
TEST(ConnectionSettings, LoadsFromTheModelAndAppliesDraftsAsTyped) {
    PreviewShellModel model({Kind::remote, "https://box:7443", "qrd_x"}, {}, QStringLiteral("/run/q.sock"));
    {
        ConnectionSettingsSheet sheet(model);
        // Tab 0 is the local socket, 1 the remote endpoint and 2 the preview. The sheet opens on
        // the tab of the model's present connection.
        EXPECT_EQ(sheet.modeTab(), 1);
        EXPECT_EQ(sheet.endpointField()->text(), QStringLiteral("https://box:7443"));
        EXPECT_EQ(sheet.tokenField()->text(), QStringLiteral("qrd_x"));
        // Password echo masks the token on screen, while text() still returns it whole.
        EXPECT_EQ(sheet.tokenField()->echoMode(), QLineEdit::Password);
        EXPECT_EQ(sheet.socketField()->text(), QStringLiteral("/run/q.sock"));
        sheet.setModeTab(0);
        EXPECT_FALSE(sheet.startLocalButton()->isVisibleTo(&sheet));  // nothing discovered
        sheet.socketField()->clear();
        sheet.applyButton()->click();
    }
    // Lets the event loop run with the sheet already gone, so work it left queued must not need
    // the sheet.
    QTest::qWait(10);
    EXPECT_EQ(model.connection().kind, Kind::local);
    // The cleared field is applied as typed: the empty path replaces /run/q.sock and no default is
    // filled in.
    EXPECT_EQ(model.socketPath(), QString());

    // A discovered binary brings up the start button that the first sheet kept hidden, and only on
    // the local tab.
    model.setDiscoveredBinaryPath(QStringLiteral("/usr/bin/quord"));
    {
        ConnectionSettingsSheet sheet(model);
        EXPECT_EQ(sheet.modeTab(), 0);
        EXPECT_TRUE(sheet.startLocalButton()->isVisibleTo(&sheet));
        sheet.setModeTab(1);
        EXPECT_FALSE(sheet.startLocalButton()->isVisibleTo(&sheet));
        // Applying the local connection dropped the remote one, so the old endpoint does not come
        // back here.
        EXPECT_EQ(sheet.endpointField()->text(), QString());
        sheet.endpointField()->setText(QStringLiteral("https://edited"));
        sheet.cancelButton()->click();
    }
    QTest::qWait(10);
    // The edited endpoint went away with the cancelled sheet: drafts reach the model through apply
    // alone.
    EXPECT_EQ(model.connection().kind, Kind::local);
    {
        ConnectionSettingsSheet sheet(model);
        sheet.setModeTab(2);
        sheet.applyButton()->click();
    }
    QTest::qWait(10);
    EXPECT_EQ(model.connection().kind, Kind::preview);
}

TEST(AgentSetup, FeedbackFollowsEachAction) {
    namespace fs = std::filesystem;
    // The process id keeps test runs at the same time apart, and the installer is pointed here
    // instead of at the user's own folders.
    const fs::path home = fs::temp_directory_path() / ("quor-setup-" + std::to_string(::getpid()));
    fs::create_directories(home);
    InstallerPlaces places{(home / "bin").string(), (home / "skills").string(), (home / "share").string(), std::nullopt};
    PreviewShellModel model({Kind::preview, {}, {}}, {}, {});
    // The callable captures places by reference and returns a copy, so setting helperPath further
    // down changes what this same open sheet finds.
    AgentSetupSheet sheet(model, [&places] { return places; });
    EXPECT_FALSE(sheet.helperLine()->isVisibleTo(&sheet));
    sheet.installCommandButton()->click();
    EXPECT_TRUE(sheet.isErrorFeedback());
    EXPECT_TRUE(sheet.feedbackMessage().startsWith(QStringLiteral("Could not find an executable")));

    sheet.copyCommandButtons().front()->click();
    // Feedback describes the latest action, so a successful copy also takes the earlier error
    // state back.
    EXPECT_FALSE(sheet.isErrorFeedback());
    EXPECT_EQ(sheet.feedbackMessage(), QStringLiteral("Copied `%1` to clipboard.").arg(AgentSetupSheet::commandLines().front()));

    sheet.copySkillButton()->click();
    EXPECT_EQ(sheet.feedbackMessage(), QStringLiteral("Copied SKILL.md (%1 bytes) to clipboard.")
                                           .arg(builtInSkillMarkdown().size()));
    // Bytes, not characters: the skill has arrows and ellipses.
    EXPECT_GT(builtInSkillMarkdown().size(), static_cast<std::size_t>(QString::fromStdString(builtInSkillMarkdown()).size()));

    // The test puts no file at this path, so the install has to take the path as given.
    places.helperPath = (home / "quor-radozu").string();
    sheet.installCommandButton()->click();
    EXPECT_FALSE(sheet.isErrorFeedback());
    EXPECT_TRUE(sheet.cliStatus().isLinkedToBundle);
    EXPECT_TRUE(sheet.linkedChip()->isVisibleTo(&sheet));
    EXPECT_TRUE(sheet.feedbackMessage().contains(QString::fromStdString((home / "bin/quor-radozu").string())));

    sheet.installSkillButton()->click();
    EXPECT_EQ(sheet.feedbackMessage(),
              QStringLiteral("Installed QUOR skill to %1.").arg(QString::fromStdString((home / "skills/quor/SKILL.md").string())));
    // The checks above are EXPECT and not ASSERT, so a failed one does not skip this removal.
    fs::remove_all(home);
}

TEST_F(SceneFixture, ModalConditionDisablesTheItemsThatWouldChangeTheWorkspace) {
    scene.openMainWindow();
    // No call refreshes the menus between a model change and its check: the actions have to follow
    // the model by themselves.
    const auto& a = scene.menus().actions();
    EXPECT_EQ(a.newItem->text(), QStringLiteral("New Session…"));
    EXPECT_TRUE(a.agents->isEnabled());
    model.setCommandPalettePresented(true);
    for (QAction* disabled : {a.agents, a.openArchive, a.newItem}) EXPECT_FALSE(disabled->isEnabled()) << disabled->text().toStdString();
    for (QAction* enabled : {a.schedules, a.radozu, a.devices, a.palette, a.syncNow, a.connectionSettings})
        EXPECT_TRUE(enabled->isEnabled()) << enabled->text().toStdString();
    // The item is a toggle and so must stay enabled under the modal condition it causes: this
    // trigger closes the palette.
    a.palette->trigger();
    EXPECT_FALSE(model.isCommandPalettePresented());

    model.selectWorkspace(AppSection::board);
    // The board has no primary item, so the entry is hidden and not just disabled. Schedules have
    // none either, but there the entry becomes New Schedule….
    EXPECT_FALSE(a.newItem->isVisible());
    EXPECT_TRUE(a.backFromArchive->isVisible());
    EXPECT_EQ(a.backFromArchive->text(), QStringLiteral("Back to Agents"));
    model.setSelectedSection(AppSection::devices);
    EXPECT_EQ(a.newItem->text(), QStringLiteral("Pair Device…"));
    EXPECT_FALSE(a.companionTerminal->isEnabled());
    EXPECT_EQ(a.checkForUpdates, nullptr);
}

TEST_F(SceneFixture, FindAndNewScheduleFollowTheFocusedWindow) {
    WorkspaceWindow* first = scene.openMainWindow();
    WorkspaceWindow* second = scene.newWindow();
    second->show();
    int found = 0;
    // Starts from what the window already offers, so values the test does not set stay as they
    // were.
    FocusedValues values = second->focusedValues();
    values.findOnBoard = [&found] { ++found; };
    values.newSchedule = NewScheduleCommand{QUuid::createUuid(), [] {}};
    second->setFocusedValues(values);
    const auto& a = scene.menus().actions();
    // The section belongs to the model and is the same for both windows, so the differences below
    // come from the focused window.
    model.selectWorkspace(AppSection::schedules);

    // The first window offers neither command. Find disappears, while New Schedule… stays visible
    // but disabled.
    scene.menus().setFocusedWindow(first);
    EXPECT_FALSE(a.find->isVisible());
    EXPECT_EQ(a.newItem->text(), QStringLiteral("New Schedule…"));
    EXPECT_FALSE(a.newItem->isEnabled());

    second->activateWindow();
    // activateWindow() is only a request to the window system, so the active window is set here
    // too, and the menus get up to two seconds to take it up.
    QApplication::setActiveWindow(second);
    EXPECT_TRUE(QTest::qWaitFor([&] { return scene.menus().focusedWindow() == second; }, 2000));
    EXPECT_TRUE(a.find->isVisible());
    EXPECT_TRUE(a.newItem->isEnabled());
    a.find->trigger();
    EXPECT_EQ(found, 1);
}

TEST_F(SceneFixture, ShortcutsTakeShiftInsideATerminal) {
    scene.openMainWindow();
    MenuCommands& menus = scene.menus();
    EXPECT_EQ(menus.actions().companionTerminal->shortcut(), QKeySequence(QStringLiteral("Ctrl+D")));
    // True stands for keys going into a terminal. Ctrl+D means end of input to a shell there, so
    // the item moves to Ctrl+Shift+D and leaves the plain chord to the program.
    menus.applyShortcuts(true);
    EXPECT_EQ(menus.actions().companionTerminal->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+D")));
    // Both chords have to survive the change, and shortcut() would show only the first.
    EXPECT_EQ(menus.actions().increaseText->shortcuts().size(), 2);
    menus.applyShortcuts(false);
    EXPECT_EQ(menus.actions().palette->shortcut(), QKeySequence(QStringLiteral("Ctrl+K")));
    QWidget plain;
    EXPECT_FALSE(isInsideTerminal(&plain));
}

TEST_F(SceneFixture, TextSizeStaysInRangeAndWaitsForASession) {
    scene.openMainWindow();
    const auto& a = scene.menus().actions();
    QSettings settings;
    const QString key = QStringLiteral("terminalFontSize");
    settings.remove(key);
    a.increaseText->trigger();
    // With nothing stored the step counts from the default of 19, so one step up stores 20.
    EXPECT_EQ(settings.value(key).toInt(), 20);
    settings.setValue(key, 40);
    a.decreaseText->trigger();
    // The stored size is brought into range before the step: 40 becomes 32, and one down is 31.
    // Stepping first would give 39, which the limit would cut to 32.
    EXPECT_EQ(settings.value(key).toInt(), 31);
    a.resetText->trigger();
    // Reset removes the key instead of storing the default, so an absent key means the default
    // size.
    EXPECT_FALSE(settings.contains(key));
    model.selectWorkspace(AppSection::board);
    a.increaseText->trigger();
    EXPECT_FALSE(settings.contains(key));
    using terminal::TerminalTextSize;
    // The range is 9 to 32: 5 is first raised to 9 and then stepped to 10, while a step outward
    // from either end changes nothing.
    EXPECT_EQ(TerminalTextSize::adjusted(5, +1), 10);
    EXPECT_EQ(TerminalTextSize::adjusted(32, +1), 32);
    EXPECT_EQ(TerminalTextSize::adjusted(9, -1), 9);
}

TEST_F(SceneFixture, ClosingTheLastWindowQuitsThroughTheCoordinator) {
    WorkspaceWindow* window = scene.openMainWindow();
    QObject owner;
    // This participant's save fails, which refuses the quit. Closing the last window asks the
    // coordinator first, so the close is refused with it and the window stays.
    quit.addParticipant({&owner, [] { return false; }, {}, {}});
    EXPECT_FALSE(window->close());
    EXPECT_EQ(quits, 0);
    // With the tray keeping the application, closing the last window is no quit, so the
    // participant that would still refuse is not in the way.
    scene.setKeptByTray(true);
    QPointer<WorkspaceWindow> closed(window);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(quits, 0);
    // The window is destroyed after close() has returned, so the event loop has to run before the
    // QPointer reads null.
    QTest::qWait(10);
    EXPECT_FALSE(closed);
}

// With the real end of the application and the last window open, a decided quit leaves the
// event loop after one save: the windows are not asked again, so the last one's close gate
// neither saves twice nor lets a failed save refuse the system's termination.
TEST(SceneQuit, ADecidedQuitEndsTheLoopAfterOneSave) {
    struct Case {
        const char* name;
        // Chooses terminate() over requestQuit(). It is paired with a failing save, since
        // termination has to go through all the same.
        bool terminate;
        bool saves;
    };
    for (const Case& c : {Case{"SIGTERM with drafts that cannot be saved", true, false},
                          Case{"Quit with saved drafts", false, true}}) {
        QuitCoordinator quit;
        PreviewShellModel model({Kind::preview, {}, {}},
                                demo::DemoFixtures::makeInitialSnapshot(1'700'000'000),
                                QStringLiteral("/run/q.sock"));
        WorkspaceScene scene(model, quit, std::nullopt, [&model](AppSection section, QWidget* parent) {
            return previewSectionContent(model.snapshot(), section, parent);
        });
        scene.openMainWindow();
        QObject owner;
        int saves = 0;
        quit.addParticipant({&owner, [&] { ++saves; return c.saves; }, {}, {}});
        // Queued so that it runs inside exec(): an exit asked for before the loop has started
        // would not end it.
        QTimer::singleShot(0, &quit, [&] {
            if (c.terminate)
                quit.terminate();
            else
                quit.requestQuit();
        });
        // Reached only when the quit was refused.
        QTimer refused;
        refused.setSingleShot(true);
        // The nonzero code makes a refused quit fail the check on exec() after 20 seconds instead
        // of hanging the run.
        QObject::connect(&refused, &QTimer::timeout, [] { QCoreApplication::exit(7); });
        refused.start(20'000);
        EXPECT_EQ(QCoreApplication::exec(), 0) << c.name;
        EXPECT_EQ(saves, 1) << c.name;
    }
}

}  // namespace
}  // namespace quorlex::shell
