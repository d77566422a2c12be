// The menu items that act on what the focused window shows: the reading items of the session
// on screen (its history reader, the terminal display mode, its activity stream), and Undo and Redo for the widget with the keyboard focus (a text
// field, or the prompt draft of a live terminal).
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTextDocument>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "DemoWindow.hpp"
#include "agents/InspectorPane.hpp"
#include "agents/WorkspaceView.hpp"
#include "conversation/HistoryTextTables.hpp"
#include "conversation/HistoryTextView.hpp"
#include "conversation/NativeConversationView.hpp"
#include "shell/AgentsSection.hpp"
#include "shell/MenuCommands.hpp"
#include "store/tests/StoreTestSupport.hpp"
#include "terminal/SessionPromptFocus.hpp"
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

// Inside a terminal the menus' keys are their Ctrl+Shift forms and they work there; a menu
// opened over the terminal shows those forms, not the ones the terminal would take as its own.
TEST(MenuCommands, TheMenusShowTheFormOfEachShortcutThatWorksWhereTheKeysAre) {
    int quits = 0;
    QuitCoordinator quit([&quits] { ++quits; });
    testing::DemoWindow demo(quit);
    MenuCommands& menus = demo.scene->menus();
    menus.setFocusedWindow(demo.window);
    demo.window->show();
    demo.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(demo.window));
    demo.model->selectWorkspace(AppSection::agents);
    // A shell of this computer beside the sample's agents.
    auto edited = demo.store().snapshot();
    SessionSnapshot shell = edited.sessions.front();
    shell.id = "term_shell";
    shell.kind = SessionKind::shell;
    shell.title = "zsh";
    shell.model.clear();
    shell.pairedSessionId.reset();
    edited.sessions.push_back(shell);
    demo.store().applyLocalEdit(std::move(edited));
    ASSERT_FALSE(demo.demo.select([](const SessionSnapshot& s) { return s.kind == SessionKind::shell; }).empty());
    terminal::SessionTerminalCanvas* canvas = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        canvas = demo.window->findChild<terminal::SessionTerminalCanvas*>();
        return canvas && canvas->isVisible();
    }));
    canvas->setFocus();
    ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == canvas; }));
    QAction* quitItem = menus.actions().quit;
    EXPECT_EQ(quitItem->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+Q")));
    QMenu over;
    over.addAction(quitItem);
    over.popup(canvas->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(spinUntil([&] { return QApplication::activePopupWidget() == &over; }));
    over.setFocus();
    QApplication::processEvents();
    EXPECT_EQ(quitItem->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+Q")))
        << "the menu over the terminal shows the form that works there";
    over.close();
    ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == canvas; }));
    // Ctrl+Q belongs to the program in the terminal; Ctrl+Shift+Q quits.
    QTest::keyClick(canvas, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 0);
    QTest::keyClick(canvas, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(spinUntil([&] { return quits == 1; }));
}

TEST(MenuCommands, AWindowTakenDownWithTheBoardShownEndsCleanly) {
    // The board archive takes its find command back from the window as it goes, which told the
    // menus, which read the window's half-gone content: a crash on every quit from the board.
    QuitCoordinator quit([] {});
    testing::DemoWindow demo(quit);
    MenuCommands& menus = demo.scene->menus();
    menus.setFocusedWindow(demo.window);
    demo.model->selectWorkspace(AppSection::board);
    ASSERT_TRUE(spinUntil([&] { return static_cast<bool>(demo.window->focusedValues().findOnBoard); }));
    menus.refresh();
    int refreshed = 0;
    QObject::connect(demo.window, &WorkspaceWindow::focusedValuesChanged, [&] { ++refreshed; });
    demo.scene.reset();
    EXPECT_EQ(refreshed, 0) << "nobody is told of a window being taken down";
}

// "Find in Board Archive…" is offered while the archive is shown and its board connected.
class BoardFind : public store::testing::ScriptedStoreTest {};

