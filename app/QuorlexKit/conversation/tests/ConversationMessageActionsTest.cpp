// Copying whole messages from the history text: the floating button beside the message under
// the pointer, the message menu with its time, Ctrl+Shift+C and the accessibility action on
// the selection; always the record's own text. And the two labels of a message's time.
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

#include <QAccessible>

#include "conversation/ConversationMessageActions.hpp"
#include "conversation/HistoryTextAccessibility.hpp"
#include "conversation/HistoryTextView.hpp"
#include "conversation/NativeConversationView.hpp"

namespace quorlex::conversation {
namespace {

TEST(MessageTimestamps, TodayShowsTheTimeOtherDaysTheDateAndOtherYearsTheYear) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime now(QDate(2026, 12, 17), QTime(15, 0));
    struct Case {
        QDateTime at;
        const char* line;
        const char* stacked;
    };
    const std::vector<Case> cases = {
        {QDateTime(QDate(2026, 12, 17), QTime(9, 5)), "9:05 AM", "9:05 AM"},
        {QDateTime(QDate(2026, 3, 2), QTime(14, 30)), "Mar 2, 2:30 PM", "Mar 2\n2:30 PM"},
        {QDateTime(QDate(2025, 12, 31), QTime(23, 59)), "Dec 31, 2025, 11:59 PM", "Dec 31, 2025\n11:59 PM"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(timestampLabel(c.at, now).toStdString(), c.line);
        EXPECT_EQ(stackedTimestampLabel(c.at, now).toStdString(), c.stacked);
    }
    QLocale::setDefault(QLocale::system());
}

struct Conversation {
    QWidget window;
    HistoryTextView* view = new HistoryTextView(&window);
    std::vector<ConversationHistoryRecord> records;

