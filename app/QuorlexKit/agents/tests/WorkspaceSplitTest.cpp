// The agents section's split: the sidebar's width within its bounds, the divider's drag and
// adjustments, and the overlay list a narrow section folds the sidebar into.
#include <QDialog>
#include <QMouseEvent>
#include <QTest>

#include "store/palette/PaletteStore.hpp"
#include "WorkspaceTestSupport.hpp"
#include "agents/AgentSidebar.hpp"
#include "agents/ComposerBar.hpp"
#include "agents/ComposerTextEdit.hpp"
#include "agents/InspectorPane.hpp"
#include "terminal/LiveTerminalPane.hpp"
#include "agents/WorkspaceContent.hpp"
#include "agents/WorkspaceView.hpp"
#include "terminal/LiveTerminalPane.hpp"
#include "ui/CompactSessionListButton.hpp"

namespace quorlex::agents {
namespace {

using namespace testing;

TEST(WorkspaceSplit, TheSidebarWidthStaysWithinItsBounds) {
    const std::pair<double, std::optional<double>> limits[] = {
        {727, 226}, {726, std::nullopt}, {800, 299}, {861, 360}, {2000, 360}, {300, std::nullopt},
    };
    for (const auto& [section, limit] : limits) EXPECT_EQ(split::limit(section), limit) << section;
    struct Width {
        double preferred;
        std::optional<double> limit;
        double expected;
    };
    const Width widths[] = {
        {100, 360, 226}, {500, 360, 360}, {500, 299, 299}, {272, std::nullopt, 272},
        {500, std::nullopt, 360}, {272.9, 360, 272.9},
    };
    for (const auto& w : widths) EXPECT_EQ(split::currentWidth(w.preferred, w.limit), w.expected);
    EXPECT_EQ(split::dragged(272, 500, 300), 300);
    EXPECT_EQ(split::dragged(272, -500, 300), 226);
    EXPECT_EQ(split::valueText(272.9), QStringLiteral("272 points"));
}

class SplitOnDemo : public ::testing::Test {
  protected:
    void SetUp() override {
        content = std::make_unique<AgentsWorkspaceContent>(*demo.store, demo.settings.get());
        content->resize(1000, 700);
        content->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(content.get()));
    }
    void TearDown() override { content.reset(); }