TEST_F(BoardFind, TheArchivesFindFollowsItsBoardsConnection) {
    const auto boardOf = [](bool connected) {
        return nlohmann::json{{"board", {{"connected", connected}, {"mode", "local"}}}};
    };
    connect(boardOf(false));
    QuitCoordinator quit([] {});
    StoreShellModel model(*store);
    auto scene = std::make_unique<WorkspaceScene>(
        model, quit, std::nullopt,
        [&model](AppSection section, QWidget* parent) { return model.sectionContent(section, parent); });
    // Opened on the archive: no other section starts reads that would outlive the test.
    model.selectWorkspace(AppSection::board);
    WorkspaceWindow* window = scene->openMainWindow();
    const auto offered = [&] { return static_cast<bool>(window->focusedValues().findOnBoard); };
    QApplication::processEvents();
    EXPECT_FALSE(offered()) << "no board to search";
    answerWorkspace(boardOf(true), "00000000-0000-4000-8000-000000000002");
    store::testing::await(store->refreshSnapshot(false));
    EXPECT_TRUE(spinUntil(offered));
    // Another section keeps the archive, hidden: no find there, even on a new snapshot.
    model.selectWorkspace(AppSection::agents);
    EXPECT_TRUE(spinUntil([&] { return !offered(); }));
    answerWorkspace(boardOf(true), "00000000-0000-4000-8000-000000000003");
    store::testing::await(store->refreshSnapshot(false));
    QApplication::processEvents();
    EXPECT_FALSE(offered());
    model.selectWorkspace(AppSection::board);
    EXPECT_TRUE(spinUntil(offered));
    answerWorkspace(boardOf(false), "00000000-0000-4000-8000-000000000004");
    store::testing::await(store->refreshSnapshot(false));
    EXPECT_TRUE(spinUntil([&] { return !offered(); }));
    scene.reset();
    QApplication::processEvents();
}

agents::InspectorPane* shownInspector(testing::DemoWindow& demo) {
    agents::InspectorPane* inspector = nullptr;
    spinUntil([&] {
        auto* section = demo.window->findChild<AgentsSection*>();
        inspector = section ? section->workspace().inspector() : nullptr;
        return inspector != nullptr;
    });
    return inspector;
}

// The sample workspace with an agent session on screen that has turns and no notice.
struct ReadingItems : ::testing::Test {
    QuitCoordinator quit{[] {}};
    testing::DemoWindow demo{quit};
    MenuCommands& menus = demo.scene->menus();
    const MenuCommands::Actions& a = menus.actions();
    agents::InspectorPane* inspector = nullptr;

    void SetUp() override {
        menus.setFocusedWindow(demo.window);
        demo.model->selectWorkspace(AppSection::agents);
        ASSERT_FALSE(demo.demo.select([](const SessionSnapshot& s) {
            return s.kind != SessionKind::shell && !s.turns.empty() && !s.needsAnyBanner() &&
                   !s.isAtUsageLimit() && !s.isInputGuardedByLimit();
        }).empty());
        inspector = shownInspector(demo);
        ASSERT_NE(inspector, nullptr);
        menus.refresh();
    }

    // A prompt whose answer folds one record away.
    static std::vector<conversation::ConversationHistoryRecord> foldingTurn(const std::string& prompt,
                                                                           std::int64_t at) {
        using conversation::ConversationHistoryRecord;
        return {ConversationHistoryRecord::make(prompt, "You", "fix it", at),
                ConversationHistoryRecord::make(prompt + "-a1", "Assistant", "reading the code", at + 10),
                ConversationHistoryRecord::make(prompt + "-a2", "Assistant", "fixed", at + 20)};
    }
};

