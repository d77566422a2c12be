// The new-session sheet on a store connected to the real quord on a temporary socket: a shell
// started from the sheet runs in the folder typed into it and becomes the selected session; a
// start the daemon refuses leaves the sheet open with the store's sentence and every field.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "AgentsTestSupport.hpp"
#include "agents/NewSessionSheet.hpp"
#include "ui/ModalActionButton.hpp"
#include "store/StoreBanners.hpp"

namespace quorlex::agents {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// Selecting everything first makes the typed keys replace what the field holds. The text goes in
// as key presses, as a user would enter it, and not through setText.
void type(QLineEdit* field, const QString& text) {
    field->selectAll();
    QTest::keyClicks(field, text);
}

TEST(NewSessionLiveDaemon, TheSheetStartsARealShellAndKeepsARefusedStart) {
    LiveDaemonStore live;
    const auto& root = live.root;
    auto& store = live.store;
    // Nothing can be started before the store is connected. If that never happens, the store's own
    // connection issue is printed.
    ASSERT_TRUE(spinUntil([&] { return store->connectionState().isLive(); }))
        << store->connectionIssue().value_or("");

    const std::string folder = root / "work";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(root / "home");
    {
        // The sheet lives in its own block, so it is gone before the session is checked and the
        // second sheet is opened.
        NewSessionSheet sheet(*store, {true, {}, {}, {}});
        sheet.show();
        QTest::mouseClick(sheet.optionsButton(), Qt::LeftButton);
        // Blanks around the path are typed on purpose. The session's cwd is later compared with
        // the bare folder, so the sheet or the store has to trim them.
        type(sheet.folderField(), QString::fromStdString("  " + folder + " "));
        type(sheet.projectField(), "sheet-test");
        QTest::keyClicks(sheet.promptEditor(), "echo started-from-sheet");
        QTest::mouseClick(sheet.startButton(), Qt::LeftButton);
        // The dialog is accepted only once the start has succeeded, so this wait covers the
        // daemon's whole answer. On a timeout the banner tells why.
        ASSERT_TRUE(spinUntil([&] { return sheet.result() == QDialog::Accepted; }, 30s))
            << store->banners().errorBannerMessage().value_or("");
    }
    ASSERT_TRUE(store->selectedSession());
    // A copy, so the checks compare one fixed state of the session while the store goes on
    // receiving updates.
    const SessionSnapshot started = *store->selectedSession();
    EXPECT_EQ(started.kind, SessionKind::shell);
    EXPECT_EQ(started.cwd, folder);
    EXPECT_EQ(started.project, "sheet-test");
    EXPECT_TRUE(store->session(started.id));

    NewSessionSheet refused(*store, {true, {}, {}, {}});
    refused.show();
    QTest::mouseClick(refused.optionsButton(), Qt::LeftButton);
    // A folder that is never created, so the refusal comes from the start itself while the
    // connection stays good.
    const QString missing = QString::fromStdString(root / "no-such-folder");
    type(refused.folderField(), missing);
    QTest::keyClicks(refused.promptEditor(), "ls");
    QTest::mouseClick(refused.startButton(), Qt::LeftButton);
    // A refused start never accepts the dialog, so the end of the attempt is read from the sheet's
    // state.
    ASSERT_TRUE(spinUntil([&] { return !refused.state().startingSession; }, 30s));
    ASSERT_TRUE(store->banners().errorBannerMessage());
    EXPECT_NE(store->banners().errorBannerMessage()->find("not an existing folder"), std::string::npos)
        << *store->banners().errorBannerMessage();
    // The sheet repeats the store's sentence word for word, so the user reads the same reason in
    // both places.
    EXPECT_EQ(refused.errorLabel()->text().toStdString(), *store->banners().errorBannerMessage());
    EXPECT_TRUE(refused.errorLabel()->isVisible());
    EXPECT_TRUE(refused.isVisible());
    // The path and the prompt are as typed and the button works again, so the user can correct the
    // folder and start once more.
    EXPECT_EQ(refused.folderField()->text(), missing);
    EXPECT_EQ(refused.promptEditor()->toPlainText(), "ls");
    EXPECT_TRUE(refused.startButton()->isEnabled());
}

}  // namespace
}  // namespace quorlex::agents