    void resizeTo(int width) {
        content->resize(width, 700);
        QApplication::processEvents();
    }
    // `dx` from where the press was, however the divider has moved since.
    void drag(QWidget& widget, Qt::MouseButtons buttons, QEvent::Type type, double dx) {
        const QPointF local(3, 100);
        if (type == QEvent::MouseButtonPress) pressedAt_ = widget.mapToGlobal(local);
        const QPointF global = pressedAt_ + QPointF(dx, 0);
        QMouseEvent event(type, widget.mapFromGlobal(global), global, Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(&widget, &event);
    }

    // The list takes the keys, J and K walk to the row, Return opens it.
    void openByKeys(const std::string& id) {
        AgentSidebar& sidebar = content->sidebar();
        sidebar.focusSessions(false);
        EXPECT_TRUE(spinUntil([&] { return QApplication::focusWidget() == &sidebar.keyHints(); }));
        for (const auto key : {Qt::Key_J, Qt::Key_K})
            for (int step = 0; step < 12 && demo.store->selectedSessionId() != id; ++step)
                QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_EQ(demo.store->selectedSessionId(), std::optional(id));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }

    void showTerminalMode(std::string mode) {
        auto presentation = demo.store->restoration().presentation();
        presentation.terminalMode = std::move(mode);
        demo.store->restoration().setPresentation(presentation);
    }
    bool composerTakesTheKeys() {
        return spinUntil([&] {
            auto* inspector = content->workspace().inspector();
            return inspector && inspector->composer() &&
                   QApplication::focusWidget() == &inspector->composer()->textEdit();
        });
    }

    DemoStore demo;
    std::unique_ptr<AgentsWorkspaceContent> content;
    QPointF pressedAt_;
};

TEST_F(SplitOnDemo, ANarrowSectionFoldsTheSidebarIntoAnOverlay) {
    AgentSidebar& sidebar = content->sidebar();
    WorkspaceView& inspector = content->workspace();
    ASSERT_TRUE(content->wide());
    EXPECT_TRUE(sidebar.isVisible());
    EXPECT_EQ(sidebar.geometry().width(), 272);
    EXPECT_EQ(inspector.geometry().x(), 273);
    EXPECT_TRUE(content->divider().isVisible());
    EXPECT_FALSE(content->listButton().isVisible());

    // At exactly 727 the split holds with the narrowest sidebar; a point less folds it.
    resizeTo(727);
    EXPECT_TRUE(content->wide());
    EXPECT_EQ(sidebar.geometry().width(), 226);
    EXPECT_EQ(inspector.geometry().width(), 500);
    resizeTo(726);
    EXPECT_FALSE(content->wide());
    EXPECT_FALSE(sidebar.isVisible());
    EXPECT_FALSE(content->divider().isVisible());
    EXPECT_TRUE(content->listButton().isVisible());
    EXPECT_EQ(inspector.geometry().width(), 726);
    EXPECT_TRUE(inspector.isEnabled());

    // The button opens the list over the inspector, which stops taking input meanwhile.
    content->listButton().click();
    EXPECT_TRUE(content->compactListShown());
    EXPECT_TRUE(sidebar.isVisible());
    EXPECT_EQ(sidebar.geometry(), inspector.geometry());
    EXPECT_FALSE(inspector.isEnabled());
    EXPECT_TRUE(content->listButton().isPresented());
    // Opening a session from it closes it.
    emit sidebar.didOpenSession();
    EXPECT_FALSE(content->compactListShown());
    EXPECT_FALSE(sidebar.isVisible());
    EXPECT_TRUE(inspector.isEnabled());
    EXPECT_FALSE(content->listButton().isPresented());

    // Becoming wide closes an open overlay too.
    content->setListFlag(true);
    ASSERT_TRUE(content->compactListShown());
    resizeTo(900);
    EXPECT_FALSE(content->listFlag());
    EXPECT_TRUE(sidebar.isVisible());
    EXPECT_TRUE(inspector.isEnabled());
    EXPECT_FALSE(content->listButton().isVisible());
}

TEST_F(SplitOnDemo, OpeningTheListTakesTheKeysFromTheInput) {
    AgentWorkspaceKeyboard& keyboard = content->sidebar().keyboard();
    resizeTo(600);
    keyboard.setWantsList(false);
    keyboard.setInput(AgentWorkspaceKeyboard::Target{"local", "s1", 100});
    content->setListFlag(true);
    EXPECT_FALSE(keyboard.input().has_value());
    // The list's key control took the keys, or waits for them.
    EXPECT_TRUE(keyboard.wantsList() || content->sidebar().keyHints().hasFocus());
    // Closing the list gives nothing back.
    content->setListFlag(false);
    EXPECT_FALSE(keyboard.input().has_value());
}

// A session opened from the list by key: its terminal takes the keyboard once it shows.
TEST_F(SplitOnDemo, TheSessionOpenedByKeyTakesTheKeyboardInItsTerminal) {
    content->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(content.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->workspace().terminal() != nullptr; }, 5000));
    auto* pane = content->workspace().terminal();
    const auto* session = demo.store->session(pane->sessionId());
    ASSERT_NE(session, nullptr);
    content->sidebar().keyHints().setFocus();
    content->sidebar().keyboard().setInput(AgentWorkspaceKeyboard::Target::of(*session));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane->canvas().hasFocus(); }, 2000));
    EXPECT_FALSE(content->sidebar().keyboard().input().has_value()) << "the input was taken";
}

