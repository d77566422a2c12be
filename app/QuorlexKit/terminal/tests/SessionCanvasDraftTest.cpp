// The live canvas's own layers over the emulator: which keys are the program's and which the
// window's, the undo keys of the prompt draft (Claude Code's own key, the Codex history with its
// retries and messages) and the code colours taken off before every change of the emulator and
// put on again after it.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLabel>
#include <QWheelEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <string>

#include "terminal/SessionTerminalCanvas.hpp"
#include "terminal/tests/TerminalTestApp.hpp"

namespace quorlex::terminal {
namespace {

using testing::app;
using testing::spinUntil;

// Homes the cursor, clears the screen, moves to the second row and draws the prompt mark with a
// space, leaving an empty draft with the cursor in column 2.
const char* const kPrompt = "\x1b[H\x1b[2J\r\n\u203A ";
// Held with Z for undo, Y for redo and V for paste in the tests below.
constexpr auto kUndo = Qt::ControlModifier | Qt::ShiftModifier;

// Shows a real 40 by 8 canvas and records what leaves it: bytes for the program in sent_, messages
// for the user in feedback_. Tests drive it with key events and play the program's side by feeding
// the emulator themselves, since nothing answers the bytes sent.
class SessionCanvasDraftTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A QApplication has to exist before the first widget is built.
        app();
        canvas_ = std::make_unique<SessionTerminalCanvas>();
        canvas_->setTerminalFont(TerminalRenderer::defaultFont(12));
        canvas_->resize(canvas_->sizeForGrid(40, 8));
        canvas_->show();
        canvas_->activateWindow();
        // Key clicks, focus and shortcuts depend on an active window, so the set-up stops here if
        // the window never becomes active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(canvas_.get()));
        canvas_->setFocus();
        QObject::connect(canvas_.get(), &TerminalView::sendBytes, canvas_.get(),
                         [this](const QByteArray& bytes) {
                             sent_ += bytes;
                             // The flag must be read while the signal is being delivered. Once
                             // false it stays false, so one check at the end covers every send
                             // since the start of the test.
                             allOperator_ = allOperator_ && canvas_->deliveringOperatorEvent();
                         });
        // The optional tells "no message at all" from a message, which the tests for silent paths
        // rely on.
        canvas_->draftFeedback = [this](const QString& text) { feedback_ = text; };
        canvas_->setDraftTarget(SessionTerminalCanvas::DraftTarget{"s1", 10, "default"});
    }

    // Emptying the record makes each check see just the bytes sent since the previous take().
    QByteArray take() {
        QByteArray out = sent_;
        sent_.clear();
        return out;
    }

    // Draws the prompt directly in the emulator, as output of the program would. Undo compares the
    // draft with the screen, so it needs this prompt to be there.
    void codexPrompt() {
        canvas_->setDraftEditor(SessionKind::codex);
        canvas_->terminal().feed(kPrompt);
    }

    std::unique_ptr<SessionTerminalCanvas> canvas_;
    QByteArray sent_;
    bool allOperator_ = true;
    std::optional<QString> feedback_;
};

TEST_F(SessionCanvasDraftTest, ClaudeCodeGetsItsOwnUndoKeyAndNoRedo) {
    canvas_->setDraftEditor(SessionKind::claude);
    // Nothing was typed, yet undo is on offer: with this editor the program keeps the history, and
    // the canvas just forwards the key as byte 0x1f.
    EXPECT_TRUE(canvas_->canUndoDraft());
    EXPECT_FALSE(canvas_->canRedoDraft());
    QTest::keyClick(canvas_.get(), Qt::Key_Z, kUndo);
    EXPECT_EQ(take(), QByteArray("\x1f"));
    EXPECT_TRUE(allOperator_);
    QTest::keyClick(canvas_.get(), Qt::Key_Y, kUndo);
    EXPECT_FALSE(take().contains('\x1f'));
    EXPECT_FALSE(feedback_);
}

