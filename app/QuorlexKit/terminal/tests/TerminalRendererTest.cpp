// Rows written straight into the painter's image are the very pixels a drawn row image gives,
// at any offset and pixel ratio, nothing lands outside the painter's clip, and the rows repainted
// for a change leave what a full repaint would.
#include <gtest/gtest.h>

#include <QBackingStore>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QRegion>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "terminal/TerminalView.hpp"
#include "terminal/tests/TerminalTestApp.hpp"

using namespace quorlex::terminal;

namespace {

using quorlex::terminal::testing::app;

// Colours, styles, a wide character, decorations and a cursor: every kind of cell.
const char* const kScreen =
    "\x1b[38;5;196mred \x1b[1;38;2;10;200;30mbold\x1b[0m \x1b[3;48;5;25mitalic\x1b[0m "
    "\x1b[4:3;58;5;220mcurly\x1b[0m \xe4\xb8\xad\r\n"
    "\x1b[7minverse\x1b[0m \x1b[2mfaint\x1b[0m \x1b[9mstruck\x1b[0m gj|_\r\n"
    "\x1b[48;2;40;40;90m                \x1b[0m\x1b[3;5H";

std::unique_ptr<quorlex::term::Terminal> screen() {
    quorlex::term::TerminalOptions options;
    options.cols = 24;
    options.rows = 3;
    auto terminal = std::make_unique<quorlex::term::Terminal>(options);
    terminal->feed(kScreen);
    return terminal;
}

TEST(TerminalRenderer, RowsWrittenIntoTheImageMatchDrawnRows) {
    app();
    const auto terminal = screen();
    ASSERT_TRUE(terminal);
    for (qreal ratio : {1.0, 2.0}) {
        for (QPoint offset : {QPoint(0, 0), QPoint(7, 5)}) {
            TerminalRenderer renderer;
            renderer.setFont(TerminalRenderer::defaultFont(12), ratio);
            const QSizeF cell = renderer.cellSize();
            const QSize size(static_cast<int>(std::ceil((cell.width() * 24 + 10) * ratio)),
                             static_cast<int>(std::ceil((cell.height() * 3 + 10) * ratio)));
            auto paint = [&](bool clipped) {
                QImage image(size, QImage::Format_RGB32);
                image.setDevicePixelRatio(ratio);
                image.fill(Qt::magenta);
                QPainter painter(&image);
                painter.translate(offset);
                // A clip that cuts nothing still sends every row through a drawn image.
                if (clipped) painter.setClipRect(QRectF(QPointF(-20, -20), QSizeF(size) * 2));
                renderer.paintRows(painter, *terminal, 0, 2, std::nullopt, {});
                return image;
            };
            const QImage drawn = paint(true);
            const QImage direct = paint(false);
            EXPECT_EQ(direct, drawn) << "ratio " << ratio << " offset " << offset.x();
            // The rows start at the offset: the pixel before it is untouched.
            if (offset.x() > 0) {
                EXPECT_EQ(direct.pixelColor(static_cast<int>(offset.x() * ratio) - 1,
                                            static_cast<int>((offset.y() + 1) * ratio)),
                          QColor(Qt::magenta));
            }
        }
    }
}

// A screen's worth of rows is put into the image by several threads at once: the same pixels as
// its rows drawn one by one, on the first paint (blended) and the next (kept pictures).
TEST(TerminalRenderer, ManyRowsWrittenIntoTheImageMatchDrawnRows) {
    app();
    quorlex::term::TerminalOptions options;
    options.cols = 40;
    options.rows = 30;
    quorlex::term::Terminal terminal(options);
    std::string bytes;
    for (int row = 0; row < 30; ++row) {
        bytes += "\x1b[" + std::to_string(row + 1) + ";1H";
        for (int word = 0; word < 6; ++word) {
            bytes += "\x1b[0;38;2;" + std::to_string((row * 37 + word * 11) % 256) + ";120;" +
                     std::to_string((word * 53) % 256) + "m" + (word % 2 ? "\x1b[1m" : "") +
                     "gj|_W ";
        }
    }
    terminal.feed(bytes);
    TerminalRenderer renderer;
    renderer.setFont(TerminalRenderer::defaultFont(12));
    const QSizeF cell = renderer.cellSize();
    const QSize size(static_cast<int>(std::ceil(cell.width() * 40)) + 4,
                     static_cast<int>(std::ceil(cell.height() * 30)) + 4);
    auto paint = [&](bool clipped) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::magenta);
        QPainter painter(&image);
        painter.translate(2, 2);
        if (clipped) painter.setClipRect(QRectF(QPointF(-20, -20), QSizeF(size) * 2));
        renderer.paintRows(painter, terminal, 0, 29, std::nullopt, {});
        return image;
    };
    for (int round = 0; round < 3; ++round) {
        const QImage direct = paint(false);
        EXPECT_EQ(direct, paint(true)) << "round " << round;
        while (renderer.hasIdleWork()) QCoreApplication::processEvents();
    }
}

