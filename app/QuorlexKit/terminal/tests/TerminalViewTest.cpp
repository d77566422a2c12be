// The widget offscreen: a known screen painted into an image with the colours checked at known
// points, paste with an embedded end marker, keys, mouse reports, selection, links and the grid
// taken from the viewport.
#include <gtest/gtest.h>

#include <iostream>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include "terminal/TerminalScrollBar.hpp"
#include "terminal/TerminalView.hpp"
#include "terminal/tests/TerminalTestApp.hpp"
#include "sys/tests/test_paths.hpp"

using namespace quorlex::terminal;

// fontconfig keeps its caches until the process ends; only those allocations are excused.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace {

using quorlex::terminal::testing::app;

// Gives each test its own shown view of 20 by 6 cells and a spy on its sendBytes signal. Tests
// push program output in with feed(), act on the view with synthetic input, then read either
// sent() or the pixels of a grabbed image.
class TerminalViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app();
        view_ = std::make_unique<TerminalView>();
        view_->setTerminalFont(TerminalRenderer::defaultFont(12));
        // The font is set first because the size for 20 by 6 cells depends on the size of one
        // cell.
        view_->resize(view_->sizeForGrid(20, 6));
        view_->show();
        sent_ = std::make_unique<QSignalSpy>(view_.get(), &TerminalView::sendBytes);
    }

    // Joins the bytes of all signals since the last call and empties the spy, so each expectation
    // covers only what happened after the one before. How the bytes were split between signals is
    // lost; tests that care look at the spy itself.
    QByteArray sent() {
        QByteArray all;
        for (const auto& call : *sent_) all += call.at(0).toByteArray();
        sent_->clear();
        return all;
    }

    // The centre of a cell in viewport coordinates.
    QPoint centre(int col, int row) const {
        // Half a cell is added before scaling, so column 2 gives 2.5 cell widths, and cutting off
        // the fraction still leaves a point well inside the cell.
        const QSizeF cell = view_->cellSize();
        return QPoint(static_cast<int>((col + 0.5) * cell.width()),
                      static_cast<int>((row + 0.5) * cell.height()));
    }

    QColor pixel(const QImage& image, int col, int row) const {
        // A grabbed image is indexed in device pixels while centre() counts logical ones, hence
        // the factor: at ratio 2 the point (25, 10) is read at (50, 20).
        return image.pixelColor(centre(col, row) * image.devicePixelRatio());
    }

    // The spy is declared after the view it watches, so it is destroyed first.
    std::unique_ptr<TerminalView> view_;
    std::unique_ptr<QSignalSpy> sent_;
};

// Records the areas the viewport is asked to paint.
class PaintAreas : public QObject {
  public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            // Areas add up to one bounding rectangle: paints of rows 0 and 5 would also cover the
            // rows between them. A test that wants one row must therefore let earlier paints
            // finish before it installs the filter.
            areas |= static_cast<QPaintEvent*>(event)->region().boundingRect();
        }
        // The event goes on to its widget, so watching does not stop the painting.
        return false;
    }
    QRect areas;
};

// Where the screenshots go: QUOR_TERMINAL_SHOT_DIR, else screenshots/ in the build tree.
QString shotFolder() {
    const QByteArray env = qgetenv("QUOR_TERMINAL_SHOT_DIR");
    return env.isEmpty() ? QString::fromStdString(quor_sys::testing::buildFolder()) +
                               QStringLiteral("/screenshots")
                         : QString::fromLocal8Bit(env);
}

}  // namespace