TEST_F(SessionCanvasDraftTest, WithoutAnEditorTheKeysGoToTheProgram) {
    QTest::keyClick(canvas_.get(), Qt::Key_Z, kUndo);
    // The same key press becomes ordinary input here, with no message, because no draft editor was
    // set.
    EXPECT_FALSE(take().isEmpty());
    EXPECT_FALSE(feedback_);
}

// The key is consumed even when there is nothing to undo or redo: the user gets a message and the
// program gets no bytes.
TEST_F(SessionCanvasDraftTest, CodexWithNothingRecordedSaysSoAndSendsNothing) {
    codexPrompt();
    EXPECT_FALSE(canvas_->canUndoDraft());
    QTest::keyClick(canvas_.get(), Qt::Key_Z, kUndo);
    EXPECT_TRUE(take().isEmpty());
    EXPECT_EQ(feedback_, QString(SessionTerminalCanvas::nothingToUndoText));
    QTest::keyClick(canvas_.get(), Qt::Key_Y, kUndo);
    EXPECT_TRUE(take().isEmpty());
    EXPECT_EQ(feedback_, QString(SessionTerminalCanvas::nothingToRedoText));
}

TEST_F(SessionCanvasDraftTest, CodexUndoAndRedoSendTheEditingKeysWithoutRecordingThem) {
    codexPrompt();
    QTest::keyClicks(canvas_.get(), "hi");
    EXPECT_EQ(take(), QByteArray("hi"));
    // Two quick letters form one step, so a single undo takes back the whole "hi".
    ASSERT_EQ(canvas_->draftHistory().past.size(), 1u);
    EXPECT_TRUE(canvas_->canUndoDraft());

    canvas_->terminal().feed("hi");  // the echo
    QTest::keyClick(canvas_.get(), Qt::Key_Z, kUndo);
    // One delete byte for each of the two characters.
    EXPECT_EQ(take(), QByteArray("\x7f\x7f"));
    EXPECT_TRUE(allOperator_);
    // The deletes are not recorded as a new edit: the step moves from past to future, which is
    // what makes redo possible.
    EXPECT_TRUE(canvas_->draftHistory().past.empty());
    EXPECT_EQ(canvas_->draftHistory().future.size(), 1u);
    EXPECT_TRUE(canvas_->canRedoDraft());

    // Plays the program's answer to the deletes: two columns back, then erase to the end of the
    // line. Redo then finds the empty draft it expects on screen.
    canvas_->terminal().feed("\b\b\x1b[K");
    QTest::keyClick(canvas_.get(), Qt::Key_Y, kUndo);
    // Redo puts the text back as one bracketed paste, between the start and end marks, and not as
    // single key presses.
    EXPECT_EQ(take(), QByteArray("\x1b[200~hi\x1b[201~"));
    EXPECT_EQ(canvas_->draftHistory().past.size(), 1u);
    EXPECT_FALSE(feedback_);
}

TEST_F(SessionCanvasDraftTest, AnUndoTheScreenDoesNotMatchIsRetriedThenExplained) {
    codexPrompt();
    QTest::keyClicks(canvas_.get(), "hi");
    take();
    // No echo yet: the prompt on screen is still empty.
    QTest::keyClick(canvas_.get(), Qt::Key_Z, kUndo);
    // With a step recorded but not visible, the undo waits and sends nothing, because deletes sent
    // now could hit text that is not the recorded draft.
    EXPECT_TRUE(canvas_->isUndoPending());
    EXPECT_TRUE(take().isEmpty());
    ASSERT_TRUE(spinUntil([&] { return feedback_.has_value(); }, std::chrono::seconds(5)));
    EXPECT_EQ(feedback_, QString(SessionTerminalCanvas::draftChangedText));
    EXPECT_FALSE(canvas_->isUndoPending());
    // Giving up keeps the step in the history; it is dropped from the past by an undo that was
    // really sent.
    EXPECT_EQ(canvas_->draftHistory().past.size(), 1u);
}