TEST_F(ReadingItems, TerminalModeItemsSwitchTheInspectorAndFollowTheStore) {

    EXPECT_EQ(demo.store().terminalMode(), TerminalDisplayMode::conversation);
    EXPECT_EQ(a.expandTerminal->text(), QStringLiteral("Show Full Terminal"));
    EXPECT_TRUE(a.expandTerminal->isEnabled());
    EXPECT_TRUE(a.showActivity->isVisible());
    EXPECT_TRUE(a.showActivity->isEnabled());
    // No response group is open to collapse.
    EXPECT_FALSE(a.collapseGroups->isEnabled());

    a.expandTerminal->trigger();
    EXPECT_EQ(demo.store().terminalMode(), TerminalDisplayMode::fullTerminal);
    EXPECT_EQ(a.expandTerminal->text(), QStringLiteral("Show Conversation"));
    EXPECT_FALSE(inspector->showsTurns());

    // The activity stream takes the terminal's place; the item is gone while it shows.
    a.showActivity->trigger();
    EXPECT_EQ(demo.store().terminalMode(), TerminalDisplayMode::streamOnly);
    EXPECT_TRUE(inspector->showsTurns());
    EXPECT_FALSE(a.showActivity->isVisible());
    EXPECT_EQ(a.expandTerminal->text(), QStringLiteral("Show Conversation"));
    a.expandTerminal->trigger();
    EXPECT_EQ(demo.store().terminalMode(), TerminalDisplayMode::conversation);
    EXPECT_FALSE(inspector->showsTurns());
    EXPECT_TRUE(a.showActivity->isVisible());

    // A mode set elsewhere reaches the menu without a rebuild, and the history reader closes.
    a.readHistory->trigger();
    ASSERT_TRUE(inspector->readingHistory());
    demo.store().setTerminalMode(TerminalDisplayMode::streamOnly);
    EXPECT_EQ(a.expandTerminal->text(), QStringLiteral("Show Conversation"));
    EXPECT_FALSE(a.showActivity->isVisible());
    EXPECT_FALSE(inspector->readingHistory());
    EXPECT_TRUE(inspector->showsTurns());
    demo.store().setTerminalMode(TerminalDisplayMode::conversation);

    // Ctrl+J, and Ctrl+Shift+J inside a terminal.
    EXPECT_EQ(a.expandTerminal->shortcut(), QKeySequence(QStringLiteral("Ctrl+J")));
    menus.applyShortcuts(true);
    EXPECT_EQ(a.expandTerminal->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+J")));
    menus.applyShortcuts(false);
}

TEST_F(ReadingItems, CollapseAllFollowsTheOpenResponseGroups) {
    auto& live = inspector->conversation();
    live.setRecords(foldingTurn("p1", 100));
    menus.refresh();
    EXPECT_FALSE(a.collapseGroups->isEnabled());
    live.toggleGroup("p1");
    menus.refresh();
    ASSERT_TRUE(a.collapseGroups->isEnabled());
    a.collapseGroups->trigger();
    EXPECT_FALSE(live.text().toPlainText().contains("reading the code"));
    menus.refresh();
    EXPECT_FALSE(a.collapseGroups->isEnabled());
}

// The history reader's groups, not those of the conversation it covers, are what the item
// collapses while it is open.
TEST_F(ReadingItems, CollapseAllFollowsTheHistoryReaderWhileItIsOpen) {
    auto& live = inspector->conversation();
    live.setRecords(foldingTurn("p1", 100));
    live.toggleGroup("p1");
    a.readHistory->trigger();
    ASSERT_TRUE(inspector->readingHistory());
    menus.refresh();
    EXPECT_FALSE(a.collapseGroups->isEnabled());

    // The reader renders its own records again on a toggle; these stand in for a loaded page.
    auto& history = inspector->reader()->responses();
    const auto page = foldingTurn("q1", 200);
    history.render(page, false, {}, std::nullopt);
    history.toggleGroup("q1");
    history.render(page, false, {}, std::nullopt);
    ASSERT_TRUE(history.canCollapse());
    menus.refresh();
    ASSERT_TRUE(a.collapseGroups->isEnabled());
    EXPECT_FALSE(history.toolbarRow().isVisibleTo(inspector->reader()));
    a.collapseGroups->trigger();
    EXPECT_FALSE(history.canCollapse());
    EXPECT_TRUE(live.reader().canCollapse());

    // Back on the session, the live conversation's open group is the one offered again.
    a.readHistory->trigger();
    ASSERT_FALSE(inspector->readingHistory());
    menus.refresh();
    EXPECT_TRUE(a.collapseGroups->isEnabled());
}

TEST_F(ReadingItems, WaitForSheetsThePaletteAndTheAgentsSection) {
    const std::vector<QAction*> items = {a.collapseGroups, a.expandTerminal, a.readHistory,
                                         a.showActivity, a.increaseText, a.decreaseText,
                                         a.resetText};
    const auto allDisabled = [&] {
        menus.refresh();
        return std::none_of(items.begin(), items.end(), [](QAction* item) { return item->isEnabled(); });
    };
    const auto triggerAll = [&] {
        for (QAction* item : items) item->trigger();
    };
    QSettings().remove(QStringLiteral("terminalFontSize"));
    EXPECT_TRUE(a.expandTerminal->isEnabled());

    const std::vector<std::function<void(bool)>> blockers = {
        [&](bool up) { demo.model->setCommandPalettePresented(up); },
        [&](bool up) {
            demo.model->setActiveSheet(up ? std::optional<SheetName>(QStringLiteral("connectionSettings"))
                                          : std::nullopt);
        },
        [&](bool up) { demo.model->selectWorkspace(up ? AppSection::board : AppSection::agents); },
    };
    for (std::size_t i = 0; i < blockers.size(); ++i) {
        SCOPED_TRACE(i);
        blockers[i](true);
        EXPECT_TRUE(allDisabled());
        triggerAll();
        EXPECT_EQ(demo.store().terminalMode(), TerminalDisplayMode::conversation);
        EXPECT_FALSE(QSettings().contains(QStringLiteral("terminalFontSize")));
        blockers[i](false);
    }
    // The activity item, present or not, is enabled only with the rest.
    ASSERT_EQ(shownInspector(demo), inspector);
    menus.refresh();
    EXPECT_TRUE(a.showActivity->isEnabled());
    EXPECT_FALSE(inspector->readingHistory());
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

// Cut, Copy, Paste and Select All act on the focused field; a password is not copied out, and
// in a terminal the keys stay the terminal's own.
TEST(MenuCommands, TextItemsEditTheFocusedFieldAndTheMenusListThem) {
    QuitCoordinator quit([] {});
    testing::DemoWindow demo(quit);
    MenuCommands& menus = demo.scene->menus();
    const auto& a = menus.actions();
    QStringList edit, help;
    for (QAction* menu : demo.window->menuBar()->actions()) {
        QStringList& titles = menu->text() == QStringLiteral("&Edit") ? edit : help;
        if (menu->text() != QStringLiteral("&Edit") && menu->text() != QStringLiteral("&Help")) continue;
        for (QAction* item : menu->menu()->actions()) titles << item->text();
    }
    for (const char* title : {"Cut", "Copy", "Paste", "Select All"}) EXPECT_TRUE(edit.contains(QString::fromLatin1(title))) << title;
    EXPECT_TRUE(help.contains(QStringLiteral("About QUOR")));

    QLineEdit field;
    field.show();
    field.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
    field.setFocus();
    QTest::keyClicks(&field, "steer");
    menus.refresh();
    EXPECT_FALSE(a.copy->isEnabled()) << "nothing selected";
    EXPECT_TRUE(a.selectAll->isEnabled());
    a.selectAll->trigger();
    EXPECT_EQ(field.selectedText(), QStringLiteral("steer"));
    menus.refresh();
    EXPECT_TRUE(a.cut->isEnabled());
    a.cut->trigger();
    EXPECT_EQ(field.text(), QString());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("steer"));
    menus.refresh();
    EXPECT_TRUE(a.paste->isEnabled());
    a.paste->trigger();
    a.paste->trigger();
    EXPECT_EQ(field.text(), QStringLiteral("steersteer"));
    // Paste follows the clipboard's changes, however often the menus are refreshed between.
    QApplication::clipboard()->clear();
    menus.refresh();
    EXPECT_FALSE(a.paste->isEnabled());
    menus.refresh();
    EXPECT_FALSE(a.paste->isEnabled());
    QApplication::clipboard()->setText(QStringLiteral("again"));
    menus.refresh();
    EXPECT_TRUE(a.paste->isEnabled());

    field.setEchoMode(QLineEdit::Password);
    field.selectAll();
    menus.refresh();
    EXPECT_FALSE(a.copy->isEnabled());
    EXPECT_FALSE(a.cut->isEnabled());
    EXPECT_EQ(a.copy->shortcut(), QKeySequence(QStringLiteral("Ctrl+C")));

    terminal::SessionTerminalCanvas canvas;
    canvas.resize(400, 200);
    canvas.show();
    canvas.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&canvas));
    canvas.setFocus();
    ASSERT_TRUE(spinUntil([&] { return menus.terminalShortcuts(); }));
    EXPECT_TRUE(a.copy->shortcut().isEmpty());
    EXPECT_TRUE(a.selectAll->shortcut().isEmpty());
    menus.refresh();
    EXPECT_FALSE(a.copy->isEnabled()) << "no selection in the terminal";
    EXPECT_TRUE(a.paste->isEnabled());
}

