// The record pane's texts as plain functions: what stands above the comments (an imported
// source record's summary line and its folded record), the channel row's fold and the links
// "Open PR" accepts.
#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "board/BoardDates.hpp"
#include "board/BoardRecordDetail.hpp"
#include "board/BoardViewStyle.hpp"
#include "board/BoardRecordFields.hpp"
#include "store/board/BoardCatalog.hpp"
#include "store/tests/StoreTestSupport.hpp"

namespace quorlex::board {
namespace {

// Only the root message's id and text are filled in, so where the entry stays the same, two
// results can differ only through the text passed here.
BoardThreadReadResult threadOf(std::string text) {
    BoardThreadReadResult t;
    t.root.id = "R1";
    t.root.text = std::move(text);
    return t;
}

// The first field line in the text gives the summary, whichever of the keys it carries: in the
// second case "why:" stands above "brief:" and wins. The key must be lower case and followed by a
// colon and a space. The value is trimmed at both ends and keeps any later colon, so "decision:
// keep: both" yields "keep: both".
TEST(BoardMessageText, ASourceRecordShowsItsSummaryLineOverTheRecord) {
    struct Case {
        std::string text;
        std::optional<std::string> summary;
    };
    const Case cases[] = {
        {"Title\n\nbrief:    Ship the reader  \t\nwhy: later", "Ship the reader"},
        {"Title\nwhy: the first of the three wins\nbrief: not this", "the first of the three wins"},
        {"Title\ndecision: keep: both\n", "keep: both"},
        {"Title\nbrief:no space after the colon\nnotes", std::nullopt},
        {"Title\nBrief: capitalised", std::nullopt},
        {"Title only", std::nullopt},
    };
    for (const auto& c : cases) {
        store::BoardEntry e;
        e.title = "Title";
        e.text = c.text;
        // This label is what makes the entry a source record; the same text under another value is
        // treated as ordinary further down.
        e.labels = {{"quor_source", "quor-d1-v1"}};
        const auto shown = messageText(&e, threadOf("```text\n" + c.text + "\n```"));
        // The flag depends on the label and not on finding a summary, so "Title only" is still a
        // source record, with an empty optional as its text.
        EXPECT_TRUE(shown.sourceRecord) << c.text;
        EXPECT_EQ(shown.text, c.summary) << c.text;
    }
    store::BoardEntry legacy;
    legacy.title = "T";
    legacy.text = "T\nbrief: b";
    // A second label value is accepted as a source record too.
    legacy.labels = {{"quor_source", "tarvell-d1-v1"}};
    // The root here is just "T" while the entry's text holds "brief: b", so the summary has to
    // come from the entry and not from the thread's root.
    EXPECT_EQ(messageText(&legacy, threadOf("T")), (MessageText{"b", true}));
    // The folded record is the root's text with its wrapping taken off.
    BoardMessageDetail root;
    root.text = "```text\nT\nbrief: b\n```";
    // Both the opening fence with its language word and the closing fence go, along with the line
    // breaks that join them to the body.
    EXPECT_EQ(sourceRecordBody(root), "T\nbrief: b");

    // Any other record: its root text, unless that is exactly its title.
    store::BoardEntry plain;
    plain.title = "Same";
    plain.text = "brief: ignored";
    // With this label the "brief:" line in the entry's text must be left unread, so what is shown
    // comes from the root alone.
    plain.labels = {{"quor_source", "other"}};
    EXPECT_EQ(messageText(&plain, threadOf("Same")), MessageText{});
    // The comparison with the title is exact: one trailing space makes the root a text of its own,
    // and it is shown with that space kept.
    EXPECT_EQ(messageText(&plain, threadOf("Same ")), (MessageText{"Same ", false}));
    // Without an entry there is no title to compare with, so the root's text is shown even though
    // it is the same word as above.
    EXPECT_EQ(messageText(nullptr, threadOf("Same")), (MessageText{"Same", false}));
}

// A record's text that looks like markup draws as the characters it holds.
TEST(BoardRecordLines, MarkupInARecordIsShownAsText) {
    // Qt widgets need a running application object before the first one is built, so this comes
    // ahead of any label.
    client::testing::application();
    // A tag, an entity and an image are all present, since a label left to detect its own format
    // could take any of these for rich text.
    const QString title = QStringLiteral("<b>Fix</b> &amp; <img src=\"x.png\"> ship");
    std::unique_ptr<QLabel> shown(textLine(title, 13, false, nullptr));
    // The reference label is set to plain text explicitly. Font, wrapping, interaction flags and
    // size must match the label under test, because the images are compared pixel by pixel and any
    // other difference would fail the test for the wrong reason.
    QLabel literal;
    literal.setFont(shown->font());
    literal.setWordWrap(true);
    literal.setTextInteractionFlags(shown->textInteractionFlags());
    literal.setTextFormat(Qt::PlainText);
    literal.setText(title);
    for (QLabel* l : {shown.get(), &literal}) l->resize(600, 40);
    EXPECT_EQ(shown->grab().toImage(), literal.grab().toImage());
}

// A label's height for a width is kept, but never past a change of its text, font or wrapping.
TEST(BoardRecordLines, AKeptHeightFollowsTheTextTheFontAndTheWrapping) {
    client::testing::application();
    std::unique_ptr<QLabel> line(textLine(QStringLiteral("Short"), 12, false, nullptr));
    const int one = line->heightForWidth(120);
    // The second call asks for the same width with nothing changed, so a kept height may answer
    // it, and it must equal the one measured first.
    EXPECT_EQ(line->heightForWidth(120), one);
    line->setText(QStringLiteral("A much longer text that cannot stand on one line of a narrow pane at all"));
    // The width stays at 120 throughout. A height kept by width alone would therefore return the
    // old value here and after each change below.
    const int wrapped = line->heightForWidth(120);
    EXPECT_GT(wrapped, one);
    QFont larger = line->font();
    larger.setPixelSize(24);
    line->setFont(larger);
    EXPECT_GT(line->heightForWidth(120), wrapped);
    line->setWordWrap(false);
    // One unwrapped line at 24 pixels must be lower than the several 12-pixel lines measured in
    // `wrapped`, so neither earlier height can pass for this one.
    EXPECT_LT(line->heightForWidth(120), wrapped);
}

// Size hints shared between labels are those a label of the same text and look gives itself.
TEST(BoardRecordLines, SharedSizeHintsAreEachLabelsOwn) {
    client::testing::application();
    const QString shortText = QStringLiteral("Ready");
    const QString longText = QStringLiteral("A much longer text that wraps over several lines of a narrow pane");
    struct Case {
        QString text;
        int pixels;
        bool bold, wrap;
        int margin;
    };
    // Neighbouring cases differ in one property where they can: the short text varies in weight
    // and then size, the long one in wrapping and then margin. A shared hint whose key left one of
    // these out would surface as a wrong size. The empty text closes the list.
    const Case cases[] = {
        {shortText, 12, false, true, 0}, {shortText, 12, true, true, 0}, {shortText, 20, false, true, 0},
        {longText, 12, false, true, 0},  {longText, 12, false, false, 0}, {longText, 12, false, true, 6},
        {longText, 13, true, true, 0},   {QString(), 12, false, true, 0},
    };
    // One label carried through every case, beside a new one for each: neither may keep
    // another text's or look's hints.
    std::unique_ptr<QLabel> carried(textLine(QString(), 12, false, nullptr));
    for (const auto& c : cases) {
        std::unique_ptr<QLabel> fresh(textLine(c.text, c.pixels, c.bold, nullptr));
        // Both labels get the same setters, but `carried` still holds the state of the case
        // before, which is how a stale hint would show itself.
        for (QLabel* l : {fresh.get(), carried.get()}) {
            l->setText(c.text);
            l->setFont(fresh->font());
            l->setWordWrap(c.wrap);
            l->setMargin(c.margin);
        }
        // This ordinary QLabel works out its hints without textLine. It repeats every property set
        // above, and the interaction flags too, so that the sizes are comparable.
        QLabel plain;
        plain.setTextFormat(Qt::PlainText);
        plain.setTextInteractionFlags(fresh->textInteractionFlags());
        plain.setFont(fresh->font());
        plain.setWordWrap(c.wrap);
        plain.setMargin(c.margin);
        plain.setText(c.text);
        for (QLabel* l : {fresh.get(), carried.get()}) {
            EXPECT_EQ(l->minimumSizeHint(), plain.minimumSizeHint()) << c.text.toStdString() << " " << c.pixels;
            EXPECT_EQ(l->sizeHint(), plain.sizeHint()) << c.text.toStdString() << " " << c.pixels;
        }
    }
}

TEST(BoardRecordFieldRows, TheChannelIsFoldedAndTheStateMarked) {
    for (const std::string channel : {"tarvell", "TARVELL", "quor"}) {
        store::BoardEntry e;
        e.channel = channel;
        e.status = "Ready";
        const auto rows = recordFields(e, nullptr);
        // Stops the test before rows[1] and rows[2] are read from a list that is too short.
        ASSERT_GE(rows.size(), 3u);
        // The old and the new channel name meet in one label in any case: "TARVELL" and "quor"
        // both read "#quor".
        EXPECT_EQ(rows[1], (FieldRow{"Channel", "#quor", "", FieldRow::Mark::channel})) << channel;
        EXPECT_EQ(rows[2], (FieldRow{"State", "Ready", "", FieldRow::Mark::status}));
    }
}

TEST(BoardPullRequestLink, OnlyAbsoluteHttpAddressesInAnyCase) {
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {"https://example.com/o/r/pull/1", true},
        {"HTTP://example.com/o/r/pull/1", true},
        {"Https://example.com/pull/2", true},
        {"ftp://example.com/pull/1", false},
        {"/o/r/pull/1", false},
        {"javascript:alert(1)", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const auto& [address, accepted] : cases) EXPECT_EQ(isPullRequestLink(address), accepted) << address.value_or("none");
}

// Dates follow the locale's own order, month names and joining, never an English pattern.
TEST(BoardDates, DatesReadInTheLocaleStyles) {
    const QDateTime at(QDate(2026, 12, 19), QTime(21, 46));
    struct Case {
        const char* locale;
        QString date, dayAndMonth;
    };
    const Case cases[] = {
        {"en_US", QStringLiteral("Dec 19, 2026"), QStringLiteral("Dec 19")},
        {"de_DE", QStringLiteral("19. Dez. 2026"), QStringLiteral("19. Dez.")},
    };
    for (const auto& c : cases) {
        const QLocale locale(QString::fromLatin1(c.locale));
        // The time is asked of the same locale instead of being written out, so the check does not
        // depend on the spacing or clock style in that locale's data.
        const QString time = locale.toString(at.time(), QLocale::ShortFormat);
        EXPECT_EQ(abbreviatedDate(locale, at.date()), c.date) << c.locale;
        // Passing false leaves out the year: "Dec 19, 2026" becomes "Dec 19", and the German form
        // keeps the dot after its month.
        EXPECT_EQ(abbreviatedDate(locale, at.date(), false), c.dayAndMonth) << c.locale;
        const QString both = abbreviatedDateTime(locale, at);
        // Only the two ends are fixed here, because the words that join date and time differ by
        // locale. The checks after the loop pin the English joining and make sure it does not leak
        // into German.
        EXPECT_TRUE(both.startsWith(c.date) && both.endsWith(time)) << c.locale << " " << both.toStdString();
    }
    EXPECT_EQ(abbreviatedDateTime(QLocale(QStringLiteral("en_US")), at),
              QStringLiteral("Dec 19, 2026 at ") + QLocale(QStringLiteral("en_US")).toString(at.time(), QLocale::ShortFormat));
    EXPECT_FALSE(abbreviatedDateTime(QLocale(QStringLiteral("de_DE")), at).contains(QStringLiteral(" at ")));
}

// A long dependency title wraps inside the pane's width and still opens by click and keyboard.
TEST(BoardDependencyLink, ALongTitleWrapsAndTheLinkStillPresses) {
    client::testing::application();
    QWidget pane;
    pane.setFixedWidth(BoardRecordDetail::paneWidth);
    auto* column = new QVBoxLayout(&pane);
    const QString title = QStringLiteral("Keep the socket open across restarts of the daemon and hand the "
                                         "listening descriptor to the next process without a gap");
    // The pane is the parent and deletes the link, so the raw pointer is valid until the pane goes
    // out of scope at the end of the test.
    auto* link = new WrappingLink(title, &pane);
    column->addWidget(link);
    // The stretch takes up the spare part of the 400 pixels, so that the link's height reflects
    // its wrapped text and not the height of the pane.
    column->addStretch(1);
    pane.resize(BoardRecordDetail::paneWidth, 400);
    pane.show();
    // Sizes are settled and input is meaningful only once the window is up, so the test ends here
    // if it never appears.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    EXPECT_LE(link->width(), BoardRecordDetail::paneWidth);
    EXPECT_GT(link->height(), 2 * link->fontMetrics().height()) << "the title runs over more than one line";
    EXPECT_EQ(link->accessibleName(), title);
    int pressed = 0;
    QObject::connect(link, &QPushButton::clicked, [&] { ++pressed; });
    QTest::mouseClick(link, Qt::LeftButton);
    link->setFocus();
    QTest::keyClick(link, Qt::Key_Return);
    QTest::keyClick(link, Qt::Key_Space);
    // One press each from the mouse, Return and Space; a key that fired twice or not at all would
    // change the total.
    EXPECT_EQ(pressed, 3);
}

}  // namespace
}  // namespace quorlex::board