TEST_F(SessionCanvasDraftTest, ARetriedUndoLandsOnceTheEchoArrives) {
    codexPrompt();
    QTest::keyClicks(canvas_.get(), "hi");
    take();
    QTest::keyClick(canvas_.get(), Qt::Key_Z, kUndo);
    ASSERT_TRUE(canvas_->isUndoPending());
    // The late echo makes the screen agree with the history, so the waiting undo goes out without
    // a second key press.
    canvas_->terminal().feed("hi");
    ASSERT_TRUE(spinUntil([&] { return !canvas_->isUndoPending(); }, std::chrono::seconds(5)));
    EXPECT_EQ(take(), QByteArray("\x7f\x7f"));
    EXPECT_FALSE(feedback_);
}

TEST_F(SessionCanvasDraftTest, TypingCancelsAPendingUndo) {
    codexPrompt();
    QTest::keyClicks(canvas_.get(), "hi");
    QTest::keyClick(canvas_.get(), Qt::Key_Z, kUndo);
    ASSERT_TRUE(canvas_->isUndoPending());
    // New input changes the draft the undo was meant for, so the undo is dropped and does not fire
    // later.
    QTest::keyClicks(canvas_.get(), "x");
    EXPECT_FALSE(canvas_->isUndoPending());
}

TEST_F(SessionCanvasDraftTest, AnotherTargetOrEditorClearsTheHistory) {
    codexPrompt();
    QTest::keyClicks(canvas_.get(), "h");
    ASSERT_EQ(canvas_->draftHistory().past.size(), 1u);
    // Setting an equal target again is harmless. Changing just the number from 10 to 11 already
    // counts as another target and clears the steps.
    canvas_->setDraftTarget(SessionTerminalCanvas::DraftTarget{"s1", 10, "default"});
    EXPECT_EQ(canvas_->draftHistory().past.size(), 1u);
    canvas_->setDraftTarget(SessionTerminalCanvas::DraftTarget{"s1", 11, "default"});
    EXPECT_TRUE(canvas_->draftHistory().past.empty());

    QTest::keyClicks(canvas_.get(), "h");
    ASSERT_EQ(canvas_->draftHistory().past.size(), 1u);
    canvas_->setDraftEditor(SessionKind::claude);
    EXPECT_TRUE(canvas_->draftHistory().past.empty());
}

TEST_F(SessionCanvasDraftTest, PastesAClipboardImageThroughItsHandlerAndTextAsText) {
    int images = 0;
    canvas_->pasteImage = [&](const TerminalClipboardImage& image) {
        ++images;
        EXPECT_EQ(image.itemCount, 1);
    };
    // The clipboard takes ownership of the object, so the test must not delete it.
    auto* data = new QMimeData;
    // The single byte is no decodable picture; offering the image/png format is enough to reach
    // the handler.
    data->setData("image/png", "x");
    QApplication::clipboard()->setMimeData(data);
    QTest::keyClick(canvas_.get(), Qt::Key_V, kUndo);
    EXPECT_EQ(images, 1);
    EXPECT_TRUE(take().isEmpty());

    QApplication::clipboard()->setText("ls");
    QTest::keyClick(canvas_.get(), Qt::Key_V, kUndo);
    EXPECT_EQ(images, 1);
    // Plain text goes out without bracketed paste marks, as the emulator was never switched to
    // that mode here.
    EXPECT_EQ(take(), QByteArray("ls"));
    EXPECT_TRUE(allOperator_);

    canvas_->operatorInputEnabled = false;
    // Calling paste() directly shows that the switch holds for the action itself and not just for
    // its key.
    canvas_->paste();
    EXPECT_TRUE(take().isEmpty());
}

// ---- Code colours ---------------------------------------------------------------------------

term::Color commandInk() {
    // The colour expected on the command word after "$ ". Column 2 of row 0 is its first letter in
    // the tests below.
    return term::Color::rgb(143, 197, 219);
}

