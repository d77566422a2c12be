// When the daemon first saw each recent screen epoch of a session, so typed input can be held
// to the screen its sender saw without refusing the echo of the sender's own keys.
//
// A terminal view sends the epoch of the last frame it painted. While the user types, each
// key's echo moves the epoch before the view has fetched the frame showing it, and an agent's
// spinner moves it on its own, so the epoch a key carries is routinely one or two redraws
// behind, and keys typed at once wait in the app's queue carrying the screen they were typed
// on. What makes a key stale is a screen its sender has had time to see and has not: the
// epoch it names was left behind longer ago than a view that polls takes to catch up, and
// no typing has gone on since a key that named it or an older one.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace quord {

class ScreenEpochs {
  public:
    using Clock = std::chrono::steady_clock;

    // The slowest poll of a visible terminal view is 0.4 s; the rest is room for a loaded
    // machine's round trips and the keys queued behind one another.
    static constexpr auto kCatchUp = std::chrono::milliseconds(1500);

    // The program a typed write was aimed at, as its sender named it.
    struct Recipient {
        std::optional<std::int64_t> foregroundPgid;
        std::optional<std::string> state;
    };
    // The last key that may have made the program in front act (a control byte: Return,
    // Ctrl+D, Ctrl+C, Esc), and the screen on show when it was written. A lower epoch does not
    // end it: replies of concurrent reads come back out of order, and keys of another holder
    // run name processes of their own.
    struct ActingKey {
        Recipient named;
        std::uint64_t shown = 0;
        Clock::time_point last;
    };

    // The holder reported `epoch`; epochs only grow within one holder run.
    void observe(std::uint64_t epoch, Clock::time_point now);
    // A typed write naming `seen` (the screen on show when it named none) was written.
    void typed(std::uint64_t seen, Clock::time_point now);
    // The epoch a caller saw is stale against the screen now on show.
    bool stale(std::uint64_t seen, std::uint64_t current, Clock::time_point now) const;

    // A typed write for `named`, naming `seen`, was written while `shown` was on show; `acting`
    // when it held a control byte.
    void typedFor(const Recipient& named, std::uint64_t seen, std::uint64_t shown, bool acting,
                  Clock::time_point now);
    // The acting key keys naming `seen` were typed behind, before their sender could see what
    // it did: within the catch-up of the last of them, on a screen no newer than the one on
    // show when it was written. None for keys the sender typed after seeing its effect.
    std::optional<ActingKey> typedBehind(std::uint64_t seen, Clock::time_point now) const;

  private:
    struct Seen {
        std::uint64_t epoch;
        Clock::time_point at;
    };
    // Increasing epochs; older ones are dropped once their successor is past the catch-up.
    std::deque<Seen> seen_;
    // Typing that goes on without a pause longer than the catch-up, and the oldest screen a
    // key of it named: the keys behind it follow the echo of the ones before.
    struct Burst {
        std::uint64_t from;
        Clock::time_point last;
    };
    std::optional<Burst> burst_;
    std::optional<ActingKey> acting_;
};

}  // namespace quord
