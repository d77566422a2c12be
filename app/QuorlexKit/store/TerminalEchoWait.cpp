// Workspace updates wait for a due terminal echo.
#include "store/TerminalEchoWait.hpp"

#include "client/CancellableSleep.hpp"

namespace quorlex::store {

TerminalEchoWait& TerminalEchoWait::shared() {
    static TerminalEchoWait wait;
    return wait;
}

void TerminalEchoWait::keySent(Instant now) {
    // A key at 0 ms opens a window until 100; one at 60 leaves it alone, and one at 100 opens the
    // next, until 200.
    if (!due(now)) dueUntil_ = now + longestWait;
}

void TerminalEchoWait::painted() {
    dueUntil_.reset();
    // Cancelling wakes the waiting updates early; dropping the source gives the next wait a fresh
    // one.
    if (waiting_) waiting_->cancel();
    waiting_.reset();
}

bool TerminalEchoWait::due(Instant now) const {
    return dueUntil_ && now < *dueUntil_;
}

QCoro::Task<void> TerminalEchoWait::awaitPaint() {
    const Instant now = diagnostics::ContinuousClock::now();
    if (!due(now)) co_return;
    if (!waiting_) waiting_.emplace();
    // Rounded up so the sleep does not end inside the window.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*dueUntil_ - now);
    try {
        co_await client::sleepFor(left, waiting_->token());
    } catch (const client::Cancelled&) {
    }
}

}  // namespace quorlex::store
