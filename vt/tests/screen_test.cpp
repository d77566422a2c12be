// Screen model and interpreter: a table of (bytes, size) cases against visible lines, cursor,
// change counter, modes and signals, plus the tail, resize and split-feeding properties.
#include <gtest/gtest.h>

#include <random>

#include "vt/dialog.hpp"
#include "vt/screen.hpp"

using namespace quor_vt;
using Lines = std::vector<std::string>;

namespace {

struct FeedCase {
    const char* name;
    std::string bytes;
    unsigned cols, rows;
    Lines lines;
    unsigned cursor_row, cursor_col;
    std::uint64_t epoch;
};

const FeedCase kFeedCases[] = {
    {"plain text", "hi", 10, 4, {"hi"}, 0, 2, 2},
    {"wrap at last column", "\x1b[1;4Hab", 4, 3, {"   a", "b"}, 1, 1, 2},
    {"pending wrap rests beyond the grid", "abcd", 4, 2, {"abcd"}, 0, 4, 4},
    {"line feed keeps column", "ab\ncd", 10, 3, {"ab", "  cd"}, 1, 4, 5},
    {"cr lf on bottom row scrolls", "1\r\n2\r\n3", 10, 2, {"2", "3"}, 1, 1, 5},
    {"erase display keeps cursor", "abc\r\ndef\x1b[2J", 10, 3, {}, 1, 3, 8},
    {"home after erase", "abc\x1b[2J\x1b[H", 10, 3, {}, 0, 0, 4},
    {"erase line from cursor", "abcdef\x1b[3G\x1b[K", 10, 2, {"ab"}, 0, 2, 7},
    {"erase line to cursor", "abcdef\x1b[3G\x1b[1K", 10, 2, {"   def"}, 0, 2, 7},
    {"erase line at pending wrap erases the last column", "abcd\x1b[K", 4, 2, {"abc"}, 0, 4, 5},
    {"erase below", "aaaa\r\nbbbb\r\ncccc\x1b[2;3H\x1b[J", 10, 3, {"aaaa", "bb"}, 1, 2, 15},
    {"erase above", "aaaa\r\nbbbb\r\ncccc\x1b[2;3H\x1b[1J", 10, 3, {"", "   b", "cccc"}, 1, 2, 15},
    {"erase below at pending wrap erases the last column", "aaaa\r\nbbbb\r\ncccc\x1b[2;4H.\x1b[J", 4, 3,
     {"aaaa", "bbb"}, 1, 4, 16},
    {"erase above at pending wrap erases the last column", "aaaa\r\nbbbb\r\ncccc\x1b[2;4H.\x1b[1J", 4, 3,
     {"", "", "cccc"}, 1, 4, 16},
    {"unknown erase mode counts but erases nothing", "ab\x1b[5J\x1b[9K", 10, 2, {"ab"}, 0, 2, 4},
    {"tab writes spaces to next stop", "abc\tX", 20, 2, {"abc     X"}, 0, 9, 5},
    {"tab at last stop does not wrap", "\x1b[1;7H\tX", 8, 2, {"       X"}, 0, 8, 2},
    {"backspace from pending wrap", "abcd\bX", 4, 2, {"abXd"}, 0, 3, 5},
    {"cursor moves clamp", "\x1b[99;99Hx\x1b[5A\x1b[2Dy", 6, 3, {"   y", "", "     x"}, 0, 4, 2},
    {"huge cursor counts do not wrap around",
     "\x1b[2;2H\x1b[18446744073709551615B\x1b[18446744073709551615Cx",
     6,
     3,
     {"", "", "     x"},
     2,
     6,
     1},
    {"cursor down and next line", "a\x1b[5Bb\x1b[Fc\x1b[Ed", 6, 3, {"a", "c", "db"}, 2, 1, 4},
    {"scroll up and down", "a\r\nb\r\nc\x1b[S\x1b[2T", 6, 3, {"", "", "b"}, 2, 1, 7},
    {"reverse index at top", "a\x1bMb", 6, 3, {" b", "a"}, 0, 2, 3},
    {"index and next line",
     "a\x1b"
     "Db\x1b"
     "Ec",
     6,
     3,
     {"a", " b", "c"},
     2,
     1,
     5},
    {"save and restore",
     "ab\x1b"
     "7\r\ncd\x1b"
     "8e",
     6,
     3,
     {"abe", "cd"},
     0,
     3,
     6},
    {"csi save and restore", "ab\x1b[s\r\ncd\x1b[ue", 6, 3, {"abe", "cd"}, 0, 3, 6},
    {"full reset",
     "ab\x1b[?1049h\x1b"
     "c",
     6,
     3,
     {},
     0,
     0,
     4},
    {"alt screen restores normal", "ab\x1b[?1049hxyz\x1b[?1049lc", 6, 3, {"abc"}, 0, 3, 8},
    // As a terminal does it: the cursor keeps its place, 47 keeps what the alternate
    // screen showed, 1047 blanks it as it leaves, 1049 as it enters.
    {"47 switches without blanking", "\x1b[?47hxy\x1b[?47h", 6, 3, {"xy"}, 0, 2, 4},
    {"1047 blanks as it leaves", "\x1b[?1047hxy\x1b[?1047l\x1b[?1047h", 6, 3, {}, 0, 2, 5},
    {"1049 blanks as it enters", "a\x1b[?1049hxy\x1b[?1049h", 6, 3, {}, 0, 3, 5},
    {"private modes do not count", "\x1b[?25l\x1b[?2004h\x1b[?1000h", 6, 3, {}, 0, 0, 0},
    {"sgr does not count", "\x1b[38;2;255;0;0m\x1b[38;5;300m\x1b[48;5;7m", 6, 3, {}, 0, 0, 0},
    {"refused csi is ignored", "\x1b[>4;2m\x1b[1$qa", 6, 3, {"a"}, 0, 1, 1},
    {"lone lead byte then lf", "\xe2\n", 6, 3, {"\uFFFD"}, 1, 1, 2},
    {"invalid then ascii",
     "\xe2\x82"
     "A",
     6,
     3,
     {"\uFFFDA"},
     0,
     2,
     2},
    {"stray continuation bytes", "\x80\x80", 6, 3, {"\uFFFD\uFFFD"}, 0, 2, 2},
    {"three byte char", "\xe2\x82\xac!", 6, 3, {"\u20AC!"}, 0, 2, 2},
    {"other c0 is ignored without flush", "\xe2\x01\x82\xac", 6, 3, {"\u20AC"}, 0, 1, 1},
    // Marks join the character before the cursor, as a terminal keeps them.
    {"combining mark joins its character", "e\xcc\x81x", 6, 3, {"e\xcc\x81x"}, 0, 2, 3},
    {"mark at the start of a line is dropped", "\xcc\x81x", 6, 3, {"x"}, 0, 1, 2},
    {"mark joins the first half of a wide char", "\xe4\xb8\xad\xef\xb8\x8f" "a", 6, 3,
     {"\xe4\xb8\xad\xef\xb8\x8f" "a"}, 0, 3, 3},
    {"mark at pending wrap joins the last column", "abcd\xcc\x81", 4, 2, {"abcd\xcc\x81"}, 0,
     4, 5},
    {"marks go with the character written over", "e\xcc\x81\xcc\x82\x1b[1Gx", 6, 3, {"x"}, 0,
     1, 4},
    {"marks move with their cell", "ae\xcc\x81\x1b[1G\x1b[P", 6, 3, {"e\xcc\x81"}, 0, 0, 4},
    {"wide char",
     "\xe4\xb8\xad"
     "a",
     6,
     3,
     {"\u4E2Da"},
     0,
     3,
     2},
    {"emoji are two columns wide", "\u231B\u2705x", 10, 2, {"\u231B\u2705x"}, 0, 5, 3},
    {"wide char at last column wraps", "abc\xe4\xb8\xad", 4, 3, {"abc", "\u4E2D"}, 1, 2, 4},
    {"narrow over second half blanks first", "\xe4\xb8\xad\x1b[2Gx", 6, 3, {" x"}, 0, 2, 2},
    {"narrow over first half blanks second",
     "\xe4\xb8\xad"
     "b\x1b[1Gx",
     6,
     3,
     {"x b"},
     0,
     1,
     3},
    {"dcs payload shows as text", "\x1bPq#1\x1b\\", 10, 3, {"q#1"}, 0, 3, 3},
    {"charset designation swallowed", "\x1b(Bab", 10, 3, {"ab"}, 0, 2, 2},
    {"del ignored",
     "a\x7f"
     "b",
     10,
     3,
     {"ab"},
     0,
     2,
     2},
    {"osc title swallowed", "\x1b]0;title\x07ok", 10, 3, {"ok"}, 0, 2, 2},
    // What moves text on the screen follows the program as a full terminal would.
    {"line feed scrolls only the margins",
     "a\r\nb\r\nc\r\nd\x1b[2;3r\x1b[3;1H\nX", 6, 4, {"a", "c", "X", "d"}, 2, 1, 9},
    {"margins stop cursor moves inside them", "\x1b[2;3r\x1b[2;1H\x1b[9Ax\x1b[9By", 6, 4,
     {"", "x", " y"}, 2, 2, 2},
    {"reverse index at the top margin", "a\r\nb\r\nc\x1b[2;3r\x1b[2;1H\x1bMX", 6, 3,
     {"a", "X", "b"}, 1, 1, 7},
    {"margins that are no region are refused", "\x1b[2;2Hx\x1b[3;3r\x1b[3;1r", 6, 3,
     {"", " x"}, 1, 2, 1},
    {"inserted lines stay inside the margins",
     "1\r\n2\r\n3\r\n4\x1b[1;3r\x1b[2;3H\x1b[L", 6, 4, {"1", "", "2", "4"}, 1, 0, 8},
    {"deleted lines pull up the rest", "1\r\n2\r\n3\x1b[2;1H\x1b[2M", 6, 3, {"1"}, 1, 0, 6},
    {"inserted cells push the rest right", "abcdef\x1b[3G\x1b[2@", 6, 2, {"ab  cd"}, 0, 2, 7},
    {"deleted cells pull the rest left", "abcdef\x1b[2G\x1b[2P", 8, 2, {"adef"}, 0, 1, 7},
    {"erased cells keep the cursor", "abcdef\x1b[2G\x1b[3X", 8, 2, {"a   ef"}, 0, 1, 7},
    {"repeat writes the last character again", "ab\x1b[3b", 8, 2, {"abbbb"}, 0, 5, 3},
    {"line drawing through G0", "\x1b(0lqk\x1b(Bq", 8, 2, {"\u250C\u2500\u2510q"}, 0, 4, 4},
    {"line drawing through G1 and shift out",
     "\x1b)0\x0exq\x0fx", 8, 2, {"\u2502\u2500x"}, 0, 3, 3},
    {"abandoned osc eats one byte", "\x1b]0;t\x1b[Xok", 10, 3, {"Xok"}, 0, 3, 3},
    // Autowrap off: the last column is written over and the cursor stays on it.
    {"autowrap off overwrites the last column", "\x1b[?7labcdefg", 4, 2, {"abcg"}, 0, 3, 7},
    {"autowrap off puts a wide char in the last two columns", "\x1b[?7labc\u4E2D", 4, 2,
     {"ab\u4E2D"}, 0, 3, 4},
    {"autowrap on again wraps", "\x1b[?7labcde\x1b[?7hfg", 4, 2, {"abcf", "g"}, 1, 1, 7},
    // Origin mode: rows count from the top margin and stay inside the region.
    {"origin mode addresses rows inside the margins",
     "\x1b[2;3r\x1b[?6h\x1b[1;2Hx\x1b[9;1Hy", 6, 4, {"", " x", "y"}, 2, 1, 2},
    {"origin mode homes on set and reset", "\x1b[2;3r\x1b[?6hx\x1b[?6ly", 6, 4, {"y", "x"}, 0,
     1, 2},
    {"margins home to the region in origin mode", "\x1b[?6h\x1b[2;3rx", 6, 4, {"", "x"}, 1, 1,
     1},
    {"line position in origin mode", "\x1b[3;4r\x1b[?6h\x1b[2dz", 6, 4, {"", "", "", "z"}, 3,
     1, 1},
    {"saved cursor keeps origin mode",
     "\x1b[2;3r\x1b[?6h\x1b"
     "7\x1b[?6l\x1b"
     "8\x1b[1;1Hx",
     6, 4, {"", "x"}, 1, 1, 1},
    // Tab stops: every 8 columns until set (ESC H) or cleared (CSI g, CSI 3 g).
    {"set tab stop is used", "\x1b[3G\x1bH\r\tx", 20, 2, {"  x"}, 0, 3, 2},
    {"cleared tab stop is skipped", "\x1b[9G\x1b[g\r\tx", 20, 2, {"                x"}, 0, 17,
     2},
    {"no tab stops: tab goes to the last column", "\x1b[3g\tx", 10, 2, {"         x"}, 0, 10,
     2},
    {"forward and back tabulation use the stops", "\x1b[3G\x1bH\x1b[15G\x1b[2Zx\x1b[2Iy",
     20, 2, {"  x             y"}, 0, 17, 2},
    {"full reset restores tab stops autowrap and origin",
     "\x1b[3g\x1b[?7l\x1b[2;3r\x1b[?6h\x1b"
     "c\tabcdef\x1b[1;1Hz",
     10, 3, {"z       ab", "cdef"}, 0, 1, 9},
};

class FeedTable : public ::testing::TestWithParam<FeedCase> {};

TEST_P(FeedTable, LinesCursorAndEpoch) {
    const FeedCase& c = GetParam();
    VtScreen screen(c.cols, c.rows);
    screen.feed(c.bytes);
    EXPECT_EQ(screen.visible_lines(), c.lines);
    EXPECT_EQ(screen.active().cursor_row(), c.cursor_row);
    EXPECT_EQ(screen.active().cursor_col(), c.cursor_col);
    EXPECT_EQ(screen.screen_epoch(), c.epoch);
}

INSTANTIATE_TEST_SUITE_P(Cases, FeedTable, ::testing::ValuesIn(kFeedCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name) {
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
});

VtSignal notification(std::optional<std::string> title, std::string body) {
    return VtSignal{VtSignal::Kind::Notification, std::move(body), std::move(title)};
}

}  // namespace

