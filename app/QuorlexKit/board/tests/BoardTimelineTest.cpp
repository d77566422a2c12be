// The timeline of closed tasks: local days newest first with month and week labels, usage
// figures per day, folding and the summary row, the days built again only when an input
// changed; and the texts a day shows.
#include <QDateTime>
#include <QLocale>
#include <gtest/gtest.h>

#include "board/BoardTimeline.hpp"

namespace quorlex::board {
namespace {

// In January this zone is five hours behind UTC, so a local day starts at 05:00 UTC and grouping
// by UTC days would put late evening outcomes on the wrong date.
const QTimeZone newYork("America/New_York");

BoardCalendar calendar(const QTimeZone& zone = newYork) { return {zone, "en_US"}; }

// Epoch seconds of a full local hour. Hour 0 gives the start of the day, the value that keys
// activity days and forms day ids.
std::int64_t local(int y, int m, int d, int h, const QTimeZone& zone = newYork) {
    return QDateTime(QDate(y, m, d), QTime(h, 0), zone).toSecsSinceEpoch();
}

// The index is the outcome's place in its list and is handed to the tile maker. Without a time the
// outcome belongs to the undated day.
BoardOutcome closed(int index, std::string id, std::optional<std::int64_t> at, std::string status = "Completed") {
    BoardOutcome o;
    o.index = index;
    o.id = std::move(id);
    o.channel = "dev";
    o.status = std::move(status);
    o.measurements.terminal = at;
    return o;
}

// Carries the index in its id, so a test can see which outcome a tile was made for.
BoardGridItem tile(int index) {
    BoardGridItem item;
    item.id = "tile-" + std::to_string(index);
    return item;
}

class BoardTimelineTest : public ::testing::Test {
  protected:
    // A default-constructed QLocale follows this setting, so the texts do not depend on the
    // machine's language.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

TEST_F(BoardTimelineTest, DaysNewestFirstWithMonthAndWeekLabels) {
    // Deliberately out of order. January 6 holds a "Review" outcome, which counts towards the
    // day's total but towards none of completed, failed and canceled.
    const std::vector<BoardOutcome> outcomes = {
        closed(0, "c", local(2025, 1, 5, 15)),  closed(1, "a", local(2025, 1, 11, 9)),
        closed(2, "u", std::nullopt, "Failed"), closed(3, "d", local(2024, 12, 28, 20)),
        closed(4, "b", local(2025, 1, 6, 9)),   closed(5, "r", local(2025, 1, 6, 8), "Review"),
        closed(6, "u2", std::nullopt, "Failed"), closed(7, "u3", std::nullopt, "Canceled")};
    DayIndex days(newYork);
    const auto groups = BoardTimelineProjection::dayGroups(outcomes, calendar(), days, nullptr);
    // A boundary is the month on the first day listed of that month, otherwise the week when it
    // changes. Weeks start on Monday: January 11 and 6 share the week of January 6, so the latter
    // has none, while Sunday, January 5 falls in the week of December 30. December 28 changes both
    // and shows the month.
    struct Expected {
        std::string caption;
        std::optional<std::string> boundary;
        int count, completed, failed, canceled;
    } expected[] = {
        {"Sat, Jan 11", "January 2025", 1, 1, 0, 0},
        {"Mon, Jan 6", std::nullopt, 2, 1, 0, 0},
        {"Sun, Jan 5", "Week of Dec 30", 1, 1, 0, 0},
        {"Sat, Dec 28", "December 2024", 1, 1, 0, 0},
        {"Outcome date unavailable", std::nullopt, 3, 0, 2, 1},
    };
    ASSERT_EQ(groups.size(), std::size(expected));
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const BoardDay& day = groups[i].day;
        EXPECT_EQ(day.caption, expected[i].caption);
        EXPECT_EQ(day.boundary, expected[i].boundary) << day.caption;
        EXPECT_EQ(day.count, expected[i].count) << day.caption;
        EXPECT_EQ(std::tuple(day.completedCount, day.failedCount, day.canceledCount),
                  std::tuple(expected[i].completed, expected[i].failed, expected[i].canceled))
            << day.caption;
        EXPECT_EQ(day.peakTasks, 3) << "the undated day counts towards the peak";
        EXPECT_FALSE(day.isUsageLoaded);
        EXPECT_TRUE(day.partialIntervals);
    }
    // The id is built from local midnight: January 11 in New York gives "day/1736571600".
    EXPECT_EQ(groups[0].day.id, "day/" + std::to_string(local(2025, 1, 11, 0)));
    EXPECT_EQ(groups[1].rows[0].id, "b") << "newest first inside a day";
    EXPECT_EQ(groups[4].day.id, "day/unknown");
    EXPECT_EQ(groups[4].day.date, std::nullopt);
    EXPECT_EQ(groups[4].rows[0].id, "u") << "undated rows by id";
}

TEST_F(BoardTimelineTest, UsageFillsDaysAndAddsDaysWithoutOutcomes) {
    // Activity is keyed by local midnight; the outcome closed at noon on January 5 has to find its
    // entry under that key.
    const auto jan5 = local(2025, 1, 5, 0), jan3 = local(2025, 1, 3, 0);
    BoardActivityDays activity;
    activity.tasks = {{"a", "dev"}, {"b", "dev"}};
    // The lists are positions in tasks: both tasks have tokens on January 5 and only the first has
    // a price, hence 2 and 1 covered. The last flag marks the price as partial.
    activity.days[jan5] = {4000.0, 1.5, {0, 1}, {0}, false, true};
    activity.days[jan3] = {9000.0, std::nullopt, {1}, {}, false, false};
    // Only January 3 gets hours, so the other day must have no hour coverage rather than an empty
    // one.
    activity.hours[jan3].secondsInHour.fill(3600);
    activity.unallocatedTokens = 10;
    // Holds for the whole readout: January 5 becomes partial in tokens although its own flag is
    // false.
    activity.incompleteTokens = true;
    DayIndex days(newYork);
    const auto groups =
        BoardTimelineProjection::dayGroups({closed(0, "a", local(2025, 1, 5, 12))}, calendar(), days, &activity);
    ASSERT_EQ(groups.size(), 2u);
    const BoardDay& withRows = groups[0].day;
    EXPECT_EQ(withRows.tokens, 4000);
    EXPECT_EQ(withRows.cost, 1.5);
    EXPECT_EQ(withRows.tokensCovered, 2);
    EXPECT_EQ(withRows.costCovered, 1);
    EXPECT_TRUE(withRows.partialTokens) << "the readout's tokens are incomplete";
    EXPECT_TRUE(withRows.partialCost) << "a partial run priced the day";
    EXPECT_EQ(withRows.hourCoverage, std::nullopt);
    EXPECT_EQ(withRows.activityHelp, activity.helpText());
    const BoardDay& usageOnly = groups[1].day;
    EXPECT_EQ(usageOnly.count, 0);
    EXPECT_EQ(usageOnly.tokens, 9000);
    EXPECT_TRUE(usageOnly.hourCoverage.has_value());
    // Peaks span all the days. The token peak is this day's own, while the cost peak comes from
    // January 5, as this day has no price.
    EXPECT_EQ(usageOnly.peakTokens, 9000);
    EXPECT_EQ(usageOnly.peakCost, 1.5);

    BoardTimelineProjection projection;
    const auto sections = projection.sections({closed(0, "a", local(2025, 1, 5, 12))}, {}, nullptr, calendar(), false,
                                              {}, std::nullopt, tile);
    // The summary row comes first, then one section for each day.
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[1].items.size(), 1u);
}

TEST_F(BoardTimelineTest, FoldingKeepsTheSelectedDayOpen) {
    const std::vector<BoardOutcome> outcomes = {closed(0, "a", local(2025, 1, 11, 9)), closed(1, "b", local(2025, 1, 10, 9)),
                                                closed(2, "c", local(2025, 1, 9, 9)), closed(3, "c2", local(2025, 1, 9, 8))};
    BoardTimelineProjection projection;
    // The flag folds days by default, the set names days that differ from the default, and the id
    // is that of the open record, here on January 10.
    const auto folded = projection.sections(outcomes, {}, nullptr, calendar(), true, {}, std::string("b"), tile);
    ASSERT_EQ(folded.size(), 4u);
    EXPECT_EQ(folded[0].day, std::nullopt);
    EXPECT_EQ(folded[0].completedDayCount, 3);
    EXPECT_EQ(folded[0].closedDayCount, 2) << "the day of the open record is shown and not counted";
    EXPECT_TRUE(folded[1].collapsed);
    EXPECT_EQ(folded[1].firstHiddenID, "a");
    EXPECT_FALSE(folded[2].collapsed);
    ASSERT_EQ(folded[2].items.size(), 1u);
    EXPECT_EQ(folded[2].items[0].id, "tile-1");
    // January 9 has two outcomes; the one closed at 9:00 comes before the one at 8:00.
    EXPECT_EQ(folded[3].firstHiddenID, "c");

    // January 9 is named as flipped. The next call opens days by default, so the same mark now
    // folds it.
    const std::set<std::string> flipped = {folded[3].day->id};
    const auto expanded = projection.sections(outcomes, {}, nullptr, calendar(), false, flipped, std::nullopt, tile);
    EXPECT_FALSE(expanded[1].collapsed);
    EXPECT_TRUE(expanded[3].collapsed) << "with days open by default a flipped day is folded";
    EXPECT_EQ(expanded[0].closedDayCount, 1);
    EXPECT_EQ(projection.builds(), 1) << "folding reuses the days";
}

TEST_F(BoardTimelineTest, DaysAreBuiltAgainOnlyWhenAnInputChanges) {
    std::vector<BoardOutcome> outcomes = {closed(0, "a", local(2025, 1, 11, 9))};
    store::BoardUsageReply usage;
    usage.revision = 7;
    usage.complete = true;
    BoardTimelineProjection p;
    // Keeps the scope, folding and selection fixed, so that a new build can only come from the
    // outcomes, the usage or the calendar.
    const auto call = [&](const std::vector<BoardOutcome>& o, const store::BoardUsageReply* u, const BoardCalendar& c) {
        return p.sections(o, {}, u, c, true, {}, std::nullopt, tile);
    };
    call(outcomes, &usage, calendar());
    call(outcomes, &usage, calendar());
    EXPECT_EQ(p.builds(), 1);
    // The same object is changed in place, so its address tells nothing; the revision has to be
    // compared.
    usage.revision = 8;
    call(outcomes, &usage, calendar());
    EXPECT_EQ(p.builds(), 2) << "a new usage reply";
    // A figure of 0 differs from the one closed() leaves unset, and must count as a change.
    outcomes[0].measurements.tokens = 0;
    call(outcomes, &usage, calendar());
    EXPECT_EQ(p.builds(), 3) << "changed figures";
    call(outcomes, &usage, calendar(QTimeZone("Europe/Berlin")));
    EXPECT_EQ(p.builds(), 4) << "another zone";
    call(outcomes, &usage, {QTimeZone("Europe/Berlin"), "de_DE"});
    EXPECT_EQ(p.builds(), 5) << "another locale";
    store::BoardInsightScope other;
    other.name = "other board";
    p.sections(outcomes, other, &usage, {QTimeZone("Europe/Berlin"), "de_DE"}, true, {}, std::nullopt, tile);
    EXPECT_EQ(p.builds(), 6) << "another board";
    // An empty list yields no sections, not even the summary row, and is not counted as a build.
    EXPECT_TRUE(call({}, &usage, calendar()).empty());
    EXPECT_TRUE(p.groups().empty());
    // The same arguments as for the sixth build, which would be reused had the empty list not come
    // between.
    p.sections(outcomes, other, &usage, {QTimeZone("Europe/Berlin"), "de_DE"}, true, {}, std::nullopt, tile);
    EXPECT_EQ(p.builds(), 7) << "an empty list forgets the last inputs";
    EXPECT_TRUE(p.groups()[0].day.isUsageLoaded);
}

TEST_F(BoardTimelineTest, DayTexts) {
    BoardDay day;
    // Partial figures are cut, never rounded up, since the true total is at least what was read:
    // 12,399 gives 12.3K when partial and 12.4K when complete. 999,999 would round to 1000K and
    // moves on to 1M.
    struct Tokens {
        double value;
        bool partial;
        const char* text;
    } tokens[] = {{12345, false, "12.3K"}, {12399, true, "12.3K"}, {12399, false, "12.4K"}, {999999, false, "1M"},
                  {950, false, "950"},     {1500000, false, "1.5M"}, {0, false, "0"}};
    for (const auto& t : tokens) {
        day.partialTokens = t.partial;
        EXPECT_EQ(day.compactTokenText(t.value), t.text) << t.value;
    }
    // A missing price is a dash, unlike a price of zero. Partial prices are cut as well: 1.239
    // gives $1.23. In binary 0.29 times 100 falls just short of 29, so a plain cut would show
    // $0.28. Amounts below a cent keep further digits.
    struct Cost {
        std::optional<double> value;
        bool partial;
        const char* text;
    } costs[] = {{std::nullopt, false, "\u2014"}, {0.004, false, "$0.004"}, {0, false, "$0.00"},
                 {1.239, true, "$1.23"},          {1.239, false, "$1.24"},  {0.29, true, "$0.29"},
                 {0.0012345678, true, "$0.001234"}};
    for (const auto& c : costs) {
        day.cost = c.value;
        day.partialCost = c.partial;
        EXPECT_EQ(day.costText(), c.text) << c.value.value_or(-1);
    }

    BoardDay summary;
    summary.caption = "Mon, Jan 5";
    summary.completedCount = 3;
    summary.failedCount = 1;
    // With no help text the line ends in the space that would have come before it.
    EXPECT_EQ(summary.usageSummaryText(), "Mon, Jan 5, 3 completed, 1 failed, 0 canceled. Token reading unavailable. "
                                          "Price unavailable. ");
    summary.tokens = 12345;
    summary.tokensCovered = 3;
    summary.cost = 1.23;
    summary.costCovered = 2;
    summary.activityHelp = "Help.";
    EXPECT_EQ(summary.usageSummaryText(), "Mon, Jan 5, 3 completed, 1 failed, 0 canceled. 12,345 tokens from 3 tasks. "
                                          "$1.23 USD at equivalent API rates from 2 tasks. Help.");

    BoardDay hours;
    EXPECT_EQ(hours.activityHelpText(5), "05:00 \u00B7 No measured activity");
    hours.hourCoverage.emplace();
    hours.hourCoverage->secondsInHour.fill(3600);
    // Two hours of real time in one clock hour: the hour repeats when clocks go back. Zero
    // seconds, on the next line, is the hour skipped when they go forward.
    hours.hourCoverage->secondsInHour[1] = 7200;
    hours.hourCoverage->secondsInHour[2] = 0;
    // 1503 seconds are 25 minutes and 3 seconds. The 3720 seconds below exceed an hour, which only
    // the repeated hour can hold.
    hours.hourCoverage->activeSeconds[14] = 1503;
    hours.hourCoverage->activeSeconds[1] = 3720;
    EXPECT_EQ(hours.activityHelpText(14), "14:00 \u00B7 25m 3s active in 60 local minutes");
    EXPECT_EQ(hours.activityHelpText(1), "01:00 \u00B7 1h 2m active in 120 local minutes");
    EXPECT_EQ(hours.activityHelpText(2), "02:00 \u00B7 This clock hour was skipped");
    // Hour 24 lies past the last hour of the day and must get a text without being looked up.
    EXPECT_EQ(hours.activityHelpText(24), "24:00 \u00B7 No measured activity");
    EXPECT_EQ(hours.activityHelpText(3), "03:00 \u00B7 0s active in 60 local minutes");
    // Once intervals may be missing, zero seconds no longer prove an idle hour, so hour 3 changes
    // its text, and a measured time becomes a lower bound.
    hours.partialIntervals = true;
    EXPECT_EQ(hours.activityHelpText(3), "03:00 \u00B7 No measured activity");
    EXPECT_EQ(hours.activityHelpText(14), "14:00 \u00B7 25m 3s active in 60 local minutes \u00B7 observed minimum");
}

}  // namespace
}  // namespace quorlex::board
