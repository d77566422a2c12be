/*
 * Spreads the token and dollar usage of tasks over local days, works out how long runs were active
 * in each hour, and keeps what cannot be dated as an unallocated remainder. The build step numbers
 * the tasks, groups the runs by task, and passes each group through a tally that writes into the
 * shared day buckets, interval list and incompleteness flags. Once all tasks are counted, the
 * collected intervals are merged and cut into hours. One day index decides every day boundary, so
 * tokens, cost and activity agree on what a day is. The text helpers at the end format the
 * results.
 */
#include "board/BoardActivity.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <QLocale>

namespace quorlex::board {

namespace {

constexpr std::uint64_t lastHour = 253402300800;         // the first second after the year 9999
constexpr std::uint64_t lastRunEndMs = 253402300799001;  // the same, in milliseconds
// Half of the smallest amount shown with six decimals. A smaller remainder would round to zero and
// may be only floating-point residue, so it does not count as unallocated cost.
constexpr double halfMicro = 0.0000005;

// The zero byte keeps the two parts apart: without it "ab" with "c" and "a" with "bc" would give
// the same key.
std::string joinedKey(const std::string& id, const std::string& channel) {
    std::string key;
    key.reserve(id.size() + channel.size() + 1);
    key.append(id).push_back('\0');
    key.append(channel);
    return key;
}

// An empty sum means no amount was ever reported, which stays distinct from a reported zero.
void addTo(std::optional<double>& sum, double amount) { sum = sum.value_or(0) + amount; }

// Counts one task's runs into the readout: what can be dated goes on its day, the rest is
// left for the task's unallocated remainder.
struct TaskTally {
    // The references are shared by all tasks, so flags once raised stay raised. The run sums and
    // placed amounts below belong to one task and start afresh with each tally.
    BoardActivityDays& out;
    DayIndex& days;
    std::vector<TimeInterval>& intervals;
    bool& tokenFlag;
    bool& costFlag;
    std::size_t task;
    std::optional<double> runTokens, runPrice;
    double placedTokens = 0, placedDollars = 0;

    void count(const UsageRun& run) {
        if (run.micros) addTo(runPrice, static_cast<double>(*run.micros) / 1e6);
        // The presence checks come first so the later comparisons can read the values. Equal start
        // and end pass: such a run is dated but adds no active time.
        const bool usable = run.startedMs && run.endedMs && *run.startedMs >= 1 &&
                            *run.endedMs >= *run.startedMs && *run.endedMs < lastRunEndMs;
        if (!usable) {
            // Price was added above and tokens are added here, but nothing is placed on a day, so
            // the whole run ends up in the task's remainder.
            if (run.tokens) addTo(runTokens, static_cast<double>(*run.tokens));
            out.incompleteIntervals = tokenFlag = costFlag = true;
            return;
        }
        const double start = static_cast<double>(*run.startedMs) / 1000, end = static_cast<double>(*run.endedMs) / 1000;
        if (end > start) intervals.push_back({start, end});
        const auto startDay = days.startOfDay(start);
        const bool oneDay = startDay && days.sameDay(start, end);

        std::vector<std::pair<std::int64_t, double>> split;
        double hourSum = 0;
        int validEntries = 0;
        const bool splitValid = readSplit(run, start, end, split, hourSum, validEntries);
        // The reported total wins over the hourly sum. Without a total, hours of 100 and 50 give
        // 150; without either, the figure stays empty and marks the tokens incomplete.
        std::optional<double> figure;
        if (run.tokens) figure = static_cast<double>(*run.tokens);
        else if (splitValid && validEntries > 0) figure = hourSum;
        // Hours that add up to more than the reported total are not trusted for placement: with a
        // total of 100 and hours of 70 and 50, a run over midnight counts 100 but places none.
        const bool splitUsable = splitValid && (!run.tokens || hourSum <= static_cast<double>(*run.tokens));
        if (figure) {
            addTo(runTokens, *figure);
            // A run within one day needs no split. One crossing midnight with 100 tokens and hours
            // of 60 and 30 places 90 and leaves 10 for the remainder.
            if (oneDay) placeTokens(*startDay, *figure, run.partial);
            else if (splitUsable)
                for (const auto& [day, amount] : split) placeTokens(day, amount, run.partial);
        }
        // Cost has no hourly split, so the price of a run that crosses midnight goes entirely to
        // the remainder.
        if (oneDay && run.micros) {
            const double dollars = static_cast<double>(*run.micros) / 1e6;
            auto& bucket = out.days[*startDay];
            addTo(bucket.cost, dollars);
            noteTask(bucket.costTasks);
            bucket.costPartial = bucket.costPartial || run.partial;
            placedDollars += dollars;
        }
        tokenFlag = tokenFlag || run.partial || !figure;
        costFlag = costFlag || run.partial || !run.micros;
    }