TEST(VtScreen, ResizeResetsTabStops) {
    VtScreen screen(20, 2);
    screen.feed("\x1b[3g\x1b[3G\x1bH");
    screen.resize(30, 2);
    screen.feed("\r\tx");
    EXPECT_EQ(screen.visible_lines(), Lines{"        x"});
}

TEST(VtScreen, ClampsSizeAndStartsBlank) {
    auto small = VtScreen::with_scrollback(1, 1, 10);
    EXPECT_EQ(small.cols(), 4u);
    EXPECT_EQ(small.rows(), 2u);
    VtScreen big(1000, 1000);
    EXPECT_EQ(big.cols(), 512u);
    EXPECT_EQ(big.rows(), 256u);
    EXPECT_TRUE(big.visible_lines().empty());
    EXPECT_TRUE(big.alternate_scroll());
    EXPECT_EQ(big.tail_limit(), 65536u);
    EXPECT_TRUE(big.feed("").empty());
    EXPECT_EQ(big.screen_epoch(), 0u);
}

// The look a view draws, kept whole: both colours in 16, 256 and true colour, the colon forms,
// each style and its reset; erasing and scrolling take the pen's background.
TEST(VtScreen, CellLooksAsAViewDrawsThem) {
    struct Case {
        const char* sgr;
        VtLook look;
    };
    const Case cases[] = {
        {"31;42", {VtLook::kPalette | 1, VtLook::kPalette | 2, 0}},
        {"94;105", {VtLook::kPalette | 12, VtLook::kPalette | 13, 0}},
        {"38;5;300;48;5;17", {VtLook::kPalette | 255, VtLook::kPalette | 17, 0}},
        {"38;2;10;20;30;48:2::1:2:3", {VtLook::kRgb | 0x0a141e, VtLook::kRgb | 0x010203, 0}},
        {"1;2;3;5;7;8;9;53", {0, 0, 0xff}},
        {"1;3;22;23", {0, 0, 0}},
        {"4:3", {0, 0, 3 << VtLook::kUnderlineShift}},
        {"21", {0, 0, 2 << VtLook::kUnderlineShift}},
        {"4;24;7;27;31;39;41;49", {0, 0, 0}},
        {"58;5;3;4", {0, 0, 1 << VtLook::kUnderlineShift}},
    };
    for (const Case& c : cases) {
        VtScreen screen(10, 3);
        screen.feed(std::string("\x1b[") + c.sgr + "mx");
        EXPECT_EQ(screen.active().cell(0, 0).look, c.look) << c.sgr;
    }
    VtScreen screen(10, 3);
    screen.feed("\x1b[44mab\x1b[2;5H\x1b[K\x1b[3;1H\n\x1b[m");
    const VtGrid& g = screen.active();
    // The first row scrolled off; the erased row is now on top.
    EXPECT_EQ(g.cell(0, 3).look.bg, 0u);
    EXPECT_EQ(g.cell(0, 4).look.bg, VtLook::kPalette | 4);
    EXPECT_EQ(g.cell(1, 0).look.bg, 0u);
    EXPECT_EQ(g.cell(2, 0).look.bg, VtLook::kPalette | 4);  // scrolled in blue

    // A resize keeps the pen: what is erased after it is blue too, on either screen.
    for (const char* screenMode : {"", "\x1b[?1049h"}) {
        VtScreen resized(10, 3);
        resized.feed(std::string(screenMode) + "\x1b[44m");
        resized.resize(12, 4);
        resized.feed("\x1b[2J");
        EXPECT_EQ(resized.active().cell(3, 11).look.bg, VtLook::kPalette | 4) << screenMode;
    }
}

