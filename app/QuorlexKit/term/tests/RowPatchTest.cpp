// Row patching from a holder's lines: only the cells whose character or look differs are
// written; without looks a written cell keeps the row's; cells that agree keep their marks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/RowPatch.hpp"
#include "term/Terminal.hpp"

namespace quorlex::term {
namespace {

TEST(RowPatch, ColouredRowThatDiffersInOneCell) {
    Terminal live(TerminalOptions{20, 3, 0, {}});
    // Green "foo", a cyan-on-blue "cafe" with a combining accent, then plain text.
    live.feed("\x1b[32mfoo\x1b[0m \x1b[36;44mcafe\xCC\x81\x1b[0m xz");
    std::vector<std::string> texts;
    std::vector<Attributes> looks;
    for (unsigned col = 0; col < 10; ++col) {
        texts.push_back(live.visibleLine(0)->cellText(col));
        looks.push_back(live.visibleLine(0)->cell(col).attributes);
    }

    // The holder's line: no marks, and "xz" became "xy".
    EXPECT_TRUE(patchRows(live, {"foo cafe xy"}));
    const Line& after = *live.visibleLine(0);
    EXPECT_EQ(after.text(), "foo cafe\xCC\x81 xy");
    for (unsigned col = 0; col < 10; ++col) {
        EXPECT_EQ(after.cellText(col), texts[col]) << col;
        EXPECT_EQ(after.cell(col).attributes, looks[col]) << col;
    }
    EXPECT_EQ(after.cellText(10), "y");

    // A written cell keeps the look the row had there.
    live.feed("\x1b[2;1H\x1b[1;35mabc");
    const Attributes magenta = live.visibleLine(1)->cell(1).attributes;
    EXPECT_TRUE(patchRows(live, {"foo cafe xy", "aXc"}));
    EXPECT_EQ(live.visibleLine(1)->text(), "aXc");
    EXPECT_EQ(live.visibleLine(1)->cell(1).attributes, magenta);

    // Rows that agree but for marks are left alone; a written cell takes the line's marks.
    EXPECT_FALSE(patchRows(live, {"foo cafe xy", "aXc"}));
    EXPECT_TRUE(patchRows(live, {"foo cafe xy", "aXc", "n\xCC\x83o"}));
    EXPECT_EQ(live.visibleLine(2)->cellText(0), "n\xCC\x83");
}

TEST(RowPatch, WideCharacterReplacesTwoNarrowOnes) {
    Terminal live(TerminalOptions{10, 2, 0, {}});
    live.feed("\x1b[31mab\x1b[0mcd");
    EXPECT_TRUE(patchRows(live, {"\xE4\xB8\xAD" "cd"}));
    const Line& row = *live.visibleLine(0);
    EXPECT_EQ(row.text(), "\xE4\xB8\xAD" "cd");
    EXPECT_EQ(row.cell(0).width, 2);
    EXPECT_EQ(row.cell(0).attributes.foreground, Color::palette(1));
    EXPECT_EQ(row.cell(2).attributes.foreground, Color{});
}

// With the holder's looks every cell takes its own: a stale colour under agreeing text is
// replaced (the character, its marks and link stay), a written cell takes the look given.
TEST(RowPatch, CellsTakeTheLooksOfTheirRuns) {
    Terminal live(TerminalOptions{12, 2, 0, {}});
    live.feed("\x1b[31mcafe\xCC\x81\x1b[m ok");
    // "cafe" blue on true-colour green, italic; " " plain; "OK" bold in 256-colour 200.
    const std::vector<std::string> styles = {"4,4,1000004,2005a00 1,0,0,0 2,1,10000c8,0"};
    EXPECT_TRUE(patchRows(live, {"cafe OK"}, styles));
    const Line& row = *live.visibleLine(0);
    EXPECT_EQ(row.text(), "cafe\xCC\x81 OK");
    for (unsigned col = 0; col < 4; ++col) {
        EXPECT_EQ(row.cell(col).attributes.foreground, Color::palette(4)) << col;
        EXPECT_EQ(row.cell(col).attributes.background, Color::rgb(0, 0x5a, 0)) << col;
        EXPECT_TRUE(row.cell(col).attributes.has(Attributes::Italic)) << col;
    }
    EXPECT_EQ(row.cell(4).attributes, Attributes{});
    EXPECT_EQ(row.cell(5).attributes.foreground, Color::palette(200));
    EXPECT_TRUE(row.cell(6).attributes.has(Attributes::Bold));
    EXPECT_EQ(row.cell(7).attributes, Attributes{});
    // Agreeing text and looks: nothing to do. Runs that do not read: text only, as without.
    EXPECT_FALSE(patchRows(live, {"cafe OK"}, styles));
    EXPECT_FALSE(patchRows(live, {"cafe OK"}, {"99,0,0,0"}));
    EXPECT_EQ(looksOfRuns("13,0,0,0", 12), std::nullopt);
}

}  // namespace
}  // namespace quorlex::term