// Keys sent to another session leave this terminal's history reader open; keys sent to this
// very session run close it.
TEST_F(SplitOnDemo, KeysSentToTheSessionCloseItsHistoryReader) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->workspace().terminal() != nullptr; }, 5000));
    auto* pane = content->workspace().terminal();
    const auto* session = demo.store->session(pane->sessionId());
    ASSERT_NE(session, nullptr);
    int closed = 0;
    pane->closeHistory = [&] { ++closed; };
    pane->setHistoryOpen(true);
    auto& keyboard = content->sidebar().keyboard();
    auto other = AgentWorkspaceKeyboard::Target::of(*session);
    other.startedAt += 1;  // another run of it
    keyboard.setInput(other);
    EXPECT_EQ(closed, 0);
    keyboard.setInput(AgentWorkspaceKeyboard::Target::of(*session));
    EXPECT_EQ(closed, 1);
}

TEST_F(SplitOnDemo, TheDividerDragsFromTheStartWidthAndAdjustsInSteps) {
    SidebarDivider& divider = content->divider();
    const QString key = QString::fromLatin1(AgentsWorkspaceContent::sidebarWidthKey);
    resizeTo(800);  // limit 299
    drag(divider, Qt::LeftButton, QEvent::MouseButtonPress, 0);
    drag(divider, Qt::LeftButton, QEvent::MouseMove, 10);
    EXPECT_EQ(content->preferredWidth(), 282);
    EXPECT_EQ(divider.dragStart(), 272);
    // Each move counts from the width at the start, not from the last move.
    drag(divider, Qt::LeftButton, QEvent::MouseMove, 20);
    EXPECT_EQ(content->preferredWidth(), 292);
    drag(divider, Qt::LeftButton, QEvent::MouseMove, 400);
    EXPECT_EQ(content->preferredWidth(), 299);
    drag(divider, Qt::NoButton, QEvent::MouseButtonRelease, 400);
    EXPECT_FALSE(divider.dragStart());
    EXPECT_EQ(demo.settings->value(key).toDouble(), 299);
    QApplication::processEvents();
    EXPECT_EQ(content->sidebar().geometry().width(), 299);
    EXPECT_EQ(divider.accessibleDescription(), QStringLiteral("299 points"));

    drag(divider, Qt::LeftButton, QEvent::MouseButtonPress, 0);
    drag(divider, Qt::LeftButton, QEvent::MouseMove, -400);
    drag(divider, Qt::NoButton, QEvent::MouseButtonRelease, -400);
    EXPECT_EQ(content->preferredWidth(), 226);

    // The accessible steps of 16 stop at the bounds.
    divider.increment();
    EXPECT_EQ(content->preferredWidth(), 242);
    for (int i = 0; i < 10; ++i) divider.increment();
    EXPECT_EQ(content->preferredWidth(), 299);
    for (int i = 0; i < 10; ++i) divider.decrement();
    EXPECT_EQ(content->preferredWidth(), 226);

    // A new section starts at the remembered width.
    demo.settings->setValue(key, 330.0);
    AgentsWorkspaceContent again(*demo.store, demo.settings.get());
    EXPECT_EQ(again.preferredWidth(), 330);
}

// Return on a row opens the session and hands the keys to its input once it is on screen: its
// composer in the stream, else its terminal while that takes typing; none while it does not.
TEST_F(SplitOnDemo, ReturnInTheListMovesTheKeysIntoTheOpenedSession) {
    content->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(content.get()));
    AgentSidebar& sidebar = content->sidebar();
    const auto idleAgent = [&](const SessionSnapshot& s) {
        return s.kind != SessionKind::shell && !s.needsAnyBanner() && !s.isInputGuardedByLimit() &&
               s.isOpen() && sidebar.model().rowOfSession(s.id).has_value();
    };
    std::string agent;
    for (const auto& s : demo.store->snapshot().sessions)
        if (agent.empty() && idleAgent(s)) agent = s.id;
    ASSERT_FALSE(agent.empty());

    // The stream: the composer takes the keys.
    showTerminalMode("stream");
    openByKeys(agent);
    ASSERT_TRUE(composerTakesTheKeys()) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    EXPECT_FALSE(sidebar.keyboard().input()) << "delivered, the target is done with";

    // The full terminal: the terminal, but only while it takes typing.
    showTerminalMode(std::string(rawValue(TerminalDisplayMode::fullTerminal)));
    openByKeys(agent);
    auto* terminal = content->workspace().terminal();
    ASSERT_NE(terminal, nullptr);
    if (terminal->canvas().operatorInputEnabled) {
        EXPECT_TRUE(spinUntil([&] { return QApplication::focusWidget() == &terminal->canvas(); }));
    } else {
        QTest::qWait(50);
        EXPECT_NE(QApplication::focusWidget(), &terminal->canvas());
        EXPECT_TRUE(sidebar.keyboard().input()) << "the target waits for typing to be taken";
    }
}