TEST(VtScreen, TextOnFourthRowGivesThreeEmptyLinesFirst) {
    VtScreen screen(10, 6);
    screen.feed("\x1b[4;1Hx");
    EXPECT_EQ(screen.visible_lines(), (Lines{"", "", "", "x"}));
}

TEST(VtScreen, PenColoursAndAttributes) {
    VtScreen screen(10, 2);
    screen.feed(
        "\x1b[38;2;255;0;0ma\x1b[38;5;300mb\x1b[48;5;7mc\x1b[1;7;94md\x1b[22;27;39me"
        "\x1b[38;2mf\x1b[0;31mg\x1b[mh");
    const VtGrid& g = screen.active();
    EXPECT_EQ(g.cell(0, 0).fg(), 196);
    EXPECT_EQ(g.cell(0, 1).fg(), 255);
    EXPECT_EQ(g.cell(0, 2).fg(), 255);  // a background selection leaves the pen alone
    EXPECT_TRUE(g.cell(0, 3).bold());
    EXPECT_TRUE(g.cell(0, 3).inverse());
    EXPECT_EQ(g.cell(0, 3).fg(), 12);
    EXPECT_FALSE(g.cell(0, 4).bold());
    EXPECT_FALSE(g.cell(0, 4).inverse());
    EXPECT_EQ(g.cell(0, 4).fg(), std::nullopt);
    EXPECT_EQ(g.cell(0, 5).fg(), std::nullopt);  // 38;2 without three values is consumed alone
    EXPECT_EQ(g.cell(0, 6).fg(), 1);
    EXPECT_EQ(g.cell(0, 7), (VtCell{U'h', 0, 0, 1, 0, {}}));
    // Erasing takes no colour but the pen's background.
    screen.feed("\x1b[1;31m\x1b[2K");
    EXPECT_EQ(g.cell(0, 0), VtCell{});
}

