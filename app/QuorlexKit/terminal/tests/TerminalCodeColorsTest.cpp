// Code colours and the Codex prompt shading on a real emulator: which cells of a row get which
// ink, what stays as the program drew it, and that restoring puts every look back.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "terminal/TerminalCodeColors.hpp"

namespace quorlex::terminal {
namespace {

using term::Color;

term::TerminalOptions grid(unsigned cols, unsigned rows) {
    term::TerminalOptions options;
    options.cols = cols;
    options.rows = rows;
    return options;
}

// One mark per column: '.' as drawn, c command, o option, l literal, # comment, ? other.
std::string marks(const term::Terminal& t, unsigned row) {
    const term::Line& line = *t.visibleLine(row);
    std::string out;
    for (std::size_t col = 0; col < line.trimmedLength(); ++col) {
        const Color fg = line.cell(col).attributes.foreground;
        if (fg.isDefault()) {
            out += '.';
        } else if (fg == Color::rgb(143, 197, 219)) {
            out += 'c';
        } else if (fg == Color::rgb(217, 177, 127)) {
            out += 'o';
        } else if (fg == Color::rgb(157, 193, 151)) {
            out += 'l';
        } else if (fg == Color::rgb(155, 155, 161)) {
            out += '#';
        } else {
            out += '?';
        }
    }
    return out;
}

std::string rowsText(const std::vector<std::string>& rows) {
    std::string text = "\x1b[H\x1b[2J";
    for (std::size_t i = 0; i < rows.size(); ++i) text += (i ? "\r\n" : "") + rows[i];
    return text;
}

struct ColourCase {
    const char* name;
    std::vector<std::string> rows;
    unsigned row;
    std::string expected;
};

TEST(TerminalCodeColors, ColoursCommandRowsAndFencedBlocks) {
    const std::vector<ColourCase> cases = {
        {"dollar prompt", {"$ git commit -m 'fix' --amend # note"}, 0,
         "..ccc........oo.lllll.ooooooo.######"},
        {"ran bullet", {"\u2022 Ran npm test"}, 0, "......ccc....."},
        {"round bullet", {"\u25CF Ran ls"}, 0, "......cc"},
        {"bullet without space", {"\u2022Ran npm test"}, 0, "............."},
        {"ran without space", {"\u2022 Rannpm test"}, 0, "............."},
        {"dollar without space", {"$git -m"}, 0, "......."},
        {"prompt after other blanks", {"\u2003\u00A0$ git"}, 0, "....ccc"},
        {"fence after other blanks", {"\u2003```sh", "let x"}, 1, "ccc.."},
        {"code outside a block", {"let x = 1"}, 0, "........."},
        {"code in a block", {"```sh", "let x = 1", "```"}, 1, "ccc.....l"},
        {"bare fence opens nothing", {"```", "let x = 1"}, 1, "........."},
        {"any fence closes", {"```py", "```more", "let x = 1"}, 2, "........."},
        {"indented fence", {"  ```js", "return 2"}, 1, "cccccc.l"},
        {"keywords and numbers", {"```sql", "SELECT select 1.5 a1"}, 1, "cccccc........lll..."},
        {"double-quoted escapes", {"$ echo \"a\\\"b\" x"}, 0, "..cccc.llllll.."},
        {"slash comment after space only", {"```c", "a//b // c"}, 1, ".....####"},
        {"option only after space", {"$ a-b --x"}, 0, "..ccc.ooo"},
        {"wide character moves by its width", {"$ x \u65E5 1"}, 0, "..c....l"},
        {"astral character counts two units", {"$ x \U0001F600 9"}, 0, "..c....l"},
    };
    for (const auto& c : cases) {
        term::Terminal t(grid(40, 6));
        t.feed(rowsText(c.rows));
        TerminalCodeColors colours;
        colours.decorate(t, false);
        EXPECT_EQ(marks(t, c.row), c.expected) << c.name;
    }
}

TEST(TerminalCodeColors, LeavesStyledAndAgentColouredCellsAlone) {
    struct Case {
        const char* name;
        std::string row;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"agent coloured the row", "\x1b[32m$\x1b[0m git -m", "?......."},
        {"underlined word", "$ \x1b[4mgit\x1b[0m -m", "......oo"},
        {"explicit background", "$ \x1b[44mgit\x1b[0m", "....."},
        {"inverse word", "$ \x1b[7mgit\x1b[0m", "....."},
    };
    for (const auto& c : cases) {
        term::Terminal t(grid(40, 4));
        t.feed(rowsText({c.row}));
        TerminalCodeColors colours;
        colours.decorate(t, false);
        EXPECT_EQ(marks(t, 0), c.expected) << c.name;
    }
}

TEST(TerminalCodeColors, KeepsBoldAndItalicWithTheInk) {
    term::Terminal t(grid(40, 4));
    t.feed(rowsText({"$ \x1b[1mgit\x1b[0m \x1b[3m-m\x1b[0m"}));
    TerminalCodeColors colours;
    colours.decorate(t, false);
    const auto& bold = t.cell(2, 0).attributes;
    EXPECT_EQ(bold.foreground, Color::rgb(143, 197, 219));
    EXPECT_TRUE(bold.has(term::Attributes::Bold));
    const auto& italic = t.cell(6, 0).attributes;
    EXPECT_EQ(italic.foreground, Color::rgb(217, 177, 127));
    EXPECT_TRUE(italic.has(term::Attributes::Italic));
    EXPECT_FALSE(italic.has(term::Attributes::Bold));
}

TEST(TerminalCodeColors, RestorePutsBackWhatNewOutputDidNotReplace) {
    term::Terminal t(grid(40, 4));
    t.feed(rowsText({"plain", "$ git -m"}));
    TerminalCodeColors colours;
    colours.decorate(t, false);
    EXPECT_EQ(colours.decoratedRows(), std::set<unsigned>{1});
    // The program writes over the command word while the colours are on.
    t.feed("\x1b[2;3H\x1b[31mQ\x1b[0m");
    colours.restore();
    EXPECT_TRUE(colours.decoratedRows().empty());
    EXPECT_EQ(marks(t, 1), "..?.....");
    EXPECT_EQ(t.cell(3, 1).attributes, term::Attributes{});
    EXPECT_EQ(t.cell(6, 1).attributes, term::Attributes{});
}

TEST(TerminalCodeColors, NothingColouredDecoratesNoRow) {
    term::Terminal t(grid(40, 4));
    t.feed(rowsText({"hello", "world 42"}));
    TerminalCodeColors colours;
    colours.decorate(t, false);
    EXPECT_TRUE(colours.decoratedRows().empty());
    EXPECT_FALSE(colours.isDecorated());
}

TEST(TerminalCodeColors, ARememberedPlainRowIsReadAgainOnceItChanges) {
    term::Terminal t(grid(40, 4));
    t.feed(rowsText({"ls -l"}));
    TerminalCodeColors colours;
    colours.decorate(t, false);
    EXPECT_EQ(marks(t, 0), ".....");
    colours.restore();
    t.feed("\r$ ls -l");
    colours.decorate(t, false);
    EXPECT_EQ(marks(t, 0), "..cc.oo");
}

// ---- Prompt shading -------------------------------------------------------------------------

const Color kShade = Color::rgb(49, 50, 51);

std::string withCursor(const std::vector<std::string>& rows, unsigned row, unsigned col) {
    return rowsText(rows) + "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

std::set<unsigned> shadedRows(const term::Terminal& t) {
    std::set<unsigned> rows;
    for (unsigned r = 0; r < t.rows(); ++r)
        if (t.cell(5, r).attributes.background == kShade) rows.insert(r);
    return rows;
}

TEST(TerminalCodeColors, ShadesTheCodexPromptBox) {
    const std::vector<std::string> box = {
        "done", "", "\u203A fix the bug", "  and test", "", "  gpt-5-codex \u00B7 high", "", ""};
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        unsigned cursorRow, cursorCol;
        std::set<unsigned> shaded;
    };
    auto edited = [&](unsigned row, std::string text) {
        auto rows = box;
        rows[row] = std::move(text);
        return rows;
    };
    const std::vector<Case> cases = {
        {"the box", box, 3, 12, {1, 2, 3, 4}},
        {"cursor on the prompt row", box, 2, 8, {1, 2, 3, 4}},
        {"other marker", edited(2, "\u00BB fix"), 3, 12, {1, 2, 3, 4}},
        {"bare marker", edited(2, "\u203A"), 3, 4, {1, 2, 3, 4}},
        {"capital model", edited(5, "GPT-5 \u00B7 high"), 3, 12, {1, 2, 3, 4}},
        {"cursor in column 1", box, 3, 1, {}},
        {"cursor on the top row", {"\u203A x", "", "gpt-5 \u00B7 a"}, 0, 4, {}},
        {"no blank row above the prompt", edited(1, "text"), 3, 12, {}},
        {"text between prompt and cursor", edited(3, "and test"), 3, 12, {}},
        {"no middle dot, not indented", edited(5, "gpt-5 high"), 3, 12, {}},
        {"no status row", edited(5, ""), 3, 12, {}},
        {"status right below the cursor",
         {"done", "", "\u203A fix", "gpt-5 \u00B7 high"}, 2, 5, {}},
        {"indented row without a dot is passed",
         {"done", "", "\u203A fix", "", "  gpt-5 high", "", "gpt-5 \u00B7 high"}, 2, 5,
         {1, 2, 3, 4, 5}},
        {"the box has a background of its own", edited(4, "\x1b[44m\x1b[K\x1b[0m"), 3, 12, {}},
    };
    for (const auto& c : cases) {
        term::Terminal t(grid(30, 8));
        t.feed(withCursor(c.rows, c.cursorRow, c.cursorCol));
        TerminalCodeColors colours;
        colours.decorate(t, true);
        EXPECT_EQ(shadedRows(t), c.shaded) << c.name;
        EXPECT_EQ(colours.decoratedRows(), c.shaded) << c.name;
        colours.restore();
        EXPECT_EQ(shadedRows(t), std::set<unsigned>{}) << c.name;
    }
}

TEST(TerminalCodeColors, ShadingKeepsInverseAndBackgroundCellsAndBlocksCodeColours) {
    term::Terminal t(grid(30, 8));
    t.feed(withCursor({"done", "", "\u203A \x1b[7mfix\x1b[0m \x1b[41mred\x1b[0m", "  $ ls -l", "",
                       "gpt-5 \u00B7 high"},
                      3, 9));
    TerminalCodeColors colours;
    colours.decorate(t, true);
    EXPECT_TRUE(t.cell(2, 2).attributes.has(term::Attributes::Inverse));
    EXPECT_TRUE(t.cell(2, 2).attributes.background.isDefault());
    EXPECT_EQ(t.cell(6, 2).attributes.background, Color::palette(1));
    EXPECT_EQ(t.cell(5, 2).attributes.background, kShade);
    // Shaded cells are no palette keys: the command row in the box keeps its plain ink.
    EXPECT_EQ(t.cell(4, 3).attributes.background, kShade);
    EXPECT_TRUE(t.cell(4, 3).attributes.foreground.isDefault());

    colours.restore();
    colours.decorate(t, false);
    EXPECT_EQ(marks(t, 3), "....cc.oo");
}

TEST(TerminalCodeColors, ScrolledBackShadesNothing) {
    term::Terminal t(grid(30, 8));
    for (int i = 0; i < 20; ++i) t.feed("line\r\n");
    t.feed(withCursor({"done", "", "\u203A fix", "", "gpt-5 \u00B7 high"}, 2, 5));
    t.scrollBy(-1);
    TerminalCodeColors colours;
    colours.decorate(t, true);
    EXPECT_TRUE(colours.decoratedRows().empty());
}

}  // namespace
}  // namespace quorlex::terminal
