// A growing reply rendered piece by piece, reusing what came before its last block, ends as
// the same document as its whole text parsed at once, for every place the text is cut.
#include <gtest/gtest.h>
#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

#include "conversation/ConversationHistoryMarkdown.hpp"
#include "conversation/HistoryTextTables.hpp"
#include "conversation/tests/DocumentShown.hpp"
#include "ui/Theme.hpp"

namespace quorlex::conversation::historyMarkdown {
namespace {

const std::vector<std::string> samples{
    "# Plan\n\nFirst I read the *tests*, then the `parser`.\n\n## Steps\n\n1. one\n2. two\n\n   more of two\n\n"
    "3. three\n\nDone, see [the docs](https://example.com/docs) or https://example.org.\n",
    "Here is the fix:\n\n```cpp\nint main() {\n\n    return 0;\n}\n```\n\nAnd a table:\n\n| a | b |\n|---|:-:|\n"
    "| 1 | **2** |\n\n> quoted\n>\n> twice\n\nafter the quote\n\n---\n\n- [ ] task\n- [x] done\n\nend",
    "Text with a ~~~ that is no fence.\n\n~~~\nfenced\n\nstill fenced\n~~~~\n\n    indented code\n\n    more code\n"
    "\nplain\n\n<!-- a comment\n\nover blank lines -->\n\n* star\n\n* loose\n\nfinal ü paragraph ✓\n",
    "Uses [a ref][r] before it is defined.\n\nMore text.\n\n[r]: https://example.com\n\nTail.\n",
    "```\nan unclosed fence\n\nthat keeps going\n",
    "```\none\n```\n\n```\ntwo\n```\n```\nthree\n```\n",  // code blocks with nothing between
    // tables in a quote and in list items, and images in cells and in a paragraph
    "> Quoted:\n>\n> | a | b |\n> |---|---|\n> | 1 | ![pic](https://e.com/p.png) |\n\n- item\n\n  | x |\n  |:-:|\n"
    "  | y |\n\n- next\n  - inner\n\n    > | q |\n    > |---|\n\n| top | ![alt](https://e.com/a.png) |\n|---|---|\n"
    "| 1 | 2 |\n\nSee ![inline](https://e.com/i.png) here.\n",
    "1. one\n\npara\n\n2. two\n3. three\n\n```\ncode\n```\n\n4. four\n   7. inner\n",  // a list resumed
};

// What the view would show: the text parsed in one piece.
std::string whole(const std::string& text) {
    QTextDocument d;
    QTextCursor c(&d);
    render(c, text, std::nullopt, false);
    return documentShown(d);
}

// The text rendered in one piece into a page 600 wide with no margin.
void renderAtWidth(QTextDocument& d, const std::string& text) {
    d.setTextWidth(600);
    d.setDocumentMargin(0);
    QTextCursor at(&d);
    render(at, text, std::nullopt, false);
}

struct Streamed {
    QTextDocument document;
    std::optional<Prefix> prefix;
    int length = 0;  // positions of the current rendering
    std::vector<int> retained;

