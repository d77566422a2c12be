#include "diagnostics/InputEventClock.hpp"

#include <time.h>

#include "diagnostics/InteractionMetrics.hpp"

namespace quorlex::diagnostics {

namespace {

// Longer than any delay worth measuring; anything beyond is another clock.
constexpr std::uint32_t plausibleDelayMs = 60000;

std::uint32_t monotonicMilliseconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    const auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                    static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

}  // namespace

std::optional<double> inputEventDelayMs(std::uint64_t timestampMs) {
    if (timestampMs == 0) return std::nullopt;
    // Both sides wrap at 32 bits, so the difference is taken there.
    const std::uint32_t delay = monotonicMilliseconds() - static_cast<std::uint32_t>(timestampMs);
    if (delay > plausibleDelayMs) return std::nullopt;
    return static_cast<double>(delay);
}

std::optional<double> inputEventUptime(std::uint64_t timestampMs) {
    const auto delay = inputEventDelayMs(timestampMs);
    if (!delay) return std::nullopt;
    return InteractionMetrics::systemUptime() - *delay / 1000.0;
}

}  // namespace quorlex::diagnostics
