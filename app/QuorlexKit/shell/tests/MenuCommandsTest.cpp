// The menu items that act on what the focused window shows: the conversation history reader
// of the session on screen, and Undo and Redo for the widget with the keyboard focus (a text
// field, or the prompt draft of a live terminal).
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "DemoWindow.hpp"
#include "agents/InspectorPane.hpp"
#include "agents/WorkspaceView.hpp"
#include "shell/AgentsSection.hpp"
#include "shell/MenuCommands.hpp"
#include "terminal/SessionTerminalCanvas.hpp"

namespace quorlex::shell {
namespace {

using agents::testing::spinUntil;

TEST(MenuCommands, ReadConversationHistoryOpensAndClosesTheReaderOfTheShownSession) {
    QuitCoordinator quit([] {});
    testing::DemoWindow demo(quit);
    MenuCommands& menus = demo.scene->menus();
    menus.setFocusedWindow(demo.window);
    QAction* item = menus.actions().readHistory;
    demo.model->selectWorkspace(AppSection::agents);
    ASSERT_FALSE(demo.demo.select([](const SessionSnapshot&) { return true; }).empty());
    agents::InspectorPane* inspector = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        auto* section = demo.window->findChild<AgentsSection*>();
        inspector = section ? section->workspace().inspector() : nullptr;
        return inspector != nullptr;
    }));

    menus.refresh();
    EXPECT_TRUE(item->isEnabled());
    EXPECT_EQ(item->text(), QStringLiteral("Read Conversation History…"));
    item->trigger();
    EXPECT_TRUE(inspector->readingHistory());
    EXPECT_EQ(item->text(), QStringLiteral("Back to Session"));
    item->trigger();
    EXPECT_FALSE(inspector->readingHistory());
    EXPECT_EQ(item->text(), QStringLiteral("Read Conversation History…"));

    // A sheet or the palette up, or a window whose views publish no session: disabled, and
    // the action changes nothing.
    demo.model->setCommandPalettePresented(true);
    EXPECT_FALSE(item->isEnabled());
    item->trigger();
    EXPECT_FALSE(inspector->readingHistory());
    demo.model->setCommandPalettePresented(false);
    FocusedValues none = demo.window->focusedValues();
    none.sessionReadingActions = nullptr;
    demo.window->setFocusedValues(none);
    EXPECT_FALSE(item->isEnabled());
    item->trigger();
    EXPECT_FALSE(inspector->readingHistory());

    // Outside the agents section there is no session to read.
    demo.model->selectWorkspace(AppSection::board);
    EXPECT_FALSE(item->isEnabled());
}

TEST(MenuCommands, UndoAndRedoFollowTheFocusedWidget) {
    QuitCoordinator quit([] {});
    testing::DemoWindow demo(quit);
    MenuCommands& menus = demo.scene->menus();
    const auto& a = menus.actions();

    QLineEdit field;
    field.show();
    field.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
    field.setFocus();
    QTest::keyClicks(&field, "abc");
    menus.refresh();
    EXPECT_TRUE(a.undo->isEnabled());
    EXPECT_FALSE(a.redo->isEnabled());
    a.undo->trigger();
    EXPECT_EQ(field.text(), QString());
    menus.refresh();
    EXPECT_TRUE(a.redo->isEnabled());
    a.redo->trigger();
    EXPECT_EQ(field.text(), QStringLiteral("abc"));

    // In a live terminal the items edit the agent's prompt draft, and the keys take Shift.
    terminal::SessionTerminalCanvas canvas;
    QByteArray sent;
    QObject::connect(&canvas, &terminal::TerminalView::sendBytes, &canvas,
                     [&sent](const QByteArray& bytes) { sent += bytes; });
    canvas.resize(400, 200);
    canvas.show();
    canvas.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&canvas));
    canvas.setFocus();
    ASSERT_TRUE(spinUntil([&] { return menus.terminalShortcuts(); }));
    EXPECT_EQ(a.undo->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    EXPECT_EQ(a.redo->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+Y")));
    // No agent edits the draft yet: nothing to undo, nothing sent.
    menus.refresh();
    EXPECT_FALSE(a.undo->isEnabled());
    a.undo->trigger();
    EXPECT_TRUE(sent.isEmpty());
    // Claude Code keeps its own draft history: undo is its key, and there is no redo.
    canvas.setDraftEditor(SessionKind::claude);
    menus.refresh();
    EXPECT_TRUE(a.undo->isEnabled());
    EXPECT_FALSE(a.redo->isEnabled());
    a.undo->trigger();
    EXPECT_EQ(sent, QByteArray("\x1f"));
    a.redo->trigger();
    EXPECT_EQ(sent, QByteArray("\x1f"));

    field.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
    field.setFocus();
    ASSERT_TRUE(spinUntil([&] { return !menus.terminalShortcuts(); }));
    EXPECT_EQ(a.undo->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
}

}  // namespace
}  // namespace quorlex::shell
