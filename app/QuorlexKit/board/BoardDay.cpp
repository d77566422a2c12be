/*
 * Turns one day's figures into short numbers and sentences without changing the day.
 * usageSummaryText joins the outcome, token and price texts into one line, and a missing reading
 * gets its own wording instead of a zero. The partial flags steer the rounding and the hedges in
 * the wording.
 */
#include "board/BoardDay.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QLocale>

namespace quorlex::board {

namespace {

std::string decimal(long long n) { return std::to_string(n); }

// `value` kept to three significant digits.
double significant(double value, bool roundDown) {
    if (value <= 0 || !std::isfinite(value)) return 0;
    const int magnitude = static_cast<int>(std::floor(std::log10(value)));
    const double scale = std::pow(10.0, 2 - magnitude);
    const double scaled = value * scale;
    // For 12345 the magnitude is 4 and the scale 0.01, so 123.45 becomes 123 and then 12300. The
    // 1e-9 keeps a product such as 112.99999999999999 from flooring to 112.
    return (roundDown ? std::floor(scaled + 1e-9) : std::nearbyint(scaled)) / scale;
}

}  // namespace

std::string compactNumberText(double value, bool roundDown) {
    static const char* const units[] = {"", "K", "M", "B", "T"};
    int unit = 0;
    double shown = significant(value, roundDown);
    while (shown >= 1000 && unit < 4) {
        ++unit;
        // Scales the original value, not the rounded one, so rounding errors do not add up: 12345
        // gives 12.3 and K. Testing the rounded figure lets 999.6 become 1000 and then 1K.
        shown = significant(value / std::pow(1000.0, unit), roundDown);
    }
    return QLocale().toString(shown, 'g', 3).toStdString() + units[unit];
}

std::string BoardDay::compactTokenText(double value) const { return compactNumberText(value, partialTokens); }

std::string BoardDay::costText() const {
    if (!cost) return "\u2014";
    const bool small = *cost > 0 && *cost < 0.01;
    return usdText(*cost, 2, small ? 6 : 2, partialCost);
}

std::string BoardDay::tokenCountText(double value) const {
    return plainNumberText(value) + " tokens from " + decimal(tokensCovered) + " tasks";
}

std::string BoardDay::usageSummaryText() const {
    std::string text = caption + ", " + outcomeCountsText() + ". ";
    text += tokens ? tokenCountText(*tokens) : "Token reading unavailable";
    text += ". ";
    text += cost ? costText() + " USD at equivalent API rates from " + decimal(costCovered) + " tasks"
                 : "Price unavailable";
    text += ". ";
    if (activityHelp) text += *activityHelp;
    return text;
}

std::string BoardDay::activityHelpText(int hour) const {
    char head[16];
    std::snprintf(head, sizeof head, "%02d:00", hour);
    std::string text = head;
    if (hour < 0 || hour > 23 || !hourCoverage) return text + " \u00B7 No measured activity";
    const double s = hourCoverage->secondsInHour[static_cast<std::size_t>(hour)];
    const double a = hourCoverage->activeSeconds[static_cast<std::size_t>(hour)];
    if (s <= 0) return text + " \u00B7 This clock hour was skipped";
    // With intervals missing, zero activity proves nothing. With none missing it is a real reading
    // and goes on to the duration text.
    if (a == 0 && partialIntervals) return text + " \u00B7 No measured activity";
    // NaN and huge values are replaced first, since converting them to an integer would be
    // undefined.
    const double clamped = std::isnan(a) ? 0 : std::clamp(a, 0.0, 3155760000.0);
    text += " \u00B7 " + durationText(static_cast<std::int64_t>(clamped)) + " active in " +
            decimal(static_cast<long long>(s / 60)) + " local minutes";
    if (partialIntervals && a > 0) text += " \u00B7 observed minimum";
    return text;
}

std::string BoardDay::outcomeCountsText() const {
    return decimal(completedCount) + " completed, " + decimal(failedCount) + " failed, " + decimal(canceledCount) +
           " canceled";
}

std::string BoardDay::coverageNote() const {
    std::string note = "Time with at least one recorded provider run in each local hour. Overlapping runs count once.";
    if (partialIntervals) note += " Some run intervals are unavailable.";
    return note;
}

}  // namespace quorlex::board
