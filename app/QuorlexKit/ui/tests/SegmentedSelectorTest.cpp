// The segmented selector: arrow keys, clicks, focus highlight, hover, motion, tool tips and
// the colours of its indicator.
#include <QAbstractButton>
#include <QEnterEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "TestSupport.hpp"
#include "ui/SegmentedSelector.hpp"

namespace quorlex::ui {
namespace {

// Only "grid" has a help text and a value of its own; the other two leave both out, so the tests
// can see what is used in their place.
QList<SelectorItem> viewItems() {
    return {{QStringLiteral("list"), QStringLiteral("List"), std::nullopt, std::nullopt},
            {QStringLiteral("grid"), QStringLiteral("Grid"), QStringLiteral("Show cards"), QStringLiteral("2 columns")},
            {QStringLiteral("board"), QStringLiteral("Board"), std::nullopt, std::nullopt}};
}

// The selector in a window after a text field, as in a sheet.
struct Bar {
    Bar() : selector(QStringLiteral("View"), viewItems(), &host) {
        before.setParent(&host);
        before.setGeometry(0, 40, 100, 24);
        selector.setGeometry(0, 0, 300, 32);
        selector.setSelection(QStringLiteral("list"));
        host.resize(300, 70);
    }
    // Focus ends on the field, so a test can then give it to the selector with the reason it wants
    // to try.
    bool showActive() {
        host.show();
        host.activateWindow();
        const bool active = QTest::qWaitForWindowActive(&host);
        before.setFocus();
        return active;
    }
    // Declared first, so it exists when the selector takes it as parent and is destroyed last. The
    // field and the selector are members, not heap objects: they must leave their parent before it
    // goes, or it would delete them itself.
    QWidget host;
    QLineEdit before;
    SegmentedSelector selector;
};

// Delivers the press at once and tells whether it was consumed. Qt passes an ignored key on to the
// parent widgets, so false means that none of them took it either.
bool sendKey(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods, bool autoRepeat = false) {
    QKeyEvent press(QEvent::KeyPress, key, mods, QString(), autoRepeat);
    QApplication::sendEvent(w, &press);
    return press.isAccepted();
}

// Consuming a key and writing a selection are separate results: Right on "board" is taken with no
// write, so that it does not move anything else. Shift, Ctrl, Alt and Meta let the arrow pass, but
// the keypad modifier does not, because arrows on the keypad carry it.
TEST(SegmentedSelector, ArrowKeysByTable) {
    const struct {
        const char* start;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char* expected;
        bool consumed;
        bool highlight;
        // How many times selectionChanged is emitted, not how many keys were taken.
        int writes;
    } cases[] = {
        {"list", Qt::Key_Right, Qt::NoModifier, "grid", true, true, 1},
        {"grid", Qt::Key_Left, Qt::NoModifier, "list", true, true, 1},
        {"board", Qt::Key_Right, Qt::NoModifier, "board", true, true, 0},  // last: stays, consumed
        {"list", Qt::Key_Left, Qt::NoModifier, "list", true, true, 0},     // first: likewise
        {"list", Qt::Key_Right, Qt::ShiftModifier, "list", false, false, 0},
        {"list", Qt::Key_Right, Qt::ControlModifier, "list", false, false, 0},
        {"list", Qt::Key_Right, Qt::AltModifier, "list", false, false, 0},
        {"list", Qt::Key_Right, Qt::MetaModifier, "list", false, false, 0},
        {"list", Qt::Key_Right, Qt::KeypadModifier, "grid", true, true, 1},
        {"list", Qt::Key_Down, Qt::NoModifier, "list", false, false, 0},
        {"list", Qt::Key_Home, Qt::NoModifier, "list", false, false, 0},
        {"list", Qt::Key_Space, Qt::NoModifier, "list", false, false, 0},
        {"nothing", Qt::Key_Right, Qt::NoModifier, "nothing", false, false, 0},  // no match: passes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " key " + std::to_string(c.key));
        Bar bar;
        ASSERT_TRUE(bar.showActive());
        bar.selector.setSelection(QString::fromUtf8(c.start));
        // Focus by mouse leaves the highlight off, so where it is on afterwards the key must have
        // turned it on.
        bar.selector.setFocus(Qt::MouseFocusReason);
        ASSERT_FALSE(bar.selector.showsKeyboardFocus());
        // Made after the starting selection is set, so only what the key causes is counted.
        QSignalSpy writes(&bar.selector, &SegmentedSelector::selectionChanged);
        EXPECT_EQ(sendKey(&bar.selector, c.key, c.mods), c.consumed);
        EXPECT_EQ(bar.selector.selection(), QString::fromUtf8(c.expected));
        EXPECT_EQ(bar.selector.showsKeyboardFocus(), c.highlight);
        EXPECT_EQ(writes.count(), c.writes);
    }
}

TEST(SegmentedSelector, HeldArrowStepsOncePerRepeatAndStopsAtTheEnd) {
    Bar bar;
    ASSERT_TRUE(bar.showActive());
    bar.selector.setFocus();
    QSignalSpy writes(&bar.selector, &SegmentedSelector::selectionChanged);
    // The first press is a plain one and the other four are repeats. Two of the five move, from
    // "list" to "grid" to "board"; the remaining three are still consumed but write nothing.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(sendKey(&bar.selector, Qt::Key_Right, Qt::NoModifier, i > 0));
    EXPECT_EQ(bar.selector.selection(), QStringLiteral("board"));
    EXPECT_EQ(writes.count(), 2);
}

TEST(SegmentedSelector, ClickWritesEvenTheSelectedIdAndHidesTheHighlight) {
    Bar bar;
    ASSERT_TRUE(bar.showActive());
    bar.selector.setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(bar.selector.focusHighlightVisible());
    QSignalSpy writes(&bar.selector, &SegmentedSelector::selectionChanged);
    // Segment 0 is "list", which is selected already; the signal comes all the same, so a listener
    // can react to a click on the current choice.
    QTest::mouseClick(bar.selector.segment(0), Qt::LeftButton);
    ASSERT_EQ(writes.count(), 1);
    EXPECT_EQ(writes.at(0).at(0).toString(), QStringLiteral("list"));
    EXPECT_FALSE(bar.selector.focusHighlightVisible());
    QTest::mouseClick(bar.selector.segment(2), Qt::LeftButton);
    EXPECT_EQ(bar.selector.selection(), QStringLiteral("board"));
    // The click hides only the highlight; the selector keeps the focus and goes on receiving arrow
    // keys.
    EXPECT_TRUE(bar.selector.hasFocus());
    // An arrow key brings the highlight back.
    sendKey(&bar.selector, Qt::Key_Left, Qt::NoModifier);
    EXPECT_TRUE(bar.selector.focusHighlightVisible());
}

// The window sets the selection again on every workspace change: the same one repaints nothing,
// another one marks its segment.
TEST(SegmentedSelector, TheSameSelectionAgainRepaintsNothing) {
    Bar bar;
    ASSERT_TRUE(bar.showActive());
    // Lets the paints from showing the window run before the filter is installed, or they would be
    // counted below.
    QApplication::processEvents();
    struct Paints : QObject {
        int count = 0;
        // Returns false so that the paint still goes through. It sees the events of the selector
        // itself, not those of its segments.
        bool eventFilter(QObject*, QEvent* event) override {
            count += event->type() == QEvent::Paint;
            return false;
        }
    } paints;
    bar.selector.installEventFilter(&paints);
    for (int i = 0; i < 3; ++i) bar.selector.setSelection(QStringLiteral("list"));
    // update() only queues a paint, so a needless repaint would show up after the events have run
    // and not before.
    QApplication::processEvents();
    EXPECT_EQ(paints.count, 0);
    bar.selector.setSelection(QStringLiteral("grid"));
    QApplication::processEvents();
    EXPECT_GT(paints.count, 0);
    EXPECT_TRUE(static_cast<QAbstractButton*>(bar.selector.segment(1))->isChecked());
    EXPECT_FALSE(static_cast<QAbstractButton*>(bar.selector.segment(0))->isChecked());
}

TEST(SegmentedSelector, FocusByKeyboardShowsTheHighlightFocusByClickDoesNot) {
    const struct {
        Qt::FocusReason reason;
        bool highlight;
    } cases[] = {{Qt::TabFocusReason, true},
                 {Qt::BacktabFocusReason, true},
                 {Qt::MouseFocusReason, false},
                 {Qt::ActiveWindowFocusReason, false}};
    for (const auto& c : cases) {
        Bar bar;
        ASSERT_TRUE(bar.showActive());
        bar.selector.setFocus(c.reason);
        EXPECT_EQ(bar.selector.focusHighlightVisible(), c.highlight) << c.reason;
        // Losing the focus has to clear the highlight whatever reason brought it.
        bar.before.setFocus();
        EXPECT_FALSE(bar.selector.showsKeyboardFocus());
    }
}

// The events are sent straight to the segments, so neither a shown window nor a real pointer is
// needed.
TEST(SegmentedSelector, HoverFollowsEnterAndLeaveOfEachSegment) {
    Bar bar;
    auto enter = [&](int i) {
        QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(bar.selector.segment(i), &e);
    };
    auto leave = [&](int i) {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(bar.selector.segment(i), &e);
    };
    enter(1);
    EXPECT_EQ(bar.selector.hovered(), QStringLiteral("grid"));
    enter(2);  // the neighbour is entered before the old segment reports leaving
    // Leaving a segment may clear the hover only while that segment is still the hovered one. Here
    // "board" has taken over already, and clearing without that check would lose it.
    leave(1);
    EXPECT_EQ(bar.selector.hovered(), QStringLiteral("board"));
    leave(2);
    EXPECT_FALSE(bar.selector.hovered().has_value());
}

TEST(SegmentedSelector, IndicatorSlidesUnlessReduceMotion) {
    for (bool reduceMotion : {false, true}) {
        // Set before the bar is made, so the bar is built and moved under this motion setting.
        test::AppearanceScope scope(false, false, reduceMotion);
        Bar bar;
        const QRectF first = bar.selector.segmentRect(0);
        const QRectF last = bar.selector.segmentRect(2);
        EXPECT_EQ(bar.selector.indicatorRect(), first);
        bar.selector.setSelection(QStringLiteral("board"));
        // Read before any event runs: a slide that has just started still has the indicator at the
        // first segment, while with reduced motion it is at the last one at once.
        EXPECT_EQ(bar.selector.isAnimating(), !reduceMotion);
        EXPECT_EQ(bar.selector.indicatorRect(), reduceMotion ? last : first);
    }
    EXPECT_EQ(SegmentedSelector::animationMilliseconds, 160);
}

TEST(SegmentedSelector, ToolTipsAndAccessibilityByStyle) {
    Bar bar;
    EXPECT_EQ(bar.selector.accessibleName(), QStringLiteral("View"));
    QWidget* list = bar.selector.segment(0);
    QWidget* grid = bar.selector.segment(1);
    // An item without help gets the selector's title and its own, joined by a middle dot; an item
    // with help shows the help alone.
    EXPECT_EQ(list->toolTip(), QStringLiteral("View \u00B7 List"));
    EXPECT_EQ(grid->toolTip(), QStringLiteral("Show cards"));
    EXPECT_EQ(list->accessibleName(), QStringLiteral("List"));
    EXPECT_EQ(grid->property("accessibleValue").toString(), QStringLiteral("2 columns"));
    EXPECT_TRUE(static_cast<QAbstractButton*>(list)->isChecked());
    EXPECT_FALSE(static_cast<QAbstractButton*>(grid)->isChecked());
    // The picker styles give an option only its own help; the buttons style the full tool tip.
    EXPECT_EQ(list->accessibleDescription(), QString());
    bar.selector.setAccessibilityStyle(SelectorAccessibilityStyle::buttons);
    EXPECT_EQ(list->accessibleDescription(), QStringLiteral("View \u00B7 List"));
    // Segments take no focus of their own: it stays on the selector, which handles the arrow keys.
    EXPECT_EQ(list->focusPolicy(), Qt::NoFocus);

    // Hiding the titles must not take away the name and the tool tip, which are then the only text
    // that tells the segments apart.
    bar.selector.setIconsOnly(true);
    EXPECT_EQ(bar.selector.segment(0)->accessibleName(), QStringLiteral("List"));
    EXPECT_EQ(bar.selector.segment(0)->toolTip(), QStringLiteral("View \u00B7 List"));
}

TEST(SegmentedSelector, EmptyBarAndNaturalWidths) {
    SegmentedSelector empty(QStringLiteral("View"), {});
    empty.setFillsWidth(false);
    // With no segments only the insets remain, 2 on each side, and the height is fixed at 32.
    EXPECT_EQ(empty.sizeHint(), QSize(4, 32));
    // With nothing to step to, both arrows are passed on instead of consumed.
    EXPECT_FALSE(sendKey(&empty, Qt::Key_Right, Qt::NoModifier));
    EXPECT_FALSE(sendKey(&empty, Qt::Key_Left, Qt::NoModifier));

    Bar bar;
    bar.selector.setFillsWidth(false);
    bar.selector.resize(bar.selector.sizeHint());
    const QRectF a = bar.selector.segmentRect(0), b = bar.selector.segmentRect(1);
    EXPECT_EQ(a.left(), 2);
    // The bar's 32 less an inset of 2 above and 2 below.
    EXPECT_EQ(a.height(), 28);
    // Segments touch, with no gap between them.
    EXPECT_EQ(b.left(), a.right());
    bar.selector.setFillsWidth(true);
    // 304 less the two insets is 300, so three segments get 100 each and the last ends at 302, 2
    // short of the edge.
    bar.selector.resize(304, 32);
    EXPECT_DOUBLE_EQ(bar.selector.segmentRect(0).width(), 100);
    EXPECT_DOUBLE_EQ(bar.selector.segmentRect(2).right(), 302);
}

TEST(SegmentedSelector, IndicatorColoursByAppearance) {
    const struct {
        bool dark, contrast, focused;
    } cases[] = {{false, false, false}, {false, false, true}, {false, true, true},
                 {true, false, false},  {true, false, true},  {true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dark ? "dark" : "light") + (c.contrast ? " contrast" : "") +
                     (c.focused ? " focused" : ""));
        // Motion is reduced here, so no slide can be under way when the image is taken.
        test::AppearanceScope scope(c.dark, c.contrast, true);
        Bar bar;
        ASSERT_TRUE(bar.showActive());
        if (c.focused) bar.selector.setFocus(Qt::TabFocusReason);
        const QImage image = test::render(bar.selector);
        const QColor primary = systemColor(SystemColor::primary, scope.appearance());
        // The expected colours are built up in the order of the layers: window, bar fill,
        // indicator, focus tint. Each one is blended over the result so far, so changing the order
        // changes the numbers.
        const QColor barFill = test::over(withOpacity(primary, c.dark ? 0.055 : 0.075), scope.window());
        // The 12% black under the indicator matters only in dark mode, where the 16% white on top
        // lets it through; in light mode the indicator is opaque white and covers it.
        QColor indicator = test::over(withOpacity(Qt::black, 0.12), barFill);
        indicator = c.dark ? test::over(withOpacity(Qt::white, 0.16), indicator) : QColor(Qt::white);
        if (c.focused) indicator = test::over(withOpacity(primary, c.contrast ? 0.22 : 0.12), indicator);
        const QRectF selected = bar.selector.segmentRect(0);
        // Inside the indicator, clear of its border and title.
        EXPECT_TRUE(test::near(test::pixel(image, {selected.left() + 8, 16}), indicator));
        // Between the bar's edge and an unselected segment: the bar alone.
        EXPECT_TRUE(test::near(test::pixel(image, {bar.selector.segmentRect(2).center().x(), 1}), barFill));
        // The border along the indicator's top edge is drawn in the border's opacity.
        const QColor border = test::pixel(image, {selected.center().x(), selected.top() + 0.5});
        const double expected = c.contrast ? 0.55 : 0.12;
        // A wider tolerance than for the flat areas is passed for this thin line.
        EXPECT_TRUE(test::near(border, test::over(withOpacity(primary, expected), indicator), 12));
    }
}

TEST(SegmentedSelector, HoveredSegmentGetsTheHoverCapsuleSelectedDoesNot) {
    test::AppearanceScope scope(false);
    Bar bar;
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    // The enter event stands in for the pointer, with "grid" hovered while "list" stays selected.
    QApplication::sendEvent(bar.selector.segment(1), &e);
    const QImage image = test::render(bar.selector);
    const QColor primary = systemColor(SystemColor::primary, scope.appearance());
    const QColor barFill = test::over(withOpacity(primary, 0.075), scope.window());
    const QRectF grid = bar.selector.segmentRect(1);
    // The hover tint is 7% of the primary colour over the bar fill, sampled 8 in from the
    // segment's left edge at half the bar's height.
    EXPECT_TRUE(test::near(test::pixel(image, {grid.left() + 8, 16}), test::over(withOpacity(primary, 0.07), barFill)));
    const QRectF board = bar.selector.segmentRect(2);
    // "board" is neither hovered nor selected, so the bar fill alone shows that the tint stays
    // within its own segment.
    EXPECT_TRUE(test::near(test::pixel(image, {board.left() + 8, 16}), barFill));
}

}  // namespace
}  // namespace quorlex::ui
