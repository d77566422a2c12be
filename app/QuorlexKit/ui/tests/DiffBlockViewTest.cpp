// The diff block: each line classed by its first characters alone, every line of the text a
// numbered row in order, empty lines and a trailing newline included.
#include <QLabel>
#include <gtest/gtest.h>

#include "ui/DiffBlockView.hpp"

namespace quorlex::ui {
namespace {

// The order of the prefixes matters: "+++ " and "--- " have to win over a single "+" or "-", or
// file names would be coloured as changes. "++counter;" has only two pluses and stays an added
// line, and "@x" lacks the second "@" that makes a hunk.
TEST(DiffBlockView, LinesAreClassedByTheirFirstCharacters) {
    struct Case {
        const char* line;
        DiffLineKind kind;
        // Separate from the kind: "diff --git" and "+++ " are both headers, yet only the first is
        // semibold.
        bool semibold;
    };
    const std::vector<Case> cases = {
        {"diff --git a/x b/x", DiffLineKind::header, true},
        {"+++ b/router/table.cpp", DiffLineKind::header, false},
        {"--- a/router/table.cpp", DiffLineKind::header, false},
        {"++counter;", DiffLineKind::added, false},
        {"+added", DiffLineKind::added, false},
        {"-removed", DiffLineKind::removed, false},
        {"@@ -1,2 +1,3 @@", DiffLineKind::hunk, true},
        {"@x", DiffLineKind::context, false},
        {"index 1234..5678 100644", DiffLineKind::context, false},
        {"\\ No newline at end of file", DiffLineKind::context, false},
        {" context", DiffLineKind::context, false},
        {"", DiffLineKind::context, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(diffLineKind(QString::fromUtf8(c.line)), c.kind) << c.line;
        EXPECT_EQ(diffLineSemibold(QString::fromUtf8(c.line)), c.semibold) << c.line;
    }
    // Zero alpha leaves whatever is behind a context row showing through.
    EXPECT_EQ(diffLineBackground(DiffLineKind::context).alpha(), 0);
    EXPECT_EQ(diffLineInk(DiffLineKind::added), QColor::fromRgbF(0.44f, 0.92f, 0.58f));
}

// Line ends are counted one character at a time, so "\r\n" ends two lines and "a\r\nb" has an
// empty line in the middle. U+2028 and U+0085 end a line too.
TEST(DiffBlockView, EveryNewlineEndsALine) {
    struct Case {
        QString text;
        QStringList lines;
    };
    const std::vector<Case> cases = {
        {"", {""}},
        {"one", {"one"}},
        {"one\n", {"one", ""}},
        {"a\r\nb", {"a", "", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {QStringLiteral("a\u2028b\u0085c"), {"a", "b", "c"}},
    };
    for (const auto& c : cases) EXPECT_EQ(diffLines(c.text), c.lines) << c.text.toStdString();
    // The index starts at 0 and the shown number at 1, padded with spaces to three characters; 999
    // becomes the four-character "1000" and is not cut.
    EXPECT_EQ(diffLineNumber(0), "  1");
    EXPECT_EQ(diffLineNumber(999), "1000");
}

TEST(DiffBlockView, ASmallEditShowsNumberedColouredRows) {
    DiffBlockView view(QStringLiteral("diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n keep\n-old\n+new\n"));
    view.resize(400, 300);
    view.show();
    // Seven newlines make eight rows. The loop below indexes the table by row, so a larger count
    // has to stop the test here.
    ASSERT_EQ(view.rowCount(), 8);  // the trailing newline leaves an empty last row
    const std::vector<std::pair<const char*, const char*>> rows = {
        {"  1", "diff --git a/f b/f"}, {"  2", "--- a/f"}, {"  3", "+++ b/f"}, {"  4", "@@ -1,2 +1,2 @@"},
        {"  5", " keep"},             {"  6", "-old"},    {"  7", "+new"},    {"  8", " "},
    };
    // An empty line is "" in diffLines but a single space in its row's label, as row 8 shows.
    for (int i = 0; i < view.rowCount(); ++i) {
        EXPECT_EQ(view.lineNumber(i).text().toStdString(), rows[static_cast<std::size_t>(i)].first);
        EXPECT_EQ(view.lineText(i).text().toStdString(), rows[static_cast<std::size_t>(i)].second);
        EXPECT_EQ(view.lineNumber(i).width(), 28);
    }
    // Row indexes start at 0, so 6 is the row numbered 7, "+new".
    EXPECT_EQ(view.lineText(6).palette().color(QPalette::WindowText), diffLineInk(DiffLineKind::added));
    EXPECT_EQ(view.lineText(5).palette().color(QPalette::WindowText), diffLineInk(DiffLineKind::removed));
    EXPECT_TRUE(view.lineText(0).font().weight() > QFont::Normal);
    EXPECT_EQ(view.lineText(1).font().weight(), QFont::Normal);
    EXPECT_TRUE(view.lineText(4).textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(view.lineText(4).wordWrap());
}

}  // namespace
}  // namespace quorlex::ui