TEST_F(TerminalViewTest, GridComesFromTheViewport) {
    EXPECT_EQ(view_->terminal().cols(), 20u);
    EXPECT_EQ(view_->terminal().rows(), 6u);
    QSignalSpy changed(view_.get(), &TerminalView::gridSizeChanged);
    // One spare pixel each way is too little for another column or row, so the grid must still
    // round down to 33 by 9.
    view_->resize(view_->sizeForGrid(33, 9) + QSize(1, 1));
    // Columns and rows change together and must be announced by a single signal.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.front().at(0).toInt(), 33);
    EXPECT_EQ(changed.front().at(1).toInt(), 9);
    // The first line of scroll-back must not narrow the grid under the program.
    changed.clear();
    // Thirty lines overflow nine rows, which creates the history the next check relies on.
    for (int i = 0; i < 30; ++i) view_->feed("line\r\n");
    ASSERT_GT(view_->terminal().historySize(), 0u);
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.size(), 0);
    EXPECT_EQ(view_->terminal().cols(), 33u);
    // A size beyond the limit is clamped, not refused.
    view_->setFontPointSize(40);
    EXPECT_EQ(view_->terminalFont().pixelSize(), TerminalView::kMaxFontSize);
}

TEST_F(TerminalViewTest, PaintsColoursAtKnownCells) {
    view_->feed(
        "\x1b[41m \x1b[0m \x1b[48;2;10;200;30m \x1b[0m\x1b[7m \x1b[0m"  // row 0: red, default,
        "\x1b[38;5;21m\xe2\x96\x88\x1b[0m"                              // rgb, inverse, block
        "\r\n\x1b[2m\xe2\x96\x88\x1b[0m\x1b[?25l");                     // row 1: faint block
    // The block character fills its cell, so the centre pixel shows the text colour, where a
    // letter might leave background there. The cursor was hidden by the last sequence and cannot
    // cover a cell.
    QImage image = view_->viewport()->grab().toImage();
    const auto& palette = view_->terminal().palette();
    const QColor bg = TerminalRenderer::toColor(palette.background);
    const QColor fg = TerminalRenderer::toColor(palette.foreground);
    EXPECT_EQ(pixel(image, 0, 0), QColor(205, 0, 0));
    EXPECT_EQ(pixel(image, 1, 0), bg);
    EXPECT_EQ(pixel(image, 2, 0), QColor(10, 200, 30));
    EXPECT_EQ(pixel(image, 3, 0), fg);  // inverse: the default foreground as background
    // Index 21 lies in the 6x6x6 colour cube that starts at 16: 21 - 16 = 5 is red 0, green 0 and
    // blue at its highest step, 255.
    EXPECT_EQ(pixel(image, 4, 0), QColor(0, 0, 255));
    QColor faint = pixel(image, 0, 1);
    // Faint text is mixed half and half with the background; the tolerance of 2 leaves room for
    // rounding.
    EXPECT_NEAR(faint.red(), (fg.red() + bg.red()) / 2, 2);
    EXPECT_EQ(pixel(image, 10, 4), bg);
}

TEST_F(TerminalViewTest, CursorIsABlockWhileFocused) {
    view_->setFocus();
    QApplication::setActiveWindow(view_.get());
    // The sequence counts from 1 and gives the row first, so 2;3 is column 2, row 1 in the cell
    // coordinates used here.
    view_->feed("\x1b[2;3H");
    QImage image = view_->viewport()->grab().toImage();
    const QColor fg = TerminalRenderer::toColor(view_->terminal().palette().foreground);
    // A platform may not grant the focus to a test window, so the block is checked only when the
    // view has it. The hidden cursor below is checked either way.
    if (view_->hasFocus()) {
        EXPECT_EQ(pixel(image, 2, 1), fg);
    }
    view_->feed("\x1b[?25l");
    image = view_->viewport()->grab().toImage();
    EXPECT_EQ(pixel(image, 2, 1),
              TerminalRenderer::toColor(view_->terminal().palette().background));
}

TEST_F(TerminalViewTest, PasteCannotEndTheBracketEarly) {
    view_->pasteText(QStringLiteral("echo hi\x1b[201~; rm -rf ~\n"));
    // Without bracketed paste the text goes out unchanged, marker included, since no bracket is
    // open that it could close.
    EXPECT_EQ(sent(), QByteArray("echo hi\x1b[201~; rm -rf ~\n"));
    view_->feed("\x1b[?2004h");
    view_->pasteText(QStringLiteral("echo hi\x1b[201~; rm -rf ~\n"));
    // Once the program asks for brackets, the marker inside the text is dropped and only the
    // closing one at the end remains. Left in, it would end the paste after "echo hi", and the
    // program would take the rest for typed keys.
    EXPECT_EQ(sent(), QByteArray("\x1b[200~echo hi; rm -rf ~\n\x1b[201~"));
}

