// The clock of a live terminal's poll loop: instants on the continuous clock and waits that a
// cancellation ends early without an error. Tests give the loop a clock of their own.
#pragma once

#include <chrono>

#include <qcoro/qcorotask.h>

#include "client/Cancellation.hpp"
#include "diagnostics/ContinuousClock.hpp"

namespace quorlex::terminal {

using Instant = diagnostics::ContinuousClock::time_point;

class TerminalPollClock {
  public:
    virtual ~TerminalPollClock() = default;
    virtual Instant now() const = 0;
    // Returns at the end of the wait or as soon as `cancel` fires; never throws.
    virtual QCoro::Task<void> sleepFor(std::chrono::nanoseconds duration,
                                       client::CancellationToken cancel) = 0;
    QCoro::Task<void> sleepUntil(Instant at, client::CancellationToken cancel);
};

// The continuous clock with timer waits on the main thread.
TerminalPollClock& continuousPollClock();

}  // namespace quorlex::terminal