    // The per-hour split: false as soon as an entry is malformed, repeated or outside the run.
    // `split` is by day, in order of the days.
    bool readSplit(const UsageRun& run, double start, double end, std::vector<std::pair<std::int64_t, double>>& split,
                   double& hourSum, int& validEntries) {
        if (!run.hoursShaped) return false;
        // A run spans a few hours: a linear look for a repeat beats a set.
        for (auto h = run.hours.begin(); h != run.hours.end(); ++h) {
            const std::uint64_t hour = h->first, tokens = h->second;
            const auto repeated = std::find_if(run.hours.begin(), h, [&](const auto& e) { return e.first == hour; });
            // Hours are given as their starting second, so 7200 passes and 7201 does not.
            if (hour >= lastHour || hour % 3600 != 0 || repeated != h) return false;
            const double from = std::max(static_cast<double>(hour), start);
            // Times have millisecond precision, so the hour ends at its last millisecond; a full
            // 3600 would touch the next hour and possibly the next day.
            const double to = std::min(static_cast<double>(hour) + 3599.999, end);
            if (from > to) return false;
            hourSum += static_cast<double>(tokens);
            ++validEntries;
            // An hour can straddle two local days where the zone is offset by part of an hour. Its
            // tokens are in the sum but on no day, so they fall to the remainder.
            if (days.sameDay(from, to)) {
                const std::int64_t day = *days.startOfDay(from);
                const auto at = std::lower_bound(split.begin(), split.end(), day,
                                                 [](const auto& e, std::int64_t d) { return e.first < d; });
                if (at != split.end() && at->first == day) at->second += static_cast<double>(tokens);
                else split.insert(at, {day, static_cast<double>(tokens)});
            }
        }
        return true;
    }

    // Tasks are counted one after the other, so a task already noted is the last one.
    void noteTask(std::vector<std::size_t>& tasks) const {
        if (tasks.empty() || tasks.back() != task) tasks.push_back(task);
    }

