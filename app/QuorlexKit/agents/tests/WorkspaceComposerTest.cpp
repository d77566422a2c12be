// The composer on the sample workspace: which key or control sends in which mode, the trimmed
// prompt, one send at a time, the draft kept after a failure or a later edit, a prompt queued
// while the terminal waits for a decision, and input methods that compose.
#include <QInputMethodEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "WorkspaceTestSupport.hpp"
#include "agents/ComposerBar.hpp"
#include "agents/ComposerTextEdit.hpp"
#include "store/StoreBanners.hpp"

namespace quorlex::agents {
namespace {

using namespace testing;

// Calls composerKeyAction directly, with no widget or store, so a wrong row points at the key
// mapping itself and not at the event handling around it.
TEST(WorkspaceComposer, KeysAndModifiersChooseTheDelivery) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool composing;
        ComposerKey expected;
    };
    // The rows fix an order of precedence. Control wins over Shift and over composing, Shift wins
    // over composing, and composing matters only for a Return with neither. So Ctrl+Shift+Return
    // gives queue, Shift+Return while composing still gives newline, and plain Return turns from
    // sendAuto into standard once composing is true. Alt and the keypad flag change nothing.
    const Case cases[] = {
        {Qt::Key_Return, Qt::NoModifier, false, ComposerKey::sendAuto},
        {Qt::Key_Enter, Qt::KeypadModifier, false, ComposerKey::sendAuto},
        {Qt::Key_Return, Qt::ControlModifier, false, ComposerKey::queue},
        {Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, false, ComposerKey::queue},
        {Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, true, ComposerKey::queue},
        {Qt::Key_Return, Qt::ShiftModifier, false, ComposerKey::newline},
        {Qt::Key_Return, Qt::ShiftModifier, true, ComposerKey::newline},
        {Qt::Key_Return, Qt::AltModifier, false, ComposerKey::sendAuto},
        // An input method composing gets its Return to commit.
        {Qt::Key_Return, Qt::NoModifier, true, ComposerKey::standard},
        {Qt::Key_A, Qt::ControlModifier, false, ComposerKey::standard},
    };
    for (const auto& c : cases) {
        // The rows share one EXPECT_EQ, so the trace is what tells which key, modifiers and
        // composing flag failed.
        SCOPED_TRACE(::testing::Message() << c.key << " " << c.modifiers.toInt() << " " << c.composing);
        EXPECT_EQ(composerKeyAction(c.key, c.modifiers, c.composing), c.expected);
    }
}

// Member order matters: bar is built on demo's store, and members are destroyed in reverse order,
// so the composer goes before the store it refers to.
struct ComposerOnDemo : ::testing::Test {
    DemoStore demo;
    std::unique_ptr<ComposerBar> bar;

    // Selects the first match through the store before building the composer, so the bar starts
    // out on the selected session. It has to return void because ASSERT_FALSE leaves by a plain
    // return.
    void open(const std::function<bool(const SessionSnapshot&)>& test) {
        const std::string id = demo.select(test);
        ASSERT_FALSE(id.empty());
        bar = std::make_unique<ComposerBar>(*demo.store, *demo.session(id));
        bar->resize(700, 120);
        bar->show();
    }
    // Looks the session up by id on each call, so a count taken before a send can be compared with
    // one taken after it.
    std::size_t queued() const {
        return demo.session(bar->session().id)->queuedPrompts.size();
    }
    // An empty queue yields an empty string, which fails a comparison cleanly where back() would
    // be undefined.
    std::string lastQueued() const {
        const auto& q = demo.session(bar->session().id)->queuedPrompts;
        return q.empty() ? std::string() : q.back().text;
    }
    // Reads the draft held by the store, not the editor's text. The two are checked separately
    // because either could be cleared or kept without the other.
    std::string draft() const { return demo.store->restoration().draftFor(&bar->session()); }
    void type(const QString& text) { bar->textEdit().setPlainText(text); }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&bar->textEdit(), Qt::Key(key), modifiers);
    }
    // Returns at once if no send is in flight, so it proves only that nothing is pending. Tests
    // follow it with a wait for the expected queue or turn count, or with a short pause when
    // nothing should arrive.
    void settle() {
        ASSERT_TRUE(spinUntil([&] { return !bar->isSubmitting(); }));
    }
};