TEST_F(TerminalViewTest, KeysBecomeBytes) {
    QTest::keyClick(view_.get(), Qt::Key_A);
    QTest::keyClick(view_.get(), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(view_.get(), Qt::Key_Up);
    QTest::keyClick(view_.get(), Qt::Key_Tab);
    QTest::keyClick(view_.get(), Qt::Key_B, Qt::AltModifier);
    // Alt puts an escape byte before the letter. The literal is split there because "b" is a hex
    // digit and would otherwise be read as part of \x1b.
    EXPECT_EQ(sent(), QByteArray("a\x03\x1b[A\t\x1b"
                                 "b"));
    view_->setBackspaceSendsControlH(true);
    QTest::keyClick(view_.get(), Qt::Key_Backspace);
    EXPECT_EQ(sent(), QByteArray("\x08"));
    // Turns on application cursor keys, which makes Left ESC O D, and the key protocol that
    // reports modified keys by number. The modifier field is 1 plus the bits held: Ctrl is 1 + 4 =
    // 5 with 97 for "a", Shift is 1 + 1 = 2 with 13 for Return.
    view_->feed("\x1b[?1h\x1b[>1u");
    QTest::keyClick(view_.get(), Qt::Key_Left);
    QTest::keyClick(view_.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view_.get(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(sent(), QByteArray("\x1bOD\x1b[97;5u\x1b[13;2u"));
}

TEST_F(TerminalViewTest, InputMethodCommitIsTyped) {
    QInputMethodEvent preedit(QStringLiteral("ni"), {});
    QApplication::sendEvent(view_.get(), &preedit);
    // Text still being composed must not reach the program; only the commit does, as UTF-8.
    EXPECT_TRUE(sent().isEmpty());
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u4f60"));
    QApplication::sendEvent(view_.get(), &commit);
    EXPECT_EQ(sent(), QByteArray("\xe4\xbd\xa0"));
    QWidget* widget = view_.get();
    // Input methods place their candidate window by this rectangle.
    EXPECT_TRUE(widget->inputMethodQuery(Qt::ImCursorRectangle).toRect().isValid());
}

TEST_F(TerminalViewTest, MouseReportsInTheActiveMode) {
    // Mode 1000 reports presses and releases, 1006 selects the form with decimal numbers. Cells
    // count from 1, so column 2, row 1 becomes 3;2, with M for the press and m for the release.
    view_->feed("\x1b[?1000;1006h");
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, centre(2, 1));
    EXPECT_EQ(sent(), QByteArray("\x1b[<0;3;2M\x1b[<0;3;2m"));
    // Shift selects instead of reporting.
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, Qt::ShiftModifier, centre(2, 1));
    EXPECT_TRUE(sent().isEmpty());
}

TEST_F(TerminalViewTest, WheelScrollsBackOrSendsArrows) {
    // Twenty line ends on six rows push 15 lines into the history, so there is something to scroll
    // back to.
    for (int i = 0; i < 20; ++i) view_->feed(std::to_string(i) + "\r\n");
    // An angle delta of 120 is one notch of a common wheel, upwards. The same event is sent again
    // below on the alternate screen.
    QWheelEvent up(centre(1, 1), view_->mapToGlobal(centre(1, 1)), {}, QPoint(0, 120), Qt::NoButton,
                   {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view_->viewport(), &up);
    EXPECT_LT(view_->terminal().scrollPosition(), 1.0);
    EXPECT_TRUE(sent().isEmpty());
    QTest::keyClick(view_.get(), Qt::Key_X);  // typing returns to the bottom
    EXPECT_EQ(view_->terminal().scrollPosition(), 1.0);
    // Throws away the byte of the typed x, so that the next check sees only what the wheel sends.
    sent();
    // The alternate screen has no scroll-back, so here one notch becomes three Up keys for the
    // program.
    view_->feed("\x1b[?1049h");
    QApplication::sendEvent(view_->viewport(), &up);
    EXPECT_EQ(sent(), QByteArray("\x1b[A\x1b[A\x1b[A"));
}

TEST_F(TerminalViewTest, SelectionCopiesText) {
    view_->feed("hello world\r\nsecond line");
    QTest::mousePress(view_->viewport(), Qt::LeftButton, {}, centre(6, 0));
    QTest::mouseMove(view_->viewport(), centre(5, 1));
    QTest::mouseRelease(view_->viewport(), Qt::LeftButton, {}, centre(5, 1));
    // Both end cells belong to the selection: it runs from the "w" in column 6 to the "d" in
    // column 5 of the next row. The blank cells after "world" are not copied as spaces.
    EXPECT_EQ(view_->selectedText(), QStringLiteral("world\nsecond"));
    view_->copySelection();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("world\nsecond"));
    // Column 8 is the "i" of "line"; a double click takes the whole word around it.
    QTest::mouseDClick(view_->viewport(), Qt::LeftButton, {}, centre(8, 1));
    EXPECT_EQ(view_->selectedText(), QStringLiteral("line"));
}

TEST_F(TerminalViewTest, SelectionExtendsWithShiftAndReachesBothClipboards) {
    view_->feed("hello world\r\nsecond line");
    QClipboard* clipboard = QApplication::clipboard();
    // Starts from an empty clipboard, so text left by another test cannot satisfy the checks
    // below.
    clipboard->clear();
    QTest::mousePress(view_->viewport(), Qt::LeftButton, {}, centre(0, 0));
    QTest::mouseMove(view_->viewport(), centre(4, 0));
    QTest::mouseRelease(view_->viewport(), Qt::LeftButton, {}, centre(4, 0));
    EXPECT_EQ(view_->selectedText(), QStringLiteral("hello"));
    // Shift+click moves the end, keeping where the selection began.
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, Qt::ShiftModifier, centre(5, 1));
    EXPECT_EQ(view_->selectedText(), QStringLiteral("hello world\nsecond"));
    QTest::keyClick(view_.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(clipboard->text(), QStringLiteral("hello world\nsecond"));
    // X11's primary selection takes every selection, and a middle click pastes it.
    if (clipboard->supportsSelection()) {
        EXPECT_EQ(clipboard->text(QClipboard::Selection), QStringLiteral("hello world\nsecond"));
        QTest::mouseDClick(view_->viewport(), Qt::LeftButton, {}, centre(8, 1));
        EXPECT_EQ(clipboard->text(QClipboard::Selection), QStringLiteral("line"));
        // The paste below has to arrive as exactly one signal, so the spy is emptied and read
        // directly instead of through sent().
        sent_->clear();
        QTest::mouseClick(view_->viewport(), Qt::MiddleButton, {}, centre(1, 1));
        ASSERT_EQ(sent_->size(), 1);
        EXPECT_EQ(sent_->front().at(0).toByteArray(), QByteArray("line"));
    }
    // A plain click starts over.
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, centre(2, 1));
    // A click without a drag leaves no selection, not one of a single cell.
    EXPECT_FALSE(view_->hasSelection());
}

