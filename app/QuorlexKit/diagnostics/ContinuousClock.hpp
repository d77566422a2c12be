// A monotonic clock that keeps counting while the machine sleeps (CLOCK_BOOTTIME), for timing
// daemon calls; std::chrono::steady_clock stops during suspend.
#pragma once

#include <time.h>

#include <chrono>
#include <cstdint>

namespace quorlex::diagnostics {

struct ContinuousClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ContinuousClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept {
        timespec ts{};
        ::clock_gettime(CLOCK_BOOTTIME, &ts);
        return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
    }
};

// Milliseconds as a fraction, for metric samples.
inline double fractionalMilliseconds(std::chrono::nanoseconds elapsed) {
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

// Whole milliseconds, truncated toward zero, for log lines.
inline std::int64_t wholeMilliseconds(std::chrono::nanoseconds elapsed) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

}  // namespace quorlex::diagnostics
