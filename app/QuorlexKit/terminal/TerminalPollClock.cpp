// The continuous poll clock.
#include "terminal/TerminalPollClock.hpp"

#include "client/CancellableSleep.hpp"

namespace quorlex::terminal {
namespace {

class ContinuousPollClock : public TerminalPollClock {
  public:
    Instant now() const override { return diagnostics::ContinuousClock::now(); }
    QCoro::Task<void> sleepFor(std::chrono::nanoseconds duration,
                               client::CancellationToken cancel) override {
        // Timers count whole milliseconds; round up so a wait never ends early.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(duration);
        // Cancelling ends the wait early but quietly: the caller sees a normal return and has to
        // look at its token itself.
        try {
            co_await client::sleepFor(ms, std::move(cancel));
        } catch (const client::Cancelled&) {
        }
    }
};

}  // namespace

// The wait is worked out once from now(); a time already reached returns at once, without a look
// at the token.
QCoro::Task<void> TerminalPollClock::sleepUntil(Instant at, client::CancellationToken cancel) {
    const auto left = at - now();
    if (left.count() > 0) co_await sleepFor(left, std::move(cancel));
}

TerminalPollClock& continuousPollClock() {
    // Built on the first call and shared by all callers until the program ends.
    static ContinuousPollClock clock;
    return clock;
}

}  // namespace quorlex::terminal