// Faint is kept beside bold: 22 ends both, 0 everything; 1 does not end faint.
TEST(VtScreen, FaintIsKeptAndEndsWithNormalIntensity) {
    VtScreen screen(10, 2);
    screen.feed("\x1b[2ma\x1b[1mb\x1b[22mc\x1b[2;7md\x1b[27me\x1b[0mf");
    const VtGrid& g = screen.active();
    EXPECT_TRUE(g.cell(0, 0).faint());
    EXPECT_FALSE(g.cell(0, 0).bold());
    EXPECT_TRUE(g.cell(0, 1).faint());
    EXPECT_TRUE(g.cell(0, 1).bold());
    EXPECT_EQ(g.cell(0, 2), (VtCell{U'c', 0, 0, 1, 0, {}}));
    EXPECT_TRUE(g.cell(0, 3).faint());
    EXPECT_TRUE(g.cell(0, 3).inverse());
    EXPECT_TRUE(g.cell(0, 4).faint());
    EXPECT_FALSE(g.cell(0, 4).inverse());
    EXPECT_EQ(g.cell(0, 5), (VtCell{U'f', 0, 0, 1, 0, {}}));
}

TEST(VtScreen, ModesFollowPrivateSequences) {
    VtScreen screen(10, 3);
    EXPECT_TRUE(screen.cursor_visible());
    screen.feed("\x1b[?1002;1006;2004;25h\x1b[?1007;25l");
    EXPECT_FALSE(screen.cursor_visible());
    EXPECT_EQ(screen.mouse_tracking(), 1002);
    EXPECT_EQ(screen.mouse_encoding(), 1006);
    EXPECT_TRUE(screen.bracketed_paste());
    EXPECT_FALSE(screen.alternate_scroll());
    screen.feed("\x1b[?1000l\x1b[?1015l");
    EXPECT_EQ(screen.mouse_tracking(), 0);
    EXPECT_EQ(screen.mouse_encoding(), 0);
    screen.feed("\x1b[?1049h");
    EXPECT_TRUE(screen.alternate_screen());
    screen.feed(
        "\x1b"
        "c");
    EXPECT_FALSE(screen.alternate_screen());
    EXPECT_FALSE(screen.bracketed_paste());
    EXPECT_TRUE(screen.alternate_scroll());
    EXPECT_TRUE(screen.cursor_visible());
    // A soft reset shows the cursor again and keeps the screen.
    screen.feed("ab\x1b[?25l\x1b[!p");
    EXPECT_TRUE(screen.cursor_visible());
    EXPECT_EQ(screen.visible_lines().front(), "ab");
}