// With the history text focused, Copy takes a selection in a table's cells, and Paste is the
// prompt's while it takes input, the clipboard going to the terminal as the paste key sends it.
TEST(MenuCommands, CopyInTheHistoryTakesTheCellsAndPasteGoesToThePrompt) {
    QuitCoordinator quit([] {});
    testing::DemoWindow demo(quit);
    MenuCommands& menus = demo.scene->menus();
    QAction* paste = menus.actions().paste;
    QWidget window;
    auto* history = new conversation::HistoryTextView(&window);
    auto* canvas = new terminal::SessionTerminalCanvas(&window);
    auto* row = new QHBoxLayout(&window);
    row->addWidget(history);
    row->addWidget(canvas);
    window.resize(800, 400);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    QSignalSpy sent(canvas, &terminal::TerminalView::sendBytes);
    const auto focusHistory = [&] {
        history->setFocus();
        return spinUntil([&] { return QApplication::focusWidget() == history; });
    };

    ASSERT_TRUE(focusHistory());
    menus.refresh();
    EXPECT_FALSE(paste->isEnabled()) << "no prompt";

    // A word of a cell double-clicked: the text has no selection, the cells have.
    history->setRecords({conversation::ConversationHistoryRecord::make(
        "a", "Assistant", "| name | value |\n|---|---|\n| alpha | one |\n", 1740821500)});
    QApplication::processEvents();
    history->viewport()->repaint();
    namespace markdown = conversation::historyMarkdown;
    const QTextCursor object = history->document()->find(QString(QChar::ObjectReplacementCharacter));
    const auto table = markdown::tableAt(*history->document(), object.selectionStart());
    ASSERT_TRUE(table && !table->drawn.isEmpty());
    const QTextLine line = table->laid.cells[1][0]->lineAt(0);
    const QPointF cell = table->drawn.topLeft() + QPointF(markdown::tableCellPadding + line.cursorToX(2),
                                                          table->laid.rowTops[1] + markdown::tableCellPadding +
                                                              line.height() / 2);
    const QPoint scroll(history->horizontalScrollBar()->value(), history->verticalScrollBar()->value());
    QTest::mouseDClick(history->viewport(), Qt::LeftButton, {}, cell.toPoint() - scroll);
    ASSERT_FALSE(history->textCursor().hasSelection());
    menus.refresh();
    EXPECT_TRUE(menus.actions().copy->isEnabled());
    QApplication::clipboard()->clear();
    menus.actions().copy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("alpha"));
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    auto focus = std::make_shared<terminal::SessionPromptFocus>();
    focus->canvas = canvas;
    history->setPromptFocus(focus);
    canvas->operatorInputEnabled = false;
    menus.refresh();
    EXPECT_FALSE(paste->isEnabled()) << "the prompt takes no input";
    paste->trigger();
    EXPECT_TRUE(history->hasFocus());
    EXPECT_EQ(sent.count(), 0);

    canvas->operatorInputEnabled = true;
    menus.refresh();
    EXPECT_TRUE(paste->isEnabled());
    paste->trigger();
    EXPECT_TRUE(canvas->hasFocus());
    QByteArray all;
    for (const auto& bytes : sent) all += bytes.at(0).toByteArray();
    EXPECT_TRUE(all.contains("pasted"));
}