bool idleAgent(const SessionSnapshot& s) {
    return s.kind != SessionKind::shell && s.state == AgentState::idle &&
           s.screenState == ScreenState::empty_input_box;
}

// The stored draft keeps the text exactly as typed; trimming applies to what is sent. The outer
// blanks and line breaks go, while the break between "parser" and "then" stays.
TEST_F(ComposerOnDemo, CtrlReturnQueuesTheTrimmedPromptAndEmptiesTheDraft) {
    open(idleAgent);
    const auto before = queued();
    EXPECT_FALSE(bar->queueButton().isEnabled());
    type(QStringLiteral("  \n fix the parser\nthen the tests\n\n  "));
    EXPECT_EQ(draft(), "  \n fix the parser\nthen the tests\n\n  ");
    EXPECT_TRUE(bar->queueButton().isEnabled());
    EXPECT_EQ(bar->hint().text(), QStringLiteral("Enter steers · Ctrl+Enter queues"));
    press(Qt::Key_Return, Qt::ControlModifier);
    // A second send while the first is in flight sends nothing.
    press(Qt::Key_Return, Qt::ControlModifier);
    settle();
    ASSERT_TRUE(spinUntil([&] { return queued() == before + 1; }));
    EXPECT_EQ(lastQueued(), "fix the parser\nthen the tests");
    EXPECT_EQ(draft(), "");
    EXPECT_TRUE(bar->textEdit().toPlainText().isEmpty());
    // A duplicate would arrive late, after the count had already reached before + 1, so events run
    // a little longer before the count is checked again.
    QTest::qWait(50);
    EXPECT_EQ(queued(), before + 1);
}

