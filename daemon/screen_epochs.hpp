// When the daemon first saw each recent screen epoch of a session, so typed input can be held
// to the screen its sender saw without refusing the echo of the sender's own keys.
//
// A terminal view sends the epoch of the last frame it painted. While the user types, each
// key's echo moves the epoch before the view has fetched the frame showing it, and an agent's
// spinner moves it on its own, so the epoch a key carries is routinely one or two redraws
// behind. What makes a key stale is a screen its sender has had time to see and has not: the
// epoch it names was left behind longer ago than a view that polls takes to catch up.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace quord {

class ScreenEpochs {
  public:
    using Clock = std::chrono::steady_clock;

    // The slowest poll of a visible terminal view is 0.4 s; the rest is room for a loaded
    // machine's round trips and the keys queued behind one another.
    static constexpr auto kCatchUp = std::chrono::milliseconds(1500);

    // The holder reported `epoch`; epochs only grow within one holder run.
    void observe(std::uint64_t epoch, Clock::time_point now);
    // The epoch a caller saw is stale against the screen now on show.
    bool stale(std::uint64_t seen, std::uint64_t current, Clock::time_point now) const;

  private:
    struct Seen {
        std::uint64_t epoch;
        Clock::time_point at;
    };
    // Increasing epochs; older ones are dropped once their successor is past the catch-up.
    std::deque<Seen> seen_;
};

}  // namespace quord
