// Web addresses in notice texts.
#include "TestSupport.hpp"
#include "ui/LinkedText.hpp"

namespace quorlex::ui {
namespace {

// An address with user information before its host, one without a host and one followed by a
// control character give no link at all, while an ftp address or a mail address leaves its https
// neighbour linked.
TEST(LinkedText, LinksOnlyPlainWebAddresses) {
    const struct {
        const char* text;
        QStringList linked;  // the linked runs, in order
        // Runs parallel to the linked texts: the loop reads both at the same index.
        QStringList urls;
    } cases[] = {
        {"", {}, {}},
        {"see www.example.com today", {}, {}},  // no "://" anywhere: the detector is not run
        {"open https://example.com/a?b=1.", {"https://example.com/a?b=1"}, {"https://example.com/a?b=1"}},
        {"https://a.example and www.b.example", {"https://a.example", "www.b.example"},
         {"https://a.example", "http://www.b.example"}},
        {"HTTPS://X.EXAMPLE/path", {"HTTPS://X.EXAMPLE/path"}, {"https://x.example/path"}},
        {"ftp://files.example/x https://ok.example", {"https://ok.example"}, {"https://ok.example"}},
        {"mail someone@example.com via https://m.example", {"https://m.example"}, {"https://m.example"}},
        {"https://user@host.example and https://u:p@host.example", {}, {}},
        {"(see https://example.com/wiki/A_(b)) and https://c.example/x)", {"https://example.com/wiki/A_(b)", "https://c.example/x"},
         {"https://example.com/wiki/A_(b)", "https://c.example/x"}},
        {"https:///nohost", {}, {}},
        {"bad https://a.example/\x01x", {}, {}},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const LinkedText result = linkedText(text);
        SCOPED_TRACE(c.text);
        // The text comes back unchanged, so each start and length can be used as an offset into
        // the caller's own string.
        EXPECT_EQ(result.text, text);
        // Stops the case on a wrong count, since the loop below would index past the end of the
        // links.
        ASSERT_EQ(result.links.size(), c.linked.size());
        for (int i = 0; i < c.linked.size(); ++i) {
            EXPECT_EQ(text.mid(result.links[i].start, result.links[i].length), c.linked[i]);
            EXPECT_EQ(result.links[i].url.toString(), c.urls[i]);
        }
    }
}

// Closing brackets and punctuation after an address are trimmed in one pass: a detail of an
// address and 64 K closing brackets links the address alone, keeping the bracket it opened.
TEST(LinkedText, ALongTailOfClosingBracketsIsTrimmedToTheAddress) {
    const struct {
        QString address;
        QString linked;
    } cases[] = {
        {QStringLiteral("http://a.example"), QStringLiteral("http://a.example")},
        {QStringLiteral("https://w.example/A_(b)"), QStringLiteral("https://w.example/A_(b)")},
    };
    for (const auto& c : cases) {
        QString text = c.address;
        // 32,768 rounds of two characters add 65,536 in all. In the second address the ")" after
        // "b" closes its own "(", so the cut falls right behind it.
        for (int i = 0; i < 32'768; ++i) text += QStringLiteral(").");
        const LinkedText result = linkedText(text);
        SCOPED_TRACE(c.address.toStdString());
        ASSERT_EQ(result.links.size(), 1);
        EXPECT_EQ(result.links[0].start, 0);
        EXPECT_EQ(text.mid(result.links[0].start, result.links[0].length), c.linked);
    }
}

// Escaping covers the address as well: its "&" becomes "&amp;" both in the href and in the visible
// text, and the newline becomes "<br>".
TEST(LinkedText, HtmlEscapesTheTextAroundTheLinks) {
    const LinkedText result = linkedText(QStringLiteral("<b>limit</b> & retry at https://s.example/?a=1&b=2\nthen"));
    EXPECT_EQ(result.toHtml(),
              QStringLiteral("&lt;b&gt;limit&lt;/b&gt; &amp; retry at "
                             "<a href=\"https://s.example/?a=1&amp;b=2\">https://s.example/?a=1&amp;b=2</a><br>then"));
}

}  // namespace
}  // namespace quorlex::ui
