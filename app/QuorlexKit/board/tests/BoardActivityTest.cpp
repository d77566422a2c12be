// The cost of the board's work by local day and by clock hour: hour slices across daylight-saving
// changes, merged run intervals, tokens and prices placed on the days they were spent, what is
// left unallocated, the incompleteness flags and the help sentence.
#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <gtest/gtest.h>

#include "board/BoardActivity.hpp"

namespace quorlex::board {
namespace {

// New York changes its clocks on 9 March and 2 November 2025, which gives the tests a 23-hour and
// a 25-hour day.
const QTimeZone newYork("America/New_York");
// Kolkata is five and a half hours ahead of UTC, so its local midnight falls in the middle of a
// UTC hour.
const QTimeZone kolkata("Asia/Kolkata");

// Turns wall-clock time in a zone into epoch seconds. A time that occurs twice on a fall-back day
// does not name one instant, so the fall-back case below takes its instants from utc() instead.
std::int64_t local(const QTimeZone& zone, int y, int m, int d, int h, int min = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min), zone).toSecsSinceEpoch();
}

std::int64_t utc(int y, int m, int d, int h, int min = 0) { return local(QTimeZone::utc(), y, m, d, h, min); }

// Active seconds by (day start, hour), and seconds in each day.
struct Hourly {
    std::map<std::pair<std::int64_t, int>, double> active;
    std::map<std::int64_t, double> dayLength;
};

// Hours without activity are dropped, so an expected map lists just the busy ones. The length of a
// day is the sum of its 24 clock-hour buckets: a skipped hour adds nothing and a repeated one
// counts double, giving 82800 or 90000 seconds instead of 86400.
Hourly flatten(const std::map<std::int64_t, BoardHourlyActivity>& days) {
    Hourly out;
    for (const auto& [day, h] : days) {
        double total = 0;
        for (int i = 0; i < 24; ++i) {
            total += h.secondsInHour[i];
            if (h.activeSeconds[i] != 0) out.active[{day, i}] = h.activeSeconds[i];
        }
        out.dayLength[day] = total;
    }
    return out;
}

