// Rules and blocks join across cells as a terminal draws them, cells take the font's line
// height as xterm does, and emoji come in colour where a colour font is installed.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <memory>
#include <string>

#include "terminal/TerminalRenderer.hpp"
#include "terminal/tests/TerminalTestApp.hpp"

using namespace quorlex::terminal;

namespace {

using quorlex::terminal::testing::app;

struct Painted {
    QImage image;
    int cw = 0, ch = 0;  // a cell, in pixels
    bool inked(int x, int y) const { return qGray(image.pixel(x, y)) > 40; }
    bool solid(int x, int y) const { return qGray(image.pixel(x, y)) > 200; }
};

// White on black, one device pixel a pixel.
Painted paint(const std::string& bytes, unsigned cols, unsigned rows, int pixelSize = 19) {
    quorlex::term::TerminalOptions options;
    options.cols = cols;
    options.rows = rows;
    quorlex::term::Terminal terminal(options);
    terminal.feed("\x1b[?25l" + bytes);
    TerminalRenderer renderer(TerminalRenderer::defaultFont(pixelSize));
    Painted out;
    out.cw = static_cast<int>(renderer.cellSize().width());
    out.ch = static_cast<int>(renderer.cellSize().height());
    out.image = QImage(out.cw * static_cast<int>(cols), out.ch * static_cast<int>(rows),
                       QImage::Format_RGB32);
    out.image.fill(Qt::black);
    QPainter painter(&out.image);
    renderer.paintRows(painter, terminal, 0, rows - 1, std::nullopt, {false, true});
    return out;
}

// A rule's pixels are whole, not the faint edge of a glyph that stops short of its cell.
bool inkedAnywhere(const Painted& p, QRect area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (p.solid(x, y)) return true;
    return false;
}

// On each border between cells `from` to `to` of a row, the pixel columns either side have ink.
bool joinsAcross(const Painted& p, unsigned row, unsigned from, unsigned to) {
    for (unsigned c = from + 1; c <= to; ++c) {
        for (int x : {static_cast<int>(c) * p.cw - 1, static_cast<int>(c) * p.cw})
            if (!inkedAnywhere(p, QRect(x, static_cast<int>(row) * p.ch, 1, p.ch))) return false;
    }
    return true;
}

// On each border between rows `from` to `to` of a column, the pixel rows either side have ink.
bool joinsDown(const Painted& p, unsigned col, unsigned from, unsigned to) {
    for (unsigned r = from + 1; r <= to; ++r) {
        for (int y : {static_cast<int>(r) * p.ch - 1, static_cast<int>(r) * p.ch})
            if (!inkedAnywhere(p, QRect(static_cast<int>(col) * p.cw, y, p.cw, 1))) return false;
    }
    return true;
}

TEST(TerminalGlyphs, RulesAndCornersJoinTheirNeighbours) {
    app();
    // The input box of an agent, heavy and double rules, and a frame of tees and crosses.
    const std::string box =
        "\xe2\x95\xad\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x95\xae\r\n"   // ╭────╮
        "\xe2\x94\x82 >  \xe2\x94\x82\r\n"                                                 // │ >  │
        "\xe2\x95\xb0\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x95\xaf\r\n"   // ╰────╯
        "\xe2\x94\x8f\xe2\x94\x81\xe2\x94\xb3\xe2\x94\x81\xe2\x94\x81\xe2\x94\x93\r\n"   // ┏━┳━━┓
        "\xe2\x95\xa0\xe2\x95\x90\xe2\x95\xac\xe2\x95\x90\xe2\x95\x90\xe2\x95\xa3\r\n"   // ╠═╬══╣
        "\xe2\x94\x9c\xe2\x94\x80\xe2\x94\xbc\xe2\x94\x80\xe2\x94\x80\xe2\x94\xa4";      // ├─┼──┤
    for (int size : {12, 19, 32}) {
        const Painted p = paint(box, 6, 6, size);
        for (unsigned row : {0u, 2u, 3u, 4u, 5u})
            EXPECT_TRUE(joinsAcross(p, row, 0, 5)) << "row " << row << " at " << size << " px";
        for (unsigned col : {0u, 5u}) {
            EXPECT_TRUE(joinsDown(p, col, 0, 2)) << "column " << col << " at " << size << " px";
            EXPECT_TRUE(joinsDown(p, col, 3, 5)) << "column " << col << " at " << size << " px";
            EXPECT_FALSE(joinsDown(p, col, 2, 3)) << "a box ends at its corner";
        }
        // A rule runs to its cell's edges and no further: the space inside the box is clear.
        for (int y = p.ch + 2; y < 2 * p.ch - 2; ++y)
            EXPECT_FALSE(p.inked(p.cw + p.cw / 2, y)) << size << " px";
    }
}

TEST(TerminalGlyphs, BlocksFillTheirShareOfTheCell) {
    app();
    // █ ▀ ▄ ▌ ▐ ▖ over two rows of full blocks, which must meet with no line between.
    const Painted p = paint("\xe2\x96\x88\xe2\x96\x80\xe2\x96\x84\xe2\x96\x8c\xe2\x96\x90\xe2\x96\x96\r\n"
                            "\xe2\x96\x88", 6, 2);
    auto share = [&](unsigned col, unsigned row) {
        int lit = 0;
        for (int y = static_cast<int>(row) * p.ch; y < static_cast<int>(row + 1) * p.ch; ++y)
            for (int x = static_cast<int>(col) * p.cw; x < static_cast<int>(col + 1) * p.cw; ++x)
                lit += p.inked(x, y);
        return double(lit) / (p.cw * p.ch);
    };
    EXPECT_DOUBLE_EQ(share(0, 0), 1.0);
    EXPECT_DOUBLE_EQ(share(0, 1), 1.0);
    for (unsigned half : {1u, 2u, 3u, 4u}) EXPECT_NEAR(share(half, 0), 0.5, 0.06) << half;
    EXPECT_NEAR(share(5, 0), 0.25, 0.06);
    EXPECT_TRUE(p.inked(p.cw + 1, 0));              // ▀ from the top
    EXPECT_TRUE(p.inked(2 * p.cw + 1, p.ch - 1));   // ▄ to the bottom
    EXPECT_TRUE(p.inked(3 * p.cw + 1, 1) && !p.inked(4 * p.cw - 1, 1));  // ▌ on the left
    EXPECT_TRUE(p.inked(5 * p.cw - 1, 1) && !p.inked(4 * p.cw + 1, 1));  // ▐ on the right
}

TEST(TerminalGlyphs, EveryRuleAndBlockIsDrawn) {
    app();
    std::u32string all;
    for (char32_t c = 0x2500; c <= 0x259F; ++c) all += c;
    std::string bytes;
    for (char32_t c : all) {
        const QString one = QString::fromUcs4(&c, 1);
        bytes += one.toStdString();
    }
    const Painted p = paint(bytes, 16, 10);
    for (unsigned i = 0; i < all.size(); ++i) {
        const unsigned col = i % 16, row = i / 16;
        bool any = false;
        for (int y = static_cast<int>(row) * p.ch; y < static_cast<int>(row + 1) * p.ch && !any; ++y)
            for (int x = static_cast<int>(col) * p.cw; x < static_cast<int>(col + 1) * p.cw; ++x)
                any = any || p.inked(x, y);
        EXPECT_TRUE(any) << std::hex << static_cast<unsigned>(all[i]);
    }
}

// xterm's cell for DejaVu Sans Mono: 7x15 at 12 px, 11x23 at 19 px, 19x38 at 32 px (the
// font's advance rounded, its ascent and descent each raised to whole pixels), as xterm
// measures them on this machine.
TEST(TerminalGlyphs, CellsAreAsXtermSizesThem) {
    app();
    if (QFontInfo(TerminalRenderer::defaultFont(19)).family() != QLatin1String("DejaVu Sans Mono"))
        GTEST_SKIP() << "the system's monospaced font is another";
    struct Case {
        int pixels;
        QSizeF cell;
    };
    for (const Case& c : {Case{12, {7, 15}}, Case{19, {11, 23}}, Case{32, {19, 38}}}) {
        TerminalRenderer renderer(TerminalRenderer::defaultFont(c.pixels));
        EXPECT_EQ(renderer.cellSize(), c.cell) << c.pixels << " px";
    }
}

TEST(TerminalGlyphs, EmojiAreInColourWhereAColourFontIsInstalled) {
    app();
    if (!QFontDatabase::hasFamily(QStringLiteral("Noto Color Emoji")))
        GTEST_SKIP() << "no colour emoji font here";
    // 😀 and 🚀, white text on black: a colour font's pixels are not grey.
    for (const char* emoji : {"\xf0\x9f\x98\x80", "\xf0\x9f\x9a\x80"}) {
        const Painted p = paint(std::string("\x1b[37m") + emoji, 4, 1);
        int coloured = 0;
        for (int y = 0; y < p.ch; ++y) {
            for (int x = 0; x < 2 * p.cw; ++x) {
                const QRgb c = p.image.pixel(x, y);
                coloured += std::abs(qRed(c) - qBlue(c)) > 40 || std::abs(qGreen(c) - qBlue(c)) > 40;
            }
        }
        EXPECT_GT(coloured, p.cw) << emoji;
    }
}

}  // namespace