TEST(VtScreen, SignalsInOutputOrder) {
    VtScreen screen(20, 3);
    auto signals = screen.feed(
        "a\x07\x1b]10;?\x07\x1b]11;?\x1b\\\x1b]0;title\x07\x1b]9;  hello  \x1b\\"
        "\x1b]777;notify;A;B;C\x07\x1b]777;notify;only\x07\x1b]777;notify; ;\x07\x1b]9;\x07"
        "\x1b]777;notify;T;Bearer abcdefghijk\x07");
    std::vector<VtSignal> want = {
        VtSignal{VtSignal::Kind::Bell, {}, std::nullopt},
        VtSignal{VtSignal::Kind::ForegroundColorQuery, {}, std::nullopt},
        VtSignal{VtSignal::Kind::BackgroundColorQuery, {}, std::nullopt},
        notification(std::nullopt, "hello"),
        notification("A", "B;C"),
        notification(std::nullopt, "only"),
        notification(std::nullopt, ""),
        notification("T", "Bearer [REDACTED]"),
    };
    EXPECT_EQ(signals, want);
    EXPECT_EQ(screen.visible_lines(), (Lines{"a"}));
}

TEST(VtScreen, NotificationTextsAreClipped) {
    VtScreen screen(20, 3);
    std::string title(130, 't'), body(300, 'b');
    auto signals = screen.feed("\x1b]777;notify;" + title + ";" + body + "\x07");
    ASSERT_EQ(signals.size(), 1u);
    EXPECT_EQ(*signals[0].title, std::string(119, 't') + "\u2026");
    EXPECT_EQ(signals[0].body, std::string(239, 'b') + "\u2026");
}

TEST(VtScreen, OverlongSequences) {
    VtScreen screen(20, 3);
    // 128 parameter bytes are kept; the 129th abandons the sequence and is dropped.
    screen.feed("\x1b[" + std::string(128, '1') + "1X");
    EXPECT_EQ(screen.visible_lines(), (Lines{"X"}));
    // An overlong string control is cut and still handled.
    auto signals = screen.feed("\x1b]9;" + std::string(5000, 'x') + "\x07");
    ASSERT_EQ(signals.size(), 1u);
    EXPECT_EQ(signals[0].body.size(), 239u + 3u);
}

