// The history text view keeps the reader's place: through a re-render that appends, through
// earlier pages put in above, and through a resize; it follows the bottom only where it
// offers "Latest", asks for earlier pages at the top and to close past the end.
#include <gtest/gtest.h>
#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>
#include <tuple>
#include <variant>

#include "conversation/ConversationLineageSlot.hpp"
#include "conversation/ConversationResponses.hpp"
#include "conversation/HistoryTextTables.hpp"
#include "conversation/HistoryTextView.hpp"
#include "conversation/tests/DocumentShown.hpp"
#include "terminal/SessionPromptFocus.hpp"
#include "terminal/SessionTerminalCanvas.hpp"
#include "ui/Theme.hpp"

namespace quorlex::conversation {
namespace {

std::vector<ConversationHistoryRecord> records(int from, int to) {
    std::vector<ConversationHistoryRecord> out;
    for (int i = from; i < to; ++i)
        out.push_back(ConversationHistoryRecord::make("m" + std::to_string(i), i % 2 ? "Assistant" : "You",
                                                      "message " + std::to_string(i) + " with **some** words that wrap "
                                                      "over the width of a narrow view at least once or twice",
                                                      1740821401 + i));
    return out;
}

std::string idAtTop(const HistoryTextView& view) {
    const auto anchor = view.readingAnchor();
    if (!anchor) return "(none)";
    for (const auto& r : view.records())
        if (r.revision == anchor->revision) return r.id;
    return "(lost)";
}

// Where a view that does not offer "Latest" opens with no place to take.
int openingPlace(HistoryTextView& view) {
    return view.verticalScrollBar()->maximum() - std::min(view.viewport()->height() / 3, 140);
}

struct Shown {
    HistoryTextView view;
    Shown() {
        view.resize(420, 300);
        view.show();
    }
    void scrollToMessage(const std::string& id) {
        // The value at which the message's first character is the visible top.
        for (const auto& r : view.records())
            if (r.id == id) view.verticalScrollBar()->setValue(*view.position({r.revision, 0, 0, {}, {}}));
    }
};

// A place on a group's line names the group's prompt: once the line is gone, the prompt's
// message holds the place from its first character.
TEST(HistoryTextView, APlaceOnAGroupsLineFallsBackToItsPrompt) {
    Shown s;
    const auto shown = records(0, 40);
    ConversationHistoryRecord line;
    line.id = "work/m20";
    line.revision = "work/m20";
    line.text = "\u25B8 2 responses";
    auto grouped = shown;
    grouped.insert(grouped.begin() + 21, line);
    s.view.setRecords(grouped);
    QApplication::processEvents();
    s.scrollToMessage("work/m20");
    // Part way down the line: the place keeps how far.
    auto* bar = s.view.verticalScrollBar();
    bar->setValue(bar->value() + 10);
    ASSERT_EQ(idAtTop(s.view), "work/m20");
    const auto place = s.view.readingAnchor();
    ASSERT_TRUE(place);
    EXPECT_EQ(place->workID, std::optional<std::string>("m20"));
    EXPECT_NEAR(place->offset, 10, 1);

    s.view.setRecords(shown);
    QApplication::processEvents();
    const auto prompt = s.view.position({shown[20].revision, 0, place->offset, {}, {}});
    ASSERT_TRUE(prompt);
    EXPECT_EQ(s.view.position(*place), prompt);
    EXPECT_EQ(bar->value(), *prompt) << "the view reads on from the prompt";
    EXPECT_FALSE(s.view.position({"work/m20", 0, 0, {}, {}})) << "without its prompt the line's place is nowhere";
}

TEST(HistoryTextView, TheReadingPlaceSurvivesReRenderPrependAndResize) {
    Shown s;
    auto shown = records(20, 60);
    s.view.setRecords(shown);
    auto* bar = s.view.verticalScrollBar();
    EXPECT_EQ(bar->value(), openingPlace(s.view));  // a first render opens near the newest
    s.scrollToMessage("m40");
    ASSERT_EQ(idAtTop(s.view), "m40");
    const auto before = s.view.readingAnchor();

    auto appended = shown;
    appended.push_back(records(60, 61).front());
    s.view.setRecords(appended);
    EXPECT_EQ(idAtTop(s.view), "m40");

    auto prepended = records(0, 20);
    prepended.insert(prepended.end(), appended.begin(), appended.end());
    s.view.setRecords(prepended);
    EXPECT_EQ(idAtTop(s.view), "m40");
    EXPECT_NEAR(s.view.readingAnchor()->offset, before->offset, 1.0);

    s.view.resize(260, 300);
    EXPECT_EQ(idAtTop(s.view), "m40");
    s.view.resize(700, 300);
    EXPECT_EQ(idAtTop(s.view), "m40");

    // A record rebuilt with a new revision gives up its anchor.
    auto rewritten = prepended;
    const auto old = s.view.readingAnchor();
    for (auto& r : rewritten)
        if (r.id == "m40") r = ConversationHistoryRecord::make(r.id, r.author, r.text + " more", r.timestamp);
    s.view.setRecords(rewritten);
    EXPECT_FALSE(s.view.position(*old));
}

TEST(HistoryTextView, LatestFollowsTheBottomOnlyWhereOffered) {
    for (const bool offers : {true, false}) {
        SCOPED_TRACE(offers);
        Shown s;
        s.view.setOffersLatest(offers);
        auto shown = records(0, 40);
        s.view.setRecords(shown);
        auto* bar = s.view.verticalScrollBar();
        bar->setValue(bar->maximum());
        shown.push_back(records(40, 41).front());
        s.view.setRecords(shown);
        EXPECT_EQ(bar->value() == bar->maximum(), offers);
        EXPECT_FALSE(s.view.latestButton().isVisible());
        if (!offers) continue;
        s.scrollToMessage("m5");
        EXPECT_TRUE(s.view.latestButton().isVisible());
        s.view.latestButton().click();
        EXPECT_EQ(bar->value(), bar->maximum());
        EXPECT_FALSE(s.view.latestButton().isVisible());
    }
}

// Where a render puts the reader: a first load a little above the bottom, Latest offered or
// not; a short conversation at the bottom of a view beside the prompt, and at the top of one
// that is only read; another conversation in the place of one being read, at its end.
TEST(HistoryTextView, TheFirstLoadShortConversationsAndAReplacedOneArePlaced) {
    for (const bool offers : {true, false}) {
        SCOPED_TRACE(offers);
        {
            Shown s;
            s.view.setOffersLatest(offers);
            s.view.setRecords(records(0, 40));
            EXPECT_EQ(s.view.verticalScrollBar()->value(), openingPlace(s.view)) << "a first load";
        }
        {
            Shown s;
            s.view.setOffersLatest(offers);
            s.view.setCanLoadEarlier(true);
            QSignalSpy earlier(&s.view, &HistoryTextView::earlierRequested);
            s.view.setRecords(records(0, 2));
            QApplication::processEvents();
            auto* layout = s.view.document()->documentLayout();
            const double lastBottom = layout->blockBoundingRect(s.view.document()->lastBlock()).bottom();
            const double firstTop = layout->blockBoundingRect(s.view.document()->begin()).top();
            EXPECT_EQ(s.view.verticalScrollBar()->maximum(), 0);
            if (offers)
                // Under it only the reply's gap, past its last line's spacing, and the margin.
                EXPECT_NEAR(s.view.viewport()->height() - lastBottom, 9 + 2 + s.view.document()->documentMargin(), 1)
                    << "a short conversation at the bottom";
            else
                EXPECT_EQ(firstTop, HistoryTextView::textInsetHeight) << "a short conversation at the top";
            EXPECT_EQ(earlier.count(), 1);
            // It grows past the view: the room above it goes.
            s.view.setRecords(records(0, 40));
            QApplication::processEvents();
            EXPECT_EQ(layout->blockBoundingRect(s.view.document()->begin()).top(), HistoryTextView::textInsetHeight);
        }
        {
            Shown s;
            s.view.setOffersLatest(offers);
            s.view.setRecords(records(0, 40));
            s.scrollToMessage("m10");
            auto grown = s.view.records();
            grown.push_back(records(40, 41).front());
            s.view.setRecords(grown);
            EXPECT_EQ(idAtTop(s.view), "m10") << "the same conversation keeps the reading place";
            auto other = records(100, 140);
            s.view.setRecords(other);
            EXPECT_EQ(s.view.atBottom(), offers) << "another conversation";
        }
    }
}

// A bookmark's scroll fraction puts a first load at that share of the way down, Latest offered
// or not; a place to take that still resolves wins over it, one that no longer does gives way.
TEST(HistoryTextView, AFirstLoadOpensAtTheRestoredFraction) {
    const auto shown = records(0, 40);
    for (const bool offers : {false, true})
        for (const double fraction : {0.0, 0.25, 1.0}) {
            SCOPED_TRACE(std::to_string(offers) + " " + std::to_string(fraction));
            Shown s;
            s.view.setOffersLatest(offers);
            s.view.setInitialPosition(fraction);
            s.view.setRecords(shown);
            auto* bar = s.view.verticalScrollBar();
            EXPECT_EQ(bar->value(), std::lround(bar->maximum() * fraction));
        }
    Shown s;
    s.view.setRecords(shown);
    s.scrollToMessage("m10");
    const auto place = s.view.readingAnchor();
    ASSERT_TRUE(place);
    for (const bool resolves : {true, false}) {
        SCOPED_TRACE(resolves);
        Shown again;
        auto anchor = *place;
        if (!resolves) anchor.revision = "gone";
        again.view.setInitialAnchor(anchor);
        again.view.setInitialPosition(0.5);
        again.view.setRecords(shown);
        auto* bar = again.view.verticalScrollBar();
        if (resolves) EXPECT_EQ(idAtTop(again.view), "m10");
        else EXPECT_EQ(bar->value(), std::lround(bar->maximum() * 0.5));
    }
}

// A first load takes the keyboard only in the active window, and not from the agent list.
TEST(HistoryTextView, TheFirstLoadTakesTheKeyboardOnlyWhereThePartAllows) {
    struct Case {
        const char* what;
        bool active;
        bool listHolds;
        bool takes;
    };
    for (const Case& c : {Case{"active", true, false, true}, Case{"the list holds it", true, true, false},
                          Case{"another window active", false, false, false}}) {
        SCOPED_TRACE(c.what);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* holder = new QToolButton(&window);
        holder->setFocusPolicy(Qt::StrongFocus);
        if (c.listHolds) holder->setProperty(HistoryTextView::keepsKeyboardProperty, true);
        auto* view = new HistoryTextView(&window);
        view->setTakesFocusOnLoad(true);
        layout->addWidget(holder);
        layout->addWidget(view);
        window.resize(420, 300);
        window.show();
        QWidget other;
        if (c.active) {
            window.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        } else {
            other.show();
            other.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        }
        holder->setFocus();
        view->setRecords(records(0, 4));
        EXPECT_EQ(window.focusWidget() == view, c.takes);
    }
}

// "Latest" stands centred over the bottom edge, only a fair way from the end of a view tall
// enough for it.
TEST(HistoryTextView, LatestShowsOnlyAFairWayFromTheEnd) {
    Shown s;
    s.view.setOffersLatest(true);
    s.view.setRecords(records(0, 40));
    auto& latest = s.view.latestButton();
    EXPECT_EQ(latest.text(), QStringLiteral("Latest"));
    EXPECT_EQ(latest.toolTip(), QStringLiteral("Scroll to the latest message"));
    EXPECT_EQ(latest.accessibleName(), QStringLiteral("Scroll to latest message"));
    EXPECT_FALSE(latest.icon().isNull());
    auto* bar = s.view.verticalScrollBar();
    for (const auto& [fromEnd, visible] : std::vector<std::pair<int, bool>>{{41, false}, {42, true}, {400, true}}) {
        SCOPED_TRACE(fromEnd);
        bar->setValue(bar->maximum() - fromEnd);
        EXPECT_EQ(latest.isVisible(), visible);
    }
    EXPECT_NEAR(latest.geometry().center().x(), s.view.width() / 2, 1);
    EXPECT_EQ(latest.geometry().bottom() + 1, s.view.height() - 8);
    s.view.resize(420, 84 + s.view.height() - s.view.viewport()->height());
    bar->setValue(0);
    EXPECT_FALSE(latest.isVisible()) << "a viewport under 85 is too short";
}

// The scroll bar keeps its groove between paints: it must look as the style draws a scroll bar
// of the same range and place, through new ranges, places, sizes and palettes.
TEST(HistoryTextView, TheScrollBarLooksAsTheStyleDrawsIt) {
    Shown s;
    auto* bar = s.view.verticalScrollBar();
    QScrollBar plain(Qt::Vertical);
    const auto same = [&] {
        plain.resize(bar->size());
        plain.setPalette(bar->palette());
        plain.setEnabled(bar->isEnabled());
        plain.setRange(bar->minimum(), bar->maximum());
        plain.setPageStep(bar->pageStep());
        plain.setSingleStep(bar->singleStep());
        plain.setValue(bar->value());
        // Pixels, whatever format each grab comes in.
        const auto pixels = [](QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_ARGB32); };
        return pixels(*bar) == pixels(plain);
    };
    EXPECT_TRUE(same()) << "empty";
    s.view.setRecords(records(0, 3));
    EXPECT_TRUE(same()) << "short";
    s.view.setRecords(records(0, 60));
    EXPECT_TRUE(same()) << "long, at the end";
    bar->setValue(bar->maximum() / 2);
    EXPECT_TRUE(same()) << "long, in the middle";
    s.view.resize(300, 200);
    EXPECT_TRUE(same()) << "resized";
    QPalette dark = bar->palette();
    dark.setColor(QPalette::Button, Qt::darkBlue);
    dark.setColor(QPalette::Window, Qt::darkGray);
    bar->setPalette(dark);
    EXPECT_TRUE(same()) << "palette";
    bar->setEnabled(false);
    EXPECT_TRUE(same()) << "disabled";
}

TEST(HistoryTextView, TopAsksForEarlierAndScrollingPastTheEndCloses) {
    Shown s;
    s.view.setCanLoadEarlier(true);
    s.view.setRecords(records(0, 30));
    QSignalSpy earlier(&s.view, &HistoryTextView::earlierRequested);
    QSignalSpy closed(&s.view, &HistoryTextView::closeRequested);
    // Asked for within a third of the viewport (at most 180) of the top, not further down.
    const int zone = std::min(s.view.viewport()->height() / 3, HistoryTextView::earlierZone);
    s.view.verticalScrollBar()->setValue(zone + 1);
    EXPECT_EQ(earlier.count(), 0);
    s.view.verticalScrollBar()->setValue(zone);
    EXPECT_EQ(earlier.count(), 1);
    s.view.verticalScrollBar()->setValue(0);
    EXPECT_EQ(earlier.count(), 2);

    // A wheel's tick on past the end closes at once; a trackpad only after 12 points of it,
    // counted afresh after a scroll up or while not at the end; momentum and mostly sideways
    // movement neither count nor start the count over.
    enum Device { mouse, pad };
    struct Step {
        Device device;
        QPoint delta;  // down is negative
        Qt::ScrollPhase phase = Qt::NoScrollPhase;
        bool fromEnd = true;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        int closes;
    };
    const std::vector<Case> cases{
        {"one tick of a wheel", {{mouse, {0, -120}}}, 1},
        {"a wheel scrolling up", {{mouse, {0, 120}}}, 0},
        {"a trackpad short of the distance", {{pad, {0, -5}}, {pad, {0, -6}}}, 0},
        {"a trackpad reaching the distance", {{pad, {0, -5}}, {pad, {0, -7}}}, 1},
        {"a scroll up between starts over", {{pad, {0, -8}}, {pad, {0, 1}}, {pad, {0, -8}}}, 0},
        {"away from the end starts over", {{pad, {0, -8}}, {pad, {0, -1}, Qt::NoScrollPhase, false}, {pad, {0, -8}}}, 0},
        {"momentum neither counts nor starts over",
         {{pad, {0, -8}}, {pad, {0, -30}, Qt::ScrollMomentum}, {pad, {0, -4}}}, 1},
        {"sideways neither counts nor starts over", {{pad, {0, -8}}, {pad, {-20, -10}}, {pad, {0, -4}}}, 1},
    };
    const QPoint at(10, 10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QSignalSpy closes(&s.view, &HistoryTextView::closeRequested);
        for (const auto& step : c.steps) {
            if (step.fromEnd) s.view.scrollToLatest();
            else s.view.verticalScrollBar()->setValue(s.view.verticalScrollBar()->maximum() / 2);
            const QPoint pixels = step.device == pad ? step.delta : QPoint();
            const QPoint angle = step.device == pad ? step.delta * 4 : step.delta;
            QWheelEvent wheel(at, s.view.mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier, step.phase,
                              false);
            QApplication::sendEvent(s.view.viewport(), &wheel);
        }
        EXPECT_EQ(closes.count(), c.closes);
        // Whatever was counted goes with a scroll up.
        s.view.scrollToLatest();
        QWheelEvent up(at, s.view.mapToGlobal(at), QPoint(0, 1), QPoint(0, 4), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
        QApplication::sendEvent(s.view.viewport(), &up);
    }
}

// The reading keys scroll the view; End, Page Down and Down at the end close it, but not a
// held key's repeats, and Home, Page Up and Up at the top ask for the page before.
TEST(HistoryTextView, TheReadingKeysScrollCloseAtTheEndAndAskForEarlierAtTheTop) {
    Shown s;
    s.view.setCanLoadEarlier(true);
    s.view.setRecords(records(0, 30));
    auto* bar = s.view.verticalScrollBar();
    QSignalSpy earlier(&s.view, &HistoryTextView::earlierRequested);
    QSignalSpy closed(&s.view, &HistoryTextView::closeRequested);
    const auto press = [&](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), repeat);
        QApplication::sendEvent(&s.view, &event);
    };
    const int page = s.view.viewport()->height() - 30;
    const int middle = bar->maximum() / 2;
    struct Move {
        int key;
        Qt::KeyboardModifiers modifiers;
        int to;
    };
    for (const Move& m : {Move{Qt::Key_Home, Qt::NoModifier, 0}, Move{Qt::Key_End, Qt::NoModifier, bar->maximum()},
                          Move{Qt::Key_PageUp, Qt::NoModifier, middle - page},
                          Move{Qt::Key_PageDown, Qt::NoModifier, middle + page},
                          Move{Qt::Key_Down, Qt::NoModifier, middle + 20}, Move{Qt::Key_Up, Qt::NoModifier, middle - 20},
                          Move{Qt::Key_Down, Qt::ControlModifier, bar->maximum()},
                          Move{Qt::Key_Up, Qt::ControlModifier, 0}}) {
        SCOPED_TRACE(m.key);
        bar->setValue(middle);
        press(m.key, m.modifiers);
        EXPECT_EQ(bar->value(), m.to);
    }
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(earlier.count(), 2) << "Home and Control-Up reached the top, which asks as scrolling there does";
    earlier.clear();