TEST_F(SessionCanvasDraftTest, ColoursAreOffWhileTheEmulatorChangesAndBackAfterIt) {
    canvas_->replaying = true;
    canvas_->feedEngine("$ git -m");
    canvas_->finishPaint(Redraw::partial);
    // cell() takes the column first, then the row.
    EXPECT_EQ(canvas_->terminal().cell(2, 0).attributes.foreground, commandInk());
    EXPECT_EQ(canvas_->codeColors().decoratedRows(), std::set<unsigned>{0});

    // The space lands behind the text and does not touch column 2, so a default colour there can
    // come just from the decoration having been taken off before the feed.
    canvas_->feedEngine(" ");
    EXPECT_TRUE(canvas_->terminal().cell(2, 0).attributes.foreground.isDefault());
    canvas_->finishPaint(Redraw::partial);
    EXPECT_EQ(canvas_->terminal().cell(2, 0).attributes.foreground, commandInk());
    canvas_->replaying = false;

    // A new grid replaces the lines the colours were written into.
    canvas_->resize(canvas_->sizeForGrid(30, 6));
    ASSERT_EQ(canvas_->terminal().cols(), 30u);
    EXPECT_EQ(canvas_->terminal().cell(2, 0).attributes.foreground, commandInk());

    // So does a reset by the program.
    canvas_->replaying = true;
    // The literal is split because a hex escape takes in every hex digit that follows, and c is
    // one. ESC c resets the terminal, which leaves no text to colour.
    canvas_->feedEngine("\x1b" "c");
    canvas_->finishPaint(Redraw::full);
    canvas_->replaying = false;
    EXPECT_TRUE(canvas_->terminal().cell(2, 0).attributes.foreground.isDefault());
    EXPECT_TRUE(canvas_->codeColors().decoratedRows().empty());

    // Output fed straight to the view takes the same care.
    canvas_->feed("$ ls");
    EXPECT_EQ(canvas_->terminal().cell(2, 0).attributes.foreground, commandInk());
    canvas_->feed("\x1b" "c");
    EXPECT_TRUE(canvas_->codeColors().decoratedRows().empty());
}