    void feed(std::string_view text) {
        QTextCursor c(&document);
        c.setPosition(0);
        c.setPosition(length, QTextCursor::KeepAnchor);
        const auto r = render(c, text, prefix, true);
        retained.push_back(r.retained);
        prefix = r.prefix;
        length = document.characterCount() - 1;
    }
};

bool cutsCharacter(const std::string& text, std::size_t at) {
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

TEST(ConversationHistoryMarkdown, EverySplitEndsAsTheWholeDocument) {
    for (const auto& text : samples) {
        const std::string expected = whole(text);
        for (std::size_t cut = 1; cut < text.size(); ++cut) {
            if (cutsCharacter(text, cut)) continue;
            Streamed s;
            s.feed(std::string_view(text).substr(0, cut));
            ASSERT_EQ(documentShown(s.document), whole(text.substr(0, cut)))
                << "first piece of " << cut;
            s.feed(text);
            ASSERT_EQ(documentShown(s.document), expected) << "cut at " << cut << " of:\n" << text;
        }
    }
}

TEST(ConversationHistoryMarkdown, PiecesOfEverySizeKeepTheDocumentWholeAndReuseThePrefix) {
    for (const auto& text : samples) {
        for (std::size_t step : {1u, 3u, 7u, 16u, 40u}) {
            Streamed s;
            for (std::size_t at = step; at < text.size() + step; at += step) {
                std::size_t end = std::min(at, text.size());
                while (cutsCharacter(text, end)) ++end;
                s.feed(std::string_view(text).substr(0, end));
                ASSERT_EQ(documentShown(s.document), whole(text.substr(0, end)))
                    << "piece end " << end << " step " << step;
            }
        }
    }
    // A reply of many blocks is mostly reused; one defining a reference is rendered whole.
    Streamed many;
    many.feed("one\n\ntwo\n\nthr");
    many.feed("one\n\ntwo\n\nthree");
    EXPECT_GT(many.retained.back(), 0);
    Streamed referenced;
    referenced.feed(samples[3].substr(0, 40));
    referenced.feed(samples[3]);
    EXPECT_EQ(referenced.retained.back(), 0);
}

TEST(ConversationHistoryMarkdown, AChangedEarlierBlockOrNoTrackingRendersWhole) {
    Streamed s;
    s.feed("alpha\n\nbeta\n\ngam");
    ASSERT_TRUE(s.prefix);
    s.feed("ALPHA\n\nbeta\n\ngamma");
    EXPECT_EQ(s.retained.back(), 0);
    EXPECT_EQ(documentShown(s.document), whole("ALPHA\n\nbeta\n\ngamma"));

    QTextDocument d;
    QTextCursor c(&d);
    const auto r = render(c, "alpha\n\nbeta", std::nullopt, false);
    EXPECT_FALSE(r.prefix);
    // A single block has nothing before it to reuse.
    QTextDocument single;
    QTextCursor sc(&single);
    EXPECT_FALSE(render(sc, "```\ncode\n\nmore", std::nullopt, true).prefix);
}

// A long message rendered slice by slice, each slice ending at a block start about a budget
// past what the one before reused, ends as the whole text parsed at once; every slice but a
// text's only one reuses the slices before it.
TEST(ConversationHistoryMarkdown, SlicesOfEveryBudgetEndAsTheWholeDocument) {
    std::string manySteps;
    for (int i = 0; manySteps.size() < 3000; ++i)
        manySteps += "## Step " + std::to_string(i) + "\n\nSome *text* and `code`.\n\n- one\n- two\n\n"
                     "```\nx\n\ny\n```\n\nA table:\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n";
    auto texts = samples;
    texts.push_back(manySteps);
    for (const auto& text : texts) {
        const std::string expected = whole(text);
        for (std::size_t budget : {1u, 10u, 64u, 300u, 1000u, 100000u}) {
            Streamed s;
            std::size_t end = 0;
            int slices = 0;
            while (end < text.size()) {
                const std::size_t next = sliceEnd(text, s.prefix, budget);
                ASSERT_GT(next, end) << "budget " << budget;
                end = next;
                ++slices;
                s.feed(std::string_view(text).substr(0, end));
                ASSERT_EQ(documentShown(s.document), whole(text.substr(0, end)))
                    << "slice to " << end;
            }
            EXPECT_EQ(documentShown(s.document), expected) << "budget " << budget << " of:\n"
                                                           << text;
            if (&text == &texts.back() && budget <= 1000) {
                EXPECT_GE(slices, static_cast<int>(text.size() / (budget + 200))) << budget;
                EXPECT_TRUE(std::all_of(s.retained.begin() + 1, s.retained.end(), [](int r) { return r > 0; }));
            }
            if (budget == 100000) {
                EXPECT_EQ(slices, 1);
            }
        }
    }
    // A text that holds a reference definition cannot be cut, nor one without a block start
    // past the budget.
    EXPECT_EQ(sliceEnd(samples[3], std::nullopt, 10), samples[3].size());
    EXPECT_EQ(sliceEnd(samples[4], std::nullopt, 10), samples[4].size());
    // The budget runs past the block that is parsed again.
    EXPECT_EQ(sliceEnd("a\n\nb\n\nc\n", std::nullopt, 1), 6u);
    EXPECT_EQ(sliceEnd("a\n\nb\n\nc\n", Prefix{"a\n\n", 2}, 1), 8u);
    EXPECT_EQ(sliceEnd("a\n\nb\n\nc\n\nd\n", Prefix{"a\n\n", 2}, 1), 9u);
}

TEST(ConversationHistoryMarkdown, BlocksStartOnlyWhereNothingSpansTheBlankLine) {
    struct Case {
        std::string text;
        std::vector<std::size_t> starts;
    };
    const std::vector<Case> cases{
        {"a\n\nb\n", {0, 3}},
        {"a\n\n  b\n", {0}},                        // indented: a continuation
        {"- a\n\n- b\n", {0}},                      // a loose list stays one
        {"1. a\n\n2) b\n\nc\n", {0, 12}},
        {"a\n\n3", {0}},                          // an unfinished line may yet be a list item,
        {"a\n\n-", {0}},
        {"| a |\n|---|\n\n## He", {0, 13}},       // one that cannot be starts its block,
        {"| a |\n|---|\n\n- b\n", {0, 13}},        // as does any after a table's rows alone,
        {"| a |\n|---|\n\n-", {0, 13}},
        {"| a |\n|---|\n\n  b\n", {0}},           // but an indented line,
        {"- a\n| b |\n\n- c\n", {0}},             // or rows that are a list item's lazy lines
        {"x\n\n- a\n\n| b |\n\n- c\n", {0, 8, 15}},
        {"```\na\n\nb\n```\n\nc\n", {0, 14}},         // not inside the fence
        {"a\n\n<!--\n\nx -->\n\ny", {0}},          // raw HTML goes into the block before it
        {"a\n\n[x]: https://e.com\n", {0}},         // a reference definition
        {"~~~\n```\n\nz\n~~~\n\nq\n", {0, 16}},       // a fence closes with its own mark only
    };
    for (const auto& c : cases) EXPECT_EQ(topLevelBlocks(c.text).starts, c.starts) << c.text;
}

// The reply's look: sizes, indents, markers and fills over what the parser gives.
TEST(ConversationHistoryMarkdown, BlocksAndRunsTakeTheConversationLook) {
    QTextDocument d;
    QFont font = d.defaultFont();
    font.setPixelSize(16);
    d.setDefaultFont(font);
    d.setTextWidth(600);
    d.setDocumentMargin(0);
    QTextCursor c(&d);
    render(c,
           "# One\n\n## Two `code`\n\n### Three\n\n###### Six\n\n1. first\n   - inner\n2. second\n\n"
           "> quoted [mail](mailto:a@b.c) and [web](https://example.com)\n\n```\nfenced\n```\n\n"
           "| a | b |\n|---|--:|\n| 1 | 2 |\n",
           std::nullopt, false);
    const auto blockOf = [&](const QString& text) {
        for (QTextBlock b = d.begin(); b.isValid(); b = b.next())
            if (b.text() == text) return b;
        ADD_FAILURE() << text.toStdString();
        return QTextBlock();
    };
    const auto firstChars = [](const QTextBlock& b) { return b.begin().fragment().charFormat(); };

    struct Heading {
        const char* text;
        int size;
    };
    for (const Heading& h : std::vector<Heading>{{"One", 22}, {"Three", 18}, {"Six", 18}}) {
        SCOPED_TRACE(h.text);
        const QTextBlock b = blockOf(h.text);
        EXPECT_EQ(firstChars(b).property(QTextFormat::FontPixelSize).toInt(), h.size);
        EXPECT_EQ(firstChars(b).fontWeight(), QFont::DemiBold);
        EXPECT_EQ(b.blockFormat().topMargin(), 5);
    }
    // Inline code in a heading keeps the text's size, not the heading's.
    const QTextBlock two = blockOf("Two code");
    const QTextFragment code = (--two.end()).fragment();
    EXPECT_EQ(code.text(), "code");
    EXPECT_TRUE(code.charFormat().fontFixedPitch());
    EXPECT_EQ(code.charFormat().property(QTextFormat::FontPixelSize).toInt(), 15);
    EXPECT_TRUE(code.charFormat().hasProperty(QTextFormat::BackgroundBrush));

    struct Item {
        const char* text;
        double first, head;
    };
    for (const Item& i : std::vector<Item>{{"1.\tfirst", 0, 22}, {"\u2022\tinner", 18, 40}, {"2.\tsecond", 0, 22}}) {
        SCOPED_TRACE(i.text);
        const QTextBlockFormat f = blockOf(QString::fromUtf8(i.text)).blockFormat();
        EXPECT_EQ(f.leftMargin(), i.head);
        EXPECT_EQ(f.leftMargin() + f.textIndent(), i.first);
        EXPECT_EQ(f.bottomMargin(), 3);
        // Laid out, the marker hangs and the words start at the head indent.
        const QTextBlock b = blockOf(QString::fromUtf8(i.text));
        const double left = d.documentLayout()->blockBoundingRect(b).left();
        ASSERT_GT(b.layout()->lineCount(), 0);
        const QTextLine line = b.layout()->lineAt(0);
        EXPECT_NEAR(line.cursorToX(0) + b.layout()->position().x() - left, i.first, 1);
        EXPECT_NEAR(line.cursorToX(b.text().indexOf('\t') + 1) + b.layout()->position().x() - left, i.head, 1);
    }

    const QTextBlock quote = blockOf("quoted mail and web");
    EXPECT_EQ(quote.blockFormat().leftMargin(), 14);
    EXPECT_EQ(firstChars(quote).foreground().color(), ui::Theme::color(ui::SystemColor::secondary));
    QStringList links;
    for (auto it = quote.begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().isAnchor()) links << it.fragment().charFormat().anchorHref();
    EXPECT_EQ(links, QStringList{"https://example.com"});

    const QTextBlock fenced = blockOf("fenced");
    EXPECT_EQ(fenced.blockFormat().leftMargin(), 12);
    EXPECT_EQ(fenced.blockFormat().textIndent(), 0);
    EXPECT_EQ(fenced.blockFormat().bottomMargin(), 0);
    EXPECT_EQ(firstChars(fenced).property(QTextFormat::FontPixelSize).toInt(), 15);
    EXPECT_EQ(blockOf("One").blockFormat().bottomMargin(), 7);

    // A table is one character on a line of its own: its header runs bold, each cell keeping
    // the parser's alignment.
    const QTextBlock line = blockOf(QString(QChar::ObjectReplacementCharacter));
    const auto table = tableOf(firstChars(line));
    ASSERT_TRUE(table);
    EXPECT_EQ(line.blockFormat().bottomMargin(), 0);  // it ends the reply
    EXPECT_EQ(table->columns, 2);
    EXPECT_EQ(table->plainText(), "a\tb\n1\t2");
    EXPECT_EQ(table->rows[0][0].formats.value(0).format.fontWeight(), QFont::DemiBold);
    EXPECT_EQ(table->rows[1][0].formats.value(0).format.fontWeight(), QFont::Normal);
    EXPECT_FALSE(table->rows[1][0].alignment & Qt::AlignRight);
    EXPECT_TRUE(table->rows[1][1].alignment & Qt::AlignRight);
    EXPECT_TRUE(table->rows[0][1].alignment & Qt::AlignRight);  // the column's header too
    EXPECT_FALSE(table->rows[0][0].alignment & Qt::AlignRight);
    // A table of a header alone takes its columns' alignment from the delimiter row.
    {
        QTextDocument alone;
        QTextCursor into(&alone);
        render(into, "| l | c | r | n |\n|:--|:-:|--:|---|\n", std::nullopt, false);
        decltype(tableOf(QTextCharFormat())) header;
        for (QTextBlock b = alone.begin(); b.isValid() && !header; b = b.next())
            if (b.text() == QString(QChar::ObjectReplacementCharacter)) header = tableOf(firstChars(b));
        ASSERT_TRUE(header);
        ASSERT_EQ(header->rows.size(), 1u);
        // The last column names none and keeps the natural one.
        const std::vector<Qt::Alignment> want{Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignLeft};
        for (std::size_t c = 0; c < want.size(); ++c)
            EXPECT_EQ(header->rows[0][c].alignment & Qt::AlignHorizontal_Mask, want[c]) << c;
    }
    // It fills the column, each row its words' height and the padding above and below.
    const QRectF box = d.documentLayout()->blockBoundingRect(line);
    ASSERT_EQ(line.layout()->lineCount(), 1);
    EXPECT_NEAR(line.layout()->lineAt(0).naturalTextWidth(), 600, 1);
    const double row = QFontMetricsF(font).height() + 2 * tableCellPadding;
    EXPECT_NEAR(table->laid.rowTops.back(), 2 * row, 2);

    // Drawn: the header on its fill, a rule under each row, "1" at the left of its column and
    // "2" at the right of its own.
    QImage image(600, static_cast<int>(box.bottom()) + 10, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        d.drawContents(&p);
    }
    const auto darkest = [&](QRectF area) {
        int out = 255;
        for (int y = static_cast<int>(area.top()); y < area.bottom(); ++y)
            for (int x = static_cast<int>(area.left()); x < area.right(); ++x)
                out = std::min(out, qGray(image.pixel(x, y)));
        return out;
    };
    const auto inked = [&](QRectF area) { return darkest(area) < 128; };
    const double top = box.top() + line.layout()->lineAt(0).y();
    const double rows[] = {top, top + table->laid.rowTops[1], top + table->laid.rowTops[2]};
    EXPECT_NE(image.pixel(2, static_cast<int>(rows[0]) + 2), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(2, static_cast<int>(rows[1]) + 2), qRgb(255, 255, 255));
    EXPECT_LT(darkest({300, rows[2] - 2, 1, 3}), 255);
    EXPECT_EQ(darkest({300, rows[2] - 4, 1, 1}), 255);
    EXPECT_TRUE(inked({0, rows[1], 40, rows[2] - rows[1]}));
    EXPECT_FALSE(inked({260, rows[1], 40, rows[2] - rows[1]}));
    EXPECT_TRUE(inked({560, rows[1], 40, rows[2] - rows[1]}));
    EXPECT_FALSE(inked({300, rows[1], 40, rows[2] - rows[1]}));
}

// The parser drops the quote or list item around a table: the table still takes the quote's
// colour and the indent of the paragraphs around it, and fills the rest of the column.
TEST(ConversationHistoryMarkdown, ATableKeepsTheQuoteOrListItemItSitsIn) {
    struct Placed {
        double indent;
        bool quoted;
    };
    struct Case {
        const char* markdown;
        std::vector<Placed> tables;
    };
    const std::vector<Case> cases{
        {"> quote\n>\n> | a | b |\n> |---|---|\n> | 1 | 2 |\n>\n> after\n", {{14, true}}},
        {"> | a |\n> |---|\n> | 1 |\n", {{14, true}}},
        {"> > deep\n> >\n> > | x |\n> > |---|\n> > | 1 |\n>\n> back\n", {{28, true}}},
        {"- item\n\n  | a | b |\n  |---|---|\n  | 1 | 2 |\n- next\n", {{22, false}}},
        {"1. one\n   - inner\n\n     | a |\n     |---|\n     | 1 |\n\n2. two\n", {{40, false}}},
        {"- | a |\n  |---|\n  | 1 |\n", {{22, false}}},
        {"- a\n\n  > q\n  >\n  > | x |\n  > |---|\n  > | 1 |\n", {{22, true}}},  // the list's indent wins
        {"- a\n\n| x |\n|---|\n| 1 |\n", {{0, false}}},                           // after the list, not in it
        {"```\n> | a |\n> |---|\n```\n\n> | b |\n> |---|\n\n| c |\n|---|\n", {{14, true}, {0, false}}},
        {"- a\n\n  | x |\n  |---|\n  | 1 |\n\n- b\n\n  > | y | z |\n  > |---|---|\n", {{22, false}, {22, true}}},
    };
    const QColor secondary = ui::Theme::color(ui::SystemColor::secondary);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markdown);
        QTextDocument d;
        renderAtWidth(d, c.markdown);
        std::size_t found = 0;
        for (QTextBlock b = d.begin(); b.isValid(); b = b.next()) {
            const auto table = tableOf(b.begin().fragment().charFormat());
            if (!table) continue;
            ASSERT_LT(found, c.tables.size());
            const Placed& want = c.tables[found++];
            EXPECT_EQ(b.blockFormat().leftMargin(), want.indent);
            d.documentLayout()->blockBoundingRect(d.lastBlock());
            EXPECT_NEAR(b.layout()->lineAt(0).naturalTextWidth(), 600 - want.indent, 1);
            EXPECT_NEAR(table->laid.width, 600 - want.indent, 1);
            for (const auto& row : table->rows)
                for (const auto& cell : row)
                    for (const auto& run : cell.formats)
                        EXPECT_EQ(run.format.foreground().color() == secondary, want.quoted) << cell.text.toStdString();
        }
        EXPECT_EQ(found, c.tables.size());
    }
}

// A table in a page of no width takes the width its cells need; measured again, or drawn at that
// width, it keeps the lines it laid its cells out in.
TEST(ConversationHistoryMarkdown, ATableWithNoPageWidthIsLaidOutOnce) {
    QTextDocument d;
    QTextCursor at(&d);
    render(at, "| name | value |\n|---|---|\n| alpha | one two |\n", std::nullopt, false);
    std::shared_ptr<const Table> table;
    int position = -1;
    for (QTextBlock b = d.begin(); b.isValid() && !table; b = b.next())
        if ((table = tableOf(b.begin().fragment().charFormat()))) position = b.begin().fragment().position();
    ASSERT_TRUE(table);
    auto& objects = TableObjects::of(d);
    const QTextCharFormat format = tableFormat(table);
    const QSizeF size = objects.intrinsicSize(&d, position, format);
    ASSERT_GT(size.width(), 0);
    const QTextLayout* cell = table->laid.cells.at(1).at(1).get();
    EXPECT_EQ(objects.intrinsicSize(&d, position, format), size);
    QImage image(size.toSize() + QSize(1, 1), QImage::Format_ARGB32);
    QPainter painter(&image);
    objects.drawObject(&painter, QRectF(QPointF(0, 0), size), &d, position, format);
    painter.end();
    EXPECT_EQ(table->laid.cells.at(1).at(1).get(), cell);
    EXPECT_EQ(objects.intrinsicSize(&d, position, format), size);
    EXPECT_EQ(table->laid.cells.at(1).at(1).get(), cell);
}

// Each paragraph of a list item opens with the item's marker: a table's with a line of its own
// above it, a code block's on its first line only, its later lines set where its words start.
TEST(ConversationHistoryMarkdown, EachParagraphOfAListItemOpensWithTheMarker) {
    struct Line {
        const char* text;  // "[T]" for a table's line
        double first;      // where the line starts
    };
    struct Case {
        const char* markdown;
        std::vector<Line> lines;
    };
    const std::vector<Case> cases{
        {"- | a |\n  |---|\n  | 1 |\n", {{"\u2022\t", 0}, {"[T]", 22}}},
        {"- item\n\n  | a |\n  |---|\n  | 1 |\n", {{"\u2022\titem", 0}, {"\u2022\t", 0}, {"[T]", 22}}},
        {"1. one\n   - inner\n\n     | a |\n     |---|\n     | 1 |\n\n2. two\n",
         {{"1.\tone", 0}, {"\u2022\tinner", 18}, {"\u2022\t", 18}, {"[T]", 40}, {"2.\ttwo", 0}}},
        {"- item\n\n  ```\n  one\n  two\n  ```\n", {{"\u2022\titem", 0}, {"\u2022\tone", 0}, {"two", 22}}},
        {"1. one\n2. | a |\n   |---|\n   | 1 |\n3. three\n",
         {{"1.\tone", 0}, {"2.\t", 0}, {"[T]", 22}, {"3.\tthree", 0}}},
        {"> - | a |\n>   |---|\n", {{"\u2022\t", 0}, {"[T]", 22}}},
        {"- a\n\n  ```\n  one\n  ```\n  ```\n  two\n  ```\n", {{"\u2022\ta", 0}, {"\u2022\tone", 0}, {"\u2022\ttwo", 0}}},
        {"| a |\n|---|\n| 1 |\n\n```\none\ntwo\n```\n", {{"[T]", 0}, {"one", 12}, {"two", 12}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markdown);
        QTextDocument d;
        renderAtWidth(d, c.markdown);
        std::vector<std::string> texts, want;
        std::vector<double> starts, wantStarts;
        for (QTextBlock b = d.begin(); b.isValid(); b = b.next()) {
            if (b.length() <= 1) continue;
            QString text = b.text();
            text.replace(QChar::ObjectReplacementCharacter, QStringLiteral("[T]"));
            texts.push_back(text.toStdString());
            starts.push_back(b.blockFormat().leftMargin() + b.blockFormat().textIndent());
        }
        for (const Line& l : c.lines) {
            want.emplace_back(l.text);
            wantStarts.push_back(l.first);
        }
        EXPECT_EQ(texts, want);
        EXPECT_EQ(starts, wantStarts);
    }
}

// A numbered list counts from its own first number, which the source holds and the parser
// drops: a list resumed after a paragraph or a code block goes on from where it was left.
TEST(ConversationHistoryMarkdown, ANumberedListCountsFromItsFirstNumber) {
    struct Case {
        const char* markdown;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases{
        {"1. one\n2. two\n", {"1.\tone", "2.\ttwo"}},
        {"1. one\n\npara\n\n2. two\n3. three\n", {"1.\tone", "para", "2.\ttwo", "3.\tthree"}},
        {"1. a\n\n```\nc\n```\n\n2. b\n", {"1.\ta", "c", "2.\tb"}},
        {"7. a\n8. b\n9. c\n", {"7.\ta", "8.\tb", "9.\tc"}},
        {"7. a\n5. b\n", {"7.\ta", "8.\tb"}},  // later items count on, whatever they say
        {"3. a\n   1. x\n   2. y\n4. b\n\n   5. p\n   6. q\n",
         {"3.\ta", "1.\tx", "2.\ty", "4.\tb", "5.\tp", "6.\tq"}},
        {"- x\n\n  9. y\n- z\n", {"\u2022\tx", "9.\ty", "\u2022\tz"}},
        {"2. a\n7) b\n", {"2.\ta", "7.\tb"}},  // another delimiter opens another list
        {"> 3. a\n> 4. b\n\n5. c\n", {"3.\ta", "4.\tb", "5.\tc"}},
        {"3. | a |\n   |---|\n   | 1 |\n4. b\n", {"3.\t", "[T]", "4.\tb"}},
        {"para\n2. two\n\n4. four\n", {"para 2. two", "4.\tfour"}},  // only a 1 breaks into a paragraph
        {"* * *\n\n3. a\n", {"3.\ta"}},                            // a rule is no bullet list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markdown);
        QTextDocument d;
        renderAtWidth(d, c.markdown);
        std::vector<std::string> lines;
        for (QTextBlock b = d.begin(); b.isValid(); b = b.next()) {
            if (b.length() <= 1) continue;
            QString text = b.text();
            text.replace(QChar::ObjectReplacementCharacter, QStringLiteral("[T]"));
            lines.push_back(text.toStdString());
        }
        EXPECT_EQ(lines, c.lines);
    }
}

// A quote's colour reaches every run in it, a code block's too.
TEST(ConversationHistoryMarkdown, AQuoteColoursTheCodeInIt) {
    QTextDocument d;
    QTextCursor at(&d);
    render(at, "> text\n>\n> ```\n> code\n> ```\n>\n> `inline`\n\n```\nplain\n```\n", std::nullopt, false);
    const QColor secondary = ui::Theme::color(ui::SystemColor::secondary);
    std::vector<std::pair<std::string, bool>> seen;
    for (QTextBlock b = d.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            seen.emplace_back(it.fragment().text().toStdString(),
                              it.fragment().charFormat().foreground().color() == secondary);
    const std::vector<std::pair<std::string, bool>> want{{"text", true}, {"code", true}, {"inline", true},
                                                         {"plain", false}};
    EXPECT_EQ(seen, want);
}

// An image reads as its alt text, in a table's cell as anywhere else in a reply, styled as the
// words around it.
TEST(ConversationHistoryMarkdown, AnImageReadsAsItsAltTextInACellAsElsewhere) {
    struct Case {
        const char* markdown;
        const char* reads;  // the text as the view shows it
        const char* link;   // the link over the alt text, if any
    };
    const std::vector<Case> cases{
        {"See ![inline](https://e.com/i.png) here.\n", "See inline here.", nullptr},
        {"| a |\n|---|\n| ![chart](https://e.com/c.png) |\n", "a\nchart", nullptr},
        {"| a | b |\n|---|---|\n| x ![one](u.png) y | 2 |\n", "a\tb\nx one y\t2", nullptr},
        {"> | a |\n> |---|\n> | ![quoted](u.png) |\n", "a\nquoted", nullptr},
        {"| a |\n|---|\n| [l ![logo](https://e.com/l.png)](https://e.com/home) |\n", "a\nl logo", "https://e.com/home"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markdown);
        QTextDocument d;
        QTextCursor at(&d);
        render(at, c.markdown, std::nullopt, false);
        EXPECT_EQ(plainText(d, 0, d.characterCount() - 1).trimmed(), QString::fromUtf8(c.reads));
        QStringList links;
        for (QTextBlock b = d.begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat f = it.fragment().charFormat();
                EXPECT_FALSE(f.isImageFormat());
                if (f.isAnchor()) links << f.anchorHref();
                const auto table = tableOf(f);
                if (!table) continue;
                for (const auto& row : table->rows)
                    for (const auto& cell : row)
                        for (const auto& run : cell.formats) {
                            EXPECT_FALSE(run.format.isImageFormat());
                            if (run.format.isAnchor()) links << run.format.anchorHref();
                        }
            }
        EXPECT_EQ(links, c.link ? QStringList{c.link} : QStringList{});
    }
}

// No space follows a reply's last paragraph, whatever it is; the same paragraph further up keeps
// its spacing.
TEST(ConversationHistoryMarkdown, NoSpaceFollowsTheLastParagraph) {
    struct Case {
        const char* markdown;
        const char* inside;  // a block's text that keeps its spacing, if any
        double kept;
    };
    for (const Case& c : std::vector<Case>{{"One.\n\nTwo.\n", "One.", 7},
                                           {"One.\n\n- a\n- b\n", "\u2022\ta", 3},
                                           {"| a | b |\n|---|---|\n| 1 | 2 |\n", nullptr, 0},
                                           // A table's cells have no spacing: nothing follows its rows.
                                           {"| a | b |\n|---|---|\n| 1 | 2 |\n\nAfter.\n", "\uFFFC", 0},
                                           {"- a\n\n  | x |\n  |---|\n  | 1 |\n\n- b\n", "\uFFFC", 0}}) {
        SCOPED_TRACE(c.markdown);
        QTextDocument d;
        QTextCursor at(&d);
        render(at, c.markdown, std::nullopt, false);
        EXPECT_EQ(d.lastBlock().blockFormat().bottomMargin(), 0);
        if (!c.inside) continue;
        bool found = false;
        for (QTextBlock b = d.begin(); b.isValid(); b = b.next())
            if (b.text() == QString::fromUtf8(c.inside)) {
                found = true;
                EXPECT_EQ(b.blockFormat().bottomMargin(), c.kept);
            }
        EXPECT_TRUE(found);
    }
}

}  // namespace
}  // namespace quorlex::conversation::historyMarkdown