// A widget rendered into an image with a region that cuts rows: the rows inside are written
// straight in, the cut ones drawn, every pixel outside the region keeps what it had, every one
// inside is painted, and all is as a render whose rows are all drawn.
TEST(TerminalRenderer, WidgetRenderKeepsToItsRegion) {
    app();
    TerminalView view;
    view.setTerminalFont(TerminalRenderer::defaultFont(12));
    const QSizeF cell = view.cellSize();
    view.resize(view.sizeForGrid(24, 3));
    view.show();
    view.feed(kScreen);
    QWidget* viewport = view.viewport();
    const QSize size = viewport->size() + QSize(20, 20);
    const int h = static_cast<int>(cell.height());
    // The whole first row, half of the second, and a corner of the third.
    QRegion region(0, 0, viewport->width(), h);
    region += QRect(0, h, viewport->width() / 2, h);
    region += QRect(10, 2 * h + 2, 30, h / 2);
    const QPoint offset(6, 9);

    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta);
    viewport->render(&image, offset, region, QWidget::DrawChildren);
    // Through a painter with a clip that cuts nothing: every row drawn.
    QImage reference(size, QImage::Format_ARGB32_Premultiplied);
    reference.fill(Qt::magenta);
    {
        QPainter painter(&reference);
        painter.setClipRect(QRect(QPoint(0, 0), size));
        viewport->render(&painter, offset, region, QWidget::DrawChildren);
    }

    const QRegion painted = region.translated(offset);
    int inside = 0, differing = 0, unpainted = 0;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            if (!painted.contains(QPoint(x, y))) {
                ASSERT_EQ(image.pixelColor(x, y), QColor(Qt::magenta)) << x << "," << y;
                continue;
            }
            ++inside;
            if (image.pixel(x, y) != reference.pixel(x, y)) ++differing;
            if (image.pixelColor(x, y) == QColor(Qt::magenta)) ++unpainted;
        }
    }
    EXPECT_GT(inside, 0);
    EXPECT_EQ(differing, 0);
    // The rows and the strips beside and below the grid leave no pixel of the region unpainted.
    EXPECT_EQ(unpainted, 0);
}

// Text and half blocks, each cell its own true-colour pair, foregrounds from `fg` and
// backgrounds from `bg`, but for the first `kept` cells of every row, in the pair of 0 and 0.
std::unique_ptr<quorlex::term::Terminal> trueColourScreen(unsigned fg, unsigned bg,
                                                          unsigned kept = 0, unsigned cols = 16,
                                                          unsigned rows = 4) {
    quorlex::term::TerminalOptions options;
    options.cols = cols;
    options.rows = rows;
    auto terminal = std::make_unique<quorlex::term::Terminal>(options);
    std::string bytes;
    for (unsigned row = 0; row < rows; ++row) {
        bytes += "\x1b[" + std::to_string(row + 1) + ";1H";
        for (unsigned col = 0; col < cols; ++col) {
            const auto channel = [&](unsigned base, unsigned shift) {
                return std::to_string((base + (col < kept ? 0 : shift) * 37) % 256);
            };
            bytes += "\x1b[0;" + std::string(row == 2 ? "2;" : row == 3 ? "1;" : "") + "38;2;" +
                     channel(col * 15, fg) + ";" + channel(row * 60, fg) + ";" + channel(200, fg) +
                     ";48;2;" + channel(255 - col * 15, bg) + ";" + channel(30, bg) + ";" +
                     channel(row * 40, bg) + "m";
            bytes += row == 0 ? std::string("\xe2\x96\x80") : std::string(1, "agent|_bj@W"[col % 11]);
        }
    }
    terminal->feed(bytes);
    return terminal;
}