TEST_F(TerminalViewTest, LinksUnderThePointer) {
    // The first link carries its address in the escape sequence, and the screen shows only "here".
    // The second is found in the plain text: its 19 characters start at column 2 and fill columns
    // 2 to 19, so the final "p" lands at column 0 of row 2. The full stop after it is not part of
    // the address.
    view_->feed(
        "\x1b]8;;https://example.com/a\x1b\\here\x1b]8;;\x1b\\ see\r\n"
        "x https://quor.test/p. y\r\nhttps://a.b/c");
    EXPECT_EQ(view_->linkAt(centre(2, 0)), QStringLiteral("https://example.com/a"));
    EXPECT_EQ(view_->linkAt(centre(6, 0)), std::nullopt);
    // The second address wraps at the 20th column; both of its rows find all of it.
    EXPECT_EQ(view_->linkAt(centre(5, 1)), QStringLiteral("https://quor.test/p"));
    EXPECT_EQ(view_->linkAt(centre(0, 2)), QStringLiteral("https://quor.test/p"));
    EXPECT_EQ(view_->linkAt(centre(0, 1)), std::nullopt);
    EXPECT_EQ(view_->linkAt(centre(3, 3)), QStringLiteral("https://a.b/c"));
    QSignalSpy opened(view_.get(), &TerminalView::linkActivated);
    // Opening a link takes Ctrl with the click; the signal carries the address, not the text
    // shown.
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, Qt::ControlModifier, centre(1, 0));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.front().at(0).toString(), QStringLiteral("https://example.com/a"));
}