TEST(VtScreen, TailKeepsTheProgramsBytes) {
    auto screen = VtScreen::with_scrollback(10, 3, 10);
    screen.feed(
        "0123456789012\xe2\x82\xac"
        "abcdefg");     // 23 bytes
    screen.feed("hi");  // 25 bytes: the tail starts with the last byte of the euro sign
    EXPECT_EQ(screen.tail_size(), 10u);
    EXPECT_EQ(screen.pty_tail(), "abcdefghi");
    // Skipping the cut character changes no byte of what is given.
    EXPECT_TRUE(screen.tail_is_verbatim(screen.pty_tail()));

    VtScreen plain(10, 3);
    plain.feed("hello\r\n");
    EXPECT_TRUE(plain.tail_is_verbatim(plain.pty_tail()));
    plain.feed("\xff");
    EXPECT_EQ(plain.pty_tail(), "hello\r\n\uFFFD");
    EXPECT_FALSE(plain.tail_is_verbatim(plain.pty_tail()));

    // A character the program has not finished is held back until it is whole.
    VtScreen cut(10, 3);
    cut.feed("ab\xe2\x82");
    EXPECT_EQ(cut.tail().text, "ab");
    EXPECT_EQ(cut.tail().held_back, 2u);
    EXPECT_EQ(cut.tail_held_back(), 2u);
    EXPECT_TRUE(cut.tail().verbatim);
    cut.feed("\xac");
    EXPECT_EQ(cut.pty_tail(), "ab\u20AC");
    EXPECT_EQ(cut.tail_held_back(), 0u);

    // Secrets are masked in the lines, never in the bytes a view replays.
    VtScreen secret(60, 3);
    secret.feed("systemd-ask-password \x1b[1mtoken sk-ant-abcdefgh\x1b[0m\r\n");
    EXPECT_EQ(secret.pty_tail(), "systemd-ask-password \x1b[1mtoken sk-ant-abcdefgh\x1b[0m\r\n");
    EXPECT_TRUE(secret.tail_is_verbatim(secret.pty_tail()));
    EXPECT_EQ(secret.visible_lines(), (Lines{"systemd-a[REDACTED] token [REDACTED]"}));

    auto none = VtScreen::with_scrollback(10, 3, 0);
    none.feed("abc");
    EXPECT_EQ(none.pty_tail(), "");
    EXPECT_EQ(none.visible_lines(), (Lines{"abc"}));
}

TEST(VtScreen, TailRingGrowsAndWrapsPastItsFirstBuffer) {
    auto screen = VtScreen::with_scrollback(10, 3, 20000);
    std::string all;
    for (int i = 0; i < 6000; ++i) {
        std::string chunk = std::to_string(i) + ",";
        all += chunk;
        screen.feed(chunk);
    }
    EXPECT_TRUE(screen.tail_is_verbatim(all.substr(all.size() - 20000)));
    screen.feed(std::string(30000, 'z'));
    EXPECT_TRUE(screen.tail_is_verbatim(std::string(20000, 'z')));
}

TEST(VtScreen, ResizeDropsRowsBelowTheCursorFirstAndKeepsCursorsOnTheirLines) {
    VtScreen screen(10, 24);
    for (int i = 0; i < 24; ++i)
        screen.feed("\x1b[" + std::to_string(i + 1) + ";1H" + std::to_string(i));
    screen.feed("\x1b[13;2H\x1b" "7\x1b[21;5H");
    std::uint64_t before = screen.screen_epoch();
    screen.resize(10, 10);
    EXPECT_EQ(screen.screen_epoch(), before + 1);
    EXPECT_EQ(screen.rows(), 10u);
    EXPECT_EQ(screen.visible_lines().front(), "11");
    EXPECT_EQ(screen.visible_lines().back(), "20");
    EXPECT_EQ(screen.active().cursor_row(), 9u);
    // The saved cursor was on "12": it comes back there.
    EXPECT_EQ(screen.active().saved_row(), 1u);
    screen.feed("\x1b" "8X");
    EXPECT_EQ(screen.visible_lines()[1], "1X");
    // Taller again: the rows that went above the top come back, as in a terminal.
    screen.resize(10, 24);
    EXPECT_EQ(screen.visible_lines().front(), "0");
    EXPECT_EQ(screen.visible_lines()[12], "1X");
    EXPECT_EQ(screen.active().cursor_row(), 12u);
    // A deleted line is gone, not kept above the top.
    VtScreen deleted(6, 3);
    deleted.feed("a\r\nb\r\nc\x1b[1;1H\x1b[M");
    deleted.resize(6, 5);
    EXPECT_EQ(deleted.visible_lines(), (Lines{"b", "c"}));

    VtScreen top(10, 24);
    top.feed("\x1b[6;9H");
    top.resize(4, 10);
    EXPECT_EQ(top.active().cursor_row(), 5u);
    EXPECT_EQ(top.active().cursor_col(), 3u);

    // A wide character cut by the new width loses its character, keeps its attributes.
    VtScreen wide(10, 2);
    wide.feed("abc\x1b[1m\xe4\xb8\xad");
    wide.resize(4, 2);
    EXPECT_EQ(wide.visible_lines(), (Lines{"abc"}));
    EXPECT_EQ(wide.active().cell(0, 3).width, 1);
    EXPECT_TRUE(wide.active().cell(0, 3).bold());
}

