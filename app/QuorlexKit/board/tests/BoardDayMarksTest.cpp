// A timeline day's marks and its measurements: the outcome bar against the busiest day, the
// strength of each hour cell, the tooltips, the popover's texts, and the grid opening the
// popover from the day's head while its toggle folds the day.
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "board/BoardDailyMeasurements.hpp"
#include "board/BoardDayMarks.hpp"
#include "board/BoardGridView.hpp"

namespace quorlex::board {
namespace {

// Hand-made days and sections go through the functions that compute segments, hour readings,
// layouts and texts, and the results are compared with exact values. A layout supplies the column
// rectangles, and the tests then aim tooltips and mouse clicks at points inside them, so the
// header height and the layout have to agree with what the grid draws. The last two tests put the
// same sample day into the popover and into a live grid.
BoardDay sampleDay() {
    BoardDay day;
    day.id = "day/1736053200";
    day.date = 1736053200;
    day.caption = "Sun, Jan 5";
    day.count = 3;
    day.completedCount = 2;
    day.failedCount = 1;
    // The busiest day closed 6 tasks against 3 here, so this day's bar must fill only half of its
    // width.
    day.peakTasks = 6;
    day.tokens = 12345;
    day.tokensCovered = 3;
    day.cost = 1.23;
    // Cost is known for 2 tasks and tokens for 3, which lets the summary text show whether the two
    // coverages are kept apart.
    day.costCovered = 2;
    day.hourCoverage.emplace();
    day.hourCoverage->secondsInHour.fill(3600);
    // 1503 seconds is 25 minutes and 3 seconds, the figure the tooltip and the hourly row must
    // spell out.
    day.hourCoverage->activeSeconds[14] = 1503;
    return day;
}

// With 120 px for 6 tasks each task takes 20 px: 2 completed cover 40 px from x 10, and 1 failed
// covers 20 px from x 50. An outcome with no tasks yields no segment at all.
TEST(BoardDayMarks, OutcomeBarIsScaledToTheBusiestDay) {
    const auto segments = outcomeSegments(sampleDay(), QRectF(10, 0, 120, 6));
    ASSERT_EQ(segments.size(), 2u) << "no canceled segment";
    EXPECT_EQ(segments[0].tone, OutcomeTone::completed);
    EXPECT_EQ(segments[0].rect, QRectF(10, 0, 40, 6));
    EXPECT_EQ(segments[1].tone, OutcomeTone::failed);
    EXPECT_EQ(segments[1].rect, QRectF(50, 0, 20, 6));
    BoardDay lone = sampleDay();
    lone.peakTasks = 0;
    lone.completedCount = 1;
    lone.failedCount = 0;
    // Dividing by a peak of 0 is avoided by counting it as 1, so one task fills all 50 px.
    EXPECT_EQ(outcomeSegments(lone, QRectF(0, 0, 50, 6))[0].rect.width(), 50) << "a peak of 0 scales to one task";
}

// A measured cell starts at 0.17 and gains 0.83 times the active share: 900 of 3600 seconds is
// 0.25, giving 0.3775. Activity beyond the length of the hour, 3600 in 1800, is capped at 1. An
// hour of no length is unmeasured, and so is an idle hour when some intervals are missing, since
// the gap might hide activity. With full intervals an idle hour counts as a real zero.
TEST(BoardDayMarks, HourCellsFollowTheCoveredShare) {
    struct Case {
        double seconds, active;
        bool partial, measured;
        double alpha;
    } cases[] = {{3600, 900, false, true, 0.3775}, {1800, 1800, false, true, 1},  {1800, 3600, false, true, 1},
                 {0, 0, false, false, 0},          {3600, 0, true, false, 0},     {3600, 0, false, true, 0.17}};
    for (const auto& c : cases) {
        BoardDay day;
        day.partialIntervals = c.partial;
        day.hourCoverage.emplace();
        day.hourCoverage->secondsInHour[7] = c.seconds;
        day.hourCoverage->activeSeconds[7] = c.active;
        const HourReading r = hourReadings(day)[7];
        EXPECT_EQ(r.measured, c.measured) << c.seconds << " " << c.active;
        // An unmeasured hour has no strength to compare; the 0 in those rows only fills the
        // column.
        if (c.measured) {
            EXPECT_NEAR(r.alpha(), c.alpha, 1e-9) << c.seconds << " " << c.active;
        }
    }
    for (const auto& r : hourReadings(BoardDay{})) EXPECT_FALSE(r.measured) << "no coverage, no readings";
    const QRectF heat(100, 0, 240, 12);
    // 240 px over 24 hours gives 10 px an hour, so x 245 lies 145 px in and falls in hour 14. The
    // right edge would compute as 24 and has to be held at 23.
    EXPECT_EQ(hourAt(heat, 100), 0);
    EXPECT_EQ(hourAt(heat, 340), 23) << "the right edge is the last hour";
    EXPECT_EQ(hourAt(heat, 245), 14);
}

TEST(BoardDayMarks, HeaderGeometryAndTooltips) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    BoardDay day = sampleDay();
    // The break lies at 630 px: from there up the head is one row of 46, below it two rows in 65.
    // A boundary line adds 24 to either, giving 70 here and the 89 used for the narrow layout
    // further down.
    EXPECT_EQ(dayHeaderHeight(day, 630), 46);
    EXPECT_EQ(dayHeaderHeight(day, 629), 65);
    day.boundary = "January 2025";
    EXPECT_EQ(dayHeaderHeight(day, 800), 70);
    const DayHeaderLayout l = dayHeaderLayout(day, QRect(0, 100, 1000, 70));
    EXPECT_EQ(l.toggle.top(), 129) << "the row sits under the boundary line";
    EXPECT_FALSE(l.toggle.intersects(l.heat));
    // Integer division rounds the cell's left edge down, so 2 px are added to land inside hour 14
    // and not on the border with 13.
    const int hour14 = l.heat.left() + l.heat.width() * 14 / 24 + 2;
    EXPECT_EQ(dayMarksToolTip(day, l, QPoint(hour14, l.heat.center().y())),
              QStringLiteral("14:00 \u00B7 25m 3s active in 60 local minutes"));
    // Unlike the bar, the text also names an outcome with a count of 0.
    EXPECT_EQ(dayMarksToolTip(day, l, l.bar.center()), QStringLiteral("2 completed, 1 failed, 0 canceled"));
    EXPECT_EQ(dayMarksToolTip(day, l, l.toggle.center()), QStringLiteral("Show or hide the tasks that closed this day"));
    EXPECT_EQ(dayMarksToolTip(day, l, l.details.center()), QStringLiteral("View daily measurements and coverage"));
    EXPECT_EQ(dayMarksToolTip(day, l, l.tokens.center()), QString::fromStdString(day.usageSummaryText()));
    // The columns take 0.24, 0.17, 0.28, 0.14 and 0.17 of the row, 8 px of each left as a gap.
    const double c = 1000 - 12;
    // A 6 px inset on both sides leaves 988 px for the columns. The toggle is 237.12 less the gap,
    // cut to 229. The heat strip starts after 0.24 and 0.17, at 6 + 405 = 411, and the tokens
    // after a further 0.28, at 6 + 681 = 687.
    EXPECT_EQ(l.toggle.left(), 6);
    EXPECT_EQ(l.toggle.width(), static_cast<int>(0.24 * c - 8));
    EXPECT_EQ(l.heat.left(), 6 + static_cast<int>(0.41 * c));
    EXPECT_EQ(l.tokens.left(), 6 + static_cast<int>(0.69 * c));
    const DayHeaderLayout narrow = dayHeaderLayout(day, QRect(0, 0, 500, 89));
    EXPECT_GT(narrow.heat.top(), narrow.toggle.bottom()) << "narrow heads put the figures on a second row";
    BoardDay quiet = sampleDay();
    quiet.count = 0;
    // Without a boundary the row starts at the top, so this point lies in the toggle. The toggle's
    // text changes because a day that closed no tasks has none to show or hide.
    EXPECT_EQ(dayMarksToolTip(quiet, dayHeaderLayout(quiet, QRect(0, 0, 1000, 46)), QPoint(20, 18)),
              QStringLiteral("Recorded activity with no tasks closing this day"));
}

TEST(BoardDayMarks, TheHeadingRowCaptionsTheColumns) {
    // The heading row breaks at the same width as the day heads, so its captions stay in line with
    // the columns below.
    EXPECT_EQ(headingRowHeight(630), 40);
    EXPECT_EQ(headingRowHeight(629), 65);
    BoardGridSection heading;
    // All 5 days are closed, so the toggle offers to expand.
    heading.completedDayCount = heading.closedDayCount = 5;
    const DayHeaderLayout l = headingRowLayout(QRect(0, 0, 1000, 40));
    EXPECT_EQ(headingToggleTitle(heading), QStringLiteral("Expand all"));
    EXPECT_EQ(headingRowToolTip(heading, l, l.toggle.center()), QStringLiteral("Expand all days"));
    // With 3 of 5 closed some days are open, and one open day is enough to turn the offer into
    // collapsing.
    heading.closedDayCount = 3;
    EXPECT_EQ(headingRowToolTip(heading, l, l.toggle.center()), QStringLiteral("Collapse all days"));
    EXPECT_EQ(headingRowToolTip(heading, l, l.hours.center()), QStringLiteral("Observed provider activity by local hour"));
    EXPECT_EQ(headingRowToolTip(heading, l, l.cost.center()),
              QStringLiteral("Estimated equivalent cost in US dollars at API rates"));
    // The captions are drawn in their columns.
    QImage image(1000, 40, QImage::Format_ARGB32_Premultiplied);
    // A new image has undefined pixels, and the ink test below needs a known white ground.
    image.fill(Qt::white);
    QPainter p(&image);
    paintHeadingRow(p, image.rect(), heading);
    // Painting must be finished before the pixels are read.
    p.end();
    const auto inked = [&](const QRect& r) {
        // QRect's right() and bottom() name the last pixel inside, so both loops include them.
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (image.pixelColor(x, y) != Qt::white) return true;
        return false;
    };
    for (const QRect& caption : {l.count, l.hours, l.tokens, l.cost}) EXPECT_TRUE(inked(caption));
    // Ink shows only that something was drawn in a column; the spoken text is where a caption's
    // wording can be checked.
    const QString spoken = dayHeaderAccessibleText(heading);
    EXPECT_TRUE(spoken.contains(QStringLiteral("Tokens"))) << spoken.toStdString();
}

TEST(BoardDayMarks, APlainSectionShowsItsNameAndCount) {
    BoardGridSection blocked;
    blocked.name = "Blocked";
    // The caption counts the items and needs nothing from them, so default ones will do.
    blocked.items.resize(7);
    EXPECT_EQ(sectionCaption(blocked).toStdString(), "Blocked   7");
}

TEST(BoardDailyMeasurements, ShowsTheDaysTexts) {
    // Grouping in 12,345 follows the default locale, which is fixed so that the machine's own
    // setting cannot change the expected texts.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    BoardDay day = sampleDay();
    // Missing intervals add the last sentence of the coverage note and mark a measured hour as an
    // observed minimum.
    day.partialIntervals = true;
    BoardDailyMeasurements popover(day);
    // Labels are looked up by object name, so renaming one in the popover breaks this lookup.
    const auto textOf = [&](const char* name) { return popover.findChild<QLabel*>(QLatin1String(name))->text(); };
    EXPECT_EQ(textOf("dayCaption"), QStringLiteral("Sun, Jan 5"));
    EXPECT_EQ(textOf("count-completed"), QStringLiteral("2 completed"));
    EXPECT_EQ(textOf("count-failed"), QStringLiteral("1 failed"));
    EXPECT_EQ(textOf("count-canceled"), QStringLiteral("0 canceled"));
    EXPECT_EQ(textOf("usageSummary"), QStringLiteral("Sun, Jan 5, 2 completed, 1 failed, 0 canceled. 12,345 tokens from 3 "
                                                     "tasks. $1.23 USD at equivalent API rates from 2 tasks. "));
    EXPECT_EQ(textOf("coverageNote"), QStringLiteral("Time with at least one recorded provider run in each local hour. "
                                                     "Overlapping runs count once. Some run intervals are unavailable."));
    auto* hours = popover.findChild<QScrollArea*>(QStringLiteral("hourlyDetail"));
    const auto rows = hours->widget()->findChildren<QLabel*>();
    ASSERT_EQ(rows.size(), 24);
    // Row number equals local hour, which relies on the labels being created in hour order.
    EXPECT_EQ(rows[14]->text(), QStringLiteral("14:00 \u00B7 25m 3s active in 60 local minutes \u00B7 observed minimum"));
    // Hour 3 has no activity, and because intervals are missing it counts as unmeasured, not as a
    // measured zero.
    EXPECT_EQ(rows[3]->text(), QStringLiteral("03:00 \u00B7 No measured activity"));
    // A child is visible only once its window is, so the popover is shown before the fold is
    // tested.
    popover.show();
    EXPECT_FALSE(hours->isVisible()) << "the hours start folded";
    popover.hourlyToggle().click();
    EXPECT_TRUE(hours->isVisible());
    EXPECT_EQ(popover.width(), BoardDailyMeasurements::popoverWidth);
}

// Two parts of one head do different things: the heat strip opens the measurements, while the
// toggle asks for a fold through a signal. The popover belongs to a day's id and goes when that id
// leaves the list.
TEST(BoardDailyMeasurements, TheGridOpensItFromTheDaysHead) {
    BoardGridView grid;
    grid.resize(1000, 500);
    grid.show();
    BoardGridSection summary, section;
    // The first section serves as the heading row, so the day's own head begins one heading height
    // down, as computed for the click positions.
    summary.completedDayCount = 1;
    section.day = sampleDay();
    section.dayID = section.day->id;
    section.name = section.day->caption;
    section.collapsed = true;
    grid.showSections({summary, section}, {"timeline"}, std::nullopt);
    QSignalSpy toggled(&grid, &BoardGridView::toggleDayRequested);
    const QRect head(0, headingRowHeight(grid.viewport()->width()), grid.viewport()->width(),
                     dayHeaderHeight(*section.day, 1000));
    const DayHeaderLayout l = dayHeaderLayout(*section.day, head);

    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, l.heat.center());
    ASSERT_NE(grid.dayMeasurements(), nullptr);
    EXPECT_EQ(grid.dayMeasurements()->day().id, section.day->id);
    // Opening the measurements must not fold the day as well.
    EXPECT_TRUE(toggled.isEmpty());
    grid.toggleDayMeasurements(section.day->id);
    // Closing may finish only in the event loop, so events run first, and the check accepts a
    // popover that is either gone or hidden.
    QCoreApplication::processEvents();
    EXPECT_TRUE(grid.dayMeasurements() == nullptr || !grid.dayMeasurements()->isVisible()) << "pressed again, it closes";

    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, l.toggle.center());
    ASSERT_EQ(toggled.size(), 1);
    EXPECT_EQ(toggled[0][0].toString(), QString::fromStdString(section.day->id));

    grid.toggleDayMeasurements(section.day->id);
    ASSERT_NE(grid.dayMeasurements(), nullptr);
    // Only the id changes; date and caption stay the same. The open popover must still close, as
    // its day is found by id.
    section.day->id = "day/other";
    section.dayID = section.day->id;
    grid.showSections({summary, section}, {"timeline"}, std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_TRUE(grid.dayMeasurements() == nullptr || !grid.dayMeasurements()->isVisible())
        << "a list without the day closes its measurements";
}

}  // namespace
}  // namespace quorlex::board