// The Help items that show diagnostics files: each failure is one sentence in the error
// banner; no crash report is a status, not an error.
TEST(MenuCommands, DiagnosticsItemsReportWhatTheyCannotShow) {
    char pattern[] = "/tmp/qm-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    // A folder behind a link that points at itself can be neither made nor read.
    std::filesystem::create_symlink(dir / "loop", dir / "loop");
    QuitCoordinator quit([] {});
    testing::DemoWindow demo(quit);
    MenuCommands& menus = demo.scene->menus();
    menus.setDiagnostics(std::make_shared<diagnostics::WorkspaceDiagnostics>((dir / "loop" / "logs").string()));
    const MenuCommands::Actions& a = menus.actions();
    const struct {
        QAction* item;
        const char* banner;
    } failures[] = {
        {a.performanceReport, "The performance report could not be opened."},
        {a.diagnosticLogs, "The local diagnostic log could not be opened."},
        {a.crashReport, "The crash reports could not be read."},
    };
    for (const auto& failure : failures) {
        demo.model->setErrorBanner(std::nullopt);
        failure.item->trigger();
        EXPECT_TRUE(spinUntil([&] { return demo.model->errorBanner() == QString::fromUtf8(failure.banner); }))
            << failure.banner;
    }

    demo.model->setErrorBanner(std::nullopt);
    menus.setDiagnostics(std::make_shared<diagnostics::WorkspaceDiagnostics>((dir / "empty").string()));
    a.crashReport->trigger();
    EXPECT_TRUE(spinUntil([&] {
        return demo.model->statusBanner() == QStringLiteral("There are no QUOR crash or hang reports on this computer.");
    }));
    EXPECT_EQ(demo.model->errorBanner(), std::nullopt);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quorlex::shell