TEST(VtScreen, FeedingInRandomChunksMatchesOneFeed) {
    std::string corpus =
        "\x1b[?1049h\x1b[2J\x1b[H\x1b[1;38;5;214m\xe2\x94\x82 Hello \xe4\xb8\xad\xe6\x96\x87 "
        "\xf0\x9f\x98\x80\x1b[0m\r\n\x1b]9;done\x07\x1b]10;?\x1b\\\tx\xe2\x82\n"
        "\x1b[3;5H\x1b[K\x1b[38;2;1;2;3mcolour\x1b[m e\xcc\x81\x1b[?2004h\x1b[S\x1bM"
        "\x1b(0q\x1b[?1049l\x1b[5;5Hend\x1b]777;notify;t;b\x07\x07\xff\xc3";
    for (int i = 0; i < 3; ++i) corpus += corpus;
    VtScreen whole(20, 6);
    auto whole_signals = whole.feed(corpus);

    std::mt19937 rng(12345);
    for (int round = 0; round < 50; ++round) {
        VtScreen split(20, 6);
        std::vector<VtSignal> signals;
        std::size_t pos = 0;
        while (pos < corpus.size()) {
            std::size_t len = std::uniform_int_distribution<std::size_t>(1, 7)(rng);
            auto got = split.feed(std::string_view(corpus).substr(pos, len));
            signals.insert(signals.end(), got.begin(), got.end());
            pos += len;
        }
        ASSERT_EQ(signals, whole_signals);
        ASSERT_EQ(split.screen_epoch(), whole.screen_epoch());
        ASSERT_EQ(split.visible_lines(), whole.visible_lines());
        ASSERT_EQ(split.alternate().row_text(0), whole.alternate().row_text(0));
        ASSERT_EQ(split.active().cursor_row(), whole.active().cursor_row());
        ASSERT_EQ(split.active().cursor_col(), whole.active().cursor_col());
        ASSERT_EQ(split.pen(), whole.pen());
        ASSERT_EQ(split.bracketed_paste(), whole.bracketed_paste());
        ASSERT_EQ(split.pty_tail(), whole.pty_tail());
        for (unsigned r = 0; r < 6; ++r) {
            for (unsigned c = 0; c < 20; ++c) {
                ASSERT_EQ(split.active().cell(r, c), whole.active().cell(r, c));
            }
        }
    }
}

TEST(VtScreen, CharacterSplitAcrossFeedsIsWrittenOnce) {
    VtScreen screen(10, 3);
    screen.feed("\xe2\x82");
    EXPECT_EQ(screen.screen_epoch(), 0u);
    EXPECT_TRUE(screen.visible_lines().empty());
    screen.feed("\xac");
    EXPECT_EQ(screen.screen_epoch(), 1u);
    EXPECT_EQ(screen.visible_lines(), (Lines{"\u20AC"}));
    EXPECT_EQ(screen.active().cursor_col(), 1u);
    // A sequence split inside a control sequence survives the split too.
    screen.feed("\x1b[");
    screen.feed("2;3");
    screen.feed("Hx");
    EXPECT_EQ(screen.visible_lines(), (Lines{"\u20AC", "  x"}));
}