TEST(BoardHourlyActivity, SlicesHoursAcrossDaysAndClockChanges) {
    const auto d = [](int y, int m, int day) { return local(newYork, y, m, day, 0); };
    const auto at = [](int y, int m, int day, int h, int min = 0) {
        return static_cast<double>(local(newYork, y, m, day, h, min));
    };
    const std::int64_t jan15 = d(2025, 1, 15), jan16 = d(2025, 1, 16), mar9 = d(2025, 3, 9), nov2 = d(2025, 11, 2);
    // On the fall-back day 01:00 happens twice, at 05:00 and 06:00 UTC.
    const double firstOne = static_cast<double>(utc(2025, 11, 2, 5)), secondOneHalf = static_cast<double>(utc(2025, 11, 2, 6, 30));
    // The active map is keyed by local midnight and clock hour. For 09:15-10:45, hour 9 gets 45
    // minutes (2700 s) and hour 10 the other 2700 s. In the fall-back case both passes through
    // 01:00 land in the same bucket: 3600 s of the first plus 1800 s of the second make 5400.
    struct Case {
        const char* name;
        std::vector<TimeInterval> intervals;
        std::map<std::pair<std::int64_t, int>, double> active;
        std::map<std::int64_t, double> dayLength;
    } cases[] = {
        {"nothing", {}, {}, {}},
        {"empty and backwards runs", {{at(2025, 1, 15, 9), at(2025, 1, 15, 9)}, {at(2025, 1, 15, 10), at(2025, 1, 15, 9)}}, {}, {}},
        {"09:15-10:45", {{at(2025, 1, 15, 9, 15), at(2025, 1, 15, 10, 45)}},
         {{{jan15, 9}, 2700}, {{jan15, 10}, 2700}}, {{jan15, 86400}}},
        {"touching runs merge", {{at(2025, 1, 15, 10), at(2025, 1, 15, 11)}, {at(2025, 1, 15, 9), at(2025, 1, 15, 10)}},
         {{{jan15, 9}, 3600}, {{jan15, 10}, 3600}}, {{jan15, 86400}}},
        {"overlapping runs count once", {{at(2025, 1, 15, 9), at(2025, 1, 15, 10, 30)}, {at(2025, 1, 15, 10), at(2025, 1, 15, 11)}},
         {{{jan15, 9}, 3600}, {{jan15, 10}, 3600}}, {{jan15, 86400}}},
        {"across midnight", {{at(2025, 1, 15, 23, 30), at(2025, 1, 16, 0, 30)}},
         {{{jan15, 23}, 1800}, {{jan16, 0}, 1800}}, {{jan15, 86400}, {jan16, 86400}}},
        {"spring forward skips 02:00", {{at(2025, 3, 9, 1, 30), at(2025, 3, 9, 3, 30)}},
         {{{mar9, 1}, 1800}, {{mar9, 3}, 1800}}, {{mar9, 82800}}},
        {"fall back repeats 01:00", {{firstOne, secondOneHalf}}, {{{nov2, 1}, 5400}}, {{nov2, 90000}}},
    };
    // The loop variable is a non-const reference because the intervals are reversed in place for
    // the second pass.
    for (auto& c : cases) {
        DayIndex days(newYork);
        const Hourly got = flatten(buildHourlyActivity(c.intervals, days));
        EXPECT_EQ(got.active, c.active) << c.name;
        EXPECT_EQ(got.dayLength, c.dayLength) << c.name;
        std::reverse(c.intervals.begin(), c.intervals.end());
        // A second index keeps the reversed pass independent of whatever the first one put into
        // its own.
        DayIndex again(newYork);
        EXPECT_EQ(flatten(buildHourlyActivity(c.intervals, again)).active, c.active) << c.name << " in another order";
    }
    DayIndex days(newYork);
    // Noon serves as a moment inside the day; the slices returned cover the whole local day.
    const auto& spring = days.spans(at(2025, 3, 9, 12));
    // An assertion rather than an expectation, since the lines below index into the slices.
    ASSERT_EQ(spring.size(), 23u);
    EXPECT_EQ(spring[1].end, local(newYork, 2025, 3, 9, 3)) << "the slice before the jump ends at the jump";
    // After the jump a slice's position no longer equals its clock hour: position 2 is 03:00, so
    // code must read the hour field.
    EXPECT_EQ(spring[2].hour, 3);
    EXPECT_EQ(days.spans(at(2025, 11, 2, 12)).size(), 25u);
}

// Takes epoch seconds and stores milliseconds, so start and end must not be negative. Each pair in
// hours is the epoch second at which an hour begins and the tokens spent in it. The default id and
// the channel match those of outcome(), which is what ties a run to its task.
UsageRun run(std::int64_t start, std::int64_t end, std::optional<std::uint64_t> tokens,
             std::optional<std::uint64_t> micros, std::vector<std::pair<std::uint64_t, std::uint64_t>> hours = {},
             std::string id = "T-1") {
    UsageRun r;
    r.id = std::move(id);
    r.channel = "dev";
    r.startedMs = static_cast<std::uint64_t>(start) * 1000;
    r.endedMs = static_cast<std::uint64_t>(end) * 1000;
    r.tokens = tokens;
    r.micros = micros;
    r.hours = std::move(hours);
    return r;
}

// Without a token total the task sets no figure to compare its runs with. The capital in the
// status matters, as the outcome date test shows.
BoardOutcome outcome(std::string id = "T-1", std::optional<std::int64_t> tokens = std::nullopt) {
    BoardOutcome o;
    o.id = std::move(id);
    o.channel = "dev";
    o.status = "Completed";
    o.measurements.tokens = tokens;
    return o;
}

