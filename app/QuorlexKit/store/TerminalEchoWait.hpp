// The echo of a key typed into a live terminal is painted before the main thread takes on
// work that can wait: a workspace update that arrives while an echo is due waits for its paint,
// a short while at most. The window of a wait is fixed from the first key whose echo is due, so
// steady typing never holds updates back for longer. Main thread only.
#pragma once

#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

#include "client/Cancellation.hpp"
#include "diagnostics/ContinuousClock.hpp"

namespace quorlex::store {

class TerminalEchoWait {
  public:
    using Instant = diagnostics::ContinuousClock::time_point;
    // As long as the holder waits for an echo after input; an update held longer would show
    // late itself.
    static constexpr auto longestWait = std::chrono::milliseconds(100);

    static TerminalEchoWait& shared();

    // A key went to the terminal: its echo is due.
    void keySent(Instant now = diagnostics::ContinuousClock::now());
    // The terminal painted: whatever waits goes on.
    void painted();
    bool due(Instant now = diagnostics::ContinuousClock::now()) const;
    // Returns once no echo is due: at once, at the next paint, or at the end of the window.
    QCoro::Task<void> awaitPaint();

  private:
    std::optional<Instant> dueUntil_;
    std::optional<client::CancellationSource> waiting_;
};

}  // namespace quorlex::store