    for (int key : {Qt::Key_End, Qt::Key_PageDown, Qt::Key_Down}) {
        s.view.scrollToLatest();
        press(key, Qt::NoModifier, true);
        press(key);
    }
    EXPECT_EQ(closed.count(), 3) << "one close per key, none for the repeats";
    for (int key : {Qt::Key_Home, Qt::Key_PageUp, Qt::Key_Up}) {
        bar->setValue(1);
        press(key);
        EXPECT_EQ(bar->value(), 1);
    }
    EXPECT_EQ(earlier.count(), 4) << "the scroll near the top asks once, then each key";
}

TEST(HistoryTextView, TheAgentsTextIsMarkdownAndTheUsersIsNot) {
    Shown s;
    s.view.setRecords({ConversationHistoryRecord::make("u", "You", "**not bold**", {}),
                       ConversationHistoryRecord::make("a", "Assistant", "# Title\n\n- one\n- **two**", {})});
    const auto text = s.view.toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("**not bold**")));
    EXPECT_TRUE(text.contains(QStringLiteral("Title")));
    EXPECT_FALSE(text.contains(QStringLiteral("# Title")));
    EXPECT_FALSE(text.contains(QStringLiteral("**two**")));
}

// The text is set a point larger than the terminal's, never below 12; a user's turn leaves 15
// under it and a reply 9, the last row's gap at the text's end, and nothing stands above the
// first row.
TEST(HistoryTextView, TheBaseSizeAndTheGapsUnderEachRow) {
    Shown s;
    for (const auto& [setting, pixels] : {std::pair(5, 12), std::pair(11, 12), std::pair(19, 20)}) {
        s.view.setTextSize(setting);
        EXPECT_EQ(s.view.document()->defaultFont().pixelSize(), pixels) << setting;
    }
    s.view.setRecords({ConversationHistoryRecord::make("u1", "You", "hi", {}),
                       ConversationHistoryRecord::make("a1", "Assistant", "# Title\n\nwords", {}),
                       ConversationHistoryRecord::make("u2", "You", "again", {}),
                       ConversationHistoryRecord::make("a2", "Assistant", "end", {})});
    QApplication::processEvents();
    auto* document = s.view.document();
    auto* layout = document->documentLayout();
    // Each row's first line: its body's.
    const QStringList firsts{QStringLiteral("hi"), QStringLiteral("Title"), QStringLiteral("again"),
                             QStringLiteral("end")};
    std::vector<double> gaps;
    QTextBlock previous;
    for (QTextBlock block = document->begin(); block.isValid(); previous = block, block = block.next()) {
        if (!firsts.contains(block.text())) continue;
        const double above = previous.isValid() ? layout->blockBoundingRect(previous).bottom()
                                                : document->rootFrame()->frameFormat().topMargin();
        gaps.push_back(layout->blockBoundingRect(block).top() - above);
    }
    gaps.push_back(layout->documentSize().height() - layout->blockBoundingRect(document->lastBlock()).bottom() -
                   document->documentMargin());
    // Past the spacing under the row's last line: 3 in a bubble, 2 in a reply.
    EXPECT_EQ(gaps, (std::vector<double>{0, 15 + 3, 9 + 2, 15 + 3, 9 + 2}));
}

// A row is its body alone, with no line naming who wrote it; a reply growing piece by piece,
// its first line rewritten and turned into a heading, keeps the gap above it on that line.
TEST(HistoryTextView, ARowIsItsBodyAndAGrowingReplyKeepsItsGap) {
    Shown s;
    auto rows = std::vector{ConversationHistoryRecord::make("u1", "You", "hi", {}),
                            ConversationHistoryRecord::make("a1", "Assistant", "wor", {})};
    s.view.setRecords(rows);
    for (const char* piece : {"words and", "words and more\n\nnext", "# words and more\n\nnext and last"}) {
        SCOPED_TRACE(piece);
        rows[1] = ConversationHistoryRecord::make("a1", "Assistant", piece, {});
        s.view.setRecords(rows);
        QApplication::processEvents();
        const QStringList lines = s.view.toPlainText().split(QLatin1Char('\n'));
        EXPECT_EQ(lines.front(), QStringLiteral("hi"));
        EXPECT_FALSE(lines.contains(QStringLiteral("You")));
        EXPECT_FALSE(lines.contains(QStringLiteral("Assistant")));
        auto* document = s.view.document();
        const QTextBlock user = document->firstBlock(), reply = user.next();
        EXPECT_TRUE(reply.text().startsWith(QStringLiteral("words and")));
        EXPECT_EQ(reply.blockFormat().topMargin(), 15);
        auto* layout = document->documentLayout();
        EXPECT_EQ(layout->blockBoundingRect(reply).top() - layout->blockBoundingRect(user).bottom(), 15 + 3);
    }
}

// The user's turns stand in bubbles sized to their words: a short one narrow and centred, a
// long one at most 84% of the text, one with a line break at the start of its lines. Answers to
// questions show as question and answer, never as their tagged text.
TEST(HistoryTextView, UserTurnsAreBubblesSizedToTheirText) {
    struct Case {
        double needed, width;
        bool centrable;
        double bubble, inset;
        bool centred;
    } cases[] = {
        {12, 600, true, 38, 9.5, true},       // two letters: their width and 26
        {4, 600, true, 36, 9, true},          // never narrower than 36
        {2000, 600, true, 504, 13, false},    // a text that wraps: 84% of the width
        {12, 600, false, 38, 9.5, false},     // one with a line break is not centred
    };
    for (const auto& c : cases) {
        const auto b = HistoryTextView::bubbleFor(c.needed, c.width, c.centrable);
        EXPECT_DOUBLE_EQ(b.width, c.bubble) << c.needed;
        EXPECT_DOUBLE_EQ(b.inset, c.inset) << c.needed;
        EXPECT_EQ(b.centred, c.centred) << c.needed;
    }
    const auto tail = HistoryTextView::bubblePath(QRectF(0, 0, 100, 40));
    EXPECT_TRUE(tail.contains(QPointF(91, 44))) << "the tail below the lower trailing corner";
    EXPECT_FALSE(tail.contains(QPointF(5, 44)));

    Shown s;
    s.view.resize(640, 400);
    const std::string replies =
        R"(<send_user_message_question_reply>[{"questionItemId":"q1","question":"Which file?","answer":"parser.c"},)"
        R"({"questionItemId":"q2","question":"Run the tests?","answer":"Yes, see https://example.com/ci"}]</send_user_message_question_reply>)";
    s.view.setRecords({ConversationHistoryRecord::make("u1", "You", "ok", {}),
                       ConversationHistoryRecord::make("a1", "Assistant", "A reply that runs over the width", {}),
                       ConversationHistoryRecord::make("u2", "You", replies, {})});
    const auto text = s.view.toPlainText();
    EXPECT_FALSE(text.contains(QStringLiteral("send_user_message_question_reply")));
    EXPECT_TRUE(text.contains(QStringLiteral("Which file?\nparser.c")));
    EXPECT_TRUE(text.contains(QStringLiteral("Run the tests?\nYes, see https://example.com/ci")));
    const auto& shown = s.view.records();
    const double narrow = s.view.bubbleWidth(shown[0].revision);
    EXPECT_GE(narrow, 36);
    EXPECT_LT(narrow, 80);
    EXPECT_EQ(s.view.bubbleWidth(shown[1].revision), 0) << "the agent's words run over the width";
    EXPECT_GT(s.view.bubbleWidth(shown[2].revision), narrow);
    // The short message is set in the trailing column of its bubble, centred.
    const QTextBlock words = s.view.document()->firstBlock();
    EXPECT_EQ(words.text(), QStringLiteral("ok"));
    EXPECT_GT(words.blockFormat().leftMargin(), s.view.textColumnWidth() - 2 * narrow);
    EXPECT_EQ(words.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // Its box stands 6 above and below the words, at the column's trailing edge.
    const auto box = s.view.bubbleBox(shown[0].revision);
    ASSERT_TRUE(box.has_value());
    const QRectF wordsRect = s.view.document()->documentLayout()->blockBoundingRect(words).translated(
        0, -s.view.verticalScrollBar()->value());
    EXPECT_DOUBLE_EQ(box->top(), wordsRect.top() - 6);
    EXPECT_DOUBLE_EQ(box->bottom(), wordsRect.bottom() + 6);
    EXPECT_DOUBLE_EQ(box->right(), s.view.textColumnLeft() + s.view.textColumnWidth());
    EXPECT_DOUBLE_EQ(box->width(), narrow);
    ASSERT_EQ(s.view.verticalScrollBar()->value(), 0);
    EXPECT_GE(box->top(), 0) << "the first bubble is whole at the text's top";
    EXPECT_FALSE(s.view.bubbleBox(shown[1].revision).has_value());
    // The answer's address is a link.
    const int at = text.indexOf(QStringLiteral("https://example.com/ci"));
    QTextCursor link(s.view.document());
    link.setPosition(at + 2);
    EXPECT_EQ(link.charFormat().anchorHref(), QStringLiteral("https://example.com/ci"));
}

// Only the web addresses a link may open are links in the user's words, whatever the case of
// their scheme; the rest stay as typed, plain.
TEST(HistoryTextView, TheUsersWordsLinkOnlyOpenableAddresses) {
    const struct {
        std::string text;
        const char* link;  // the one link, if any
    } cases[] = {
        {"see https://example.com/a.", "https://example.com/a"},
        {"(HTTPS://Example.com/b)", "HTTPS://Example.com/b"},
        {"Http://example.com", "Http://example.com"},
        {"https://user:pw@example.com/c", nullptr},
        {"https://user@example.com/", nullptr},
        {"https://exa\x01mple.com/d", nullptr},
        {"https://example.com/\x7f", nullptr},
        {"ftp://example.com/e", nullptr},
        {"https:///path", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Shown s;
        s.view.setRecords({ConversationHistoryRecord::make("u", "You", c.text, {})});
        std::vector<std::string> links;
        for (QTextBlock b = s.view.document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isAnchor())
                    links.push_back(it.fragment().charFormat().anchorHref().toStdString());
        EXPECT_EQ(links, c.link ? std::vector<std::string>{c.link} : std::vector<std::string>{});
        EXPECT_TRUE(s.view.toPlainText().contains(QString::fromStdString(c.text)));
    }
}

// The text stands in a column at most 780 wide, centred once it is, with the message times in a
// margin on its left (none when the margin is too narrow).
TEST(HistoryTextView, TimesStandInTheMarginLeftOfACappedColumn) {
    struct Case {
        int width, margin, left, column;
    } cases[] = {
        {1600, 72, 432, 780},  // capped: the rest split to both sides
        {400, 72, 80, 284},
        {200, 40, 48, 116},
        {30, 6, 4, 1},  // no room at all: one point
    };
    for (const auto& c : cases) {
        const auto column = HistoryTextView::columnFor(c.width);
        EXPECT_EQ(column.margin, c.margin) << c.width;
        EXPECT_EQ(column.left, c.left) << c.width;
        EXPECT_EQ(column.width, c.column) << c.width;
    }
    EXPECT_EQ(HistoryTextView::timeLabelWidth(72), 64);
    EXPECT_EQ(HistoryTextView::timeLabelWidth(40), 32);
    EXPECT_EQ(HistoryTextView::timeLabelWidth(16), 0);

    // Ink in the margin beside the first message, with a time and without one.
    const auto marginInk = [](std::optional<std::int64_t> at, const char* text = "A short answer") {
        HistoryTextView view;
        view.resize(1600, 300);
        view.show();
        view.setRecords({ConversationHistoryRecord::make("a1", "Assistant", text, at)});
        const auto column = HistoryTextView::columnFor(view.viewport()->width());
        const QImage image = view.viewport()->grab().toImage();
        const QRgb base = image.pixel(2, 2);
        int ink = 0;
        for (int y = 0; y < std::min(image.height(), 120); ++y)
            for (int x = column.left - column.margin; x < column.left - 2; ++x)
                if (image.pixel(x, y) != base) ++ink;
        EXPECT_EQ(view.document()->rootFrame()->frameFormat().leftMargin(), column.left);
        return std::pair(ink, view.toPlainText());
    };
    const auto [timed, timedText] = marginInk(1740821401);
    const auto [untimed, untimedText] = marginInk(std::nullopt);
    EXPECT_GT(timed, 0);
    EXPECT_EQ(untimed, 0);
    EXPECT_EQ(timedText, untimedText) << "the time is not part of the text";
    EXPECT_GT(marginInk(1740821401, "y").first, 0) << "a one-letter answer has its time too";
}

// A code block lies on a faint band the column wide, 4 above and below its lines; prose, a
// code span and a table's cells get none.
TEST(HistoryTextView, CodeBlocksLieOnABandTheColumnWide) {
    HistoryTextView view;
    view.resize(600, 500);
    view.show();
    view.setRecords({ConversationHistoryRecord::make(
        "a1", "Assistant",
        "Some `code` in words.\n\n```cpp\nint x;\n\nint y;\n```\n\nBetween.\n\n| a |\n|---|\n| `c` |\n\n"
        "```\nsecond\n```\n",
        std::nullopt)});
    const auto bands = view.codeBands(view.viewport()->rect());
    ASSERT_EQ(bands.size(), 2U) << "one band per code block";
    const auto* layout = view.document()->documentLayout();
    const auto blockNamed = [&](const QString& text) {
        for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next())
            if (b.text().startsWith(text)) return layout->blockBoundingRect(b);
        return QRectF();
    };
    const QRectF first = blockNamed("int x;");
    ASSERT_FALSE(first.isNull());
    for (const QRectF& band : bands) {
        EXPECT_EQ(band.left(), view.textColumnLeft());
        EXPECT_EQ(band.width(), view.textColumnWidth());
    }
    EXPECT_DOUBLE_EQ(bands[0].top(), first.top() - 4);
    EXPECT_DOUBLE_EQ(bands[0].bottom(), blockNamed("int y;").bottom() + 4) << "the blank line inside keeps one band";
    EXPECT_LT(bands[0].bottom(), blockNamed("Between.").center().y()) << "prose after the block is not under it";
    EXPECT_DOUBLE_EQ(bands[1].top(), blockNamed("second").top() - 4);
    // The band is painted under the text: a pixel inside it, right of the code, is not the base.
    const QImage image = view.viewport()->grab().toImage();
    const QRgb base = image.pixel(2, 2);
    const QPoint inside(static_cast<int>(bands[0].right()) - 10, static_cast<int>(bands[0].top()) + 2);
    EXPECT_NE(image.pixel(inside), base);
    const QRectF prose = blockNamed("Some");
    EXPECT_EQ(image.pixel(static_cast<int>(bands[0].right()) - 10, static_cast<int>(prose.center().y())), base);
}

// Code blocks with nothing between them lie on bands of their own, with a gap between; the
// lines of one block stay on one band, in a quote and in a list too, and across the pieces a
// growing reply is put in by.
TEST(HistoryTextView, AdjacentCodeBlocksLieOnBandsOfTheirOwn) {
    struct Case {
        const char* name;
        std::string reply;
        std::size_t bands;
    } cases[] = {
        {"touching", "```\none\n```\n```\ntwo\nthree\n```\n", 2},
        {"a blank line apart", "Lead.\n\n```sh\none\n\n```\n\n```sh\ntwo\n```\n\n~~~\nthree\n~~~\n", 3},
        {"an empty one between", "```\none\n```\n```\n```\n```\ntwo\n```\n", 2},
        {"in a quote", "> ```\n> one\n> ```\n> ```\n> two\n> ```\n", 2},
        {"in a list item", "- item\n\n  ```\n  one\n  ```\n  ```\n  two\n  ```\n", 2},
        {"one block, a fence inside", "````\none\n```\ntwo\n````\n", 1},
    };
    for (const auto& c : cases) {
        HistoryTextView view;
        view.resize(600, 500);
        view.show();
        view.setRecords({ConversationHistoryRecord::make("a1", "Assistant", c.reply, std::nullopt)});
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.showsAllRecords(); }, 10000)) << c.name;
        const auto bands = view.codeBands(view.viewport()->rect());
        ASSERT_EQ(bands.size(), c.bands) << c.name;
        for (std::size_t i = 1; i < bands.size(); ++i) {
            EXPECT_GT(bands[i].top(), bands[i - 1].bottom()) << c.name << ": no band runs into the next";
        }
        // Each band covers exactly the lines of its block (in a list, after the item's marker).
        const auto* layout = view.document()->documentLayout();
        const auto lineOf = [&](const QString& text) {
            for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next())
                if (b.text().endsWith(text)) return layout->blockBoundingRect(b);
            return QRectF();
        };
        if (c.bands == 2) {
            EXPECT_DOUBLE_EQ(bands[0].bottom(), lineOf("one").bottom() + 4) << c.name;
            EXPECT_DOUBLE_EQ(bands[1].top(), lineOf("two").top() - 4) << c.name;
        }
    }
}