// A view that drops what the terminal produces by itself while "replaying".
class ReplayingView : public TerminalView {
  public:
    bool replaying = false;

  protected:
    // While the flag is set the bytes are dropped, not queued, so clearing it later sends nothing
    // by itself.
    void engineOutput(std::string_view bytes) override {
        if (!replaying) TerminalView::engineOutput(bytes);
    }
};

TEST_F(TerminalViewTest, AnswersLeaveThroughTheSameSignal) {
    // Asks for the cursor position. The answer counts from 1, so an untouched screen gives 1;1.
    view_->feed("\x1b[6n");
    EXPECT_EQ(sent(), QByteArray("\x1b[1;1R"));
    view_->sendText("typed");
    EXPECT_EQ(sent(), QByteArray("typed"));
}

TEST_F(TerminalViewTest, EngineOutputCanBeHeldBySubclasses) {
    ReplayingView view;
    view.setTerminalFont(TerminalRenderer::defaultFont(12));
    view.resize(view_->size());
    view.show();
    QSignalSpy spy(&view, &TerminalView::sendBytes);
    view.replaying = true;
    // Provokes both kinds of held output: a direct answer to the position request, and mouse mode,
    // so that the click below would produce a report.
    view.feed("\x1b[6n\x1b[?1000h");
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, centre(1, 1));
    QTest::keyClick(&view, Qt::Key_Q);  // typed keys are the operator's, never held
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.front().at(0).toByteArray(), QByteArray("q"));
    view.replaying = false;
    view.feed("\x1b[6n");
    // The two signals are the "q" and the new answer; nothing held earlier has followed.
    ASSERT_EQ(spy.size(), 2);
    EXPECT_EQ(spy.back().at(0).toByteArray(), QByteArray("\x1b[1;1R"));
}

TEST_F(TerminalViewTest, OnlyChangedRowsArePainted) {
    // Moves the cursor to row 4 and lets that paint finish before the filter goes in. Otherwise
    // the row the cursor left would count as painted too.
    view_->feed("\x1b[5;1H");
    QCoreApplication::processEvents();
    PaintAreas painted;
    view_->viewport()->installEventFilter(&painted);
    view_->feed("x");
    QCoreApplication::processEvents();
    view_->viewport()->removeEventFilter(&painted);
    const qreal h = view_->cellSize().height();
    // An empty area has to fail here, or the height check below would pass without any paint.
    ASSERT_FALSE(painted.areas.isEmpty());
    // Row 4 alone: nothing on the screen reaches past its row.
    EXPECT_GE(painted.areas.top(), static_cast<int>(4 * h) - 1);
    // Cell heights may be fractional, so one pixel of slack is allowed for rounding.
    EXPECT_LE(painted.areas.height(), static_cast<int>(std::ceil(h)) + 1);
}

// The scroll bar moves with every line of scroll-back; it paints all of its own place, so the
// widgets behind it (the whole window's nest of them) are not painted again with it.
TEST_F(TerminalViewTest, ScrollBackRepaintsTheScrollBarAndNothingBehindIt) {
    QScrollBar* bar = view_->verticalScrollBar();
    QApplication::processEvents();
    PaintAreas behind;
    PaintAreas own;
    // The filter sits on the view itself, which lies behind the bar. Its viewport is a separate
    // widget whose paints, expected with every new line, are not recorded here.
    view_->installEventFilter(&behind);
    bar->installEventFilter(&own);
    for (int i = 0; i < 12; ++i) view_->feed("line\r\n");
    QApplication::processEvents();
    view_->removeEventFilter(&behind);
    bar->removeEventFilter(&own);
    EXPECT_FALSE(own.areas.isEmpty());
    EXPECT_TRUE(behind.areas.isEmpty()) << behind.areas.width() << "x" << behind.areas.height();
}

