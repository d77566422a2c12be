// The new-session sheet offscreen on a demo workspace: what a shell sheet shows, the stored
// new-session draft edited in the sheet and cleared by a start, a start that selects the new
// session and closes the sheet, and a refusal drawn from the store's devices.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "AgentsTestSupport.hpp"
#include "agents/NewSessionSheet.hpp"
#include "demo/DemoFixtures.hpp"
#include "ui/ModalActionButton.hpp"

namespace quorlex::agents {
namespace {

using namespace testing;

// Locals are destroyed in reverse order, so a Guard declared first in a test waits after the sheet
// and the store are gone. It spins until runningJobs() is zero, which keeps a background job of
// one test out of the next.
struct Guard {
    ~Guard() { spinUntil([] { return store::QuorAppStore::runningJobs() == 0; }); }
};

TEST(NewSessionSheet, AShellSheetHasNoModelRow) {
    Guard guard;
    auto store = demoStore(demo::DemoFixtures::makeInitialSnapshot(1'700'000'000));
    // The leading true is the shell flag; the three empty fields name no group, source session or
    // other origin, which is why the folder ends up as "~".
    NewSessionSheet sheet(*store, {true, {}, {}, {}});
    // isVisible() is false for every child of an unshown window, so without show() the hidden-row
    // checks would pass whatever the sheet did.
    sheet.show();
    EXPECT_EQ(sheet.titleLabel()->text(), "New shell");
    EXPECT_EQ(sheet.placeholderLabel()->text(), QString::fromUtf8("Enter an initial command\u2026"));
    EXPECT_EQ(sheet.promptEditor()->accessibleName(), "Initial command");
    EXPECT_FALSE(sheet.modelRow()->isVisible());
    EXPECT_EQ(sheet.startButton()->title(), "Start shell");
    EXPECT_EQ(sheet.width(), 520);
    EXPECT_FALSE(sheet.optionsGrid()->isVisible());
    QTest::mouseClick(sheet.optionsButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet.optionsGrid()->isVisible());
    EXPECT_EQ(sheet.folderField()->text(), "~");
}

TEST(NewSessionSheet, AStartFromTheEmptyWorkspaceSendsAndClearsItsDraft) {
    Guard guard;
    auto store = demoStore(demo::DemoFixtures::makeInitialSnapshot(1'700'000'000));
    store->setSelectedSessionId(std::nullopt);
    ASSERT_FALSE(store->selectedSession());
    // The key nullopt is the draft that belongs to no session, the one a sheet opened from the
    // empty workspace picks up.
    store->restoration().replaceDraft("typed in the workspace", std::nullopt);
    const auto before = store->snapshot().sessions.size();

    NewSessionSheet sheet(*store, {});
    sheet.show();
    EXPECT_EQ(sheet.promptEditor()->toPlainText(), "typed in the workspace");
    EXPECT_TRUE(sheet.modelRow()->isVisible());
    EXPECT_EQ(sheet.modelButton()->accessibleDescription(),
              QString::fromUtf8("Choose model \u00b7 Automatic"));
    // Selecting first makes the typed keys replace the restored draft; otherwise they would be
    // added to it and the comparison with the store would fail.
    sheet.promptEditor()->selectAll();
    QTest::keyClicks(sheet.promptEditor(), "review the parser");
    EXPECT_EQ(store->restoration().draft(std::nullopt), "review the parser");

    // Ctrl+Return starts, except while the folder picker is open.
    sheet.activateWindow();
    QApplication::setActiveWindow(&sheet);
    sheet.state().choosingFolder = true;
    // The state is changed directly through its reference, so the widgets follow only after
    // refresh(). The same holds for the later changes to choosingFolder and isShellSession.
    sheet.refresh();
    QTest::keyClick(sheet.promptEditor(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(sheet.state().startingSession);
    sheet.state().choosingFolder = false;
    sheet.refresh();
    QTest::keyClick(sheet.promptEditor(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(sheet.startButton()->isEnabled()) << "starting";
    // The button is already disabled when keyClick returns, but the start itself completes later,
    // so the test has to run the event loop until the dialog is accepted.
    ASSERT_TRUE(spinUntil([&] { return sheet.result() == QDialog::Accepted; }));
    EXPECT_EQ(store->snapshot().sessions.size(), before + 1);
    ASSERT_TRUE(store->selectedSession());
    EXPECT_NE(store->selectedSession()->title.find("review the parser"), std::string::npos);
    EXPECT_EQ(store->restoration().draft(std::nullopt), "");
}

TEST(NewSessionSheet, ADeviceThatCannotTakeTheSessionDisablesStart) {
    Guard guard;
    StateSnapshot snapshot = store::emptyWorkspaceState();
    DeviceSummary here;
    here.id = "local";
    here.name = "Desk";
    here.isLocal = true;
    here.online = true;
    DeviceSummary away;
    away.id = "PEER";
    away.name = "Laptop";
    away.online = true;
    // Without a stream the refusal would be the reconnect message. With one, and with no admin
    // scope set, the shell rule is what refuses this device.
    away.streamEnabled = true;
    snapshot.devices = {here, away};
    snapshot.policy.maxEffortOnly = true;
    auto store = demoStore(snapshot);
    NewSessionSheet sheet(*store, {true, {}, {}, {}});
    sheet.show();
    ASSERT_EQ(sheet.devicePicker()->count(), 2);
    EXPECT_EQ(sheet.devicePicker()->itemText(0), "Desk");
    EXPECT_TRUE(sheet.startButton()->isEnabled());
    EXPECT_TRUE(!sheet.chooseFolderButton()->isHidden());

    sheet.devicePicker()->setCurrentIndex(1);
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the test
    // sends the signal itself.
    emit sheet.devicePicker()->activated(1);
    EXPECT_EQ(sheet.validationLabel()->text().toStdString(), NewSessionState::shellScopeMessage);
    EXPECT_FALSE(sheet.startButton()->isEnabled());
    EXPECT_FALSE(!sheet.chooseFolderButton()->isHidden());
    // An agent session may start there.
    sheet.state().isShellSession = false;
    sheet.refresh();
    EXPECT_FALSE(sheet.validationLabel()->isVisibleTo(&sheet));
    EXPECT_TRUE(sheet.startButton()->isEnabled());
    // The policy's maximum effort binds this machine only.
    EXPECT_TRUE(sheet.effortPicker()->isVisible());
    EXPECT_FALSE(sheet.lockedEffort()->isVisible());
    // No setCurrentIndex comes before this signal, so the index it carries has to be what brings
    // the choice back to this machine.
    emit sheet.devicePicker()->activated(0);
    EXPECT_FALSE(sheet.effortPicker()->isVisible());
    EXPECT_TRUE(sheet.lockedEffort()->isVisible());
    EXPECT_EQ(sheet.lockedEffort()->toolTip(),
              "QUOR Radozu uses maximum reasoning effort for sessions on this device.");
}

}  // namespace
}  // namespace quorlex::agents
