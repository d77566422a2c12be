/*
 * Turns a flat list of outcomes, with optional usage, into day sections for the board's grid.
 * sections() has dayGroups() build the days and keeps them with the key they came from, so a later
 * call with an equal key skips the grouping and applies just the folding, selection and item
 * lookup. Within a build, outcomes are bucketed by day, labelled and counted, and a last pass
 * writes the shared peaks. Days run newest first, and the month and week boundaries are worked out
 * in that order.
 */
#include "board/BoardTimeline.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>

#include <QDateTime>
#include <QLocale>

namespace quorlex::board {

namespace {

constexpr std::int64_t undated = std::numeric_limits<std::int64_t>::min();

struct Labels {
    QLocale locale;
    QTimeZone zone;
    QDate date(std::int64_t start) const { return QDateTime::fromSecsSinceEpoch(start, zone).date(); }
    std::string text(QDate d, const char* format) const {
        return locale.toString(d, QString::fromLatin1(format)).toStdString();
    }
    std::string day(QDate d) const { return text(d, "ddd, MMM d"); }
    std::string month(QDate d) const { return text(d, "MMMM yyyy"); }
    std::string week(QDate d) const { return text(d, "MMM d"); }
};

// The month label when the month changes, nothing inside one ISO week, else "Week of" its Monday.
std::optional<std::string> boundary(const Labels& labels, QDate day, std::optional<QDate> before) {
    // The day before is the newer one just above; the first dated group has none and so gets its
    // month.
    if (!before || before->month() != day.month() || before->year() != day.year()) return labels.month(day);
    int yearBefore = 0, year = 0;
    // weekNumber() also writes the ISO year, so the years are compared after both calls have run.
    if (before->weekNumber(&yearBefore) == day.weekNumber(&year) && yearBefore == year) return std::nullopt;
    // dayOfWeek() is 1 for Monday. Below June 12, 2024, Friday June 7 goes back 4 days and gives
    // "Week of Jun 3", while June 11 shares the week and has already returned none.
    const QDate monday = day.addDays(1 - day.dayOfWeek());
    if (!monday.isValid()) return std::nullopt;
    return "Week of " + labels.week(monday);
}

void fillUsage(BoardDay& day, const BoardActivityDays* activity) {
    day.isUsageLoaded = activity != nullptr;
    // Without usage the intervals count as incomplete, while the token and cost flags keep their
    // defaults.
    day.partialIntervals = activity ? activity->incompleteIntervals : true;
    if (!activity) return;
    day.partialTokens = activity->incompleteTokens;
    day.partialCost = activity->incompleteCost;
    // The undated group takes the overall flags but no figures, as the buckets are keyed by day.
    if (!day.date) return;
    if (const auto b = activity->days.find(*day.date); b != activity->days.end()) {
        day.tokens = b->second.tokens;
        day.cost = b->second.cost;
        day.tokensCovered = static_cast<int>(b->second.tokenTasks.size());
        day.costCovered = static_cast<int>(b->second.costTasks.size());
        day.partialTokens = day.partialTokens || b->second.tokensPartial;
        day.partialCost = day.partialCost || b->second.costPartial;
    }
    if (const auto h = activity->hours.find(*day.date); h != activity->hours.end()) day.hourCoverage = h->second;
}

void countOutcomes(BoardDay& day, const std::vector<BoardOutcome>& rows) {
    day.count = static_cast<int>(rows.size());
    for (const auto& r : rows) {
        // Adds 0 or 1. Two Completed rows, one Failed and one of another status give a count of 4,
        // with 2 completed, 1 failed and 0 canceled.
        day.completedCount += r.status == "Completed";
        day.failedCount += r.status == "Failed";
        day.canceledCount += r.status == "Canceled";
    }
}

}  // namespace

std::vector<BoardTimelineProjection::Group> BoardTimelineProjection::dayGroups(const std::vector<BoardOutcome>& outcomes,
                                                                               const BoardCalendar& calendar,
                                                                               DayIndex& days,
                                                                               const BoardActivityDays* activity) {
    std::map<std::int64_t, std::vector<BoardOutcome>, std::greater<>> byDay;  // newest first, undated last
    for (const auto& o : outcomes) byDay[o.outcomeDay(days).value_or(undated)].push_back(o);
    if (activity) {
        // Brings in days that have usage but no outcomes; try_emplace leaves the rows of a day
        // already present untouched.
        for (const auto& [day, bucket] : activity->days) byDay.try_emplace(day);
        for (const auto& [day, hours] : activity->hours) byDay.try_emplace(day);
    }
    const Labels labels{QLocale(QString::fromStdString(calendar.locale)), days.zone()};
    const std::optional<std::string> help = activity ? std::optional(activity->helpText()) : std::nullopt;
    std::vector<Group> out;
    out.reserve(byDay.size());
    std::optional<QDate> before;
    for (auto& [start, rows] : byDay) {
        Group g{{}, std::move(rows)};
        std::stable_sort(g.rows.begin(), g.rows.end(), BoardOutcome::timelineOrder);
        BoardDay& day = g.day;
        if (start == undated) {
            day.id = "day/unknown";
            day.caption = "Outcome date unavailable";
        } else {
            const QDate date = labels.date(start);
            day.id = "day/" + std::to_string(start);
            day.date = start;
            day.caption = labels.day(date);
            day.boundary = boundary(labels, date, before);
            before = date;
        }
        day.activityHelp = help;
        fillUsage(day, activity);
        countOutcomes(day, g.rows);
        out.push_back(std::move(g));
    }
    // The peaks are known once the groups are complete, hence a second loop to write them: days of
    // 3, 7 and 2 tasks all get 7. The undated group counts towards the task peak but not the usage
    // peaks.
    int peakTasks = 0;
    double peakTokens = 0, peakCost = 0;
    for (const auto& g : out) {
        peakTasks = std::max(peakTasks, g.day.count);
        if (!g.day.date) continue;
        peakTokens = std::max(peakTokens, g.day.tokens.value_or(0));
        peakCost = std::max(peakCost, g.day.cost.value_or(0));
    }
    for (auto& g : out) {
        g.day.peakTasks = peakTasks;
        g.day.peakTokens = peakTokens;
        g.day.peakCost = peakCost;
    }
    return out;
}

std::vector<BoardGridSection> BoardTimelineProjection::sections(
    std::vector<BoardOutcome> outcomes, const store::BoardInsightScope& scope, const store::BoardUsageReply* usage,
    const BoardCalendar& calendar, bool dayCollapseDefault, const std::set<std::string>& flippedDays,
    const std::optional<std::string>& selectedID, const ItemOf& item) {
    // No outcomes means no sections at all, not even the leading one, and usage alone does not
    // bring up days.
    if (outcomes.empty()) {
        previous_.reset();
        groups_.clear();
        return {};
    }
    // Usage enters the key by its revision, so changed figures need a new revision to cause a
    // rebuild.
    Key key{scope, std::move(outcomes), usage ? std::optional(usage->revision) : std::nullopt, calendar};
    if (!previous_ || *previous_ != key) {
        if (!days_ || days_->zone() != calendar.zone) days_.emplace(calendar.zone);
        std::optional<BoardActivityDays> activity;
        if (usage) activity = BoardActivityDays::build(key.outcomes, *usage, *days_);
        groups_ = dayGroups(key.outcomes, calendar, *days_, activity ? &*activity : nullptr);
        previous_ = std::move(key);
        ++builds_;
    }
    // The leading section carries the totals. It is reached through out.front() each time, because
    // push_back() may move it and leave a held reference dangling.
    std::vector<BoardGridSection> out(1);
    for (const auto& g : groups_) {
        BoardGridSection s;
        s.name = g.day.caption;
        s.dayID = g.day.id;
        s.day = g.day;
        const bool holdsSelected = selectedID && std::any_of(g.rows.begin(), g.rows.end(), [&](const BoardOutcome& o) {
                                       return o.id == *selectedID;
                                   });
        // A flip inverts the default: a flipped day opens when the default is collapsed, and
        // collapses when it is open. The day holding the selection stays open either way.
        s.collapsed = dayCollapseDefault != flippedDays.contains(g.day.id) && !holdsSelected;
        if (!g.rows.empty()) ++out.front().completedDayCount;
        if (s.collapsed) {
            // Days with usage alone stay out of both day counts and have no first row to name.
            if (!g.rows.empty()) {
                ++out.front().closedDayCount;
                s.firstHiddenID = g.rows.front().id;
            }
            // The records it holds, for the list's count.
            s.total = g.day.count;
        } else {
            s.items.reserve(g.rows.size());
            for (const auto& r : g.rows) s.items.push_back(item(r.index));
        }
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace quorlex::board
