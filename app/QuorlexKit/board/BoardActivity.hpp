// What the board's work cost by local day and by clock hour: from the typed usage runs of
// `board.usage`, the seconds of each clock hour that some run covered, and the
// tokens and API-equivalent dollars placed on the days they were spent, with what could not be
// placed and whether the figures are known to be incomplete.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "board/BoardCalendar.hpp"
#include "board/BoardReadouts.hpp"
#include "store/board/BoardMetrics.hpp"

namespace quorlex::board {

// The usage reply's runs come typed from its decoding, off the main thread.
using UsageRun = store::BoardUsageRun;
using UsageRuns = store::BoardUsageReply;

// One closed task as the timeline sees it.
struct BoardOutcome {
    int index = 0;  // its place in the caller's list
    std::string id, channel, status;
    BoardMeasurements measurements;
    bool operator==(const BoardOutcome&) const = default;

    // The terminal instant, else the completion instant of a "Completed" task.
    std::optional<std::int64_t> outcomeDate() const;
    std::optional<std::int64_t> outcomeDay(DayIndex& days) const;
    // Newest first, then by id.
    static bool timelineOrder(const BoardOutcome& a, const BoardOutcome& b);
};

struct BoardHourlyActivity {
    std::array<double, 24> secondsInHour{};
    std::array<double, 24> activeSeconds{};
    bool operator==(const BoardHourlyActivity&) const = default;
};

struct TimeInterval {
    double start = 0, end = 0;
};
// Active seconds per clock hour of every local day the intervals touch; overlapping runs
// count once.
std::map<std::int64_t, BoardHourlyActivity> buildHourlyActivity(std::vector<TimeInterval> intervals,
                                                                DayIndex& days);

struct TaskKey {
    std::string id, channel;
    auto operator<=>(const TaskKey&) const = default;
};

struct BoardActivityDays {
    struct Bucket {
        std::optional<double> tokens, cost;
        // Tasks by their place in `tasks`, ascending, each once.
        std::vector<std::size_t> tokenTasks, costTasks;
        bool tokensPartial = false, costPartial = false;
    };
    std::vector<TaskKey> tasks;
    std::map<std::int64_t, Bucket> days;
    double unallocatedTokens = 0, unallocatedCost = 0;
    bool incompleteTokens = false, incompleteCost = false;
    std::map<std::int64_t, BoardHourlyActivity> hours;
    bool incompleteIntervals = false;

    static BoardActivityDays build(const std::vector<BoardOutcome>& outcomes, const UsageRuns& usage,
                                   DayIndex& days);
    std::string helpText() const;
};

// Locale figures: "1,234"; "$0.0425" (2 to 6 fraction digits, rounded down when `partial`).
std::string plainNumberText(double value);
std::string usdText(double value, int minimumFraction, int maximumFraction, bool partial);

}  // namespace quorlex::board