// In the stream a session waiting on a dialog shows its terminal, but Return in the list hands
// the keys to the composer under it, never to the terminal.
TEST_F(SplitOnDemo, ReturnOnARowWaitingOnADialogKeepsTheKeysInTheComposer) {
    content->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(content.get()));
    AgentSidebar& sidebar = content->sidebar();
    std::string waiting;
    for (const auto& s : demo.store->snapshot().sessions)
        if (waiting.empty() && s.kind != SessionKind::shell && s.isOpen() && s.needsAnyBanner() &&
            !s.isAtUsageLimit() && sidebar.model().rowOfSession(s.id))
            waiting = s.id;
    ASSERT_FALSE(waiting.empty()) << "the sample has an agent waiting on a dialog";
    showTerminalMode("stream");
    openByKeys(waiting);
    ASSERT_TRUE(composerTakesTheKeys());
    auto* terminal = content->workspace().terminal();
    ASSERT_NE(terminal, nullptr);
    EXPECT_TRUE(terminal->isVisible()) << "the dialog shows in the terminal";
    EXPECT_FALSE(terminal->canvas().hasFocus());
    EXPECT_FALSE(sidebar.keyboard().input());
}

// Keys still waiting for a terminal that does not take typing yet are dropped once the user
// turns elsewhere: the palette, a sheet, another session. The terminal becoming ready later
// takes nothing.
TEST_F(SplitOnDemo, APendingHandOffIsDroppedByThePaletteASheetOrAnotherSelection) {
    content->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(content.get()));
    showTerminalMode(std::string(rawValue(TerminalDisplayMode::fullTerminal)));
    const std::string id = demo.select([&](const SessionSnapshot& s) {
        return s.kind != SessionKind::shell && s.isOpen() && !s.needsAnyBanner() &&
               content->sidebar().model().rowOfSession(s.id).has_value();
    });
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(spinUntil([&] { return content->workspace().terminal() != nullptr; }));
    auto& canvas = content->workspace().terminal()->canvas();
    AgentWorkspaceKeyboard& keyboard = content->sidebar().keyboard();
    const auto pend = [&] {
        canvas.operatorInputEnabled = false;
        keyboard.setInput(AgentWorkspaceKeyboard::Target::of(*demo.session(id)));
        QTest::qWait(20);
        ASSERT_TRUE(keyboard.input()) << "waits for the terminal to take typing";
    };
    const auto nothingFollows = [&] {
        canvas.operatorInputEnabled = true;
        content->deliverTerminalFocus();
        QTest::qWait(50);
        EXPECT_FALSE(canvas.hasFocus());
    };

    pend();
    demo.store->palette().setCommandPalettePresented(true);
    EXPECT_FALSE(keyboard.input()) << "the palette opened";
    demo.store->palette().setCommandPalettePresented(false);
    nothingFollows();

    pend();
    {
        QDialog sheet(content.get());
        sheet.open();
        QApplication::processEvents();
        EXPECT_FALSE(keyboard.input()) << "a sheet presented";
        sheet.close();
    }
    nothingFollows();

    pend();
    for (const auto& s : demo.store->snapshot().sessions)
        if (s.id != id && s.isOpen()) {
            demo.store->setSelectedSessionId(s.id);
            break;
        }
    EXPECT_FALSE(keyboard.input()) << "another session selected";
    demo.store->setSelectedSessionId(id);
    QApplication::processEvents();
    EXPECT_FALSE(keyboard.input());
}

}  // namespace
}  // namespace quorlex::agents