    Conversation() {
        window.resize(520, 420);
        view->resize(520, 420);
        records.push_back(ConversationHistoryRecord::make("p1", "You", "Please **fix** the parser", 1740821401));
        auto answer = ConversationHistoryRecord::make("a1", "Assistant", "Done: see `parse`.\n\n- one\n- two", std::nullopt);
        answer.markdown = true;
        records.push_back(answer);
        view->setRecords(records);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        view->setFocus();
        QApplication::clipboard()->clear();
    }
    // A viewport point inside the message's text.
    QPoint pointIn(const std::string& id) {
        for (int p = 0; p < view->document()->characterCount(); ++p) {
            const auto m = view->messageContaining(p);
            if (m && m->record.id == id) return view->messageRect(m->start, m->end)->center() - QPoint(100, 0);
        }
        return {};
    }
    int startOf(const std::string& id) {
        for (int p = 0; p < view->document()->characterCount(); ++p)
            if (const auto m = view->messageContaining(p); m && m->record.id == id) return m->start;
        return -1;
    }
    void select(int from, int to) {
        QTextCursor c(view->document());
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        view->setTextCursor(c);
    }
    std::string clipboard() { return QApplication::clipboard()->text().toStdString(); }
};

TEST(HistoryMessageActions, TheButtonBesideAMessageCopiesItsRecordedText) {
    Conversation c;
    auto& actions = c.view->messageActions();
    actions.mouseMoved(c.pointIn("a1"));
    ASSERT_TRUE(actions.button().isVisible());
    ASSERT_TRUE(actions.displayed());
    EXPECT_EQ(actions.displayed()->id, "a1");
    // In the margin right of the text, centred on the visible part of the message.
    const QRect button = actions.button().geometry();
    EXPECT_EQ(button.left(), c.view->textColumnLeft() + c.view->textColumnWidth() + HistoryMessageActions::buttonGap);
    EXPECT_EQ(button.size(), QSize(24, 22));
    // Onto the button: it stays with its message.
    actions.mouseMoved(button.center());
    EXPECT_EQ(actions.displayed()->id, "a1");
    actions.button().click();
    EXPECT_EQ(c.clipboard(), "Done: see `parse`.\n\n- one\n- two");  // the markdown, not the rendering

    // No pointer over a message: the one holding the insertion point, while the text has focus.
    c.select(c.startOf("p1") + 3, c.startOf("p1") + 3);
    actions.mouseMoved(QPoint(-5, -5));
    ASSERT_TRUE(actions.displayed());
    EXPECT_EQ(actions.displayed()->id, "p1");
}

TEST(HistoryMessageActions, CtrlShiftCCopiesTheMessageHoldingTheWholeSelection) {
    Conversation c;
    c.select(c.startOf("a1") + 1, c.startOf("a1") + 4);
    QTest::keyClick(c.view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(c.clipboard(), c.records[1].text);

    // A selection over two messages belongs to neither.
    QApplication::clipboard()->clear();
    c.select(c.startOf("p1") + 1, c.startOf("a1") + 2);
    EXPECT_FALSE(c.view->messageActions().targetContainingSelection());
    EXPECT_FALSE(c.view->messageActions().copySelectedMessage());
    EXPECT_EQ(c.clipboard(), "");
}

TEST(HistoryMessageActions, TheAccessibleTextOffersTheCopyOfTheMessageHoldingTheSelection) {
    Conversation c;
    auto* element = QAccessible::queryAccessibleInterface(c.view);
    ASSERT_TRUE(element && element->actionInterface() && element->textInterface());
    EXPECT_TRUE(element->state().readOnly);
    auto& text = *element->textInterface();
    c.select(c.startOf("a1") + 1, c.startOf("a1") + 4);
    int start = -1, end = -1;
    text.selection(0, &start, &end);
    EXPECT_EQ(text.text(start, end), c.view->textCursor().selectedText());
    EXPECT_TRUE(element->actionInterface()->actionNames().contains(copySelectedMessageAction));
    element->actionInterface()->doAction(copySelectedMessageAction);
    EXPECT_EQ(c.clipboard(), c.records[1].text);

    // A selection set through the interface over two messages copies nothing.
    QApplication::clipboard()->clear();
    text.setSelection(0, c.startOf("p1") + 1, c.startOf("a1") + 2);
    element->actionInterface()->doAction(copySelectedMessageAction);
    EXPECT_EQ(c.clipboard(), "");
}

TEST(HistoryMessageActions, TheMenuOfAMessageStartsWithItsTimeAndCopy) {
    Conversation c;
    auto& actions = c.view->messageActions();
    {
        std::unique_ptr<QMenu> menu(actions.menu(c.view->createStandardContextMenu(), c.pointIn("p1")));
        const auto items = menu->actions();
        ASSERT_GE(items.size(), 3);
        EXPECT_FALSE(items[0]->isEnabled());  // the time
        EXPECT_TRUE(items[0]->text().contains("2025"));
        EXPECT_EQ(items[1]->text(), "Copy message");
        EXPECT_TRUE(items[2]->isSeparator());
        items[1]->trigger();
        EXPECT_EQ(c.clipboard(), "Please **fix** the parser");
    }
    {
        // Without a time the menu starts with the copy item.
        std::unique_ptr<QMenu> menu(actions.menu(nullptr, c.pointIn("a1")));
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions()[0]->text(), "Copy message");
    }
    // Below the text there is no message: the view's own menu, unchanged.
    auto* own = new QMenu;
    own->addAction("Select All");
    std::unique_ptr<QMenu> menu(actions.menu(own, QPoint(10, c.view->viewport()->height() - 2)));
    EXPECT_EQ(menu.get(), own);
    EXPECT_EQ(menu->actions().size(), 1);
}

TEST(HistoryMessageActions, AGroupLineIsNoMessage) {
    NativeConversationView view(nullptr);
    view.resize(520, 420);
    view.show();
    std::vector<ConversationHistoryRecord> records;
    records.push_back(ConversationHistoryRecord::make("p1", "You", "go", 100));
    records.push_back(ConversationHistoryRecord::make("a1", "Assistant", "step", 110));
    records.push_back(ConversationHistoryRecord::make("a2", "Assistant", "done", 130));
    view.setRecords(records);
    // The group's line is the second row; no position of it is a message.
    int groupPositions = 0;
    for (int p = 0; p < view.text().document()->characterCount(); ++p) {
        const QTextBlock block = view.text().document()->findBlock(p);
        if (workLinePrompt(block).isEmpty()) continue;
        ++groupPositions;
        EXPECT_FALSE(view.text().messageContaining(p)) << p;
    }
    EXPECT_GT(groupPositions, 0);
}

}  // namespace
}  // namespace quorlex::conversation