// Scrolled anywhere in a long reply of tables and code, the bands in view are those a walk
// from the top of the text finds there: a code block that starts above the view included.
TEST(HistoryTextView, CodeBandsInViewAreTheOnesOfTheWholeText) {
    HistoryTextView view;
    view.resize(600, 300);
    view.show();
    std::string reply;
    for (int i = 0; i < 30; ++i)
        reply += "Step " + std::to_string(i) + "\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```\none\n\ntwo\nthree\n" +
                 (i % 3 == 0 ? "four\nfive\nsix\nseven\neight\nnine\nten\n" : "") + "```\n\n";
    view.setRecords({ConversationHistoryRecord::make("a1", "Assistant", reply, std::nullopt)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.showsAllRecords(); }, 10000));
    auto* bar = view.verticalScrollBar();
    const int height = view.viewport()->height();
    for (const int value : {0, 37, bar->maximum() / 3, bar->maximum() / 2 + 11, bar->maximum()}) {
        bar->setValue(value);
        const QRect area = view.viewport()->rect();
        std::vector<QRectF> expected;
        const auto all = view.codeBands(QRect(0, -value, area.width(), value + height + 40));
        for (const QRectF& band : all)
            if (band.bottom() >= area.top() && band.top() + 4 <= area.bottom() + 20) expected.push_back(band);
        ASSERT_FALSE(expected.empty()) << value;
        EXPECT_EQ(view.codeBands(area), expected) << "at " << value;
    }
}

// Every line of every message is that message's, whatever the view's place, the last lines of
// a long reply included; a response group's line and the space below the text are none.
TEST(HistoryTextView, ThePointerFindsTheMessageUnderIt) {
    Shown s;
    std::string reply;
    for (int i = 0; i < 40; ++i) reply += "Step " + std::to_string(i) + "\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n";
    auto shown = records(0, 12);
    shown.push_back(ConversationHistoryRecord::make(std::string(workRowPrefix) + "g", "", "3 steps", {}));
    shown.push_back(ConversationHistoryRecord::make("reply", "Assistant", reply, 1740821500));
    s.view.setRecords(shown);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.view.showsAllRecords(); }, 10000));
    auto* bar = s.view.verticalScrollBar();
    for (const int value : {0, bar->maximum() / 2, bar->maximum()}) {
        bar->setValue(value);
        const int height = s.view.viewport()->height();
        for (int y = 0; y < height; y += 3) {
            const int position = s.view.document()->documentLayout()->hitTest(QPointF(60, y + value), Qt::ExactHit);
            const auto message = s.view.messageContaining(position);
            if (position < 0) continue;  // between lines
            const auto found = s.view.messageAt(QPoint(60, y));
            ASSERT_EQ(found.has_value(), message.has_value()) << value << " " << y;
            if (found) {
                EXPECT_EQ(found->record.id, message->record.id) << value << " " << y;
            }
        }
    }
    bar->setValue(bar->maximum());
    EXPECT_FALSE(s.view.messageAt(QPoint(60, s.view.viewport()->height() - 1)));
}

bool allShown(const HistoryTextView& view) {
    return QTest::qWaitFor([&] { return view.showsAllRecords(); }, 10000);
}

// What a view that never saw the earlier renders shows for the same records.
std::string freshRender(const std::vector<ConversationHistoryRecord>& shown) {
    Shown fresh;
    fresh.view.setRecords(shown);
    EXPECT_TRUE(allShown(fresh.view));
    return documentShown(*fresh.view.document());
}

ConversationHistoryRecord kept(const ConversationHistoryRecord& r, std::string text) {
    auto grown = ConversationHistoryRecord::make(r.id, r.author, std::move(text), r.timestamp);
    return grown;
}

// The next piece of the growing last reply: its whole text so far.
void growLast(HistoryTextView& view, std::string text) {
    auto shown = view.records();
    shown.back() = kept(shown.back(), std::move(text));
    view.setRecords(shown);
}

TEST(HistoryTextView, EveryKindOfRenderEndsAsTheWholeConversationRenderedAnew) {
    const std::string reply =
        "## Found it\n\nThe loop in `parse` skips the last element.\n\n| name | value |\n|---|---|\n| a | 1 |\n\n"
        "- first\n- second\n\n  | in | item |\n  |---|---|\n  | ![pic](https://e.com/p.png) | 1 |\n\n"
        "```cpp\nint x;\n\nint y;\n```\n\n> | quoted |\n> |---|\n> | q |\n\n| end | table |\n|---|---|\n| b | 2 |\n";
    Shown s;
    auto shown = records(0, 6);
    shown.push_back(ConversationHistoryRecord::make("a", "Assistant", "", 1740821500));
    s.view.setRecords(shown);
    // The reply grows in place, in pieces that cut blocks, tables and the fence.
    for (std::size_t at = 7; at < reply.size() + 7; at += 7) {
        shown.back() = kept(shown.back(), reply.substr(0, std::min(at, reply.size())));
        s.view.setRecords(shown);
        ASSERT_EQ(documentShown(*s.view.document()), freshRender(shown)) << "reply cut at " << at;
    }
    struct Step {
        const char* what;
        std::function<void(std::vector<ConversationHistoryRecord>&)> change;
    };
    const std::vector<Step> steps{
        {"appended", [](auto& r) { r.push_back(records(6, 7).front()); }},
        {"prepended", [](auto& r) { r.insert(r.begin(), ConversationHistoryRecord::make("p", "Assistant", "| t |\n|---|\n| 1 |\n", 1)); }},
        {"a middle row rewritten", [](auto& r) { r[3] = kept(r[3], "**rewritten**"); }},
        {"the first rows dropped", [](auto& r) { r.erase(r.begin(), r.begin() + 2); }},
        {"a middle row dropped", [](auto& r) { r.erase(r.begin() + 2); }},
        {"a row put in the middle", [](auto& r) { r.insert(r.begin() + 1, records(9, 10).front()); }},
        {"the last rows dropped", [](auto& r) { r.resize(2); }},
        {"all dropped", [](auto& r) { r.clear(); }},
        {"shown again", [](auto& r) { r = records(0, 3); }},
    };
    for (const auto& step : steps) {
        step.change(shown);
        s.view.setRecords(shown);
        EXPECT_EQ(documentShown(*s.view.document()), freshRender(shown)) << step.what;
    }
}

// The tables of a document, in order, with the position of the character each stands for.
std::vector<std::pair<int, std::shared_ptr<const historyMarkdown::Table>>> tablesOf(
    const QTextDocument& document) {
    std::vector<std::pair<int, std::shared_ptr<const historyMarkdown::Table>>> out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (auto table = historyMarkdown::tableOf(it.fragment().charFormat()))
                out.emplace_back(it.fragment().position(), std::move(table));
    return out;
}

// A finished table stays put while what follows it streams in: it is not parsed, laid out and
// put in again on every piece.
TEST(HistoryTextView, AFinishedTableIsNotPutInAgainAsTheReplyGoesOn) {
    const std::string table = "| name | value |\n|---|---|\n| a | 1 |\n| b | 2 |\n\n";
    const std::string after = "- first\n- second\n\n1. one\n2. two\n\n    indented\n\nend\n";
    Shown s;
    auto shown = records(0, 2);
    shown.push_back(ConversationHistoryRecord::make("a", "Assistant", "", 1740821500));
    s.view.setRecords(shown);
    // Row by row, then a character at a time.
    std::size_t at = 0;
    while (at < table.size()) {
        at = table.find('\n', at) + 1;
        shown.back() = kept(shown.back(), table.substr(0, at));
        s.view.setRecords(shown);
        ASSERT_EQ(documentShown(*s.view.document()), freshRender(shown)) << "table cut at " << at;
    }
    // The first character after it settles the table; from then on it is the same one.
    const historyMarkdown::Table* made = nullptr;
    for (std::size_t n = 1; n <= after.size(); ++n) {
        shown.back() = kept(shown.back(), table + after.substr(0, n));
        s.view.setRecords(shown);
        ASSERT_EQ(documentShown(*s.view.document()), freshRender(shown))
            << "cut " << n << " after the table";
        const auto tables = tablesOf(*s.view.document());
        ASSERT_EQ(tables.size(), 1);
        if (n == 1) made = tables.front().second.get();
        ASSERT_EQ(tables.front().second.get(), made) << "cut " << n << " after the table";
    }
}

// A table at the growing reply's end is put in anew with each piece; the ones it replaced, with
// their cells' layouts, are let go rather than kept by the formats the document holds on to.
TEST(HistoryTextView, TheTablesAGrowingTableReplacedAreLetGo) {
    Shown s;
    auto shown = records(0, 2);
    std::string reply = "Counts:\n\n| name | value |\n|---|---|\n";
    shown.push_back(ConversationHistoryRecord::make("a", "Assistant", reply, 1740821500));
    s.view.setRecords(shown);
    std::vector<std::weak_ptr<const historyMarkdown::Table>> seen;
    for (int piece = 0; piece < 200; ++piece) {
        reply += "| r" + std::to_string(piece) + " | " + std::to_string(piece * 7) + " |\n";
        growLast(s.view, reply);
        s.view.grab();  // drawn, so each table lays its cells out
        const auto tables = tablesOf(*s.view.document());
        ASSERT_EQ(tables.size(), 1) << piece;
        seen.push_back(tables.front().second);
    }
    const auto alive = std::count_if(seen.begin(), seen.end(), [](const auto& t) { return !t.expired(); });
    EXPECT_LE(alive, 2);
    EXPECT_FALSE(seen.back().expired());
    EXPECT_EQ(documentShown(*s.view.document()), freshRender(s.view.records()));
}

// Read into the middle of a tall table, the same row stays at the top through a reflow that
// changes the table's height, by the table's own layout of its rows.
TEST(HistoryTextView, TheReadingPlaceInsideATableKeepsItsRowThroughAReflow) {
    std::string tall = "Before.\n\n| row | words |\n|---|---|\n";
    for (int i = 0; i < 60; ++i)
        tall += "| " + std::to_string(i) + " | words that wrap in a narrow column and fewer times in a wide one |\n";
    tall += "\nAfter.\n";
    struct Case {
        const char* what;
        std::function<void(HistoryTextView&)> reflow;
    };
    const std::vector<Case> cases{
        {"narrower", [](HistoryTextView& v) { v.resize(260, 300); }},
        {"wider", [](HistoryTextView& v) { v.resize(900, 300); }},
        {"a larger text", [](HistoryTextView& v) { v.setTextSize(18); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shown s;
        auto shown = records(0, 1);
        shown.push_back(ConversationHistoryRecord::make("a", "Assistant", tall, 1740821500));
        shown.push_back(records(1, 2).front());
        s.view.setRecords(shown);
        QApplication::processEvents();
        const auto tables = tablesOf(*s.view.document());
        ASSERT_EQ(tables.size(), 1);
        const int position = tables.front().first;
        const auto table = tables.front().second;
        const auto tableTop = [&] {
            const QTextBlock block = s.view.document()->findBlock(position);
            return s.view.document()->documentLayout()->blockBoundingRect(block).top() +
                   block.layout()->lineAt(0).y();
        };
        const auto rowAtTop = [&] {
            return historyMarkdown::rowAt(*table, s.view.verticalScrollBar()->value() - tableTop());
        };
        const double before = tableTop();
        s.view.verticalScrollBar()->setValue(
            static_cast<int>(before + (table->laid.rowTops[30] + table->laid.rowTops[31]) / 2));
        const auto place = rowAtTop();
        ASSERT_TRUE(place);
        ASSERT_EQ(place->first, 30);
        const double height = table->laid.rowTops.back();
        c.reflow(s.view);
        QApplication::processEvents();
        ASSERT_NE(table->laid.rowTops.back(), height);  // the table did reflow
        const auto after = rowAtTop();
        ASSERT_TRUE(after);
        EXPECT_EQ(after->first, 30);
        EXPECT_NEAR(after->second, place->second, 0.2);
    }
}

// A table reads as its cells: a selection over it copies their text, and its links open.
TEST(HistoryTextView, ATablesTextCopiesAndItsLinksOpen) {
    Shown s;
    s.view.resize(600, 400);
    auto shown = records(0, 1);
    shown.push_back(
        ConversationHistoryRecord::make("a", "Assistant",
                                        "Before.\n\n| name | where |\n|---|---|\n| docs | "
                                        "[site](https://example.com/t) |\n\nAfter.\n",
                                        1740821500));
    s.view.setRecords(shown);
    QApplication::processEvents();
    const auto tables = tablesOf(*s.view.document());
    ASSERT_EQ(tables.size(), 1);

    QTextCursor all(s.view.document());
    all.setPosition(s.view.document()->find(QStringLiteral("Before")).selectionStart());
    all.setPosition(s.view.document()->find(QStringLiteral("After")).selectionEnd(),
                    QTextCursor::KeepAnchor);
    s.view.setTextCursor(all);
    s.view.copy();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              "Before.\nname\twhere\ndocs\tsite\nAfter");

    // The link is where its word is drawn: a click there opens it, one beside it does not.
    s.view.viewport()->repaint();
    const auto& table = *tables.front().second;
    ASSERT_FALSE(table.drawn.isEmpty());
    const QTextLayout& cell = *table.laid.cells[1][1];
    const QTextLine line = cell.lineAt(0);
    const QPointF word =
        table.drawn.topLeft() +
        QPointF(table.drawn.width() / 2 + historyMarkdown::tableCellPadding + line.cursorToX(2),
                table.laid.rowTops[1] + historyMarkdown::tableCellPadding + line.height() / 2);
    const QPoint scroll(s.view.horizontalScrollBar()->value(), s.view.verticalScrollBar()->value());
    QSignalSpy opened(&s.view, &QTextBrowser::anchorClicked);
    QTest::mouseClick(s.view.viewport(), Qt::LeftButton, {}, word.toPoint() - scroll);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.front().front().toUrl(), QUrl("https://example.com/t"));
    QTest::mouseClick(s.view.viewport(), Qt::LeftButton, {},
                      (word + QPointF(120, 0)).toPoint() - scroll);
    EXPECT_EQ(opened.size(), 1);

    // The pointing hand shows over the link only.
    const Qt::CursorShape text = s.view.viewport()->cursor().shape();
    ASSERT_NE(text, Qt::PointingHandCursor);
    QTest::mouseMove(s.view.viewport(), word.toPoint() - scroll);
    EXPECT_EQ(s.view.viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(s.view.viewport(), (word + QPointF(120, 0)).toPoint() - scroll);
    EXPECT_EQ(s.view.viewport()->cursor().shape(), text);

    // The menu over it offers the text's own link item, which copies it; beside it that item
    // has no link to copy.
    const auto menuAt = [&](QPointF at) {
        bool enabled = false;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            if (auto* item = menu->findChild<QAction*>(QStringLiteral("link-copy"))) {
                enabled = item->isEnabled();
                if (enabled) item->trigger();
            }
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, at.toPoint() - scroll,
                                s.view.viewport()->mapToGlobal(at.toPoint() - scroll));
        QApplication::sendEvent(s.view.viewport(), &event);
        return enabled;
    };
    QApplication::clipboard()->clear();
    EXPECT_TRUE(menuAt(word));
    EXPECT_EQ(QApplication::clipboard()->text(), "https://example.com/t");
    EXPECT_FALSE(menuAt(word + QPointF(120, 0)));
}