// A screen that was fed only another's state goes on from there as the other does: the same
// output after it lands in the same cells, with the same looks, and leaves the same cursor.
TEST(VtScreen, StateSequencesLetAnotherScreenGoOnAlike) {
    struct Case {
        const char* name;
        std::string before, after;
    };
    const Case cases[] = {
        {"pen in 256 and true colour", "\x1b[1;3;4:3;38;5;200;48;2;1;2;3m", "ab\x1b[22mc"},
        {"palette and bright colours", "\x1b[7;9;53;31;104m", "xy"},
        {"scroll region", "\x1b[2;4r\x1b[4;1H", "a\r\nb\r\nc\r\nd"},
        {"origin mode", "\x1b[2;4r\x1b[?6h\x1b[2;2H", "x\x1b[Hy\x1b[9;1Hz"},
        {"autowrap off", "\x1b[?7l\x1b[1;5H", "abcdefghij"},
        {"insert mode", "\x1b[4h\x1b[1;1H", "ab\x1b[1;1Hc"},
        {"line drawing in G1, shifted", "\x1b)0\x0e", "lqk\x0fq"},
        {"saved cursor with its pen", "\x1b[3;4H\x1b[35m\x1b" "7\x1b[m\x1b[H", "a\x1b" "8b"},
        {"saved cursor in origin mode", "\x1b[2;5r\x1b[?6h\x1b[2;3H\x1b" "7\x1b[?6l\x1b[H",
         "\x1b" "8a\x1b[1;1Hb"},
        {"saved cursor with its character sets", "\x1b)0\x0e\x1b[2;2H\x1b" "7\x0f\x1b)B\x1b[H",
         "\x1b" "8lqk"},
        {"tab stops", "\x1b[3g\x1b[1;3H\x1bH\x1b[1;7H\x1bH\x1b[H", "\ta\tb\tc"},
        {"pending wrap", "\x1b[1;6H\x1b[32m\xe2\x94\x80", "\x1b[mz"},
        {"wide character at the wrap", "\x1b[1;5H\xe4\xb8\xad", "z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VtScreen straight(6, 5), resumed(6, 5);
        straight.feed(c.before);
        resumed.feed(straight.state_sequences());
        straight.feed(c.after);
        resumed.feed(c.after);
        EXPECT_EQ(resumed.visible_lines(), straight.visible_lines());
        EXPECT_EQ(resumed.active().cursor_row(), straight.active().cursor_row());
        EXPECT_EQ(resumed.active().cursor_col(), straight.active().cursor_col());
        for (unsigned row = 0; row < 5; ++row)
            for (unsigned col = 0; col < 6; ++col) {
                const VtCell &want = straight.active().cell(row, col),
                             &got = resumed.active().cell(row, col);
                EXPECT_EQ(got.look, want.look) << row << "," << col;
                EXPECT_EQ(got.ch, want.ch) << row << "," << col;
            }
    }
}

// Every row is read again after any change to it, and only the text of an unchanged row is
// reused: a screen driven through random edits reads as one fed the same from scratch.
TEST(VtScreen, RowTextsFollowEveryChange) {
    // Text, wide and joined characters, a secret, and the edits, scrolls and screens.
    const std::vector<std::string> pieces = {
        "abc",       "hello world ", std::string(70, 'x'), "\r\n",     "\n",
        "\r",        "\b",           "\t",                 "\xe4\xb8\xad", "\xf0\x9f\x98\x80",
        "e\xcc\x81", "\xcc\x81",     "\xe2\x94\x82",         "token sk-ant-abcdefghijkl ",
        "\x1b[3@",   "\x1b[2P",      "\x1b[4X",             "\x1b[K",    "\x1b[1K",
        "\x1b[2K",   "\x1b[J",       "\x1b[1J",             "\x1b[2J",   "\x1b[2L",
        "\x1b[2M",   "\x1b[2;5r",    "\x1b[r",              "\x1b[2S",   "\x1b[T",
        "\x1bM",     "\x1b[?1049h",  "\x1b[?1049l",         "\x1b[?7l",  "\x1b[?7h",
        "\x1b[1;31m", "\x1b[2m",     "\x1b[m",              "\x1b" "c",  "\x1b[44m",
        "\x1b[48;2;1;2;3m"};
    std::mt19937 rng(2026);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int last = static_cast<int>(pieces.size()) - 1;
    for (int round = 0; round < 20; ++round) {
        // Each step: the bytes fed, or the size resized to (0 columns: none).
        std::vector<std::pair<std::string, std::pair<unsigned, unsigned>>> steps;
        VtScreen screen(30, 8);
        for (int step = 0; step < 60; ++step) {
            std::string bytes;
            std::pair<unsigned, unsigned> size{0, 0};
            if (pick(0, 19) == 0) {
                size = {static_cast<unsigned>(pick(8, 40)), static_cast<unsigned>(pick(3, 12))};
                screen.resize(size.first, size.second);
            } else {
                for (int n = pick(1, 6); n > 0; --n) {
                    if (pick(0, 5) == 0)
                        bytes += "\x1b[" + std::to_string(pick(1, 12)) + ";" +
                                 std::to_string(pick(1, 40)) + "H";
                    else
                        bytes += pieces[static_cast<std::size_t>(pick(0, last))];
                }
                screen.feed(bytes);
            }
            steps.emplace_back(bytes, size);
            // Read now, so the next step's reads can reuse what this one kept. A row keeps one
            // derived text: odd rounds keep the test's own (the dialog reader's now and then
            // takes its place), even ones the dialog reader's.
            const auto lines = screen.visible_lines();
            const bool derives = round % 2 == 1;
            const bool reads_dialog = !derives || step % 7 == 0;
            const auto derive = +[](std::string_view t) { return "[" + std::string(t) + "]"; };
            const auto dialog =
                reads_dialog ? inspect_dialog(ProviderKind::claude, screen) : DialogState{};
            VtScreen fresh(30, 8);
            for (const auto& [fed, resized] : steps) {
                if (resized.first)
                    fresh.resize(resized.first, resized.second);
                else
                    fresh.feed(fed);
            }
            ASSERT_EQ(lines, fresh.visible_lines()) << "round " << round << " step " << step;
            if (reads_dialog) {
                EXPECT_EQ(dialog.state, inspect_dialog(ProviderKind::claude, fresh).state);
            }
            for (const VtGrid* grid : {&screen.primary(), &screen.alternate()}) {
                const VtGrid& other =
                    grid == &screen.primary() ? fresh.primary() : fresh.alternate();
                for (unsigned r = 0; r < grid->rows(); ++r) {
                    ASSERT_EQ(grid->row_text(r), other.row_text(r)) << "row " << r;
                    ASSERT_EQ(grid->redacted_row_text(r), other.redacted_row_text(r));
                    bool coloured = false;
                    for (unsigned c = 0; c < other.cols(); ++c)
                        coloured = coloured || other.cell(r, c).look.bg != 0;
                    ASSERT_EQ(grid->row_has_background(r), coloured) << "row " << r;
                    if (derives) {
                        ASSERT_EQ(grid->derived_row_text(r, derive),
                                  "[" + other.redacted_row_text(r) + "]");
                    }
                }
            }
        }
    }
}