// The whole screen, painted into an image filled with magenta.
QImage paintScreen(TerminalRenderer& renderer, const quorlex::term::Terminal& terminal,
                   qreal ratio = 1.0) {
    const QSizeF cell = renderer.cellSize();
    QImage image(QSize(static_cast<int>(std::ceil(cell.width() * terminal.cols() * ratio)),
                       static_cast<int>(std::ceil(cell.height() * terminal.rows() * ratio))),
                 QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    renderer.paintRows(painter, terminal, 0, terminal.rows() - 1, std::nullopt, {});
    return image;
}

// Turns of the event loop until the renderer's idle work is done.
void drainIdle(const TerminalRenderer& renderer) {
    for (int turn = 0; renderer.hasIdleWork() && turn < 10000; ++turn)
        QCoreApplication::processEvents();
    EXPECT_FALSE(renderer.hasIdleWork());
}

// Pairs painted from the coverage, from pictures made in the idle time after a paint and from
// kept pictures, alone or side by side in a row, with the coverage rasterised ahead in idle time
// or within the paint, give the very same pixels, and a kept picture is never taken for a pair
// that shares one of its colours; a fresh renderer painting at once is the reference.
TEST(TerminalRenderer, NewAndKeptColourPairsPaintAlike) {
    app();
    for (const bool idle : {true, false})
    for (qreal ratio : {1.0, 2.0}) {
        auto paint = [&](TerminalRenderer& renderer, const quorlex::term::Terminal& terminal) {
            return paintScreen(renderer, terminal, ratio);
        };
        auto fresh = [&](const quorlex::term::Terminal& terminal) {
            TerminalRenderer renderer;
            renderer.setFont(TerminalRenderer::defaultFont(12), ratio);
            return paint(renderer, terminal);
        };
        TerminalRenderer renderer;
        renderer.setFont(TerminalRenderer::defaultFont(12), ratio);
        if (idle) {
            EXPECT_TRUE(renderer.hasIdleWork()) << "the font's coverage is rasterised ahead";
            drainIdle(renderer);
        }
        // Painted, then the idle time after it, if the test gives any.
        auto paintThenIdle = [&](const quorlex::term::Terminal& terminal) {
            QImage image = paint(renderer, terminal);
            if (idle) drainIdle(renderer);
            return image;
        };
        const auto first = trueColourScreen(0, 0);
        const QImage reference = fresh(*first);
        for (int time = 1; time <= 3; ++time)
            EXPECT_EQ(paintThenIdle(*first), reference)
                << "idle " << idle << " ratio " << ratio << " paint " << time;
        const struct {
            unsigned fg, bg, kept;
        } screens[] = {{1, 1, 8}, {1, 1, 0}, {0, 2, 0}, {3, 0, 0}};
        for (const auto& s : screens) {
            const auto next = trueColourScreen(s.fg, s.bg, s.kept);
            const QImage expected = fresh(*next);
            EXPECT_NE(expected, reference);
            for (int time = 1; time <= 3; ++time) {
                EXPECT_EQ(paintThenIdle(*next), expected)
                    << "idle " << idle << " ratio " << ratio << " screen " << s.fg << s.bg
                    << s.kept << " paint " << time;
            }
        }
    }
}

// A 200x60 screen, every cell its own pair: far more pictures than the pool holds. Those
// made in idle time, the pairs past a full pool and the pool started over all paint as a fresh
// renderer does.
TEST(TerminalRenderer, PairsPastAFullPoolPaintAlike) {
    app();
    TerminalRenderer renderer(TerminalRenderer::defaultFont(12));
    drainIdle(renderer);
    // Enough screens of new pairs that the picture index starts over too.
    for (unsigned shift = 0; shift < 4; ++shift) {
        const auto terminal = trueColourScreen(shift, shift, 0, 200, 60);
        TerminalRenderer fresh(TerminalRenderer::defaultFont(12));
        const QImage expected = paintScreen(fresh, *terminal);
        for (int time = 1; time <= 3; ++time) {
            EXPECT_EQ(paintScreen(renderer, *terminal), expected)
                << "screen " << shift << " paint " << time;
            drainIdle(renderer);
        }
    }
}

// The pixels of one cell of a one-row screen showing `text`.
QImage cellImage(const std::string& text) {
    quorlex::term::TerminalOptions options;
    options.cols = 4;
    options.rows = 1;
    quorlex::term::Terminal terminal(options);
    terminal.feed(text);
    TerminalRenderer renderer;
    renderer.setFont(TerminalRenderer::defaultFont(16), 1.0);
    const QSizeF cell = renderer.cellSize();
    QImage image(QSize(static_cast<int>(std::ceil(cell.width() * 4)),
                       static_cast<int>(std::ceil(cell.height()))),
                 QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    renderer.paintRows(painter, terminal, 0, 0, std::nullopt, {});
    painter.end();
    return image.copy(QRect(QPoint(0, 0), cell.toSize()));
}

int inkOf(const QImage& image) {
    const QRgb background = image.pixel(0, 0);
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ink += image.pixel(x, y) != background;
    return ink;
}

TEST(TerminalRenderer, CharactersTheFontLacksComeFromAnotherFont) {
    app();
    // Hebrew alef: not in the usual monospace fonts, in their proportional siblings.
    const QImage alef = cellImage("\xd7\x90");
    // A private-use character no font draws: what a missing glyph looks like.
    const QImage missing = cellImage("\xee\x80\x80");
    EXPECT_GT(inkOf(alef), 0);
    EXPECT_NE(alef, missing) << "drawn as the missing-glyph box";
    // The marks an agent's screen uses, where a font on this machine has them.
    for (const char* mark : {"\xe2\x8f\xb5", "\xe2\x8e\xbf"}) {
        const QString text = QString::fromUtf8(mark);
        const bool somewhere = std::any_of(
            QFontDatabase::families().begin(), QFontDatabase::families().end(),
            [&](const QString& family) { return QRawFont::fromFont(QFont(family)).supportsCharacter(text.front()); });
        if (!somewhere) continue;
        const QImage drawn = cellImage(mark);
        EXPECT_GT(inkOf(drawn), 0) << mark;
        EXPECT_NE(drawn, missing) << mark << " drawn as the missing-glyph box";
    }
}

// What the window shows of the viewport: the part of its backing store's image under it.
QImage shownPixels(QWidget& viewport) {
    QBackingStore* store = viewport.window()->backingStore();
    if (!store || store->paintDevice()->devType() != QInternal::Image) return {};
    const auto* image = static_cast<const QImage*>(store->paintDevice());
    const qreal ratio = image->devicePixelRatio();
    const QRect area(viewport.mapTo(viewport.window(), QPoint(0, 0)) * ratio,
                     viewport.size() * ratio);
    return image->copy(area);
}

// A screen shown in full, then changed: the rows repainted for the change (the row alone where
// nothing reaches past its cells) leave the very pixels a full repaint gives. Glyphs drawn by a
// fallback font, stacked combining marks, wide characters, curly underlines and the cursor in
// every shape reach into neighbouring rows or sit beside them, before or after the change.
TEST(TerminalRenderer, RowsRepaintedForAChangeMatchAFullRepaint) {
    app();
    const std::string marks = "a\xcc\x81\xcc\x81\xcc\x81\xcc\xa3\xcc\xa3\xcc\xa3";
    // A quadruple integral, where a font has it, reaches well into the row below.
    const std::string tall = "\xe2\xa8\x8c";
    // What an agent's screen shows: marks from other fonts, a wide character.
    const std::string agent = "\xe2\x8f\xba Read \xe2\x8e\xbf \xd7\x90 \xe4\xb8\xad";
    const struct {
        const char* name;
        std::string before, change;
        bool cursorMoves = false;
        bool focused = true;
    } cases[] = {
        {"plain row", "one\r\ntwo\r\nthree", "\x1b[2;1Hxy"},
        {"tall glyph above the changed row", "one\r\n" + tall + "\r\nthree", "\x1b[3;1Hchanged"},
        {"tall glyph written", "one\r\ntwo\r\nthree", "\x1b[2;5H" + tall},
        {"tall glyph erased", "one\r\n" + tall + tall + "\r\nthree", "\x1b[2;1H\x1b[2K"},
        {"rows on both sides change", "one\r\n" + tall + "\r\nthree", "\x1b[1;1Hx\x1b[3;1Hy"},
        {"combining marks", "one\r\ntwo\r\nthree", "\x1b[2;5H" + marks + "\x1b[3;1Hz"},
        {"an agent's marks", "a\r\n" + agent + "\r\nc", "\x1b[1;1Hb\x1b[3;1Hd\x1b[2;3Hx"},
        {"curly underline", "\x1b[4:3mcurly\x1b[0m\r\nnext", "\x1b[2;1Hchanged"},
        {"curly underline erased", "\x1b[4:3mcurly\x1b[0m\r\nnext", "\x1b[1;1H\x1b[2K"},
        {"bar cursor moves", "\x1b[5 qone\r\ntwo", "\r\nthree", true},
        {"underline cursor moves", "\x1b[3 qone\r\ntwo", "\x1b[Ax", true},
        {"outline cursor moves", "one\r\ntwo", "\r\n\r\nx", true, false},
        {"cursor beside a tall glyph", tall + "\r\n", "x", true},
    };
    for (const auto& c : cases) {
        TerminalView view;
        view.setTerminalFont(TerminalRenderer::defaultFont(16));
        view.resize(view.sizeForGrid(24, 5));
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        if (c.focused) {
            view.activateWindow();
            view.setFocus();
        }
        // Away from the rows that change, unless a case moves it.
        const std::string park = c.cursorMoves ? "" : "\x1b[5;20H";
        view.feed(c.before + park);
        // Everything painted that showing, focusing and the first screen asked for.
        for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
        view.feed(c.change + park);
        QCoreApplication::processEvents();
        const QImage shown = shownPixels(*view.viewport());
        ASSERT_FALSE(shown.isNull()) << c.name;
        const QImage full = view.viewport()->grab().toImage().convertToFormat(shown.format());
        EXPECT_EQ(shown, full) << c.name;
    }
}

}  // namespace