// Wraps the runs in a reply whose last two values, 0 and true, raise no incompleteness flag, so a
// flag seen in a test using this helper comes from the runs themselves.
BoardActivityDays build(std::vector<UsageRun> runs, const QTimeZone& zone = newYork,
                        std::vector<BoardOutcome> outcomes = {outcome()}) {
    DayIndex days(zone);
    return BoardActivityDays::build(outcomes, UsageRuns{1, std::move(runs), 0, true}, days);
}

TEST(BoardActivityDays, FlagsWithoutOutcomesComeFromTheReply) {
    DayIndex days(newYork);
    // A false last value makes all three flags true even though there is no run or outcome to
    // judge.
    const auto open = BoardActivityDays::build({}, UsageRuns{1, {}, 0, false}, days);
    EXPECT_TRUE(open.days.empty());
    EXPECT_TRUE(open.hours.empty());
    EXPECT_TRUE(open.incompleteTokens && open.incompleteCost && open.incompleteIntervals);
    // A nonzero third value touches the intervals flag alone; tokens and cost stay complete.
    const auto missing = BoardActivityDays::build({}, UsageRuns{1, {}, 2, true}, days);
    EXPECT_FALSE(missing.incompleteTokens || missing.incompleteCost);
    EXPECT_TRUE(missing.incompleteIntervals);
}

TEST(BoardActivityDays, OneDayRunsPlaceTokensAndPrice) {
    const auto ten = local(newYork, 2025, 1, 15, 10), eleven = local(newYork, 2025, 1, 15, 11);
    const auto day = local(newYork, 2025, 1, 15, 0);
    // Prices arrive in millionths of a dollar: 250000 becomes 0.25.
    const auto whole = build({run(ten, eleven, 1000, 250000)});
    ASSERT_EQ(whole.days.size(), 1u);
    const auto& b = whole.days.at(day);
    EXPECT_EQ(b.tokens, 1000);
    EXPECT_EQ(b.cost, 0.25);
    EXPECT_EQ(b.tokenTasks, std::vector<std::size_t>{0});
    EXPECT_EQ(b.costTasks, std::vector<std::size_t>{0});
    EXPECT_EQ(whole.unallocatedTokens, 0);
    EXPECT_EQ(whole.unallocatedCost, 0);
    EXPECT_FALSE(whole.incompleteTokens || whole.incompleteCost || whole.incompleteIntervals);
    EXPECT_EQ(whole.hours.at(day).activeSeconds[10], 3600);

    // Unknown tokens stay an empty optional instead of becoming 0, and they do not stop the price
    // from being placed.
    const auto noTokens = build({run(ten, eleven, std::nullopt, 250000)});
    EXPECT_EQ(noTokens.days.at(day).tokens, std::nullopt);
    EXPECT_EQ(noTokens.days.at(day).cost, 0.25);
    EXPECT_TRUE(noTokens.incompleteTokens);
    EXPECT_FALSE(noTokens.incompleteCost);

    const auto hour = static_cast<std::uint64_t>(utc(2025, 1, 15, 15));  // 10:00 in New York
    // The second entry carries 0 tokens, yet naming the same hour again is enough to reject the
    // whole split, including the 200.
    const auto split = build({run(ten, eleven, std::nullopt, 250000, {{hour, 200}, {hour, 0}})});
    EXPECT_EQ(split.days.at(day).tokens, std::nullopt) << "a repeated hour spoils the split";
    // With no total on the run, a valid split supplies the tokens by itself and the run counts as
    // complete.
    const auto summed = build({run(ten, eleven, std::nullopt, 250000, {{hour, 500}})});
    EXPECT_EQ(summed.days.at(day).tokens, 500);
    EXPECT_FALSE(summed.incompleteTokens);
}

