// A growing reply rendered piece by piece, reusing what came before its last block, ends as
// the same document as its whole text parsed at once, for every place the text is cut.
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <algorithm>

#include "conversation/ConversationHistoryMarkdown.hpp"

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
};

// What the view would show: the text parsed in one piece.
std::string whole(const std::string& text) {
    QTextDocument d;
    d.setMarkdown(QString::fromStdString(text));
    return d.toHtml().toStdString();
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
            ASSERT_EQ(s.document.toHtml().toStdString(), whole(text.substr(0, cut))) << "first piece of " << cut;
            s.feed(text);
            ASSERT_EQ(s.document.toHtml().toStdString(), expected) << "cut at " << cut << " of:\n" << text;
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
                ASSERT_EQ(s.document.toHtml().toStdString(), whole(text.substr(0, end))) << "piece end " << end << " step " << step;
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
    EXPECT_EQ(s.document.toHtml().toStdString(), whole("ALPHA\n\nbeta\n\ngamma"));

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
                ASSERT_EQ(s.document.toHtml().toStdString(), whole(text.substr(0, end))) << "slice to " << end;
            }
            EXPECT_EQ(s.document.toHtml().toStdString(), expected) << "budget " << budget << " of:\n" << text;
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
        {"```\na\n\nb\n```\n\nc\n", {0, 14}},         // not inside the fence
        {"a\n\n<!--\n\nx -->\n\ny", {0}},          // raw HTML goes into the block before it
        {"a\n\n[x]: https://e.com\n", {0}},         // a reference definition
        {"~~~\n```\n\nz\n~~~\n\nq\n", {0, 16}},       // a fence closes with its own mark only
    };
    for (const auto& c : cases) EXPECT_EQ(topLevelBlocks(c.text).starts, c.starts) << c.text;
}

}  // namespace
}  // namespace quorlex::conversation::historyMarkdown