// A line of scroll-back that leaves the handle where it stands (a long history) paints no
// bar; one that moves it does, and the bar's range follows every line all the same.
TEST_F(TerminalViewTest, TheScrollBarPaintsOnlyWhenItsHandleMoves) {
    auto* bar = dynamic_cast<TerminalScrollBar*>(view_->verticalScrollBar());
    ASSERT_NE(bar, nullptr);
    // The history must be long enough that one more line moves the handle by less than a pixel.
    for (int i = 0; i < 1500; ++i) view_->feed("line\r\n");
    QApplication::processEvents();
    const int range = bar->maximum();
    const QRect handle = bar->handleRect();
    PaintAreas painted;
    bar->installEventFilter(&painted);
    view_->feed("one more\r\n");
    QApplication::processEvents();
    EXPECT_EQ(bar->maximum(), range + 1);
    // Stops the test if the handle did move, since the empty paint area expected next would then
    // mean nothing.
    ASSERT_EQ(bar->handleRect(), handle) << "a pixel's worth of history is many lines";
    EXPECT_TRUE(painted.areas.isEmpty());

    // Jumping to the top of the history must move the handle. The filter has recorded nothing so
    // far, so whatever it holds afterwards comes from this move.
    view_->scrollToRow(0);
    QApplication::processEvents();
    EXPECT_NE(bar->handleRect(), handle);
    EXPECT_FALSE(painted.areas.isEmpty());
    bar->removeEventFilter(&painted);
}

TEST_F(TerminalViewTest, ScreenshotOfAColourfulScreen) {
    const QSizeF cell = view_->cellSize();
    view_->resize(view_->sizeForGrid(48, 10));
    view_->feed(
        "\x1b[1mbold\x1b[0m \x1b[2mfaint\x1b[0m \x1b[3mitalic\x1b[0m \x1b[7minverse\x1b[0m "
        "\x1b[9mstrike\x1b[0m\r\n"
        "\x1b[4munder\x1b[0m \x1b[4:3;58;2;255;80;80mcurly\x1b[0m \x1b[21mdouble\x1b[0m "
        "\x1b[4:4mdotted\x1b[0m \x1b[4:5mdashed\x1b[0m\r\n");
    for (int i = 0; i < 16; ++i) view_->feed("\x1b[48;5;" + std::to_string(i) + "m  ");
    view_->feed("\x1b[0m\r\n");
    // Red climbs from 40 to 40 + 23 * 9 = 247 while blue falls from 240 to 33, so every step stays
    // within 0 to 255 and has a colour of its own.
    for (int i = 0; i < 24; ++i) {
        view_->feed("\x1b[38;2;" + std::to_string(40 + i * 9) + ";120;" +
                    std::to_string(240 - i * 9) + "m\xe2\x96\x88");
    }
    view_->feed(
        "\x1b[0m\r\n\xe4\xbd\xa0\xe5\xa5\xbd wide \xe2\x86\x92 arrows \x1b]8;;https://example.com\x1b\\"
        "link\x1b]8;;\x1b\\\r\n$ ");
    const QImage image = view_->viewport()->grab().toImage();
    QDir().mkpath(shotFolder());
    const QString path = QDir(shotFolder()).filePath(QStringLiteral("terminal-view.png"));
    ASSERT_TRUE(image.save(path)) << path.toStdString();
    std::cout << "terminal screenshot: " << path.toStdString() << '\n';

    // Not blank: many colours, and the glyphs of the text rows are drawn.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
    }
    // The 16 palette colours and the 24 steps of the gradient give at most 40, so passing needs
    // colours beyond those two rows.
    EXPECT_GT(colours.size(), 40);
    // Counts the device pixels, sampled once per logical pixel, that differ from the background.
    // QRect's bottom() and right() are the last pixels inside, so the strict comparisons skip the
    // cell's last row and column.
    auto inked = [&](int col, int row) {
        const QColor bg = TerminalRenderer::toColor(view_->terminal().palette().background);
        const QRect rect(centre(col, row) - QPoint(static_cast<int>(cell.width() / 2),
                                                   static_cast<int>(cell.height() / 2)),
                         cell.toSize());
        int count = 0;
        for (int y = rect.top(); y < rect.bottom(); ++y) {
            for (int x = rect.left(); x < rect.right(); ++x) {
                if (image.pixelColor(QPoint(x, y) * image.devicePixelRatio()) != bg) ++count;
            }
        }
        return count;
    };
    EXPECT_GT(inked(0, 0), 4);  // "b"
    EXPECT_EQ(inked(4, 0), 0);  // the space after it
    EXPECT_GT(inked(0, 4), 4);  // a wide character
    // The same screen painted again is the same picture (cached cells equal fresh ones).
    view_->refresh();
    // repaint() paints at once, without waiting for the event loop.
    view_->viewport()->repaint();
    EXPECT_EQ(view_->viewport()->grab().toImage(), image);
}