TEST(BoardActivityDays, RunsAcrossMidnightUseTheirHourSplit) {
    const auto start = local(newYork, 2025, 1, 15, 23), end = local(newYork, 2025, 1, 16, 1);
    const auto first = local(newYork, 2025, 1, 15, 0), second = local(newYork, 2025, 1, 16, 0);
    // The run starts exactly on an hour, so its second hour begins at local midnight and belongs
    // to the next day.
    const auto h23 = static_cast<std::uint64_t>(start), h0 = h23 + 3600;
    // The split adds up to the run's total, 400 + 500 = 900, so nothing is left over. The price
    // has no such split, and its 90000 millionths stay unallocated as 0.09.
    const auto placed = build({run(start, end, 900, 90000, {{h23, 400}, {h0, 500}})});
    EXPECT_EQ(placed.days.at(first).tokens, 400);
    EXPECT_EQ(placed.days.at(second).tokens, 500);
    EXPECT_EQ(placed.days.at(first).cost, std::nullopt) << "the price of a run over two days is on no day";
    EXPECT_DOUBLE_EQ(placed.unallocatedCost, 0.09);
    EXPECT_TRUE(placed.incompleteCost);
    EXPECT_EQ(placed.unallocatedTokens, 0);

    // One bad entry discards the entire split. In the first case 400 + 600 exceeds 900, and even
    // the plausible 400 is not kept: all 900 tokens end up unallocated.
    struct Case {
        const char* name;
        UsageRun run;
    } spoiled[] = {
        {"split above the tokens", run(start, end, 900, 90000, {{h23, 400}, {h0, 600}})},
        {"hour off the hour", run(start, end, 900, 90000, {{h23 + 60, 400}, {h0, 500}})},
        {"hour repeated", run(start, end, 900, 90000, {{h23, 400}, {h23, 500}})},
        {"hour outside the run", run(start, end, 900, 90000, {{h23 - 7200, 400}, {h0, 500}})},
        {"entry not a pair", [&] {
             auto r = run(start, end, 900, 90000, {{h23, 400}});
             r.hoursShaped = false;
             return r;
         }()},
    };
    for (const auto& c : spoiled) {
        const auto got = build({c.run});
        // A day may still exist because the run was active on it, so the check accepts either no
        // days or a first day without tokens.
        EXPECT_TRUE(got.days.empty() || !got.days.begin()->second.tokens) << c.name;
        EXPECT_EQ(got.unallocatedTokens, 900) << c.name;
    }

    // Half an hour off UTC, the 18:00 UTC hour runs from 23:30 to 00:30 local: counted, placed nowhere.
    const auto kStart = utc(2025, 1, 15, 17, 30), kEnd = utc(2025, 1, 15, 19, 30);
    const auto kolkataDays = build({run(kStart, kEnd, 300, 1, {{static_cast<std::uint64_t>(utc(2025, 1, 15, 17)), 100},
                                                              {static_cast<std::uint64_t>(utc(2025, 1, 15, 18)), 200}})},
                                   kolkata);
    EXPECT_EQ(kolkataDays.days.at(local(kolkata, 2025, 1, 15, 0)).tokens, 100);
    EXPECT_EQ(kolkataDays.unallocatedTokens, 200);
}

TEST(BoardActivityDays, TaskTotalsAndUndatedRuns) {
    const auto ten = local(newYork, 2025, 1, 15, 10), eleven = local(newYork, 2025, 1, 15, 11);
    // A start of 0 means the run has no known start. Its end alone does not date it, so its 700
    // tokens are counted but placed on no day.
    auto undated = run(0, eleven, 700, 10);
    undated.startedMs = 0;
    const auto withUndated = build({undated});
    EXPECT_EQ(withUndated.unallocatedTokens, 700);
    EXPECT_TRUE(withUndated.incompleteIntervals && withUndated.incompleteTokens && withUndated.incompleteCost);
    // An end before the start leaves the tokens unplaced in the same way.
    auto backwards = run(eleven, ten, 700, 10);
    EXPECT_EQ(build({backwards}).unallocatedTokens, 700);

    // The task's own total reveals tokens its runs do not account for: 5000 - 3000 = 2000
    // unallocated.
    EXPECT_EQ(build({run(ten, eleven, 3000, 1)}, newYork, {outcome("T-1", 5000)}).unallocatedTokens, 2000);
    // Runs that exceed the task's total give 0, not -1000.
    EXPECT_EQ(build({run(ten, eleven, 6000, 1)}, newYork, {outcome("T-1", 5000)}).unallocatedTokens, 0);
    // Had the later duplicate won, the remainder would be 9000 - 3000 = 6000.
    const auto twice = build({run(ten, eleven, 3000, 1)}, newYork, {outcome("T-1", 5000), outcome("T-1", 9000)});
    EXPECT_EQ(twice.unallocatedTokens, 2000) << "the first outcome of a task counts";
    EXPECT_EQ(twice.tasks.size(), 1u);
    EXPECT_TRUE(build({run(ten, eleven, 3000, 1, {}, "T-other")}).days.empty()) << "runs of unlisted tasks are ignored";
}

