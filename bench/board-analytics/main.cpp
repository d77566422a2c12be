// bench-board-analytics: 5,000 closed tasks over 90 days in New York time (a clock change
// inside), each with 20 provider runs, some of them across midnight with an hour split. One new
// run arrives as a new usage reply, decoded into typed runs as the client's worker does, and the
// timeline is recomputed on the main thread: the activity days and hours, and the day sections.
// Prints "name: value unit" (medians), with the worker's decoding and the activity stage beside
// the whole and the sections rebuilt from reused days (a fold, a selection).
#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/common/median.hpp"
#include "bench/common/run_length.hpp"
#include "board/BoardTimeline.hpp"

using namespace quorlex;
using Clock = std::chrono::steady_clock;

namespace {

using quor_bench::median;

double ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

constexpr int tasks = 5'000, runsPerTask = 20;

Json runJson(int task, std::int64_t start, std::int64_t length) {
    Json run = Json::object();
    run["id"] = "T-" + std::to_string(task);
    run["channel"] = task % 3 == 0 ? "dev" : "reader";
    run["started_at_ms"] = start * 1000;
    run["ended_at_ms"] = (start + length) * 1000;
    run["tokens"] = 1000 + task % 700;
    run["api_usd_micros"] = 3000 + task % 900;
    if ((start + length) / 3600 != start / 3600) {
        const std::int64_t hour = start / 3600 * 3600;
        run["token_hours_utc"] = Json::array({Json::array({hour, 400}), Json::array({hour + 3600, 600 + task % 100})});
    }
    run["partial"] = task % 97 == 0;
    return run;
}

Json usageJson(std::int64_t end, int extra) {
    Json runs = Json::array();
    for (int t = 0; t < tasks; ++t)
        for (int r = 0; r < runsPerTask; ++r) {
            const std::int64_t start = end - 90 * 86400 + (static_cast<std::int64_t>(t) * 1553 + r * 38'881) % (90 * 86400);
            runs.push_back(runJson(t, start, 600 + (t * 7 + r * 13) % 5400));
        }
    for (int i = 0; i < extra; ++i) runs.push_back(runJson(i, end - 4000 - i, 1800));
    return Json{{"runs", runs}, {"unavailable_tasks", 0}, {"complete", true}};
}

std::vector<board::BoardOutcome> outcomes(std::int64_t end) {
    std::vector<board::BoardOutcome> out;
    for (int t = 0; t < tasks; ++t) {
        board::BoardOutcome o;
        o.index = t;
        o.id = "T-" + std::to_string(t);
        o.channel = t % 3 == 0 ? "dev" : "reader";
        o.status = t % 11 == 0 ? "Failed" : "Completed";
        o.measurements.terminal = end - (static_cast<std::int64_t>(t) * 1553) % (90 * 86400);
        o.measurements.tokens = 30'000;
        out.push_back(std::move(o));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const quor_bench::RunLength length(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const board::BoardCalendar calendar{QTimeZone("America/New_York"), "en_US"};
    const std::int64_t end = QDateTime(QDate(2025, 12, 15), QTime(12, 0), calendar.zone).toSecsSinceEpoch();
    const auto listed = outcomes(end);
    const auto item = [](int index) {
        board::BoardGridItem it;
        it.id = "T-" + std::to_string(index);
        return it;
    };
    board::BoardTimelineProjection projection;
    std::vector<double> recompute, decode, activity, reuse;
    const int rounds = length.pick(9, 1);
    for (int round = 0; round < rounds; ++round) {
        // A new reply: the same runs and one more, with a new revision.
        const Json reply = usageJson(end, round + 1);
        auto t0 = Clock::now();
        const auto usage = store::BoardUsageReply::fromJson(reply);
        decode.push_back(ms(t0, Clock::now()));
        t0 = Clock::now();
        projection.sections(listed, {}, &usage, calendar, true, {}, std::nullopt, item);
        recompute.push_back(ms(t0, Clock::now()));

        const auto t1 = Clock::now();
        board::DayIndex days(calendar.zone);
        const auto built = board::BoardActivityDays::build(listed, usage, days);
        activity.push_back(ms(t1, Clock::now()));
        if (built.days.empty()) return 1;

        t0 = Clock::now();
        projection.sections(listed, {}, &usage, calendar, false, {}, std::string("T-7"), item);
        reuse.push_back(ms(t0, Clock::now()));
    }
    std::printf("board-analytics-recompute-100000-runs: %.2f ms\n", median(recompute));
    std::printf("board-analytics-usage-decode-on-worker: %.2f ms\n", median(decode));
    std::printf("board-analytics-activity-days-stage: %.2f ms\n", median(activity));
    std::printf("board-analytics-sections-reused-days: %.2f ms\n", median(reuse));
    std::printf("board-analytics-builds: %d\n", projection.builds());
    return 0;
}