TEST_F(SessionCanvasDraftTest, TypedTextIsTheProgramsAndCtrlShiftTheWindows) {
    int fired = 0;
    auto addShortcut = [&](const QKeySequence& keys) {
        auto* action = new QAction(canvas_.get());
        action->setShortcut(keys);
        canvas_->addAction(action);
        QObject::connect(action, &QAction::triggered, [&] { ++fired; });
    };
    // As window shortcuts, A and $ would normally swallow the key before the widget sees it. The
    // canvas has to claim them for the program, while Ctrl+Shift+K must still reach its action.
    addShortcut(QKeySequence(Qt::Key_A));
    addShortcut(QKeySequence(Qt::Key_Dollar));
    addShortcut(QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_K));
    QTest::keyClick(canvas_.get(), Qt::Key_A);
    QTest::keyClick(canvas_.get(), Qt::Key_Dollar, Qt::ShiftModifier);
    EXPECT_EQ(take(), QByteArray("a$"));
    EXPECT_EQ(fired, 0);
    QTest::keyClick(canvas_.get(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(take().isEmpty());
}

// Shift+PgUp and the other scroll-back keys move the view and type nothing, also in the kitty
// keyboard mode that reports key releases, also while typing is off.
TEST_F(SessionCanvasDraftTest, ScrollBackKeysScrollAndSendNothing) {
    auto& t = canvas_->terminal();
    for (int i = 0; i < 60; ++i) t.feed("line " + std::to_string(i) + "\r\n");
    t.feed("\x1b[>3u");  // disambiguate, report events
    const std::size_t bottom = t.historySize();
    // At the bottom the top visible row equals the number of rows in the history, so the steps
    // below can be given relative to it.
    ASSERT_EQ(t.topVisibleRow(), bottom);
    const std::size_t half = t.rows() / 2;
    struct Step {
        Qt::Key key;
        bool typingOn;
        std::size_t top;
    };
    // The steps build on each other. With 8 rows half is 4, so the view goes to bottom - 4, bottom
    // - 8 and back to bottom - 4, then to the very top and to the bottom again.
    for (const Step& step : {Step{Qt::Key_PageUp, true, bottom - half},
                             Step{Qt::Key_PageUp, false, bottom - 2 * half},
                             Step{Qt::Key_PageDown, true, bottom - half},
                             Step{Qt::Key_Home, true, 0}, Step{Qt::Key_End, false, bottom}}) {
        canvas_->operatorInputEnabled = step.typingOn;
        QTest::keyClick(canvas_.get(), step.key, Qt::ShiftModifier);
        EXPECT_EQ(t.topVisibleRow(), step.top) << step.key;
        EXPECT_EQ(take(), QByteArray()) << step.key;
    }
    // Without Shift the key is the program's.
    canvas_->operatorInputEnabled = true;
    QTest::keyClick(canvas_.get(), Qt::Key_PageUp);
    EXPECT_FALSE(take().isEmpty());
}

// Typing switched off drops the input method's composition and ignores its late commit.
TEST_F(SessionCanvasDraftTest, TypingSwitchedOffDiscardsTheComposition) {
    // Starts a composition with "ni" as preedit text and nothing committed.
    QInputMethodEvent compose(QStringLiteral("ni"), {});
    QApplication::sendEvent(canvas_.get(), &compose);
    canvas_->setOperatorInputEnabled(false);
    // Typing is on again before the late commit arrives, so what discards the commit is the
    // dropped composition and not the switch.
    canvas_->setOperatorInputEnabled(true);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u4f60"));
    QApplication::sendEvent(canvas_.get(), &commit);
    EXPECT_TRUE(take().isEmpty());
    // The next composition is typed as usual.
    QInputMethodEvent next;
    next.setCommitString(QStringLiteral("a"));
    QApplication::sendEvent(canvas_.get(), &next);
    EXPECT_EQ(take(), QByteArray("a"));
}

// After the history reader closes, the rest of the gesture that closed it (momentum, precise
// deltas) does not scroll the terminal; a new gesture does. The keyboard is back on the
// canvas.
TEST_F(SessionCanvasDraftTest, TheGestureThatClosedTheHistoryDoesNotScrollTheTerminal) {
    auto& t = canvas_->terminal();
    for (int i = 0; i < 60; ++i) t.feed("line " + std::to_string(i) + "\r\n");
    const std::size_t bottom = t.topVisibleRow();
    // Every event carries the same upward deltas, so the phase alone decides whether the terminal
    // scrolls.
    auto wheel = [&](Qt::ScrollPhase phase) {
        const QPointF at(20, 20);
        QWheelEvent event(at, canvas_->viewport()->mapToGlobal(at), QPoint(0, 30), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, phase, false);
        QApplication::sendEvent(canvas_->viewport(), &event);
    };
    canvas_->historyClosed();
    EXPECT_TRUE(canvas_->hasFocus());
    wheel(Qt::ScrollMomentum);
    wheel(Qt::ScrollUpdate);
    EXPECT_EQ(t.topVisibleRow(), bottom);
    // A begin phase marks a new gesture and ends the suppression.
    wheel(Qt::ScrollBegin);
    EXPECT_LT(t.topVisibleRow(), bottom);
    // The attach notice is a caption at the top left.
    canvas_->showNotice(QString::fromUtf8(SessionTerminalCanvas::connectingText));
    const auto* notice = canvas_->findChild<QLabel*>();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->pos(), QPoint(8, 6));
    // The label must stay as small as its text and not stretch across the canvas.
    EXPECT_LT(notice->width(), canvas_->width() / 2);
}

}  // namespace
}  // namespace quorlex::terminal