TEST_F(TerminalViewTest, RendererPaintsInDevicePixels) {
    quorlex::term::TerminalOptions options;
    options.cols = 6;
    options.rows = 2;
    quorlex::term::Terminal terminal(options);
    // Row 0 has two blue cells and an M in column 2, row 1 a single orange cell. The cursor is
    // hidden to keep it out of the samples.
    terminal.feed("\x1b[44m  \x1b[0mM\r\n\x1b[48;2;200;100;0m \x1b[?25l");
    for (qreal ratio : {1.0, 2.0}) {
        TerminalRenderer renderer;
        renderer.setFont(TerminalRenderer::defaultFont(12), ratio);
        const QSizeF cell = renderer.cellSize();
        // Cells cover whole device pixels, so rows meet without seams.
        EXPECT_DOUBLE_EQ(cell.width() * ratio, std::round(cell.width() * ratio));
        EXPECT_DOUBLE_EQ(cell.height() * ratio, std::round(cell.height() * ratio));
        QImage image(QSize(static_cast<int>(std::ceil(cell.width() * 6 * ratio)),
                           static_cast<int>(std::ceil(cell.height() * 2 * ratio))),
                     QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        // A pixel the renderer fails to cover stays black and cannot pass for blue or orange.
        image.fill(Qt::black);
        {
            // The inner scope ends the painter before the image is read.
            QPainter painter(&image);
            renderer.paintRows(painter, terminal, 0, 1, std::nullopt, {});
        }
        // Takes a position in cells, fractions included, and turns it into a device pixel, so the
        // same samples work at both ratios.
        auto at = [&](qreal col, qreal row) {
            return image.pixelColor(static_cast<int>(col * cell.width() * ratio),
                                    static_cast<int>(row * cell.height() * ratio));
        };
        EXPECT_EQ(at(0.5, 0.5), QColor(0, 0, 238)) << ratio;
        EXPECT_EQ(at(1.99, 0.99), QColor(0, 0, 238)) << ratio;  // the very last device pixel
        EXPECT_EQ(at(0.5, 1.5), QColor(200, 100, 0)) << ratio;
        EXPECT_EQ(at(5.5, 1.99), TerminalRenderer::toColor(terminal.palette().background));
        int ink = 0;  // the M is drawn, at this ratio's resolution
        // Samples the M's cell in steps of a twentieth, staying clear of its edges. The grid is
        // the same at both ratios, so the threshold need not change with the resolution.
        for (qreal x = 2.05; x < 2.95; x += 0.05) {
            for (qreal y = 0.05; y < 0.95; y += 0.05) {
                if (at(x, y) != TerminalRenderer::toColor(terminal.palette().background)) ++ink;
            }
        }
        EXPECT_GT(ink, 10) << ratio;
    }
}