TEST_F(ComposerOnDemo, ReturnSteersAnIdleAgentAndShiftReturnBreaksTheLine) {
    open(idleAgent);
    const auto turns = demo.session(bar->session().id)->turns.size();
    bar->textEdit().setFocus();
    QTest::keyClicks(&bar->textEdit(), QStringLiteral("one"));
    press(Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(&bar->textEdit(), QStringLiteral("two"));
    EXPECT_EQ(bar->textEdit().toPlainText(), QStringLiteral("one\ntwo"));
    press(Qt::Key_Return);
    settle();
    // This wait also guards the index below: with 3 turns at the start, turns[3] exists only once
    // the size has passed 3.
    ASSERT_TRUE(spinUntil([&] { return demo.session(bar->session().id)->turns.size() > turns; }));
    EXPECT_EQ(demo.session(bar->session().id)->turns[turns].summary, "one\ntwo");
    EXPECT_EQ(draft(), "");
}

TEST_F(ComposerOnDemo, WhileADecisionWaitsEverySendIsQueuedAndNowIsNeverDelivered) {
    open([](const SessionSnapshot& s) { return s.screenState == ScreenState::permission_prompt; });
    EXPECT_EQ(bar->hint().text(), QStringLiteral("Enter queues after this decision"));
    EXPECT_EQ(bar->placeholder(), QStringLiteral("Queue a prompt for after the terminal decision…"));
    type(QStringLiteral("after that, run the linter"));
    EXPECT_FALSE(bar->sendButton().isEnabled());
    EXPECT_EQ(bar->sendButton().toolTip(),
              QStringLiteral("Use Queue while the terminal is waiting for your decision"));
    EXPECT_TRUE(bar->queueButton().isEnabled());
    const auto before = queued();
    // "Send Now" is refused before any request.
    bar->send(SteerMode::now);
    settle();
    // A refused send leaves nothing to wait for, so the pause gives a wrongly queued prompt time
    // to show up.
    QTest::qWait(50);
    EXPECT_EQ(queued(), before);
    EXPECT_EQ(draft(), "after that, run the linter");
    // Return (auto) goes out as a queued prompt.
    press(Qt::Key_Return);
    settle();
    ASSERT_TRUE(spinUntil([&] { return queued() == before + 1; }));
    EXPECT_EQ(lastQueued(), "after that, run the linter");
}

TEST_F(ComposerOnDemo, AFailedSendKeepsTheDraft) {
    // The usage-limit dialog refuses an immediate steer.
    open([](const SessionSnapshot& s) { return s.screenState == ScreenState::limit_dialog; });
    type(QStringLiteral("resume now"));
    bar->send(SteerMode::now);
    settle();
    EXPECT_TRUE(demo.store->banners().errorBannerMessage().has_value());
    EXPECT_EQ(draft(), "resume now");
    EXPECT_EQ(bar->textEdit().toPlainText(), QStringLiteral("resume now"));
}

TEST_F(ComposerOnDemo, AComposerOfAnotherSessionNeitherSendsNorKeepsEdits) {
    open(idleAgent);
    type(QStringLiteral("mine"));
    // Another session becomes the selected one.
    const std::string other = demo.select([&](const SessionSnapshot& s) {
        return s.id != bar->session().id && s.kind != SessionKind::shell;
    });
    ASSERT_FALSE(other.empty());
    // The count still belongs to the composer's own session, since queued() goes by bar->session()
    // and not by the selection.
    const auto before = queued();
    bar->send(SteerMode::queue);
    settle();
    EXPECT_EQ(queued(), before);
    type(QStringLiteral("edited elsewhere"));
    // The editor's text is put back through the event loop and not necessarily within
    // setPlainText, hence the wait.
    ASSERT_TRUE(spinUntil([&] { return bar->textEdit().toPlainText() == QStringLiteral("mine"); }));
    EXPECT_EQ(draft(), "mine");
}

TEST_F(ComposerOnDemo, ReturnCommitsAnInputMethodCompositionAndSendsAfterwards) {
    open(idleAgent);
    const auto before = queued();
    const auto turns = demo.session(bar->session().id)->turns.size();
    bar->textEdit().setFocus();
    // Preedit text alone starts a composition; nothing is committed to the document yet.
    QInputMethodEvent composing(QStringLiteral("にほ"), {});
    QApplication::sendEvent(&bar->textEdit(), &composing);
    EXPECT_TRUE(bar->textEdit().isComposing());
    press(Qt::Key_Return);
    settle();
    EXPECT_EQ(queued(), before);
    EXPECT_EQ(demo.session(bar->session().id)->turns.size(), turns);
    // An event with no preedit text and a commit string ends the composition and inserts the final
    // characters.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("日本"));
    QApplication::sendEvent(&bar->textEdit(), &commit);
    EXPECT_FALSE(bar->textEdit().isComposing());
    // Tests for containment, so the result does not depend on what the earlier Return did to the
    // text.
    EXPECT_TRUE(bar->textEdit().toPlainText().contains(QStringLiteral("日本")));
    press(Qt::Key_Return);
    settle();
    ASSERT_TRUE(spinUntil([&] { return demo.session(bar->session().id)->turns.size() > turns; }));
    EXPECT_EQ(draft(), "");
}

TEST_F(ComposerOnDemo, TheSendMenuOffersTheThreeModes) {
    open(idleAgent);
    QStringList labels;
    for (auto* action : bar->sendMenu().actions()) labels << action->text();
    // List equality covers order as well as wording, so moving a menu entry fails here too.
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Send Auto (Idle or Queue)"),
                                   QStringLiteral("Send Now (Immediate)"),
                                   QStringLiteral("Interrupt & Steer (Ctrl+C)")}));
    EXPECT_FALSE(bar->sendButton().isEnabled());
    type(QStringLiteral("go"));
    EXPECT_TRUE(bar->sendButton().isEnabled());
}

}  // namespace
}  // namespace quorlex::agents
