// One local day of the board timeline: its labels, its closed tasks by outcome, the tokens and
// API-equivalent price recorded that day with the tasks they cover, its clock-hour activity and
// the timeline's peaks its bars are scaled against; and the texts the day header and the day's
// measurements show.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "board/BoardActivity.hpp"

namespace quorlex::board {

struct BoardDay {
    std::string id;                   // "day/<start in seconds>" or "day/unknown"
    std::optional<std::int64_t> date;  // start of the local day
    std::string caption;
    std::optional<std::string> boundary;  // month or week label shown before the day
    int count = 0;
    std::optional<double> tokens, cost;
    int tokensCovered = 0, costCovered = 0;
    bool partialTokens = false, partialCost = false;
    std::optional<std::string> activityHelp;
    int completedCount = 0, failedCount = 0, canceledCount = 0;
    int peakTasks = 0;
    bool isUsageLoaded = false;
    std::optional<BoardHourlyActivity> hourCoverage;
    bool partialIntervals = false;
    double peakTokens = 0, peakCost = 0;
    bool operator==(const BoardDay&) const = default;

    // "12.3K": 1 to 3 significant digits, rounded down when the tokens are partial.
    std::string compactTokenText(double value) const;
    // "$1.23", "$0.004", or "—" without a price.
    std::string costText() const;
    // "12,345 tokens from 3 tasks".
    std::string tokenCountText(double value) const;
    std::string usageSummaryText() const;
    // "14:00 · 25m 3s active in 60 local minutes".
    std::string activityHelpText(int hour) const;
    // "2 completed, 1 failed, 0 canceled".
    std::string outcomeCountsText() const;
    std::string coverageNote() const;
};

// Compact figures with 1 to 3 significant digits in the current locale ("12.3K", "1.5M").
std::string compactNumberText(double value, bool roundDown);

}  // namespace quorlex::board