TEST(BoardActivityDays, HelpText) {
    // The expected text contains English digit grouping, so the locale is fixed first. The default
    // is process-wide and stays set after this test.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    BoardActivityDays a;
    const std::string first = "Daily tokens and API-equivalent USD come from dated provider receipts for the selected tasks.";
    EXPECT_EQ(a.helpText(), first);
    a.unallocatedTokens = 1200;
    a.unallocatedCost = 0.42;
    a.incompleteTokens = true;
    EXPECT_EQ(a.helpText(), first + " An additional 1,200 tokens and $0.42 could not be assigned to a local date."
                                    " Some runs have incomplete usage or pricing.");
    // Resetting clears the tokens and the flag as well, leaving the cost as the sole reason for a
    // second sentence.
    a = {};
    // An amount this far below a cent adds no sentence at all.
    a.unallocatedCost = 0.0000004;
    EXPECT_EQ(a.helpText(), first);
    // Smaller fractions keep their digits, so this prints four decimals where 0.42 printed two.
    // The token count is printed even when it is 0.
    a.unallocatedCost = 0.0425;
    EXPECT_EQ(a.helpText(), first + " An additional 0 tokens and $0.0425 could not be assigned to a local date.");
}

TEST(BoardOutcome, DatesDaysAndOrder) {
    BoardOutcome failed = outcome("a");
    failed.status = "Failed";
    failed.measurements.completed = 1000;
    EXPECT_EQ(failed.outcomeDate(), std::nullopt) << "completion dates only a completed task";
    // The terminal time dates a task that did not complete.
    failed.measurements.terminal = 2000;
    EXPECT_EQ(failed.outcomeDate(), 2000);
    BoardOutcome lower = outcome("b");
    // The status is compared with its exact case, so this one does not count as completed and its
    // completion time is ignored.
    lower.status = "completed";
    lower.measurements.completed = 1000;
    EXPECT_EQ(lower.outcomeDate(), std::nullopt);

    // 23:59:59 and midnight in New York are two days there, one day an hour further west.
    const auto lateNight = local(newYork, 2025, 1, 15, 23, 59) + 59, midnight = lateNight + 1;
    BoardOutcome late = outcome("late"), early = outcome("early");
    late.measurements.terminal = lateNight;
    early.measurements.terminal = midnight;
    DayIndex east(newYork), west(QTimeZone("America/Chicago"));
    EXPECT_NE(late.outcomeDay(east), early.outcomeDay(east));
    EXPECT_EQ(late.outcomeDay(west), early.outcomeDay(west));

    BoardOutcome same = outcome("x"), other = outcome("y"), none = outcome("z");
    same.measurements.terminal = other.measurements.terminal = 5000;
    EXPECT_TRUE(BoardOutcome::timelineOrder(same, other)) << "equal instants by id";
    // Despite its name, early holds the later instant, midnight, so it sorts ahead of late.
    EXPECT_TRUE(BoardOutcome::timelineOrder(early, late)) << "newest first";
    EXPECT_TRUE(BoardOutcome::timelineOrder(same, none)) << "undated last";
}

}  // namespace
}  // namespace quorlex::board