constexpr const char* threeRows =
    "Before.\n\n| name | value |\n|---|---|\n| alpha beta | one two |\n| gamma | three |\n\nAfter.\n";

// A message and a reply with a table (by default of three rows), shown in `view`; the table once
// drawn.
std::shared_ptr<const historyMarkdown::Table> showTable(HistoryTextView& view, const std::string& reply = threeRows) {
    auto shown = records(0, 1);
    shown.push_back(ConversationHistoryRecord::make("a", "Assistant", reply, 1740821500));
    view.setRecords(shown);
    QApplication::processEvents();
    view.viewport()->repaint();
    const auto tables = tablesOf(*view.document());
    return tables.size() == 1 ? tables.front().second : nullptr;
}

// The text's colours are set as it is made: another appearance makes it anew in that
// appearance's colours, a table's rule and header fill and a quote's text alike.
QPoint cellPoint(const HistoryTextView& view, const historyMarkdown::Table& table, int row, int column, int index);

TEST(HistoryTextView, AnotherAppearanceColoursTheTextAgain) {
    auto& theme = ui::Theme::shared();
    const ui::Appearance was = theme.appearance();
    ui::Appearance light = was, dark = was;
    light.dark = false;
    dark.dark = true;
    theme.setAppearance(light);
    Shown s;
    s.view.resize(600, 400);
    const auto table = showTable(s.view, std::string(threeRows) + "\n> quoted words\n");
    ASSERT_TRUE(table);
    const auto quoteColour = [&] {
        QTextCursor found = s.view.document()->find(QStringLiteral("quoted"));
        return found.charFormat().foreground().color();
    };
    ASSERT_EQ(quoteColour(), ui::Theme::color(ui::SystemColor::secondary));
    const QColor lightFill = table->headerFill;
    // A selection in the text and one in the cells stay through it.
    QTextCursor words = s.view.document()->find(QStringLiteral("quoted words"));
    ASSERT_TRUE(words.hasSelection());
    s.view.setTextCursor(words);
    theme.setAppearance(dark);
    QApplication::processEvents();
    EXPECT_EQ(s.view.textCursor().selectedText(), QStringLiteral("quoted words"));
    const auto shown = tablesOf(*s.view.document()).front().second;
    QTest::mouseDClick(s.view.viewport(), Qt::LeftButton, {}, cellPoint(s.view, *shown, 1, 1, 5));
    const auto cellsSelected = [&] {
        return historyMarkdown::TableObjects::of(*s.view.document()).selectedText(*s.view.document());
    };
    EXPECT_EQ(cellsSelected(), QStringLiteral("two"));
    theme.setAppearance(light);
    QApplication::processEvents();
    EXPECT_EQ(cellsSelected(), QStringLiteral("two"));
    theme.setAppearance(dark);
    QApplication::processEvents();
    const auto tables = tablesOf(*s.view.document());
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables.front().second->headerFill, ui::Theme::color(ui::SystemColor::quaternary));
    EXPECT_NE(tables.front().second->headerFill, lightFill);
    EXPECT_EQ(quoteColour(), ui::Theme::color(ui::SystemColor::secondary));
    theme.setAppearance(was);
}

// Light and dark in turn, the appearance found put back at the end.
struct Appearances {
    ui::Appearance was = ui::Theme::shared().appearance();
    ~Appearances() { ui::Theme::shared().setAppearance(was); }
    void toggle() {
        ui::Appearance other = ui::Theme::shared().appearance();
        other.dark = !other.dark;
        ui::Theme::shared().setAppearance(other);
        QApplication::processEvents();
    }
};

// Another appearance makes every row anew as far as it was shown: past a long message's first
// slice, and the rows put in above a long conversation's first ones, so that a selection of
// text or cells and the reading place there stay where they were.
TEST(HistoryTextView, AnotherAppearanceKeepsWhatWasShownWithItsSelectionAndPlace) {
    Appearances appearances;
    std::string reply;
    for (int i = 0; i < 60; ++i)
        reply += "## Section " + std::to_string(i) + "\n\nSome text " + std::to_string(i) + ".\n\n";
    reply += threeRows;
    auto shown = records(0, 12);
    shown.insert(shown.begin() + 3, ConversationHistoryRecord::make("long", "Assistant", reply, 1740821500));
    const auto open = [&](Shown& s) {
        s.view.setSliceBytes(256, 64);
        s.view.setRecords(shown);
        ASSERT_TRUE(allShown(s.view));
    };
    const auto scrollTo = [](Shown& s, const char* text) {
        const QTextCursor found = s.view.document()->find(QString::fromUtf8(text));
        ASSERT_TRUE(found.hasSelection());
        s.view.verticalScrollBar()->setValue(s.view.verticalScrollBar()->value() + s.view.cursorRect(found).top());
        QApplication::processEvents();
    };
    for (const char* words : {"message 8 with", "Some text 50.", "After."}) {
        SCOPED_TRACE(words);
        Shown s;
        open(s);
        QTextCursor found = s.view.document()->find(QString::fromUtf8(words));
        ASSERT_TRUE(found.hasSelection());
        s.view.setTextCursor(found);
        appearances.toggle();
        EXPECT_TRUE(s.view.showsAllRecords());
        EXPECT_EQ(s.view.textCursor().selectedText().toStdString(), words);
    }
    {
        SCOPED_TRACE("cells of a table in the long message's rest");
        Shown s;
        open(s);
        scrollTo(s, "Before.");
        s.view.viewport()->repaint();
        const auto tables = tablesOf(*s.view.document());
        ASSERT_EQ(tables.size(), 1u);
        QTest::mouseDClick(s.view.viewport(), Qt::LeftButton, {}, cellPoint(s.view, *tables.front().second, 1, 1, 5));
        const auto cellsSelected = [&] {
            return historyMarkdown::TableObjects::of(*s.view.document()).selectedText(*s.view.document());
        };
        ASSERT_EQ(cellsSelected(), QStringLiteral("two"));
        appearances.toggle();
        EXPECT_EQ(cellsSelected(), QStringLiteral("two"));
    }
    {
        SCOPED_TRACE("the reading place in the long message's rest");
        Shown s;
        open(s);
        scrollTo(s, "Section 50");
        const auto before = s.view.readingAnchor();
        ASSERT_TRUE(before);
        const int place = s.view.verticalScrollBar()->value();
        appearances.toggle();
        EXPECT_EQ(s.view.verticalScrollBar()->value(), place);
        const auto after = s.view.readingAnchor();
        ASSERT_TRUE(after);
        EXPECT_EQ(std::tuple(after->revision, after->character, after->offset),
                  std::tuple(before->revision, before->character, before->offset));
    }
    {
        SCOPED_TRACE("a long conversation followed at its bottom");
        Shown s;
        s.view.setOffersLatest(true);
        s.view.setRecords(records(0, 200));
        ASSERT_TRUE(allShown(s.view));
        QTextCursor found = s.view.document()->find(QStringLiteral("message 199 with"));
        ASSERT_TRUE(found.hasSelection());
        s.view.setTextCursor(found);
        s.view.scrollToLatest();
        ASSERT_TRUE(s.view.atBottom());
        appearances.toggle();
        EXPECT_TRUE(s.view.showsAllRecords());
        EXPECT_TRUE(s.view.atBottom());
        EXPECT_EQ(s.view.textCursor().selectedText(), QStringLiteral("message 199 with"));
    }
}

// A new text size makes every row anew: the sizes set as the text was made (headings, code,
// inline code in a table's cells, a question's smaller line) follow it, as a view opened at
// that size shows them.
TEST(HistoryTextView, ANewTextSizeRestylesEveryRowAsAFirstRenderAtItWould) {
    const std::string question = "<send_user_message_question_reply>"
                                 R"([{"questionItemId":"q1","question":"Color?","answer":"Blue"}])"
                                 "</send_user_message_question_reply>";
    const std::string reply =
        "# Title\n\nSome `inline` words.\n\n```\nint x;\n```\n\n| `name` | value |\n|---|---|\n| `a` | 1 |\n";
    const std::vector<ConversationHistoryRecord> shown{
        ConversationHistoryRecord::make("u", "You", question, 1740821400),
        ConversationHistoryRecord::make("a", "Assistant", reply, 1740821500)};
    const auto open = [&](Shown& s, int size) {
        s.view.setTextSize(size);
        s.view.setRecords(shown);
        QApplication::processEvents();
    };
    struct Sizes {
        int title, inlineCode, code, question, cell;
    };
    const auto sizes = [](HistoryTextView& view) {
        const auto at = [&](const char* text) {
            const QTextCursor found = view.document()->find(QString::fromUtf8(text));
            EXPECT_TRUE(found.hasSelection()) << text;
            return found.charFormat().intProperty(QTextFormat::FontPixelSize);
        };
        const auto tables = tablesOf(*view.document());
        EXPECT_EQ(tables.size(), 1u);
        const int cell = tables.empty() ? 0
                                        : tables.front().second->rows[1][0].formats.value(0).format.intProperty(
                                              QTextFormat::FontPixelSize);
        return Sizes{at("Title"), at("inline"), at("int x;"), at("Color?"), cell};
    };
    Shown s;
    open(s, 13);
    const Sizes small = sizes(s.view);
    s.view.setTextSize(21);
    QApplication::processEvents();
    const Sizes large = sizes(s.view);
    EXPECT_EQ(large.title - small.title, 8);
    EXPECT_EQ(large.inlineCode - small.inlineCode, 8);
    EXPECT_EQ(large.code - small.code, 8);
    EXPECT_EQ(large.question - small.question, 8);
    EXPECT_EQ(large.cell - small.cell, 8);
    Shown fresh;
    open(fresh, 21);
    EXPECT_EQ(documentShown(*s.view.document()), documentShown(*fresh.view.document()));
}

// The viewport point of a cell's character, found from the lines the table laid its cells out in.
QPoint cellPoint(const HistoryTextView& view, const historyMarkdown::Table& table, int row, int column, int index) {
    const QTextLayout& cell = *table.laid.cells[row][column];
    const QTextLine line = cell.lineForTextPosition(index);
    const double width = table.drawn.width() / table.columns;
    const QPointF point =
        table.drawn.topLeft() +
        QPointF(column * width + historyMarkdown::tableCellPadding + line.cursorToX(index),
                table.laid.rowTops[row] + historyMarkdown::tableCellPadding + line.y() + line.height() / 2);
    return point.toPoint() - QPoint(view.horizontalScrollBar()->value(), view.verticalScrollBar()->value());
}

// The table shown, and the viewport points of its cells' characters.
struct ShownTable : Shown {
    std::shared_ptr<const historyMarkdown::Table> table;
    explicit ShownTable(QSize size = {600, 400}, const std::string& reply = threeRows) {
        view.resize(size);
        table = showTable(view, reply);
    }
    QPoint at(int row, int column, int index) const { return cellPoint(view, *table, row, column, index); }
    QPoint word(const char* text) const {
        const QTextCursor found = view.document()->find(QString::fromUtf8(text));
        return view.cursorRect(found).center() + QPoint(4, 0);
    }
    // The point just before or after a text's first characters.
    QPoint edge(const char* text, bool after) const {
        QTextCursor found = view.document()->find(QString::fromUtf8(text));
        found.setPosition(after ? found.selectionEnd() : found.selectionStart());
        return view.cursorRect(found).center() + QPoint(after ? -1 : 1, 0);
    }
    QString copied(bool byMenu) {
        QApplication::clipboard()->setText(QStringLiteral("(nothing)"));
        if (!byMenu) {
            QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
            return QApplication::clipboard()->text();
        }
        QTimer::singleShot(0, [] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            if (auto* item = menu->findChild<QAction*>(QStringLiteral("edit-copy")); item && item->isEnabled())
                item->trigger();
            menu->close();
        });
        const QPoint point = view.viewport()->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, view.viewport()->mapToGlobal(point));
        QApplication::sendEvent(view.viewport(), &event);
        return QApplication::clipboard()->text();
    }
};

