// The emulator core against tables of byte sequences: screen text and cursor, attributes,
// modes, answers; then scroll-back, lines, cells, resize and chunked feeding.
#include <gtest/gtest.h>

#include <random>

#include "term/Terminal.hpp"
#include "term/tests/TestNames.hpp"

using namespace quorlex::term;
using Lines = std::vector<std::string>;

namespace {

// Trailing empty rows are dropped, so a table row lists lines only down to the last one with text,
// and a blank row above it must be given as "". An empty list means a blank screen.
Lines screenText(const Terminal& t) {
    Lines lines;
    for (unsigned r = 0; r < t.rows(); ++r) lines.push_back(t.visibleLine(r)->text());
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

Terminal make(unsigned cols, unsigned rows, std::size_t scrollback = 100) {
    TerminalOptions options;
    options.cols = cols;
    options.rows = rows;
    options.scrollback = scrollback;
    return Terminal(options);
}

// The expected cursor counts from 0, while the sequences in `bytes` count from 1. cursorCol may
// equal cols: "abcd" on four columns leaves the cursor at 4, with the wrap still pending.
struct ScreenCase {
    const char* name;
    unsigned cols, rows;
    std::string bytes;
    Lines lines;
    unsigned cursorRow, cursorCol;
};

// An example, "tab set and clear": a stop is set at column 2, so the first tab goes there and x
// lands on it. With all stops cleared, the next tab runs to the last column, 19, where y is
// written. That leaves 16 blanks between them and the cursor at 20, wrap pending. Literals are
// broken up after "\x1b" where a digit or a letter from a to f follows, since the hex escape would
// swallow it.
const ScreenCase kScreenCases[] = {
    {"text", 10, 3, "hi", {"hi"}, 0, 2},
    {"pending wrap rests past the last column", 4, 3, "abcd", {"abcd"}, 0, 4},
    {"wrap continues on the next row", 4, 3, "abcdef", {"abcd", "ef"}, 1, 2},
    {"line feed after the last column does not wrap twice",
     4,
     3,
     "abcd\nx",
     {"abcd", "   x"},
     1,
     4},
    {"no autowrap overwrites the last column", 4, 3, "\x1b[?7labcdef", {"abcf"}, 0, 3},
    {"crlf scrolls at the bottom", 6, 2, "1\r\n2\r\n3", {"2", "3"}, 1, 1},
    {"cursor motion clamps", 6, 3, "\x1b[9;9Hx\x1b[5A\x1b[2Dy", {"   y", "", "     x"}, 0, 4},
    {"cursor next and previous line", 6, 4, "a\x1b[2Eb\x1b[Fc", {"a", "c", "b"}, 1, 1},
    {"column and row absolute", 8, 3, "\x1b[3G1\x1b[2d2\x1b[5`3", {"  1", "   23"}, 1, 5},
    {"relative column and row", 8, 3, "\x1b[2a1\x1b[e2", {"  1", "   2"}, 1, 4},
    {"tab stops every eight", 20, 2, "a\tb\tc", {"a       b       c"}, 0, 17},
    {"tab set and clear",
     20,
     2,
     "\x1b[3G\x1bH\x1b[1G\tx\x1b[3g\x1b[1G\ty",
     {"  x" + std::string(16, ' ') + "y"},
     0,
     20},
    {"back tab", 20, 2, "\x1b[12G\x1b[Zx", {"        x"}, 0, 9},
    {"erase below and above", 6, 3, "aaaa\r\nbbbb\r\ncccc\x1b[2;3H\x1b[J", {"aaaa", "bb"}, 1, 2},
    {"erase above", 6, 3, "aaaa\r\nbbbb\r\ncccc\x1b[2;3H\x1b[1J", {"", "   b", "cccc"}, 1, 2},
    {"erase line parts",
     8,
     3,
     "abcdef\x1b[3G\x1b[K\r\nabcdef\x1b[3G\x1b[1K",
     {"ab", "   def"},
     1,
     2},
    {"erase at pending wrap erases the last column", 4, 2, "abcd\x1b[K", {"abc"}, 0, 3},
    {"erase characters", 8, 2, "abcdef\x1b[2G\x1b[3X", {"a   ef"}, 0, 1},
    {"insert and delete characters", 8, 2, "abcdef\x1b[2G\x1b[2@\x1b[4G\x1b[P", {"a  cdef"}, 0, 3},
    {"insert mode shifts text", 8, 2, "abc\x1b[1G\x1b[4hXY\x1b[4lZ", {"XYZbc"}, 0, 3},
    {"repeat the last character", 8, 2, "ab\x1b[3b", {"abbbb"}, 0, 5},
    {"scroll region keeps rows outside",
     6,
     4,
     "1\r\n2\r\n3\r\n4\x1b[2;3r\x1b[3;1H\n\nx",
     {"1", "", "x", "4"},
     2,
     1},
    {"reverse index at the region top",
     6,
     4,
     "1\r\n2\r\n3\r\n4\x1b[2;3r\x1b[2;1H\x1bMx",
     {"1", "x", "2", "4"},
     1,
     1},
    {"insert and delete lines in the region",
     6,
     4,
     "1\r\n2\r\n3\r\n4\x1b[2;1H\x1b[L\x1b[4;1H\x1b[M",
     {"1", "", "2"},
     3,
     0},
    {"scroll up and down", 6, 3, "a\r\nb\r\nc\x1b[S\x1b[2T", {"", "", "b"}, 2, 1},
    {"origin mode addresses the region",
     6,
     4,
     "\x1b[2;3r\x1b[?6h\x1b[1;1Hx\x1b[9;1Hy",
     {"", "x", "y"},
     2,
     1},
    {"save and restore cursor",
     6,
     3,
     "ab\x1b"
     "7\r\ncd\x1b"
     "8e",
     {"abe", "cd"},
     0,
     3},
    {"alternate screen keeps the primary", 6, 3, "ab\x1b[?1049hxyz\x1b[?1049lc", {"abc"}, 0, 3},
    {"alternate screen 1047 and 47", 6, 3, "ab\x1b[?1047hxy\x1b[?1047l\x1b[?47h", {}, 0, 4},
    {"wide characters",
     6,
     2,
     "\xe4\xb8\xad"
     "a",
     {"\u4E2Da"},
     0,
     3},
    {"wide character wraps when it does not fit", 4, 3, "abc\xe4\xb8\xad", {"abc", "\u4E2D"}, 1, 2},
    {"narrow over a wide half blanks the other", 6, 2, "\xe4\xb8\xad\x1b[2Gx", {" x"}, 0, 2},
    {"combining mark joins the character", 6, 2, "e\xcc\x81x", {"e\xcc\x81x"}, 0, 2},
    {"dec graphics", 6, 2, "\x1b(0lqk\x1b(Bq", {"\u250C\u2500\u2510q"}, 0, 4},
    {"shift out to g1", 6, 2, "\x1b)0a\x0eq\x0fq", {"a\u2500q"}, 0, 3},
    {"dcs and apc payloads are swallowed", 10, 2, "\x1bPq#1\x1b\\\x1b_Ga=T\x1b\\ok", {"ok"}, 0, 2},
    {"osc title swallowed", 10, 2, "\x1b]0;title\x07ok", {"ok"}, 0, 2},
    {"full reset",
     6,
     3,
     "ab\x1b[?1049h\x1b"
     "c",
     {},
     0,
     0},
    {"line feed mode adds a carriage return", 6, 3, "\x1b[20hab\ncd", {"ab", "cd"}, 1, 2},
};

class ScreenTable : public ::testing::TestWithParam<ScreenCase> {};

// The single feed is checked against the table first; that terminal then serves as the reference
// for modes, pen and cells, which the table doesn't list.
TEST_P(ScreenTable, TextAndCursor) {
    const ScreenCase& c = GetParam();
    Terminal t = make(c.cols, c.rows);
    t.feed(c.bytes);
    EXPECT_EQ(screenText(t), c.lines);
    EXPECT_EQ(t.cursorRow(), c.cursorRow);
    EXPECT_EQ(t.cursorColumn(), c.cursorCol);
    // The same bytes in random pieces, down to single bytes, end in the same state.
    std::mt19937 rng(static_cast<unsigned>(c.bytes.size()));
    for (int round = 0; round < 8; ++round) {
        Terminal split = make(c.cols, c.rows);
        for (std::size_t pos = 0; pos < c.bytes.size();) {
            // Pieces of one to four bytes cut through escape sequences and UTF-8 characters, so
            // the parser has to carry its state from one feed to the next. substr shortens the
            // last piece, and `pos` may then pass the end, which also stops the loop.
            const std::size_t len = std::uniform_int_distribution<std::size_t>(1, 4)(rng);
            split.feed(std::string_view(c.bytes).substr(pos, len));
            pos += len;
        }
        ASSERT_EQ(screenText(split), c.lines) << "round " << round;
        ASSERT_EQ(split.cursorRow(), c.cursorRow);
        ASSERT_EQ(split.cursorColumn(), c.cursorCol);
        ASSERT_EQ(split.modes(), t.modes());
        ASSERT_EQ(split.penAttributes(), t.penAttributes());
        for (unsigned r = 0; r < t.rows(); ++r) {
            for (unsigned col = 0; col < t.cols(); ++col) {
                // cell() takes the column first, then the row. Whole cells are compared here,
                // without clearing link and ch as screenDifferences does; both terminals read the
                // same sequences in the same order.
                ASSERT_EQ(split.cell(col, r), t.cell(col, r)) << "row " << r << " col " << col;
            }
        }
    }
}

// A new row in the table becomes a test of its own without further code.
INSTANTIATE_TEST_SUITE_P(Cases, ScreenTable, ::testing::ValuesIn(kScreenCases),
                         quorlex::term::testing::RowName());

// `sgr` holds only the parameters; the test adds ESC [ before them and m after.
struct SgrCase {
    const char* name;
    std::string sgr;
    Attributes want;
};

// Flags come first here because most cases need them, while the initializer below follows the
// member order of Attributes: both colours, underline colour, flags, underline style. If those
// members move, this line has to move with them.
Attributes with(std::uint8_t flags, Color fg = {}, Color bg = {}, Underline u = Underline::None,
                Color ul = {}) {
    return Attributes{fg, bg, ul, flags, u};
}

// Extended colours consume their own parameters: in "38;5;1;1" the first three select palette
// colour 1 and only the last 1 means bold. When the sequence is cut, as in "38;5", the 5 is not
// read as blink. In "1;" the empty second parameter counts as 0 and clears the bold just set. The
// colon form may hold an empty colour-space field, so "48:2::10:20:30" and "48:2:10:20:30" give
// the same colour.
const SgrCase kSgrCases[] = {
    {"bold faint italic", "1;2;3", with(Attributes::Bold | Attributes::Faint | Attributes::Italic)},
    {"normal intensity clears both", "1;2;22", with(0)},
    {"inverse strike invisible blink overline", "5;7;8;9;53",
     with(Attributes::Blink | Attributes::Inverse | Attributes::Invisible | Attributes::Strike |
          Attributes::Overline)},
    {"named colours", "31;42", with(0, Color::palette(1), Color::palette(2))},
    {"bright colours", "91;102", with(0, Color::palette(9), Color::palette(10))},
    {"256 colours semicolon", "38;5;208;48;5;17", with(0, Color::palette(208), Color::palette(17))},
    {"256 colours colon", "38:5:208", with(0, Color::palette(208))},
    {"true colour semicolon", "38;2;1;2;3", with(0, Color::rgb(1, 2, 3))},
    {"true colour colon with colour space", "48:2::10:20:30", with(0, {}, Color::rgb(10, 20, 30))},
    {"true colour colon without colour space", "48:2:10:20:30",
     with(0, {}, Color::rgb(10, 20, 30))},
    {"true colour capped", "38;2;300;0;0", with(0, Color::rgb(255, 0, 0))},
    {"cut extended colour takes the rest", "38;5", with(0)},
    {"extended colour then more", "38;5;1;1", with(Attributes::Bold, Color::palette(1))},
    {"underline styles", "4:3", with(0, {}, {}, Underline::Curly)},
    {"underline plain and double", "4;21", with(0, {}, {}, Underline::Double)},
    {"underline off", "4;24", with(0)},
    {"underline colour", "4;58;2;9;8;7", with(0, {}, {}, Underline::Single, Color::rgb(9, 8, 7))},
    {"underline colour colon and reset", "58:5:3;59", with(0)},
    {"defaults", "31;41;39;49", with(0)},
    {"reset in the middle", "1;31;0;3", with(Attributes::Italic)},
    {"empty means reset", "1;", with(0)},
};

class SgrTable : public ::testing::TestWithParam<SgrCase> {};

TEST_P(SgrTable, PenAndWrittenCell) {
    Terminal t = make(10, 2);
    // The X after the sequence takes the pen's look, so one feed shows both that the pen changed
    // and that a written cell receives it.
    t.feed("\x1b[" + GetParam().sgr + "mX");
    EXPECT_EQ(t.penAttributes(), GetParam().want);
    EXPECT_EQ(t.cell(0, 0).attributes, GetParam().want);
    Terminal bytewise = make(10, 2);
    // `b` lives for one pass of the loop, so each view is valid only during its feed call. The
    // terminal has to keep a half-read sequence in its own state, not by pointing back at the
    // input.
    for (char b : "\x1b[" + GetParam().sgr + "mX") bytewise.feed(std::string_view(&b, 1));
    EXPECT_EQ(bytewise.cell(0, 0).attributes, GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Cases, SgrTable, ::testing::ValuesIn(kSgrCases),
                         quorlex::term::testing::RowName());

// `answer` is all replies joined in the order they were sent; a request that gets none adds
// nothing to it.
struct AnswerCase {
    const char* name;
    std::string bytes;
    std::string answer;
};

// Replies count from 1 and stay on the screen: after x is written in column 10 of 10 the wrap is
// pending, yet the report says 10, not 11. In origin mode rows count from the region's top, so
// with region 2 to 4 the cursor on screen row 3 reports row 2. In mode reports 1 means set, 2
// reset and 0 unknown. Palette index 300 is out of range and is skipped, while its neighbours 1
// and 15 are answered.
const AnswerCase kAnswerCases[] = {
    {"primary device attributes", "\x1b[c\x1b[0c\x1b[1c", "\x1b[?62;22c\x1b[?62;22c"},
    {"secondary device attributes", "\x1b[>c", "\x1b[>1;10;0c"},
    {"status and cursor position", "\x1b[5n\x1b[3;4H\x1b[6n\x1b[?6n",
     "\x1b[0n\x1b[3;4R\x1b[?3;4;1R"},
    {"cursor position at pending wrap", "\x1b[1;10Hx\x1b[6n", "\x1b[1;10R"},
    {"cursor position in origin mode", "\x1b[2;4r\x1b[?6h\x1b[2;1H\x1b[6n", "\x1b[2;1R"},
    {"private mode reports", "\x1b[?2004h\x1b[?2004$p\x1b[?1000$p\x1b[?1000h\x1b[?1000$p\x1b[?77$p",
     "\x1b[?2004;1$y\x1b[?1000;2$y\x1b[?1000;1$y\x1b[?77;0$y"},
    {"ansi mode reports", "\x1b[4h\x1b[4$p\x1b[20$p\x1b[3$p", "\x1b[4;1$y\x1b[20;2$y\x1b[3;0$y"},
    {"keyboard flags query", "\x1b[?u\x1b[>5u\x1b[?u", "\x1b[?0u\x1b[?5u"},
    {"colour queries with their terminators", "\x1b]10;?\x07\x1b]11;?\x1b\\",
     "\x1b]10;rgb:e6e6/e6e6/e6e6\x07\x1b]11;rgb:1616/1717/1818\x1b\\"},
    {"palette queries", "\x1b]4;1;?;300;?;15;?\x07",
     "\x1b]4;1;rgb:cdcd/0000/0000\x07\x1b]4;15;rgb:ffff/ffff/ffff\x07"},
    {"things that answer nothing", "\x1b]52;c;?\x07\x1b]11;rgb:0/0/0\x07\x1b[18t\x1bP$qm\x1b\\",
     ""},
};

class AnswerTable : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTable, ThroughTheOutputHook) {
    Terminal t = make(10, 5);
    std::string out;
    // The hook must be in place before the feed, since replies are produced while the bytes are
    // read. It appends, so several calls build one string.
    t.setOutputHook([&](std::string_view bytes) { out += bytes; });
    t.feed(GetParam().bytes);
    EXPECT_EQ(out, GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(Cases, AnswerTable, ::testing::ValuesIn(kAnswerCases),
                         quorlex::term::testing::RowName());

}  // namespace

TEST(Terminal, EveryParameterOfAModeSequenceApplies) {
    Terminal t = make(10, 4);
    // Mode 25 is on by default, so `want` needs no line for it. The alternate screen is not a
    // field set in TerminalModes here and is checked separately through alternateScreen().
    t.feed("\x1b[?1;25;1002;1006;2004;2026;1049h\x1b[?1007l");
    TerminalModes want;
    want.applicationCursor = true;
    want.mouseTracking = 1002;
    want.mouseEncoding = 1006;
    want.bracketedPaste = true;
    want.synchronizedOutput = true;
    want.alternateScroll = false;
    EXPECT_EQ(t.modes(), want);
    EXPECT_TRUE(t.alternateScreen());
    // The resync of the view turns every mouse mode off in one sequence.
    t.feed("\x1b[?9;1000;1002;1003;1005;1006;1015;1016l\x1b[?25;2026l\x1b[?1049l");
    want.mouseTracking = 0;
    want.mouseEncoding = 0;
    want.cursorVisible = false;
    want.synchronizedOutput = false;
    EXPECT_EQ(t.modes(), want);
    EXPECT_FALSE(t.alternateScreen());
    // Within tracking and within encoding the later mode replaces the earlier: 9 gives way to
    // 1000, and 1015 to 1016. The two groups don't disturb each other.
    t.feed("\x1b[?9h\x1b[?1015h\x1b[?1000h\x1b[?1016h");
    EXPECT_EQ(t.modes().mouseTracking, 1000);
    EXPECT_EQ(t.modes().mouseEncoding, 1016);
    t.feed("\x1b=");
    EXPECT_TRUE(t.modes().applicationKeypad);
    t.reset();
    EXPECT_EQ(t.modes(), TerminalModes{});
}

TEST(Terminal, KeyboardFlagsArePerScreenStacks) {
    Terminal t = make(10, 4);
    // ">" pushes an entry and the top one counts, so 11 is in force and 1 waits beneath it.
    t.feed("\x1b[>1u\x1b[>11u");
    EXPECT_EQ(t.keyboardFlags(), 11);
    t.feed("\x1b[?1049h");
    EXPECT_EQ(t.keyboardFlags(), 0);
    // "=" changes the top entry instead of pushing. Without a second parameter it replaces the
    // flags, giving 5; with 2 it adds bits, so 5 | 2 is 7.
    t.feed("\x1b[=5u\x1b[=2;2u");
    EXPECT_EQ(t.keyboardFlags(), 7);
    // With 3 as second parameter the given bits are removed: 7 without 1 is 6.
    t.feed("\x1b[=1;3u");
    EXPECT_EQ(t.keyboardFlags(), 6);
    // The primary screen's stack was untouched by the changes made on the alternate one.
    t.feed("\x1b[?1049l");
    EXPECT_EQ(t.keyboardFlags(), 11);
    t.feed("\x1b[<u");
    EXPECT_EQ(t.keyboardFlags(), 1);
    t.feed("\x1b[<9u");  // popping past the bottom empties the stack
    EXPECT_EQ(t.keyboardFlags(), 0);
    // A full stack drops its oldest entry.
    for (int i = 1; i <= 20; ++i) t.feed("\x1b[>" + std::to_string(i) + "u");
    EXPECT_EQ(t.keyboardFlags(), 20);
    // Of the pushes 1 to 20 a stack of 16 keeps 5 to 20. Popping 14 leaves 5 and 6, with 6 on top.
    // The expected 6 therefore depends on the depth and has to change along with
    // kKeyboardStackDepth.
    t.feed("\x1b[<" + std::to_string(Terminal::kKeyboardStackDepth - 2) + "u");
    EXPECT_EQ(t.keyboardFlags(), 6);
    t.feed(
        "\x1b[>3u\x1b"
        "c");
    EXPECT_EQ(t.keyboardFlags(), 0);
}

TEST(Terminal, ScrollBackKeepsLinesAndTheView) {
    Terminal t = make(8, 3, 5);
    for (int i = 0; i < 10; ++i) t.feed(std::to_string(i) + "\r\n");
    // Rows 8, 9 and the empty cursor row are on screen; 3..7 are the scroll-back.
    EXPECT_EQ(t.historySize(), 5u);
    // Buffer rows count from the oldest kept line: 0 to 4 are the scroll-back, 5 to 7 the screen,
    // and 8 is past the end and gives null.
    EXPECT_EQ(t.bufferLine(0)->text(), "3");
    EXPECT_EQ(t.bufferLine(6)->text(), "9");
    EXPECT_EQ(t.bufferLine(8), nullptr);
    EXPECT_TRUE(t.canScroll());
    EXPECT_EQ(t.scrollPosition(), 1.0);
    // A null line just below the view means it stands at the bottom: 5 + 3 is 8.
    EXPECT_EQ(t.bufferLine(t.topVisibleRow() + t.rows()), nullptr);

    t.scrollBy(-2);
    EXPECT_EQ(t.topVisibleRow(), 3u);
    EXPECT_EQ(t.visibleLine(0)->text(), "6");
    EXPECT_NE(t.bufferLine(t.topVisibleRow() + t.rows()), nullptr);
    // Output while scrolled back leaves the view on the same lines.
    t.feed("x\r\n");
    // The scroll-back is full, so the new line pushes out "3" and the buffer index of each
    // remaining line drops by one. The view's top row must drop from 3 to 2 for "6" to stay first.
    EXPECT_EQ(t.visibleLine(0)->text(), "6");
    t.scrollToRow(0);
    EXPECT_EQ(t.scrollPosition(), 0.0);
    EXPECT_EQ(t.visibleLine(0)->text(), "4");
    // A row beyond the end is clamped to the bottom position.
    t.scrollToRow(1000);
    EXPECT_EQ(t.scrollPosition(), 1.0);

    // The alternate screen has none; erasing the scroll-back empties it.
    t.feed("\x1b[?1049h");
    EXPECT_FALSE(t.canScroll());
    // Erasing the scroll-back leaves the screen itself alone, so "9" and "x" are still there.
    t.feed("\x1b[?1049l\x1b[3J");
    EXPECT_EQ(t.historySize(), 0u);
    EXPECT_EQ(screenText(t), (Lines{"9", "x"}));
}

TEST(Terminal, ScrollRegionsDoNotFeedTheScrollBack) {
    Terminal t = make(8, 4);
    // The region is rows 1 to 3 and the cursor stands on its last row, so the two line feeds
    // scroll it twice. "a" and "b" are lost, not saved, although the region starts at the top of
    // the screen; "d" lies outside and doesn't move.
    t.feed("a\r\nb\r\nc\r\nd\x1b[1;3r\x1b[3;1H\n\n");
    EXPECT_EQ(t.historySize(), 0u);
    EXPECT_EQ(screenText(t), (Lines{"c", "", "", "d"}));
}

TEST(Terminal, LinesKeepIdentityAndCountChanges) {
    Terminal t = make(8, 3);
    t.feed("one\r\ntwo\r\nthree");
    // The pointer is kept across the scroll on purpose: a line that moves up has to remain the
    // same object, with an unchanged generation, because its content didn't change.
    const Line* two = t.visibleLine(1);
    std::uint64_t seen = two->generation();
    t.feed("\x1b[3;1H\r\n");  // scrolls: "two" moves up, same object
    EXPECT_EQ(t.visibleLine(0), two);
    EXPECT_EQ(two->generation(), seen);
    t.feed("\x1b[1;1Hz");
    // Only growth is required, since one feed may count more than one change.
    EXPECT_GT(two->generation(), seen);
    EXPECT_EQ(two->text(), "zwo");

    // Writes in place: attributes and whole cells.
    Line* line = t.visibleLine(0);
    std::uint64_t before = line->generation();
    Attributes red;
    red.foreground = Color::rgb(255, 0, 0);
    line->setAttributes(1, red);
    EXPECT_EQ(line->cell(1).attributes, red);
    EXPECT_EQ(line->cell(1).ch, U'w');
    // The third column held "o"; the wide character replaces it and the cell records a width of 2.
    line->setCell(2, t.makeCell(red, "\xe4\xb8\xad", 2));
    EXPECT_EQ(line->cell(2).width, 2);
    line->setAttributes(99, red);  // out of range: ignored
    // One step each for setAttributes and setCell. The ignored call must not count, or the line
    // would look changed when it isn't.
    EXPECT_EQ(line->generation(), before + 2);
    EXPECT_EQ(line->text(), "zw\u4E2D");
    EXPECT_EQ(line->cellText(2), "\u4E2D");

    // An "e" with a combining accent is two code points in one column, which makes the cell a
    // cluster; cellText gives back both.
    Cell marked = t.makeCell(Attributes{}, "e\xcc\x81", 1);
    EXPECT_TRUE(marked.isCluster());
    line->setCell(0, marked);
    EXPECT_EQ(line->cellText(0), "e\xcc\x81");
}

TEST(Terminal, LineTextReads) {
    Terminal t = make(10, 2);
    t.feed(
        "a\xe4\xb8\xad"
        "b  c   ");
    const Line& line = *t.visibleLine(0);
    // The wide character takes columns 1 and 2, so "c" stands in column 6 and the length is 7. The
    // three spaces after it were really written, yet they are trimmed like blank cells.
    EXPECT_EQ(line.trimmedLength(), 7u);
    EXPECT_EQ(line.text(), "a\u4E2Db  c");
    EXPECT_EQ(line.text(0, Line::npos, false), "a\u4E2Db  c   ");
    // The end column is exclusive: columns 1 to 3 hold the wide character, its filler and "b".
    EXPECT_EQ(line.text(1, 4), "\u4E2Db");
    EXPECT_EQ(line.text(2, 5, false), "b ");  // a filler at the start is skipped
    EXPECT_EQ(line.cellText(2), "");
    EXPECT_EQ(line.size(), 10u);
}

TEST(Terminal, WrappedLinesAreMarked) {
    Terminal t = make(4, 3);
    t.feed("abcdef\r\ngh");
    // The mark belongs to the row that continues, not to the one that overflowed. "gh" came after
    // a line break and so has none.
    EXPECT_FALSE(t.visibleLine(0)->wrapped());
    EXPECT_TRUE(t.visibleLine(1)->wrapped());
    EXPECT_FALSE(t.visibleLine(2)->wrapped());
}

TEST(Terminal, HyperlinksFollowThePen) {
    Terminal t = make(12, 2);
    t.feed("a\x1b]8;id=x;https://example.com/\x1b\\link\x1b]8;;\x1b\\b\x1b]8;;http://two\x07z");
    // Link 0 means no link. The columns are "a" in 0, "link" in 1 to 4, "b" in 5 and "z" in 6.
    EXPECT_EQ(t.cell(0, 0).link, 0);
    std::uint16_t link = t.cell(1, 0).link;
    EXPECT_NE(link, 0);
    EXPECT_EQ(t.cell(4, 0).link, link);
    EXPECT_EQ(t.linkTarget(link), "https://example.com/");
    EXPECT_EQ(t.cell(5, 0).link, 0);
    EXPECT_EQ(t.linkTarget(t.cell(6, 0).link), "http://two");
    // SGR reset keeps the link; a full reset forgets every link.
    t.feed("\x1b[0my");
    EXPECT_EQ(t.linkTarget(t.cell(7, 0).link), "http://two");
    t.feed(
        "\x1b"
        "c");
    // An id kept from before the reset is harmless to look up: it gives an empty target.
    EXPECT_EQ(t.linkTarget(link), "");
}

TEST(Terminal, BackgroundColourErase) {
    Terminal t = make(6, 2);
    // The erase fills the row with the pen's background, including column 5, which had never been
    // written. The second row was not erased and keeps the default.
    t.feed("abc\x1b[44m\x1b[1G\x1b[K");
    EXPECT_EQ(t.cell(0, 0).attributes.background, Color::palette(4));
    EXPECT_EQ(t.cell(5, 0).attributes.background, Color::palette(4));
    EXPECT_EQ(t.cell(0, 1).attributes.background, Color{});
}

TEST(Terminal, SavedCursorKeepsThePenAndCanBeWritten) {
    Terminal t = make(6, 2);
    t.feed(
        "\x1b[1;31m\x1b"
        "7\x1b[0m\x1b"
        "8");
    // The pen was reset between save and restore, so bold red can only come from the saved cursor.
    EXPECT_EQ(t.penAttributes(), with(Attributes::Bold, Color::palette(1)));
    Attributes shaded;
    shaded.background = Color::rgb(49, 50, 51);
    // This changes the saved copy. The second restore picks it up, which also shows that a restore
    // doesn't use up the save.
    t.setSavedCursorAttributes(shaded);
    t.feed(
        "\x1b"
        "8");
    EXPECT_EQ(t.penAttributes(), shaded);
}

TEST(Terminal, DirtyRowsAndTitle) {
    Terminal t = make(6, 5);
    // Taking the range also clears it, which is why the next call finds nothing.
    ASSERT_TRUE(t.takeDirtyRows().has_value());  // a new terminal draws everything once
    EXPECT_FALSE(t.takeDirtyRows().has_value());
    t.feed("\x1b[2;1Hx\x1b[4;1Hy");
    // The rows count from 0 and both ends are included. One range covers all changes, so row 2 is
    // in it although nothing was written there.
    EXPECT_EQ(t.takeDirtyRows(), (RowRange{1, 3}));
    t.feed("\x1b[?25l\x1b]2;my title\x07");
    // Hiding the cursor and setting the title change no row's content, so no row becomes dirty.
    EXPECT_FALSE(t.takeDirtyRows().has_value());
    EXPECT_EQ(t.title(), "my title");
    t.requestFullUpdate();
    EXPECT_EQ(t.takeDirtyRows(), (RowRange{0, 4}));
}

TEST(Terminal, BellHook) {
    Terminal t = make(6, 2);
    int bells = 0;
    t.setBellHook([&] { ++bells; });
    // The second BEL ends the title sequence and must not ring; only the first one counts.
    t.feed("a\x07\x1b]0;t\x07");
    EXPECT_EQ(bells, 1);
}

TEST(Terminal, ResizeKeepsTheCursorLineAndClamps) {
    Terminal t = make(10, 6, 50);
    t.feed("0\r\n1\r\n2\r\n3");  // cursor on row 3
    // Three rows have to go. The two empty ones below the cursor are dropped first, then "0" moves
    // to the scroll-back, which keeps the cursor's line on screen.
    t.resize(10, 3);
    EXPECT_EQ(screenText(t), (Lines{"1", "2", "3"}));
    EXPECT_EQ(t.cursorRow(), 2u);
    EXPECT_EQ(t.historySize(), 1u);
    // Two rows are gained but the scroll-back holds only one line, so "0" returns at the top and a
    // blank row fills the bottom.
    t.resize(10, 5);  // lines come back from the scroll-back
    EXPECT_EQ(screenText(t), (Lines{"0", "1", "2", "3"}));
    EXPECT_EQ(t.cursorRow(), 3u);

    Terminal wide = make(10, 2);
    // The wide character takes columns 3 and 4, and the cut to four columns runs through its
    // middle. Its remaining half turns blank but keeps the bold look, and the cursor moves from 5
    // to 3, the last column.
    wide.feed("abc\x1b[1m\xe4\xb8\xad");
    wide.resize(4, 2);
    EXPECT_EQ(screenText(wide), (Lines{"abc"}));
    EXPECT_TRUE(wide.cell(3, 0).attributes.has(Attributes::Bold));
    EXPECT_EQ(wide.cursorColumn(), 3u);

    // Sizes outside the limits are clamped, not refused, in both directions.
    wide.resize(0, 100000);
    EXPECT_EQ(wide.cols(), Terminal::kMinCols);
    EXPECT_EQ(wide.rows(), Terminal::kMaxRows);
}

TEST(Terminal, SavedCursorStaysOnItsLineAcrossAResize) {
    // Saved on "2", which becomes the top row when the screen loses two rows at the top.
    Terminal t = make(10, 6, 50);
    t.feed("0\r\n1\r\n2\r\n3\r\n4\x1b[3;1H\x1b" "7\x1b[5;2H");
    // The blank last row goes first, then "0" and "1" at the top. The saved row 2 has to move up
    // by two, or the X would overwrite "4" instead of "2".
    t.resize(10, 3);
    t.feed("\x1b" "8X");
    EXPECT_EQ(screenText(t), (Lines{"X", "3", "4"}));
    // A saved line pushed off the top leaves the saved cursor on the top row.
    Terminal gone = make(10, 6, 50);
    // The save is on row 0, column 1. Two lines leave at the top, which would put it at row -2; it
    // is held at row 0 and keeps its column, so x follows the "2".
    gone.feed("0\x1b" "7\r\n1\r\n2\r\n3");
    gone.resize(10, 2);
    gone.feed("\x1b" "8x");
    EXPECT_EQ(screenText(gone), (Lines{"2x", "3"}));
}

TEST(Terminal, ResetReturnsToTheInitialState) {
    Terminal t = make(8, 3, 10);
    // The input ends inside a sequence, with "\x1b[12" still open, and on the alternate screen, so
    // the reset has to clear the parser and leave that screen too.
    t.feed("a\r\nb\r\nc\r\nd\x1b[?1049h\x1b[?2004;1000h\x1b[>1u\x1b[1;4r\x1b[31m\x1b[?25l\x1b[12");
    t.reset();
    EXPECT_EQ(t.historySize(), 0u);
    EXPECT_TRUE(screenText(t).empty());
    EXPECT_FALSE(t.alternateScreen());
    EXPECT_EQ(t.modes(), TerminalModes{});
    EXPECT_EQ(t.keyboardFlags(), 0);
    EXPECT_EQ(t.penAttributes(), Attributes{});
    // The region's bottom counts from 0: the last of three rows is 2.
    EXPECT_EQ(t.scrollBottom(), 2u);
    // Were the sequence still open, H would complete it as a cursor movement and no text would
    // appear.
    t.feed("H");  // nothing of the cut sequence is pending
    EXPECT_EQ(screenText(t), (Lines{"H"}));
}

TEST(Terminal, RandomChunksGiveTheStateOfOneFeed) {
    // The corpus mixes wide characters, links, regions, inserts and a switch to the alternate
    // screen and back. It also has the invalid byte FF and a lone C3 cut short by an escape, so
    // broken UTF-8 must give the same result in one piece or in several.
    std::string corpus =
        "\x1b[?1049h\x1b[2J\x1b[H\x1b[1;38;5;214m\xe2\x94\x82 Hello \xe4\xb8\xad\xe6\x96\x87 "
        "\xf0\x9f\x98\x80\x1b[0m\r\n\x1b]8;;http://x\x1b\\ln\x1b]8;;\x07\x1b[3;5H\x1b[K"
        "\x1b[38:2::1:2:3mcolour\x1b[m e\xcc\x81\x1b[?2004h\x1b[S\x1bM\x1b(0q\x1b(B"
        "\x1b[2;5r\x1b[4;1H\x1b[2L\x1b[P\x1b[?1049l\x1b[5;5Hend\x1bP1$qm\x1b\\\x07\xff\xc3"
        "\x1b[>5u\x1b[4hins\x1b[4l\tx\x1b[3b";
    // Each pass doubles the string, giving 16 copies. Later copies start from the modes,
    // scroll-back and keyboard stack the earlier ones left.
    for (int i = 0; i < 4; ++i) corpus += corpus;
    Terminal whole = make(20, 6, 30);
    whole.feed(corpus);
    std::mt19937 rng(99);
    for (int round = 0; round < 30; ++round) {
        Terminal split = make(20, 6, 30);
        for (std::size_t pos = 0; pos < corpus.size();) {
            std::size_t len = std::uniform_int_distribution<std::size_t>(1, 11)(rng);
            split.feed(std::string_view(corpus).substr(pos, len));
            pos += len;
        }
        ASSERT_EQ(split.modes(), whole.modes());
        ASSERT_EQ(split.cursorRow(), whole.cursorRow());
        ASSERT_EQ(split.cursorColumn(), whole.cursorColumn());
        ASSERT_EQ(split.penAttributes(), whole.penAttributes());
        ASSERT_EQ(split.keyboardFlags(), whole.keyboardFlags());
        ASSERT_EQ(split.historySize(), whole.historySize());
        // Row 0 is the oldest scroll-back line, so this covers the history as well as the screen.
        // The equal history sizes asserted above keep the index valid in both terminals.
        for (std::size_t r = 0; r < whole.historySize() + whole.rows(); ++r) {
            const Line& a = *split.bufferLine(r);
            const Line& b = *whole.bufferLine(r);
            // Trimming is off, so a difference in trailing blanks shows as well.
            ASSERT_EQ(a.text(0, Line::npos, false), b.text(0, Line::npos, false));
            for (std::size_t c = 0; c < a.size(); ++c) {
                ASSERT_EQ(a.cell(c).attributes, b.cell(c).attributes);
                ASSERT_EQ(a.cell(c).width, b.cell(c).width);
                // Links are compared by their target, so the ids themselves may differ between the
                // two terminals.
                ASSERT_EQ(split.linkTarget(a.cell(c).link), whole.linkTarget(b.cell(c).link));
            }
        }
    }
}
