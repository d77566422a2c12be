// When the window system stamped an input event, on the metrics' uptime clock. X servers stamp
// events in milliseconds of their monotonic clock, 32 bits wide; an event without a stamp, or
// one whose stamp is not on that clock, has no time here and its delay is not recorded.
#pragma once

#include <cstdint>
#include <optional>

namespace quorlex::diagnostics {

// Seconds of system uptime (InteractionMetrics::systemUptime) at the event's stamp.
std::optional<double> inputEventUptime(std::uint64_t timestampMs);
// Milliseconds from the event's stamp to now, or none.
std::optional<double> inputEventDelayMs(std::uint64_t timestampMs);

}  // namespace quorlex::diagnostics