// A drag within a table selects in its cells, in reading order; Ctrl+C and the menu's Copy give
// the characters, tabs between cells and lines between rows. A drag out of it takes it whole.
TEST(HistoryTextView, ADragInATableSelectsInItsCells) {
    struct Place {
        int row, column, index;
    };
    const struct {
        const char* what;
        Place from, to;
        const char* copied;
    } cases[] = {
        {"within a cell", {1, 0, 0}, {1, 0, 5}, "alpha"},
        {"backwards within a cell", {1, 0, 10}, {1, 0, 6}, "beta"},
        {"across two cells of a row", {1, 0, 6}, {1, 1, 3}, "beta\tone"},
        {"across rows", {1, 1, 4}, {2, 0, 3}, "two\ngam"},
        {"backwards from the last row to the header", {2, 1, 2}, {0, 1, 1}, "alue\nalpha beta\tone two\ngamma\tth"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShownTable s;
        ASSERT_TRUE(s.table && !s.table->drawn.isEmpty());
        QTest::mousePress(s.view.viewport(), Qt::LeftButton, {}, s.at(c.from.row, c.from.column, c.from.index));
        QTest::mouseMove(s.view.viewport(), s.at(c.to.row, c.to.column, c.to.index == 0 ? 1 : 0));
        QTest::mouseMove(s.view.viewport(), s.at(c.to.row, c.to.column, c.to.index));
        QTest::mouseRelease(s.view.viewport(), Qt::LeftButton, {}, s.at(c.to.row, c.to.column, c.to.index));
        EXPECT_FALSE(s.view.textCursor().hasSelection());
        EXPECT_EQ(s.copied(false).toStdString(), c.copied);
        EXPECT_EQ(s.copied(true).toStdString(), c.copied);
    }

    // Out and back in: the cells' selection again, and not the text's.
    ShownTable s;
    ASSERT_TRUE(s.table);
    QTest::mousePress(s.view.viewport(), Qt::LeftButton, {}, s.at(1, 0, 0));
    QTest::mouseMove(s.view.viewport(), s.word("After"));
    QTest::mouseMove(s.view.viewport(), s.at(1, 0, 5));
    QTest::mouseRelease(s.view.viewport(), Qt::LeftButton, {}, s.at(1, 0, 5));
    EXPECT_FALSE(s.view.textCursor().hasSelection());
    EXPECT_EQ(s.copied(false), QStringLiteral("alpha"));

    // Out past the table's side at a row's height: the nearest cell of that row, as in the table.
    const struct {
        const char* what;
        Place from;
        int row;
        bool right;
        const char* copied;
    } sideways[] = {
        {"to the right", {1, 0, 6}, 2, true, "beta\tone two\ngamma\tthree"},
        {"to the left", {2, 1, 3}, 1, false, "alpha beta\tone two\ngamma\tthr"},
    };
    for (const auto& c : sideways) {
        SCOPED_TRACE(c.what);
        ShownTable t;
        ASSERT_TRUE(t.table && !t.table->drawn.isEmpty());
        const QRect drawn = t.table->drawn.toAlignedRect().translated(-t.view.horizontalScrollBar()->value(),
                                                                      -t.view.verticalScrollBar()->value());
        const QPoint beside(c.right ? drawn.right() + 8 : drawn.left() - 8, t.at(c.row, 0, 0).y());
        ASSERT_TRUE(t.view.viewport()->rect().contains(beside));
        QTest::mousePress(t.view.viewport(), Qt::LeftButton, {}, t.at(c.from.row, c.from.column, c.from.index));
        QTest::mouseMove(t.view.viewport(), t.at(c.row, 0, 1));
        QTest::mouseMove(t.view.viewport(), beside);
        QTest::mouseRelease(t.view.viewport(), Qt::LeftButton, {}, beside);
        EXPECT_FALSE(t.view.textCursor().hasSelection());
        EXPECT_EQ(t.copied(false).toStdString(), c.copied);
        EXPECT_EQ(t.copied(true).toStdString(), c.copied);
    }
}

// A table at the growing reply's end is put in anew with each piece; a selection in its cells
// stays on through a piece while the cells up to its end read the same.
TEST(HistoryTextView, ASelectionInTheGrowingRepliesTableStaysWhileItsTextDoes) {
    const std::string head = "Before.\n\n| name | value |\n|---|---|\n| alpha beta | one two |\n";
    const struct {
        const char* what;
        std::string next;
        const char* copied;
    } cases[] = {
        {"a row added", head + "| gamma | three |\n", "alue\nalpha beta\tone"},
        {"the cell it ends in written on", head.substr(0, head.size() - 3) + " three |\n", "alue\nalpha beta\tone"},
        {"a selected cell rewritten", "Before.\n\n| name | value |\n|---|---|\n| alpha bets | one two |\n| g |\n",
         "(nothing)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShownTable s({600, 400}, head);
        ASSERT_TRUE(s.table && !s.table->drawn.isEmpty());
        QTest::mousePress(s.view.viewport(), Qt::LeftButton, {}, s.at(0, 1, 1));
        QTest::mouseMove(s.view.viewport(), s.at(1, 0, 2));
        QTest::mouseMove(s.view.viewport(), s.at(1, 1, 3));
        QTest::mouseRelease(s.view.viewport(), Qt::LeftButton, {}, s.at(1, 1, 3));
        ASSERT_EQ(s.copied(false).toStdString(), "alue\nalpha beta\tone");

        growLast(s.view, c.next);
        QApplication::processEvents();
        const auto tables = tablesOf(*s.view.document());
        ASSERT_EQ(tables.size(), 1);
        ASSERT_NE(tables.front().second, s.table);
        EXPECT_FALSE(s.view.textCursor().hasSelection());
        EXPECT_EQ(s.copied(false).toStdString(), c.copied);
        EXPECT_EQ(s.copied(true).toStdString(), c.copied);
        // Cells whose text changed are let go, not left selected in a table no longer shown.
        const auto& selection = historyMarkdown::TableObjects::of(*s.view.document()).selection();
        EXPECT_EQ(selection.table == nullptr, std::string_view(c.copied) == "(nothing)");
    }
}

// A piece streamed in, or another appearance, while the button is still held: the drag goes on
// in the new table's cells at once, before anything has drawn it.
TEST(HistoryTextView, ADragHeldAcrossAStreamedPieceGoesOnInTheCells) {
    const std::string head = "Before.\n\n| name | value |\n|---|---|\n| alpha beta | one two |\n";
    Appearances appearances;
    const struct {
        const char* what;
        std::function<void(HistoryTextView&)> change;
    } cases[] = {
        {"a streamed piece", [&](HistoryTextView& view) { growLast(view, head + "| gamma | three |\n"); }},
        {"another appearance", [&](HistoryTextView&) { appearances.toggle(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShownTable s({600, 400}, head);
        ASSERT_TRUE(s.table && !s.table->drawn.isEmpty());
        const QPoint from = s.at(0, 1, 1), through = s.at(1, 0, 2), to = s.at(1, 1, 3);
        QTest::mousePress(s.view.viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(s.view.viewport(), through);
        c.change(s.view);
        QTest::mouseMove(s.view.viewport(), to);
        QTest::mouseRelease(s.view.viewport(), Qt::LeftButton, {}, to);
        const auto tables = tablesOf(*s.view.document());
        ASSERT_EQ(tables.size(), 1);
        ASSERT_NE(tables.front().second, s.table);
        EXPECT_FALSE(s.view.textCursor().hasSelection());
        EXPECT_EQ(s.copied(false).toStdString(), "alue\nalpha beta\tone");
    }
}

// A held drag whose cells a piece rewrites goes on as the text's selection from the press, not
// from where Qt carried the caret: whether it was still in the cells or had gone on into the text.
TEST(HistoryTextView, ADragHeldInCellsAPieceRewritesGoesOnFromThePress) {
    const std::string head = "Before.\n\n| name | value |\n|---|---|\n| alpha beta | one two |\n\nAfter it.";
    const struct {
        const char* what;
        const char* through;  // where the drag has gone before the piece, if out of the cells
        bool throughEnd;
        const char *row, *rewritten;  // the piece rewrites this row so
        bool down;  // where it goes after: down to "After it", else up to "Before."
    } cases[] = {
        {"still in the cells", nullptr, false, "| alpha beta | one two |", "| alpha bets | one two |", false},
        {"gone on into the text below", "After it", true, "| alpha beta | one two |", "| alpha bets | one two |",
         false},
        {"gone on into the text above", "Before.", false, "| name | value |", "| nime | value |", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShownTable s({600, 400}, head);
        ASSERT_TRUE(s.table && !s.table->drawn.isEmpty());
        QWidget* viewport = s.view.viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, s.at(1, 0, 2));
        QTest::mouseMove(viewport, s.at(1, 1, 3));
        if (c.through) {
            QTest::mouseMove(viewport, s.edge(c.through, c.throughEnd));
            ASSERT_TRUE(s.view.selectionAcrossTable());
        }
        std::string next = "Before.\n\n| name | value |\n|---|---|\n| alpha beta | one two |\n\nAfter it. More.";
        next.replace(next.find(c.row), std::string_view(c.row).size(), c.rewritten);
        growLast(s.view, next);
        const QPoint to = c.down ? s.edge("After it", true) : s.edge("Before.", false);
        QMouseEvent moved(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &moved);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
        const std::string copied = s.copied(false).toStdString();
        if (c.down) {
            EXPECT_EQ(copied.find("Before."), std::string::npos) << copied;
            EXPECT_NE(copied.find("After it"), std::string::npos) << copied;
        } else {
            EXPECT_EQ(copied.find("Before."), 0u) << copied;
            EXPECT_EQ(copied.find("After it"), std::string::npos) << copied;
        }
    }
}

// The growing reply's last block is put in anew as the reply grows: a selection of the text there
// stays while the text at its place reads the same, and goes when it does not.
TEST(HistoryTextView, ASelectionInTheGrowingRepliesEndStaysWhileItsTextDoes) {
    const struct {
        const char* what;
        std::string reply, next;
        const char* selected;
        const char* copied;
    } cases[] = {
        {"words appended to its paragraph", "First.\n\nStill being written", "First.\n\nStill being written now",
         "being", "being"},
        {"a paragraph appended after it", "First.\n\nStill being written", "First.\n\nStill being written.\n\nNext",
         "being", "being"},
        {"in the paragraph before the end", "First one.\n\nStill being", "First one.\n\nStill being written",
         "First", "First"},
        {"its text changed as it grew", "First.\n\nStill *being", "First.\n\nStill *being* written", "being",
         "(nothing)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShownTable s({600, 400}, c.reply);
        QTextCursor found = s.view.document()->find(QString::fromUtf8(c.selected));
        ASSERT_TRUE(found.hasSelection());
        s.view.setTextCursor(found);
        const int start = found.selectionStart();

        growLast(s.view, c.next);
        QApplication::processEvents();
        EXPECT_EQ(s.view.textCursor().hasSelection(), std::string_view(c.copied) != "(nothing)");
        EXPECT_EQ(s.copied(false).toStdString(), c.copied);
        // A selection let go collapses where it began, not where Qt carried the caret.
        if (!s.view.textCursor().hasSelection()) {
            EXPECT_EQ(s.view.textCursor().position(), start);
        }
    }
}

// A drag from the text into a cell of the growing reply's last table: the text and the cells stay
// selected as the reply adds a row, and go together when the selected cells change.
TEST(HistoryTextView, ASelectionFromTheTextIntoTheGrowingTableStaysWhole) {
    const std::string head = "Before.\n\n| name | value |\n|---|---|\n| alpha beta | one two |\n";
    const struct {
        const char* what;
        std::string next;
        const char* copied;
    } cases[] = {
        {"a row added", head + "| gamma | three |\n", "Before.\nname\tvalue\nalpha beta\tone"},
        {"a selected cell rewritten", "Before.\n\n| name | value |\n|---|---|\n| alpha bets | one two |\n",
         "(nothing)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShownTable s({600, 400}, head);
        ASSERT_TRUE(s.table && !s.table->drawn.isEmpty());
        const QPoint from = s.edge("Before.", false), to = s.at(1, 1, 3);
        QTest::mousePress(s.view.viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(s.view.viewport(), (from + to) / 2);
        QTest::mouseMove(s.view.viewport(), to);
        QTest::mouseRelease(s.view.viewport(), Qt::LeftButton, {}, to);
        ASSERT_EQ(s.copied(false).toStdString(), "Before.\nname\tvalue\nalpha beta\tone");

        growLast(s.view, c.next);
        QApplication::processEvents();
        const auto tables = tablesOf(*s.view.document());
        ASSERT_EQ(tables.size(), 1);
        ASSERT_NE(tables.front().second, s.table);
        const bool stays = std::string_view(c.copied) != "(nothing)";
        EXPECT_EQ(s.view.textCursor().hasSelection(), stays);
        EXPECT_EQ(historyMarkdown::TableObjects::of(*s.view.document()).selection().table == tables.front().second,
                  stays);
        EXPECT_EQ(s.copied(false).toStdString(), c.copied);
        EXPECT_EQ(s.copied(true).toStdString(), c.copied);
    }
}

// A drag in a table taller than the view scrolls it past the view's edge, on each move and while
// the pointer rests there, and the cells' selection follows the pointer into the rows it shows.
// A table of 40 body rows "| rN | vN |", taller than a view 200 high.
std::string tallTable() {
    std::string reply = "| n | v |\n|---|---|\n";
    for (int i = 0; i < 40; ++i) reply += "| r" + std::to_string(i) + " | v" + std::to_string(i) + " |\n";
    return reply;
}

TEST(HistoryTextView, ADragInATallTableScrollsTheView) {
    ShownTable s({600, 200}, tallTable());
    ASSERT_TRUE(s.table && !s.table->drawn.isEmpty());
    QScrollBar& bar = *s.view.verticalScrollBar();
    // The table's second row at the view's top.
    bar.setValue(static_cast<int>(s.table->drawn.top() + s.table->laid.rowTops[1]));
    const int top = bar.value();
    const int height = s.view.viewport()->height();
    const auto rowBelowView = [&] {
        const double bottom = top + height - s.table->drawn.top();
        return static_cast<int>(std::upper_bound(s.table->laid.rowTops.begin(), s.table->laid.rowTops.end(), bottom) -
                                s.table->laid.rowTops.begin());
    };
    const int hidden = rowBelowView() + 2;  // a body row wholly out of view at the press
    ASSERT_LT(hidden, 40);

    QTest::mousePress(s.view.viewport(), Qt::LeftButton, {}, s.at(2, 0, 0));
    const int x = s.at(2, 0, 0).x();
    for (int i = 1; i <= 4; ++i) QTest::mouseMove(s.view.viewport(), QPoint(x, height + 10 * i));
    EXPECT_EQ(bar.value(), top + 10 + 20 + 30 + 40);
    // Resting past the edge, the view goes on scrolling.
    const int moved = bar.value();
    QTRY_VERIFY(bar.value() > moved);
    // Back inside, it stops.
    ASSERT_TRUE(s.view.viewport()->rect().contains(s.at(hidden, 1, 2)));
    QTest::mouseMove(s.view.viewport(), s.at(hidden, 1, 0));
    const int stopped = bar.value();
    QTest::qWait(300);
    EXPECT_EQ(bar.value(), stopped);
    EXPECT_GT(stopped, top);

    QTest::mouseMove(s.view.viewport(), s.at(hidden, 1, 2));
    QTest::mouseRelease(s.view.viewport(), Qt::LeftButton, {}, s.at(hidden, 1, 2));
    QStringList want;
    for (int r = 2; r < hidden; ++r) want << QStringLiteral("r%1\tv%1").arg(r - 1);
    want << QStringLiteral("r%1\t").arg(hidden - 1) + QStringLiteral("v%1").arg(hidden - 1).left(2);
    EXPECT_EQ(s.copied(false), want.join(QLatin1Char('\n')));
}

// A device that draws nothing and notes where each line drawn on it lies: a table draws one rule
// under each row it draws.
class RuleCounter : public QPaintDevice {
  public:
    std::vector<double> rules;
    QPaintEngine* paintEngine() const override { return &engine_; }

  protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth: return 2000;
            case PdmHeight: return 4000;
            case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
            case PdmDepth: return 32;
            case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
            default: return 1;
        }
    }

  private:
    struct Engine : QPaintEngine {
        RuleCounter* owner;
        explicit Engine(RuleCounter* o) : QPaintEngine(AllFeatures), owner(o) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawLines(const QLineF* lines, int count) override {
            for (int i = 0; i < count; ++i) owner->rules.push_back(lines[i].y1());
        }
        void drawRects(const QRectF*, int) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF&, const QTextItem&) override {}
        Type type() const override { return User; }
    };
    mutable Engine engine_{this};
};

// A tall table draws only its rows that meet the clip, and 20 points about it.
TEST(HistoryTextView, ATallTableDrawsOnlyTheRowsAboutTheClip) {
    ShownTable s({600, 200}, tallTable());
    ASSERT_TRUE(s.table && !s.table->drawn.isEmpty());
    const auto& tops = s.table->laid.rowTops;
    ASSERT_EQ(tops.size(), 42U);
    const double height = tops.back(), width = s.table->drawn.width();
    const double middle = tops[20];
    const struct {
        const char* what;
        std::optional<QRectF> clip;
        double from, to;  // the band of the table whose rows are drawn
    } cases[] = {
        {"no clip", std::nullopt, 0, height},
        {"a band in the middle", QRectF(0, middle + 3, width, 10), middle + 3 - 20, middle + 13 + 20},
        {"the top edge", QRectF(0, -50, width, 55), 0, 5 + 20},
        {"below the table", QRectF(0, height + 30, width, 40), height + 10, height + 10},
    };
    auto& objects = historyMarkdown::TableObjects::of(*s.view.document());
    const QTextCharFormat format = historyMarkdown::tableFormat(s.table);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RuleCounter device;
        {
            QPainter painter(&device);
            if (c.clip) painter.setClipRect(*c.clip);
            objects.drawObject(&painter, QRectF(0, 0, width, height), s.view.document(), 0, format);
        }
        std::vector<double> want;
        for (std::size_t r = 0; r + 1 < tops.size(); ++r)
            if (tops[r + 1] >= c.from && tops[r] <= c.to) want.push_back(tops[r + 1] - historyMarkdown::tableRule / 2);
        EXPECT_EQ(device.rules, want);
    }
    // The drawn band holds a few rows, not the table.
    RuleCounter device;
    {
        QPainter painter(&device);
        painter.setClipRect(QRectF(0, middle, width, 10));
        objects.drawObject(&painter, QRectF(0, 0, width, height), s.view.document(), 0, format);
    }
    EXPECT_GE(device.rules.size(), 1U);
    EXPECT_LE(device.rules.size(), 5U);
}

// A cell's wrapped lines stand as a paragraph's do, 2 apart; the row's height, the hit test and
// the selection go by those same lines.
TEST(HistoryTextView, ACellsWrappedLinesStandApartAsAParagraphs) {
    ShownTable s({300, 400}, "| a | b |\n|---|---|\n| alphabet betamax gammaray | x |\n");
    ASSERT_TRUE(s.table && !s.table->drawn.isEmpty());
    const QTextLayout& cell = *s.table->laid.cells[1][0];
    ASSERT_EQ(cell.lineCount(), 3);
    for (int i = 1; i < cell.lineCount(); ++i) {
        const QTextLine before = cell.lineAt(i - 1);
        EXPECT_DOUBLE_EQ(cell.lineAt(i).y(), before.y() + before.height() + 2) << i;
    }
    const QTextLine last = cell.lineAt(2);
    EXPECT_DOUBLE_EQ(s.table->laid.rowTops[2] - s.table->laid.rowTops[1],
                     last.y() + last.height() + 2 * historyMarkdown::tableCellPadding);

    const int third = last.textStart();
    QTest::mousePress(s.view.viewport(), Qt::LeftButton, {}, s.at(1, 0, 0));
    QTest::mouseMove(s.view.viewport(), s.at(1, 0, third + 1));
    QTest::mouseMove(s.view.viewport(), s.at(1, 0, third + 3));
    QTest::mouseRelease(s.view.viewport(), Qt::LeftButton, {}, s.at(1, 0, third + 3));
    EXPECT_EQ(s.copied(false), QStringLiteral("alphabet betamax gam"));
}

// A drag between the text and a cell selects the text up to the table and the table's cells from
// its near end to the point; Copy gives both in reading order. A drag over the table takes it whole.
TEST(HistoryTextView, ADragBetweenTheTextAndACellSelectsBoth) {
    using Place = historyMarkdown::CellPlace;
    const struct {
        const char* what;
        std::variant<Place, bool> from, to;  // a cell's place, or the text above (false) or below (true)
        const char* copied;
    } cases[] = {
        {"from the text above into a cell", false, Place{1, 1, 3}, "Before.\nname\tvalue\nalpha beta\tone"},
        {"from a cell up into the text above", Place{1, 0, 5}, false, "Before.\nname\tvalue\nalpha"},
        {"from a cell down into the text below", Place{1, 1, 4}, true, "two\ngamma\tthree\nAfter."},
        {"from the text below up into a cell", true, Place{2, 0, 3}, "ma\tthree\nAfter."},
        {"over the table whole", false, true, "Before.\nname\tvalue\nalpha beta\tone two\ngamma\tthree\nAfter."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShownTable s;
        ASSERT_TRUE(s.table && !s.table->drawn.isEmpty());
        const auto point = [&](const std::variant<Place, bool>& at) {
            if (const auto* place = std::get_if<Place>(&at)) return s.at(place->row, place->column, place->index);
            return std::get<bool>(at) ? s.edge("After.", true) : s.edge("Before.", false);
        };
        const QPoint from = point(c.from), to = point(c.to);
        QTest::mousePress(s.view.viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(s.view.viewport(), (from + to) / 2);
        QTest::mouseMove(s.view.viewport(), to);
        QTest::mouseRelease(s.view.viewport(), Qt::LeftButton, {}, to);
        EXPECT_TRUE(s.view.textCursor().hasSelection());
        EXPECT_EQ(historyMarkdown::TableObjects::of(*s.view.document()).selection().table == nullptr,
                  std::holds_alternative<bool>(c.from) && std::holds_alternative<bool>(c.to));
        EXPECT_EQ(s.copied(false).toStdString(), c.copied);
        EXPECT_EQ(s.copied(true).toStdString(), c.copied);
        QApplication::clipboard()->clear();
        s.view.copySelection();
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), c.copied);
    }

    // Both parts drawn in the selection colours: the text's, and the cells' up to the point.
    ShownTable s;
    ASSERT_TRUE(s.table);
    QPalette palette = s.view.palette();
    palette.setColor(QPalette::Highlight, QColor(255, 0, 0));
    s.view.setPalette(palette);
    const QPoint from = s.edge("Before.", false), to = s.at(1, 0, 5);
    QTest::mousePress(s.view.viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(s.view.viewport(), to);
    QTest::mouseRelease(s.view.viewport(), Qt::LeftButton, {}, to);
    const QImage image = s.view.viewport()->grab().toImage();
    const double ratio = image.devicePixelRatio();
    const auto red = [&](QPoint a, QPoint b) {
        int n = 0;
        for (int x = a.x(); x <= b.x(); ++x)
            if (image.pixelColor(static_cast<int>(x * ratio), static_cast<int>(a.y() * ratio)) == QColor(255, 0, 0))
                ++n;
        return n;
    };
    EXPECT_GT(red(s.edge("Before.", false), s.edge("Before.", true)), 0);
    EXPECT_GT(red(s.at(1, 0, 0), s.at(1, 0, 5)), 0);
    EXPECT_EQ(red(s.at(1, 0, 6), s.at(1, 1, 7)), 0);

    // Into a cell and back to the press: nothing is selected, in the text or the cells.
    QTest::mouseClick(s.view.viewport(), Qt::LeftButton, {}, s.word("After"));
    QTest::mousePress(s.view.viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(s.view.viewport(), to);
    QTest::mouseMove(s.view.viewport(), from);
    QTest::mouseRelease(s.view.viewport(), Qt::LeftButton, {}, from);
    EXPECT_FALSE(s.view.canCopySelection());
}

// A double click in a cell selects its word there; a click elsewhere, or selecting the text,
// lets it go.
TEST(HistoryTextView, ADoubleClickInATableSelectsAWordOfItsCell) {
    ShownTable s;
    ASSERT_TRUE(s.table);
    // A window's Copy, which knows only the text's selection, does not take the key from it.
    QAction windowCopy(QStringLiteral("Copy"));
    windowCopy.setShortcut(QKeySequence::Copy);
    s.view.addAction(&windowCopy);
    QSignalSpy windowCopied(&windowCopy, &QAction::triggered);
    QTest::mouseDClick(s.view.viewport(), Qt::LeftButton, {}, s.at(1, 1, 5));
    EXPECT_EQ(s.copied(false), QStringLiteral("two"));
    EXPECT_EQ(windowCopied.size(), 0);
    EXPECT_EQ(s.copied(true), QStringLiteral("two"));
    // The Edit menu's Copy asks the view, whose text has no selection of its own.
    QApplication::clipboard()->clear();
    EXPECT_FALSE(s.view.textCursor().hasSelection());
    EXPECT_TRUE(s.view.canCopySelection());
    s.view.copySelection();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("two"));
    QTest::mouseClick(s.view.viewport(), Qt::LeftButton, {}, s.word("After"));
    EXPECT_EQ(s.copied(false), QStringLiteral("(nothing)"));
    EXPECT_FALSE(s.view.canCopySelection());

    QTest::mouseDClick(s.view.viewport(), Qt::LeftButton, {}, s.at(2, 0, 2));
    EXPECT_EQ(s.copied(false), QStringLiteral("gamma"));
    s.view.selectAll();
    EXPECT_TRUE(s.copied(false).contains(QStringLiteral("Before.\nname\tvalue\nalpha beta\tone two")));
    EXPECT_TRUE(historyMarkdown::TableObjects::of(*s.view.document()).selection().table == nullptr);
}

// A Shift-click goes on from where the selection began: in the cells, from their anchor (out into
// the text as a drag out of the table does); in the text, up to the table and into the cells.
TEST(HistoryTextView, AShiftClickExtendsTheSelectionIntoAndOutOfTheCells) {
    using Place = historyMarkdown::CellPlace;
    using At = std::variant<Place, bool>;  // a cell's place, or the text above (false) or below (true)
    const struct {
        const char* what;
        At from, to;  // a click, or a drag when `to` is set
        std::optional<At> dragTo;
        At shiftAt;
        const char* copied;
    } cases[] = {
        {"a click in a cell, then a later cell", Place{1, 0, 6}, {}, std::nullopt, Place{2, 0, 3},
         "beta\tone two\ngam"},
        {"a click in a cell, then an earlier cell", Place{2, 1, 2}, {}, std::nullopt, Place{1, 0, 6},
         "beta\tone two\ngamma\tth"},
        {"a click in a cell, then the text below", Place{1, 1, 4}, {}, std::nullopt, true,
         "two\ngamma\tthree\nAfter."},
        {"a click in a cell, then the text above", Place{1, 0, 5}, {}, std::nullopt, false,
         "Before.\nname\tvalue\nalpha"},
        {"a click in the text above, then a cell", false, {}, std::nullopt, Place{1, 1, 3},
         "Before.\nname\tvalue\nalpha beta\tone"},
        {"a click in the text below, then a cell", true, {}, std::nullopt, Place{2, 0, 3}, "ma\tthree\nAfter."},
        {"a drag in a cell, then a later cell", Place{1, 0, 0}, {}, At{Place{1, 0, 5}}, Place{2, 0, 5},
         "alpha beta\tone two\ngamma"},
        {"a drag from the text into a cell, then a later cell", false, {}, At{Place{1, 1, 3}}, Place{2, 0, 2},
         "Before.\nname\tvalue\nalpha beta\tone two\nga"},
        {"a drag from a cell out below, then back in the cells", Place{1, 1, 4}, {}, At{true}, Place{2, 0, 2},
         "two\nga"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShownTable s;
        ASSERT_TRUE(s.table && !s.table->drawn.isEmpty());
        const auto point = [&](const At& at) {
            if (const auto* place = std::get_if<Place>(&at)) return s.at(place->row, place->column, place->index);
            return std::get<bool>(at) ? s.edge("After.", true) : s.edge("Before.", false);
        };
        const QPoint from = point(c.from);
        if (c.dragTo) {
            const QPoint to = point(*c.dragTo);
            QTest::mousePress(s.view.viewport(), Qt::LeftButton, {}, from);
            QTest::mouseMove(s.view.viewport(), (from + to) / 2);
            QTest::mouseMove(s.view.viewport(), to);
            QTest::mouseRelease(s.view.viewport(), Qt::LeftButton, {}, to);
        } else {
            QTest::mouseClick(s.view.viewport(), Qt::LeftButton, {}, from);
        }
        QTest::mouseClick(s.view.viewport(), Qt::LeftButton, Qt::ShiftModifier, point(c.shiftAt));
        EXPECT_EQ(s.copied(false).toStdString(), c.copied);
        EXPECT_EQ(s.copied(true).toStdString(), c.copied);
    }
}

// A third click in a cell selects that cell's paragraph, not the table; a third click elsewhere
// is a click.
TEST(HistoryTextView, ATripleClickInATableSelectsItsCell) {
    const struct {
        const char* what;
        int row, column, index;
        QPoint third, moved;  // from the double click, and then with the button held
        const char* copied;
    } cases[] = {
        {"in a cell of two words", 1, 0, 2, {}, {6, 0}, "alpha beta"},
        {"in the last cell", 2, 1, 1, {}, {-6, 0}, "three"},
        {"the third click away from the others", 1, 0, 2, {0, 40}, {}, "(nothing)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShownTable s;
        ASSERT_TRUE(s.table && !s.table->drawn.isEmpty());
        const QPoint at = s.at(c.row, c.column, c.index);
        QTest::mouseDClick(s.view.viewport(), Qt::LeftButton, {}, at);
        QTest::mousePress(s.view.viewport(), Qt::LeftButton, {}, at + c.third);
        // Held, a small move keeps the paragraph.
        QTest::mouseMove(s.view.viewport(), at + c.third + c.moved);
        QTest::mouseRelease(s.view.viewport(), Qt::LeftButton, {}, at + c.third + c.moved);
        EXPECT_FALSE(s.view.textCursor().hasSelection());
        EXPECT_EQ(s.copied(false).toStdString(), c.copied);
        EXPECT_EQ(s.copied(true).toStdString(), c.copied);
    }
}

// A drag that goes on from a double click in a cell takes whole words, either way, and keeps the
// word it began with.
TEST(HistoryTextView, ADragFromADoubleClickInACellTakesWholeWords) {
    const struct {
        const char* what;
        int row, column, index;  // the double click
        int toRow, toColumn, toIndex;
        const char* copied;
    } cases[] = {
        {"on into the next cell", 1, 0, 7, 1, 1, 1, "beta\tone"},
        {"back into the cell before", 1, 1, 5, 1, 0, 2, "alpha beta\tone two"},
        {"within the word", 1, 0, 7, 1, 0, 8, "beta"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShownTable s;
        ASSERT_TRUE(s.table && !s.table->drawn.isEmpty());
        const QPoint at = s.at(c.row, c.column, c.index), to = s.at(c.toRow, c.toColumn, c.toIndex);
        QWidget* viewport = s.view.viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
        QMouseEvent twice(QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &twice);
        QMouseEvent moved(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &moved);
        QMouseEvent released(QEvent::MouseButtonRelease, to, viewport->mapToGlobal(to), Qt::LeftButton, {}, {});
        QApplication::sendEvent(viewport, &released);
        EXPECT_FALSE(s.view.textCursor().hasSelection());
        EXPECT_EQ(s.copied(false).toStdString(), c.copied);
    }
    // Out of the table into the text, up or down, the word stays whole, and the text is taken by
    // whole words too.
    const struct {
        const char* what;
        bool down;
        int index;  // where in the text's first word the drag ends; -1 at its far edge
        const char* copied;
    } outs[] = {
        {"up into the text", false, -1, "Before.\nname\tvalue\nalpha beta"},
        {"down into the text", true, -1, "beta\tone two\ngamma\tthree\nAfter."},
        {"up into the middle of a word", false, 3, "Before.\nname\tvalue\nalpha beta"},
        {"down into the middle of a word", true, 2, "beta\tone two\ngamma\tthree\nAfter"},
    };
    for (const auto& c : outs) {
        SCOPED_TRACE(c.what);
        ShownTable s;
        QWidget* viewport = s.view.viewport();
        const char* word = c.down ? "After." : "Before.";
        QTextCursor inWord = s.view.document()->find(QString::fromUtf8(word));
        inWord.setPosition(inWord.selectionStart() + std::max(c.index, 0));
        const QPoint at = s.at(1, 0, 7);
        const QPoint out = c.index < 0 ? s.edge(word, c.down) : s.view.cursorRect(inWord).center();
        QTest::mousePress(viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
        QMouseEvent twice(QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          {});
        QApplication::sendEvent(viewport, &twice);
        for (const QPoint to : {c.down ? s.at(2, 1, 1) : s.at(0, 0, 1), out}) {
            QMouseEvent moved(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(viewport, &moved);
        }
        QMouseEvent released(QEvent::MouseButtonRelease, out, viewport->mapToGlobal(out), Qt::LeftButton, {}, {});
        QApplication::sendEvent(viewport, &released);
        EXPECT_EQ(s.copied(false).toStdString(), c.copied);
    }
}

// The selected characters of a cell are drawn in the view's selection colours, and only they.
TEST(HistoryTextView, ATablesSelectionIsDrawnInTheSelectionColour) {
    ShownTable s;
    ASSERT_TRUE(s.table);
    QPalette palette = s.view.palette();
    palette.setColor(QPalette::Highlight, QColor(255, 0, 0));
    palette.setColor(QPalette::HighlightedText, QColor(0, 0, 255));
    s.view.setPalette(palette);
    QTest::mousePress(s.view.viewport(), Qt::LeftButton, {}, s.at(1, 0, 0));
    QTest::mouseMove(s.view.viewport(), s.at(1, 0, 5));
    QTest::mouseRelease(s.view.viewport(), Qt::LeftButton, {}, s.at(1, 0, 5));
    const QImage image = s.view.viewport()->grab().toImage();
    const double ratio = image.devicePixelRatio();
    // Red behind the selected word, and blue in it; neither in the rest of the row.
    const auto count = [&](QRect area, QColor colour) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (image.pixelColor(static_cast<int>(x * ratio), static_cast<int>(y * ratio)) == colour) ++n;
        return n;
    };
    const QTextLine line = s.table->laid.cells[1][0]->lineAt(0);
    const int half = static_cast<int>(line.height() / 2) - 1;
    const QRect selected(QPoint(s.at(1, 0, 0).x(), s.at(1, 0, 0).y() - half),
                         QPoint(s.at(1, 0, 5).x() - 1, s.at(1, 0, 5).y() + half));
    const QRect rest(QPoint(s.at(1, 0, 6).x(), selected.top()), QPoint(s.at(1, 1, 7).x(), selected.bottom()));
    EXPECT_GT(count(selected, QColor(255, 0, 0)), selected.width() * selected.height() / 3);
    EXPECT_GT(count(selected, QColor(0, 0, 255)), 0);
    EXPECT_EQ(count(rest, QColor(255, 0, 0)), 0);
    EXPECT_EQ(count(rest, QColor(0, 0, 255)), 0);
}

// The accessible text reads a table as its cells' text, by range as in whole, and its offsets
// count in that text both ways.
TEST(HistoryTextView, TheAccessibleTextReadsATableAsItsCells) {
    Shown s;
    auto shown = records(0, 1);
    shown.push_back(ConversationHistoryRecord::make(
        "a", "Assistant", "Before.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nAfter.\n", 1740821500));
    s.view.setRecords(shown);
    const auto tables = tablesOf(*s.view.document());
    ASSERT_EQ(tables.size(), 1);
    const int tableAt = tables.front().first;
    auto* element = QAccessible::queryAccessibleInterface(&s.view);
    ASSERT_TRUE(element && element->textInterface());
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Saved conversation messages"));
    auto& text = *element->textInterface();

    const QString value = element->text(QAccessible::Value);
    ASSERT_EQ(text.characterCount(), value.size());
    EXPECT_EQ(text.text(0, text.characterCount()), value);
    const QString cells = QStringLiteral("a\tb\n1\t2");
    const int table = static_cast<int>(value.indexOf(cells));
    ASSERT_GE(table, 0);
    EXPECT_EQ(text.text(table, table + static_cast<int>(cells.size())), cells);

    // Past the table, an offset and the document's position are the same place.
    const int after = static_cast<int>(value.indexOf(QStringLiteral("After")));
    text.setCursorPosition(after);
    EXPECT_EQ(s.view.textCursor().position(), s.view.document()->find(QStringLiteral("After")).selectionStart());
    EXPECT_EQ(text.cursorPosition(), after);
    // The table selected reads as its text; an offset inside that text is the table's place.
    QTextCursor over(s.view.document());
    over.setPosition(tableAt);
    over.setPosition(tableAt + 1, QTextCursor::KeepAnchor);
    s.view.setTextCursor(over);
    int start = -1, end = -1;
    text.selection(0, &start, &end);
    EXPECT_EQ(text.text(start, end), cells);
    text.setCursorPosition(table + 3);
    EXPECT_EQ(s.view.textCursor().position(), tableAt);
}

// The accessible selection is what the view shows selected, in the text and the cells alike, and
// one set through it over part of a table selects those characters of its cells.
TEST(HistoryTextView, TheAccessibleSelectionReachesIntoATablesCells) {
    using Place = historyMarkdown::CellPlace;
    using At = std::variant<Place, bool>;  // a cell's place, or the text above (false) or below (true)
    const struct {
        const char* what;
        At from, to;
        const char* selected;
    } drags[] = {
        {"within a cell", Place{1, 0, 0}, Place{1, 0, 5}, "alpha"},
        {"across rows", Place{1, 1, 4}, Place{2, 0, 3}, "two\ngam"},
        {"from the text above into a cell", false, Place{1, 1, 3}, "Before.\nname\tvalue\nalpha beta\tone"},
        {"from a cell down into the text below", Place{1, 1, 4}, true, "two\ngamma\tthree\nAfter."},
    };
    for (const auto& c : drags) {
        SCOPED_TRACE(c.what);
        ShownTable s;
        ASSERT_TRUE(s.table && !s.table->drawn.isEmpty());
        auto& text = *QAccessible::queryAccessibleInterface(&s.view)->textInterface();
        const auto point = [&](const At& at) {
            if (const auto* place = std::get_if<Place>(&at)) return s.at(place->row, place->column, place->index);
            return std::get<bool>(at) ? s.edge("After.", true) : s.edge("Before.", false);
        };
        const QPoint from = point(c.from), to = point(c.to);
        QTest::mousePress(s.view.viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(s.view.viewport(), (from + to) / 2);
        QTest::mouseMove(s.view.viewport(), to);
        QTest::mouseRelease(s.view.viewport(), Qt::LeftButton, {}, to);
        ASSERT_EQ(text.selectionCount(), 1);
        int start = -1, end = -1;
        text.selection(0, &start, &end);
        EXPECT_EQ(text.text(start, end).toStdString(), c.selected);
    }

    const struct {
        const char* what;
        const char *from, *to;  // the selection from the first character of one to the last of the other
    } sets[] = {
        {"inside the table", "pha beta", "one"},
        {"from the text above into the table", "Before.", "one"},
        {"from the table out to the text below", "wo\ngamma", "After."},
        {"within a cell", "gam", "gam"},
        {"in the text only", "After.", "After."},
    };
    for (const auto& c : sets) {
        SCOPED_TRACE(c.what);
        ShownTable s;
        ASSERT_TRUE(s.table);
        auto& text = *QAccessible::queryAccessibleInterface(&s.view)->textInterface();
        // A selection in the cells beforehand gives way.
        QTest::mouseDClick(s.view.viewport(), Qt::LeftButton, {}, s.at(2, 1, 2));
        ASSERT_EQ(s.copied(false), QStringLiteral("three"));
        const QString value = text.text(0, text.characterCount());
        const int start = static_cast<int>(value.indexOf(QString::fromUtf8(c.from)));
        const QString last = QString::fromUtf8(c.to);
        const int end = static_cast<int>(value.indexOf(last, start) + last.size());
        ASSERT_GE(start, 0);
        text.setSelection(0, start, end);
        EXPECT_EQ(s.copied(false), value.mid(start, end - start));
        EXPECT_EQ(s.copied(true), value.mid(start, end - start));
        int from = -1, to = -1;
        text.selection(0, &from, &to);
        EXPECT_EQ(std::pair(from, to), std::pair(start, end));
        text.removeSelection(0);
        EXPECT_EQ(text.selectionCount(), 0);
        EXPECT_EQ(s.copied(false), QStringLiteral("(nothing)"));
    }
}

// A selection set through the accessible text, in a tall table or from the text into it, and its
// removal leave the reading place where it was: the table's caret is as tall as the table.
TEST(HistoryTextView, TheAccessibleSelectionKeepsTheReadingPlace) {
    ShownTable s({600, 200}, tallTable());
    ASSERT_TRUE(s.table && !s.table->drawn.isEmpty());
    auto& text = *QAccessible::queryAccessibleInterface(&s.view)->textInterface();
    QScrollBar& bar = *s.view.verticalScrollBar();
    bar.setValue(static_cast<int>(s.table->drawn.top() + s.table->laid.rowTops[20]));
    const int place = bar.value();
    ASSERT_GT(place, 0);
    const QString value = text.text(0, text.characterCount());
    const struct {
        const char* what;
        const char *from, *to;
    } sets[] = {
        {"within the table", "r20", "v22"},
        {"from the text above into the table", "message 0", "v21"},
    };
    for (const auto& c : sets) {
        SCOPED_TRACE(c.what);
        const int start = static_cast<int>(value.indexOf(QString::fromUtf8(c.from)));
        const QString last = QString::fromUtf8(c.to);
        const int end = static_cast<int>(value.indexOf(last, start) + last.size());
        ASSERT_GE(start, 0);
        text.setSelection(0, start, end);
        EXPECT_EQ(bar.value(), place);
        int from = -1, to = -1;
        text.selection(0, &from, &to);
        EXPECT_EQ(std::pair(from, to), std::pair(start, end));
        text.removeSelection(0);
        EXPECT_EQ(bar.value(), place);
        text.addSelection(start, end);
        EXPECT_EQ(bar.value(), place);
    }
    // The caret set there scrolls only as far as its own box needs, never to the table's top.
    const int height = s.view.viewport()->height();
    for (const char* row : {"r21", "r39", "r10"}) {
        SCOPED_TRACE(row);
        bar.setValue(place);
        const int at = static_cast<int>(value.indexOf(QString::fromUtf8(row)));
        ASSERT_GE(at, 0);
        text.setCursorPosition(at);
        const QRect box = text.characterRect(at);
        const int top = s.view.viewport()->mapFromGlobal(box.topLeft()).y();
        EXPECT_GE(top, 0);
        EXPECT_LE(top + box.height(), height);
        if (std::string_view(row) == "r21") EXPECT_EQ(bar.value(), place);
        else EXPECT_GT(bar.value(), static_cast<int>(s.table->drawn.top()) + 50);
    }
}

// A character of a table's text has its own box in its cell, and the point at its middle gives
// the character back.
TEST(HistoryTextView, TheAccessibleTextFindsACellsCharactersWhereTheyAreDrawn) {
    ShownTable s;
    ASSERT_TRUE(s.table && !s.table->drawn.isEmpty());
    auto& text = *QAccessible::queryAccessibleInterface(&s.view)->textInterface();
    const int base = static_cast<int>(text.text(0, text.characterCount()).indexOf(s.table->plainText()));
    ASSERT_GE(base, 0);
    const auto& laid = s.table->laid;
    const double width = s.table->drawn.width() / s.table->columns;
    const QPoint scroll(s.view.horizontalScrollBar()->value(), s.view.verticalScrollBar()->value());
    const historyMarkdown::CellPlace places[] = {{0, 0, 0}, {0, 1, 3}, {1, 0, 6}, {1, 1, 4}, {2, 1, 4}};
    for (const auto& place : places) {
        SCOPED_TRACE(testing::Message() << place.row << "," << place.column << "," << place.index);
        const int offset = base + s.table->offsetOf(place);
        const QString character = s.table->rows[place.row][place.column].text.mid(place.index, 1);
        ASSERT_EQ(text.text(offset, offset + 1), character);
        const QRectF cell(s.table->drawn.left() + place.column * width,
                          s.table->drawn.top() + laid.rowTops[place.row], width,
                          laid.rowTops[place.row + 1] - laid.rowTops[place.row]);
        const QRect inCell = cell.translated(-scroll).toAlignedRect();
        const QRect box = text.characterRect(offset);
        const QRect local(s.view.viewport()->mapFromGlobal(box.topLeft()), box.size());
        EXPECT_TRUE(inCell.contains(local)) << local.x() << "," << local.y() << " in " << inCell.x() << "," << inCell.y();
        EXPECT_LT(box.width(), inCell.width() / 2);
        EXPECT_LT(box.height(), inCell.height());
        EXPECT_GT(box.width(), 0);
        EXPECT_EQ(text.offsetAtPoint(box.center()), offset);
    }
}

// Each change of the cells' selection is told to assistive technology in the accessible
// text's offsets, after the text's own selection events. Where the platform keeps accessibility
// off (offscreen), no event goes out at all: then what would be told is read at each change.
struct Told {
    static inline std::vector<std::pair<int, int>> selections;
    static void record(QAccessibleEvent* event) {
        if (event->type() == QAccessible::TextSelectionChanged) {
            const auto* e = static_cast<QAccessibleTextSelectionEvent*>(event);
            selections.emplace_back(std::min(e->selectionStart(), e->selectionEnd()),
                                    std::max(e->selectionStart(), e->selectionEnd()));
        }
    }
    Told() {
        selections.clear();
        QAccessible::installUpdateHandler(&record);
    }
    ~Told() { QAccessible::installUpdateHandler(nullptr); }
};

TEST(HistoryTextView, ACellSelectionIsToldInTheAccessibleOffsets) {
    ShownTable s;
    ASSERT_TRUE(s.table && !s.table->drawn.isEmpty());
    auto& text = *QAccessible::queryAccessibleInterface(&s.view)->textInterface();
    const Told told;
    const bool active = QAccessible::isActive();
    std::vector<std::pair<int, int>> changes;
    QObject::connect(&historyMarkdown::TableObjects::of(*s.view.document()),
                     &historyMarkdown::TableObjects::selectionChanged, &s.view, [&] {
                         int start = 0, end = 0;
                         if (text.selectionCount() > 0) text.selection(0, &start, &end);
                         changes.emplace_back(start, end);
                     });
    const auto last = [&] {
        QCoreApplication::processEvents();
        const auto& seen = active ? Told::selections : changes;
        return seen.empty() ? QStringLiteral("(none)") : text.text(seen.back().first, seen.back().second);
    };
    const auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(s.view.viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(s.view.viewport(), (from + to) / 2);
        QTest::mouseMove(s.view.viewport(), to);
        QTest::mouseRelease(s.view.viewport(), Qt::LeftButton, {}, to);
    };
    drag(s.at(1, 0, 0), s.at(1, 0, 5));
    EXPECT_EQ(last(), QStringLiteral("alpha"));
    EXPECT_EQ(s.copied(false), QStringLiteral("alpha"));
    EXPECT_EQ(last(), QStringLiteral("alpha"));
    drag(s.at(1, 1, 4), s.at(2, 0, 3));
    EXPECT_EQ(last(), QStringLiteral("two\ngam"));
    drag(s.edge("Before.", false), s.at(1, 1, 3));
    EXPECT_EQ(last(), QStringLiteral("Before.\nname\tvalue\nalpha beta\tone"));

    // Set through the accessible text, past the table, and cleared.
    const QString value = text.text(0, text.characterCount());
    const int after = static_cast<int>(value.indexOf(QStringLiteral("After.")));
    text.setSelection(0, after, after + 6);
    EXPECT_EQ(last(), QStringLiteral("After."));
    const int gamma = static_cast<int>(value.indexOf(QStringLiteral("gamma")));
    text.setSelection(0, gamma, gamma + 3);
    EXPECT_EQ(last(), QStringLiteral("gam"));
    text.removeSelection(0);
    EXPECT_EQ(last(), QString());
}

TEST(HistoryTextView, AStreamingReplyLeavesTheReadingPlaceAndSelectionAbove) {
    Shown s;
    s.view.setOffersLatest(true);
    auto shown = records(0, 30);
    shown.push_back(ConversationHistoryRecord::make("a", "Assistant", "", 1740821500));
    s.view.setRecords(shown);
    auto* bar = s.view.verticalScrollBar();
    s.view.scrollToLatest();
    std::string text;
    const auto grow = [&] {
        text += "More of the answer, with `code` and *emphasis*, long enough to wrap at least once.\n\n";
        shown.back() = kept(shown.back(), text);
        s.view.setRecords(shown);
    };
    // Following the bottom, the view stays on the newest line as the reply grows.
    for (int i = 0; i < 5; ++i) {
        grow();
        EXPECT_EQ(bar->value(), bar->maximum());
    }

    s.scrollToMessage("m12");
    const int value = bar->value();
    QTextCursor selection = s.view.textCursor();
    selection.setPosition(s.view.cursorForPosition(QPoint(40, 20)).position());
    selection.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor, 3);
    s.view.setTextCursor(selection);
    const QString selected = s.view.textCursor().selectedText();
    ASSERT_FALSE(selected.isEmpty());
    for (int i = 0; i < 20; ++i) grow();
    EXPECT_EQ(idAtTop(s.view), "m12");
    EXPECT_EQ(bar->value(), value);
    EXPECT_EQ(s.view.textCursor().selectedText(), selected);
    EXPECT_TRUE(s.view.latestButton().isVisible());
}

// A response group's line keeps its revision while its clock ticks: its new text goes in its
// place and a reading place on it stays.
// The group's button draws its label; the line under it holds none, and a new label (its
// clock ticking) leaves the text and the reading place as they were.
TEST(HistoryTextView, AGroupLineHoldsNoLabelAndKeepsItsPlaceAsTheLabelChanges) {
    Shown s;
    auto shown = records(0, 30);
    ConversationHistoryRecord line;
    line.id = std::string(workRowPrefix) + "m9";
    line.revision = line.id;
    line.text = "\u25B8 Working \u00B7 5s";
    shown.insert(shown.begin() + 10, line);
    s.view.setRecords(shown);
    s.scrollToMessage(line.id);
    const int value = s.view.verticalScrollBar()->value();
    ASSERT_EQ(idAtTop(s.view), line.id);
    const auto before = s.view.toPlainText();
    EXPECT_FALSE(before.contains(QString::fromUtf8("\u00B7 5s")));
    shown[10].text = "\u25B8 Working \u00B7 6s";
    s.view.setRecords(shown);
    EXPECT_EQ(s.view.toPlainText(), before);
    EXPECT_EQ(idAtTop(s.view), line.id);
    EXPECT_EQ(s.view.verticalScrollBar()->value(), value);
}

TEST(HistoryTextView, ALongConversationOpensOnItsNewestRowsAndTheRestComeInAbove) {
    const auto shown = records(0, 700);
    Shown s;
    s.view.setCanLoadEarlier(true);
    QSignalSpy earlier(&s.view, &HistoryTextView::earlierRequested);
    s.view.setRecords(shown);
    auto* bar = s.view.verticalScrollBar();
    EXPECT_EQ(bar->value(), openingPlace(s.view));
    ASSERT_FALSE(s.view.showsAllRecords());
    // Up at once to the top of what is there: nothing is asked of the daemon while rows given
    // are still to come, and the place stays as they come in above it.
    bar->setValue(0);
    const std::string top = idAtTop(s.view);
    ASSERT_TRUE(allShown(s.view));
    EXPECT_EQ(idAtTop(s.view), top);
    EXPECT_EQ(earlier.count(), 0);
    EXPECT_EQ(documentShown(*s.view.document()), freshRender(shown));
    bar->setValue(0);
    EXPECT_EQ(earlier.count(), 1);

    // A render that comes before the earlier rows are in changes only what it must: the rows
    // still to come stay to come, and the view ends as the records rendered anew.
    struct Change {
        const char* what;
        std::function<void(std::vector<ConversationHistoryRecord>&)> apply;
        bool leavesRowsToCome;
    };
    const std::vector<Change> changes{
        {"the newest grown", [](auto& r) { r.back() = kept(r.back(), r.back().text + " and more"); }, true},
        {"one appended", [](auto& r) { r.push_back(records(700, 701).front()); }, true},
        {"an earlier page prepended", [](auto& r) { r.insert(r.begin(), ConversationHistoryRecord::make("p", "Assistant", "| t |\n|---|\n| 1 |\n", 1)); }, true},
        {"a row still to come rewritten", [](auto& r) { r[10] = kept(r[10], "**rewritten**"); }, true},
        {"a shown row dropped", [](auto& r) { r.erase(r.end() - 5); }, true},
        {"rows from those to come into those shown dropped", [](auto& r) { r.erase(r.begin() + 100, r.end() - 20); }, true},
        {"all replaced", [](auto&) {}, false},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        Shown again;
        again.view.setRecords(shown);
        ASSERT_FALSE(again.view.showsAllRecords());
        auto changed = shown;
        change.apply(changed);
        if (!change.leavesRowsToCome) changed = records(1000, 1010);
        again.view.setRecords(changed);
        EXPECT_EQ(again.view.showsAllRecords(), !change.leavesRowsToCome);
        ASSERT_TRUE(allShown(again.view));
        EXPECT_EQ(documentShown(*again.view.document()), freshRender(changed));
    }
}

// A long message shows its first part at once and the rest in slices over the next turns of
// the event loop, for every size of slice: it ends as the document rendered whole, the place
// on a row below it and a selection there hold as it fills, and a new version arriving
// meanwhile goes on from what is in.
TEST(HistoryTextView, ALongMessageComesInSlicesAndEndsAsTheWholeDocument) {
    std::string text, lastPart;
    for (int i = 0; text.size() < 6000; ++i) {
        const auto n = std::to_string(i);
        lastPart = "Part " + n + "\n";
        text += "## Part " + n + "\n\nSome *text* with `code` " + n + ".\n\n- one\n- two\n\n```\nx\n\ny\n```\n\n"
                "A table:\n\n| a | b |\n|---|---|\n| " + n + " | 2 |\n\n";
    }
    auto shown = records(0, 12);
    shown.insert(shown.begin() + 3, ConversationHistoryRecord::make("long", "Assistant", text, 1740821500));
    auto grown = shown;
    grown[3] = kept(grown[3], text + "And one more paragraph at the end.\n");
    const auto whole = freshRender(shown), wholeGrown = freshRender(grown);
    struct Case {
        std::size_t first, next;
        bool grows;
    } cases[] = {{256, 64, false}, {1024, 700, false}, {16, 4000, false}, {512, 300, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << "/" << c.next << (c.grows ? " growing" : ""));
        Shown s;
        s.view.setSliceBytes(c.first, c.next);
        s.view.setRecords(shown);
        ASSERT_FALSE(s.view.showsAllRecords());
        EXPECT_FALSE(s.view.toPlainText().contains(QString::fromStdString(lastPart)));
        s.scrollToMessage("m4");
        ASSERT_EQ(idAtTop(s.view), "m4");
        QTextCursor selection = s.view.textCursor();
        selection.setPosition(s.view.cursorForPosition(QPoint(40, 20)).position());
        selection.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor, 2);
        s.view.setTextCursor(selection);
        const QString selected = s.view.textCursor().selectedText();
        ASSERT_FALSE(selected.isEmpty());
        if (c.grows) {
            QApplication::processEvents();
            s.view.setRecords(grown);
            ASSERT_FALSE(s.view.showsAllRecords());
        }
        ASSERT_TRUE(allShown(s.view));
        EXPECT_EQ(documentShown(*s.view.document()), c.grows ? wholeGrown : whole);
        EXPECT_EQ(idAtTop(s.view), "m4");
        EXPECT_EQ(s.view.textCursor().selectedText(), selected);
    }
}

// Shift with the arrow keys selects from the caret, which is not drawn; a typed letter is left to
// the view's owner, as before.
TEST(HistoryTextView, ShiftAndTheArrowsSelectFromAnUnseenCaret) {
    ShownTable s;
    s.view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.view));
    s.view.setFocus();
    const auto caretAt = [&](const char* text) {
        QTextCursor at = s.view.document()->find(QString::fromUtf8(text));
        at.setPosition(at.selectionStart());
        s.view.setTextCursor(at);
    };
    const auto press = [&](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(&s.view, &event);
        return event.isAccepted();
    };
    const struct {
        const char* what;
        std::vector<int> keys;
        const char* selected;
    } cases[] = {
        {"to the right", {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right}, "Aft"},
        {"and back", {Qt::Key_Right, Qt::Key_Right, Qt::Key_Left}, "A"},
        {"to the line's end", {Qt::Key_End}, "After."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        caretAt("After.");
        for (int key : c.keys) EXPECT_TRUE(press(key, Qt::ShiftModifier));
        EXPECT_EQ(s.view.textCursor().selectedText().toStdString(), c.selected);
        EXPECT_EQ(s.copied(false).toStdString(), c.selected);
    }

    caretAt("Before.");
    QTest::qWait(20);
    const QImage before = s.view.viewport()->grab().toImage();
    press(Qt::Key_Right);
    ASSERT_EQ(s.view.textCursor().position(), s.view.document()->find(QStringLiteral("Before.")).selectionStart() + 1);
    EXPECT_EQ(s.view.viewport()->grab().toImage(), before) << "a caret was drawn";
    EXPECT_FALSE(press(Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
}

// A history of four messages beside a session's terminal, in an active window.
struct HistoryBesidePrompt {
    QWidget window;
    HistoryTextView* history = new HistoryTextView(&window);
    terminal::SessionTerminalCanvas* canvas = new terminal::SessionTerminalCanvas(&window);

    bool show() {
        auto* row = new QHBoxLayout(&window);
        row->addWidget(history);
        row->addWidget(canvas);
        window.resize(800, 400);
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window)) return false;
        history->setRecords(records(0, 4));
        return true;
    }
};

// Escape and a paste hand the keyboard back to the session's prompt, the paste going there;
// a prompt that takes no input, or none at all, leaves the keyboard in the history.
TEST(HistoryTextView, EscapeAndPasteGoBackToThePrompt) {
    HistoryBesidePrompt beside;
    ASSERT_TRUE(beside.show());
    auto* history = beside.history;
    auto* canvas = beside.canvas;
    QSignalSpy sent(canvas, &terminal::TerminalView::sendBytes);
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        history->setFocus();
        QTest::qWait(0);
        QTest::keyClick(history, key, modifiers);
    };

    press(Qt::Key_Escape);
    EXPECT_TRUE(history->hasFocus()) << "no prompt given";

    auto focus = std::make_shared<terminal::SessionPromptFocus>();
    focus->canvas = canvas;
    history->setPromptFocus(focus);
    canvas->operatorInputEnabled = false;
    press(Qt::Key_Escape);
    EXPECT_TRUE(history->hasFocus()) << "the prompt takes no input";

    canvas->operatorInputEnabled = true;
    press(Qt::Key_Escape);
    EXPECT_TRUE(canvas->hasFocus());
    EXPECT_EQ(sent.count(), 0);

    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(canvas->hasFocus());
    QByteArray all;
    for (const auto& bytes : sent) all += bytes.at(0).toByteArray();
    EXPECT_TRUE(all.contains("pasted"));

    delete canvas;
    press(Qt::Key_Escape);
    EXPECT_TRUE(history->hasFocus()) << "the prompt is gone";
}

// A plain click in the history hands the keyboard back to a prompt that takes input and drops
// the selection; a drag keeps the keyboard in the history.
TEST(HistoryTextView, APlainClickGoesBackToThePromptADragKeepsTheKeyboard) {
    HistoryBesidePrompt beside;
    ASSERT_TRUE(beside.show());
    auto* history = beside.history;
    auto* canvas = beside.canvas;
    auto focus = std::make_shared<terminal::SessionPromptFocus>();
    focus->canvas = canvas;
    history->setPromptFocus(focus);
    const auto at = [&](int quarter) {
        QTextCursor c(history->document());
        c.setPosition(history->document()->characterCount() * quarter / 4);
        return history->cursorRect(c).center();
    };
    const QPoint from = at(1);
    const QPoint to = at(3);
    ASSERT_NE(from, to);
    struct Case {
        const char* name;
        bool takesInput;
        bool drag;
        bool toPrompt;
    };
    for (const Case c : {Case{"click", true, false, true}, Case{"drag", true, true, false},
                         Case{"click, prompt takes no input", false, false, false}}) {
        SCOPED_TRACE(c.name);
        canvas->operatorInputEnabled = c.takesInput;
        history->setFocus();
        QTest::qWait(0);
        history->selectAll();
        ASSERT_TRUE(history->textCursor().hasSelection());
        QTest::mousePress(history->viewport(), Qt::LeftButton, {}, from);
        if (c.drag) {
            QMouseEvent move(QEvent::MouseMove, QPointF(to), history->viewport()->mapToGlobal(QPointF(to)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(history->viewport(), &move);
        }
        QTest::mouseRelease(history->viewport(), Qt::LeftButton, {}, c.drag ? to : from);
        EXPECT_EQ(canvas->hasFocus(), c.toPrompt);
        EXPECT_EQ(history->hasFocus(), !c.toPrompt);
        if (!c.drag) {
            EXPECT_FALSE(history->textCursor().hasSelection());
        }
        QTest::qWait(QApplication::doubleClickInterval() + 50);
    }
}

// In a table as in the text: a plain click hands the keyboard back to the prompt, a drag in the
// cells keeps it and selects there.
TEST(HistoryTextView, APlainClickInATableGoesBackToThePrompt) {
    HistoryBesidePrompt beside;
    ASSERT_TRUE(beside.show());
    auto* history = beside.history;
    auto focus = std::make_shared<terminal::SessionPromptFocus>();
    focus->canvas = beside.canvas;
    history->setPromptFocus(focus);
    const auto table = showTable(*history);
    ASSERT_TRUE(table && !table->drawn.isEmpty());
    struct Case {
        const char* name;
        int from, to;  // characters of the first body cell, "alpha beta"
        bool toPrompt;
        const char* selected;
    };
    for (const Case c : {Case{"click", 2, 2, true, ""}, Case{"drag", 0, 5, false, "alpha"}}) {
        SCOPED_TRACE(c.name);
        history->setFocus();
        QTest::qWait(0);
        ASSERT_TRUE(history->hasFocus());
        const QPoint from = cellPoint(*history, *table, 1, 0, c.from), to = cellPoint(*history, *table, 1, 0, c.to);
        const int scrolled = history->verticalScrollBar()->value();
        QTest::mousePress(history->viewport(), Qt::LeftButton, {}, from);
        if (from != to) QTest::mouseMove(history->viewport(), to);
        QTest::mouseRelease(history->viewport(), Qt::LeftButton, {}, to);
        EXPECT_EQ(beside.canvas->hasFocus(), c.toPrompt);
        EXPECT_EQ(history->verticalScrollBar()->value(), scrolled) << "the caret set on the table moves nothing";
        EXPECT_EQ(historyMarkdown::TableObjects::of(*history->document()).selectedText(*history->document()),
                  QString::fromUtf8(c.selected));
        QTest::qWait(QApplication::doubleClickInterval() + 50);
    }
}

// A plain click in a tall table scrolled to its middle hands the keyboard back without a passing
// scroll: the caret set on the table tells of no new reading place and asks for no earlier pages.
TEST(HistoryTextView, APlainClickInATallTableSendsNoPassingNotice) {
    HistoryBesidePrompt beside;
    ASSERT_TRUE(beside.show());
    auto* history = beside.history;
    auto focus = std::make_shared<terminal::SessionPromptFocus>();
    focus->canvas = beside.canvas;
    history->setPromptFocus(focus);
    history->setCanLoadEarlier(true);
    history->setRecords({ConversationHistoryRecord::make("a", "Assistant", tallTable(), 1740821500)});
    QApplication::processEvents();
    history->viewport()->repaint();
    const auto tables = tablesOf(*history->document());
    ASSERT_EQ(tables.size(), 1u);
    const auto& table = *tables.front().second;
    ASSERT_FALSE(table.drawn.isEmpty());
    ASSERT_GT(table.drawn.height(), 2 * history->viewport()->height());
    QScrollBar& bar = *history->verticalScrollBar();
    bar.setValue(static_cast<int>(table.drawn.top() + table.laid.rowTops[20]));
    const int place = bar.value();
    QApplication::processEvents();
    history->setFocus();
    QTest::qWait(0);
    QSignalSpy anchors(history, &HistoryTextView::anchorChanged), earlier(history, &HistoryTextView::earlierRequested);
    const QPoint at = cellPoint(*history, table, 21, 0, 1);
    ASSERT_TRUE(history->viewport()->rect().contains(at));
    QTest::mouseClick(history->viewport(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(beside.canvas->hasFocus());
    EXPECT_EQ(bar.value(), place);
    EXPECT_EQ(anchors.count(), 0);
    EXPECT_EQ(earlier.count(), 0);
    // A real scroll afterwards is told as ever.
    bar.setValue(place + 40);
    EXPECT_EQ(anchors.count(), 1);
}

// The lineage the widget around offers stands in the text above the first message, in the
// column, and scrolls with the text; without one, or while it hides, it takes no room.
TEST(HistoryTextView, TheLineageStandsInTheTextAboveTheFirstMessage) {
    const auto firstTop = [](HistoryTextView& view) {
        return view.document()->documentLayout()->blockBoundingRect(view.document()->firstBlock()).top();
    };
    {
        Shown plain;
        plain.view.setRecords(records(0, 30));
        EXPECT_FALSE(plain.view.lineage().showsControl());
        EXPECT_EQ(firstTop(plain.view), HistoryTextView::textInsetHeight);
    }
    QWidget scope;
    auto* column = new QVBoxLayout(&scope);
    column->setContentsMargins(0, 0, 0, 0);
    QLabel* made = nullptr;
    ConversationLineageSlot::offer(scope, [&](QWidget* parent) -> QWidget* {
        return made = new QLabel(QStringLiteral("3 chats"), parent);
    });
    auto* view = new HistoryTextView(&scope);
    column->addWidget(view);
    view->setRecords(records(0, 30));
    scope.resize(420, 300);
    scope.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scope));
    QCoreApplication::processEvents();
    ASSERT_TRUE(made);
    ASSERT_TRUE(view->lineage().showsControl());
    const double top = firstTop(*view);
    EXPECT_EQ(top, HistoryTextView::textInsetHeight + HistoryTextView::lineageRoom);
    // The view opens near the newest messages, the lineage out of view above them.
    EXPECT_EQ(view->visibleLineageControl(), nullptr);
    auto* bar = view->verticalScrollBar();
    bar->setValue(0);
    EXPECT_EQ(view->visibleLineageControl(), made);
    const auto placed = [&] { return QRect(made->mapTo(view->viewport(), QPoint(0, 0)), made->size()); };
    EXPECT_EQ(placed().left(), view->textColumnLeft());
    EXPECT_GE(placed().top(), 0);
    EXPECT_LE(placed().bottom(), top);
    const int shownAt = placed().top();
    bar->setValue(40);
    EXPECT_EQ(placed().top(), shownAt - 40);
    // Scrolled out of view, it is no longer read out with the text.
    bar->setValue(200);
    EXPECT_EQ(view->visibleLineageControl(), nullptr);
    // A control with no lineage to tell hides, and the first message moves up into its room
    // with the reading place kept.
    const auto atTop = idAtTop(*view);
    ASSERT_NE(atTop, "(none)");
    made->hide();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->lineage().showsControl());
    EXPECT_EQ(firstTop(*view), HistoryTextView::textInsetHeight);
    EXPECT_EQ(idAtTop(*view), atTop);
}

TEST(ConversationHistoryRecord, QuestionRepliesAreRecognisedOnlyWhole) {
    const std::string open = "<send_user_message_question_reply>", close = "</send_user_message_question_reply>";
    const std::string one = R"([{"questionItemId":"q1","question":"Color?","answer":"Blue"}])";
    const auto replies = ConversationHistoryRecord::questionRepliesIn(open + one + close + "\n\n");
    ASSERT_TRUE(replies);
    EXPECT_EQ(*replies, (std::vector<QuestionReply>{{"Color?", "Blue"}}));
    for (const std::string& text :
         {" " + open + one + close, open + one + close + "x", open + "[]" + close,
          open + R"([{"questionItemId":"q1","question":"Color?","answer":"  "}])" + close,
          open + R"([{"questionItemId":"q1","question":"Color?","answer":"Blue","x":"y"}])" + close})
        EXPECT_FALSE(ConversationHistoryRecord::questionRepliesIn(text)) << text;
    EXPECT_TRUE(ConversationHistoryRecord::questionRepliesIn(
        open + R"([{"questionItemId":" ","question":" Q ","answer":"A"}])" + close));
}

}  // namespace
}  // namespace quorlex::conversation