    void placeTokens(std::int64_t day, double amount, bool partial) {
        auto& bucket = out.days[day];
        addTo(bucket.tokens, amount);
        noteTask(bucket.tokenTasks);
        bucket.tokensPartial = bucket.tokensPartial || partial;
        placedTokens += amount;
    }
};

}  // namespace

std::optional<std::int64_t> BoardOutcome::outcomeDate() const {
    // A terminal date wins whatever the status; the completed date counts only for a task whose
    // status says so.
    if (measurements.terminal) return measurements.terminal;
    if (status == "Completed") return measurements.completed;
    return std::nullopt;
}

std::optional<std::int64_t> BoardOutcome::outcomeDay(DayIndex& days) const {
    const auto date = outcomeDate();
    return date ? days.startOfDay(static_cast<double>(*date)) : std::nullopt;
}

// Newest first. Undated outcomes get the smallest date and so come last, and equal dates fall back
// to the id to keep the order stable between calls.
bool BoardOutcome::timelineOrder(const BoardOutcome& a, const BoardOutcome& b) {
    const auto da = a.outcomeDate().value_or(std::numeric_limits<std::int64_t>::min());
    const auto db = b.outcomeDate().value_or(std::numeric_limits<std::int64_t>::min());
    if (da != db) return da > db;
    return a.id < b.id;
}

std::map<std::int64_t, BoardHourlyActivity> buildHourlyActivity(std::vector<TimeInterval> intervals, DayIndex& days) {
    std::stable_sort(intervals.begin(), intervals.end(),
                     [](const TimeInterval& a, const TimeInterval& b) { return a.start < b.start; });
    std::vector<TimeInterval> merged;
    for (const auto& iv : intervals) {
        if (!(iv.end > iv.start)) continue;
        // Overlapping or touching intervals join, so parallel runs count once: 100 to 200 and 150
        // to 300 become 100 to 300. The maximum keeps a contained interval from shortening the one
        // around it.
        if (!merged.empty() && iv.start <= merged.back().end) merged.back().end = std::max(merged.back().end, iv.end);
        else merged.push_back(iv);
    }
    std::map<std::int64_t, BoardHourlyActivity> out;
    std::optional<std::int64_t> current;
    const std::vector<HourSpan>* spans = nullptr;
    BoardHourlyActivity* entry = nullptr;
    for (const auto& iv : merged) {
        double cursor = iv.start;
        while (cursor < iv.end) {
            const auto day = days.startOfDay(cursor);
            if (!day) break;
            if (day != current) {
                // The pointer is kept while the cursor stays on the same day, so the spans must
                // remain valid across the next day lookups.
                spans = &days.spans(cursor);
                const auto [found, fresh] = out.try_emplace(*day);
                // Only a new entry gets its hour lengths, or they would be added twice. Spans that
                // share an hour add up.
                if (fresh)
                    for (const auto& s : *spans) found->second.secondsInHour[s.hour] += static_cast<double>(s.end - s.start);
                entry = &found->second;
                current = day;
            }
            if (spans->empty()) break;
            const double dayEnd = static_cast<double>(spans->back().end);
            // The cursor must move forward on each pass, or the loop would never end.
            if (dayEnd <= cursor) break;
            for (const auto& s : *spans) {
                // An interval from 9:40 to 11:10 adds 1200 seconds to hour 9, 3600 to hour 10 and
                // 600 to hour 11.
                const double overlap = std::min(iv.end, static_cast<double>(s.end)) - std::max(cursor, static_cast<double>(s.start));
                if (overlap > 0) entry->activeSeconds[s.hour] += overlap;
            }
            cursor = dayEnd;
        }
    }
    return out;
}

BoardActivityDays BoardActivityDays::build(const std::vector<BoardOutcome>& outcomes, const UsageRuns& usage,
                                           DayIndex& days) {
    BoardActivityDays out;
    std::unordered_map<std::string, std::size_t> taskOf;
    std::vector<const BoardMeasurements*> measured;
    for (const auto& o : outcomes) {
        // A repeated id and channel is skipped, so the first outcome wins and no run is counted
        // twice. Tasks and measurements are appended together and share an index.
        if (!taskOf.try_emplace(joinedKey(o.id, o.channel), out.tasks.size()).second) continue;
        out.tasks.push_back({o.id, o.channel});
        measured.push_back(&o.measurements);
    }
    // Each task's runs in reply order, grouped in one flat list: [starts[t], starts[t + 1]).
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::vector<std::size_t> taskOfRun(usage.runs.size(), none);
    std::vector<std::size_t> starts(out.tasks.size() + 1, 0);
    std::string key;
    for (std::size_t r = 0; r < usage.runs.size(); ++r) {
        // Must have the same layout as joinedKey; the buffer is reused to avoid an allocation per
        // run.
        key.assign(usage.runs[r].id).push_back('\0');
        key.append(usage.runs[r].channel);
        if (const auto found = taskOf.find(key); found != taskOf.end()) {
            taskOfRun[r] = found->second;
            ++starts[found->second + 1];
        }
    }
    // Turns counts into offsets. Runs of tasks 1, 0, 1 give counts 0, 1, 2 and then starts 0, 1,
    // 3: task 0 owns slot 0, task 1 slots 1 and 2.
    for (std::size_t t = 0; t < out.tasks.size(); ++t) starts[t + 1] += starts[t];
    std::vector<const UsageRun*> grouped(starts.back());
    std::vector<std::size_t> filled(starts.begin(), starts.end() - 1);
    for (std::size_t r = 0; r < usage.runs.size(); ++r)
        if (taskOfRun[r] != none) grouped[filled[taskOfRun[r]]++] = &usage.runs[r];
    out.incompleteIntervals = !usage.complete || usage.unavailableTasks > 0;
    bool tokenFlag = !usage.complete, costFlag = !usage.complete;
    std::vector<TimeInterval> intervals;
    for (std::size_t t = 0; t < out.tasks.size(); ++t) {
        const bool noRuns = starts[t] == starts[t + 1];
        if (noRuns) out.incompleteIntervals = true;
        TaskTally tally{out, days, intervals, tokenFlag, costFlag, t, {}, {}};
        for (std::size_t i = starts[t]; i < starts[t + 1]; ++i) tally.count(*grouped[i]);
        const BoardMeasurements& m = *measured[t];
        // The runs and the task's own measurement may disagree, so the larger counts. With 900
        // from runs, 1000 measured and 850 placed, 150 tokens stay unallocated.
        const double tokens = std::max(tally.runTokens.value_or(0), static_cast<double>(m.tokens.value_or(0)));
        const double dollars = std::max(tally.runPrice.value_or(0), m.apiUSD.value_or(0));
        out.unallocatedTokens += std::max(0.0, tokens - tally.placedTokens);
        out.unallocatedCost += std::max(0.0, dollars - tally.placedDollars);
        tokenFlag = tokenFlag || m.tokensPartial || noRuns;
        costFlag = costFlag || m.costPartial || noRuns;
    }
    // Done after all tasks, so that overlaps between different tasks are merged too.
    out.hours = buildHourlyActivity(std::move(intervals), days);
    out.incompleteTokens = tokenFlag || out.unallocatedTokens > 0;
    out.incompleteCost = costFlag || out.unallocatedCost >= halfMicro;
    return out;
}

std::string BoardActivityDays::helpText() const {
    std::string text = "Daily tokens and API-equivalent USD come from dated provider receipts for the selected tasks.";
    if (unallocatedTokens > 0 || unallocatedCost >= halfMicro)
        text += " An additional " + plainNumberText(unallocatedTokens) + " tokens and " +
                usdText(unallocatedCost, 2, 6, false) + " could not be assigned to a local date.";
    if (incompleteTokens || incompleteCost) text += " Some runs have incomplete usage or pricing.";
    return text;
}

std::string plainNumberText(double value) { return QLocale().toString(value, 'f', 0).toStdString(); }

std::string usdText(double value, int minimumFraction, int maximumFraction, bool partial) {
    double scaled = value * std::pow(10.0, maximumFraction);
    // A hair of slack, so 0.29 dollars rounded down stays 0.29 and not 0.28.
    scaled = partial ? std::floor(scaled + 1e-7) : std::nearbyint(scaled);
    int digits = maximumFraction;
    // Trailing zeros go only where the amount is a whole number of its smallest unit.
    if (std::isfinite(scaled) && std::fabs(scaled) < 9e15) {
        auto whole = static_cast<long long>(scaled);
        // With two to six decimals, 2.5 is scaled to 2500000 and loses four zeros, giving $2.50;
        // 1.2345 loses two and keeps four decimals.
        while (digits > minimumFraction && whole % 10 == 0) {
            whole /= 10;
            --digits;
        }
    } else {
        // Too large for exact whole numbers in a double, or not finite, so the digits are not
        // examined.
        digits = minimumFraction;
    }
    // Without a chosen locale the amount reads as in US English ("$2.97", not "2.97$").
    QLocale locale;
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    return locale.toCurrencyString(scaled / std::pow(10.0, maximumFraction), QStringLiteral("$"), digits).toStdString();
}

}  // namespace quorlex::board
