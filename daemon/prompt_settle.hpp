// When an agent's empty prompt may take a typed prompt. A screen can look like an idle prompt
// before the program is ready for one: Codex draws its composer from its first frame, takes
// no keys until some four seconds in and then asks whether to trust the folder (what was typed
// is lost, and no Enter of a prompt must meet the question); after that it animates over the
// composer for fifteen seconds. So the daemon types only into an empty prompt whose screen has
// stood still for a short quiet period, and into a program it has not seen settled before only
// once that program has run longer than such a program takes to show its first question.
// Reads that could not tell (a time-out, a refusal) only make the daemon look again.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace quord {

class PromptSettle {
  public:
    using Clock = std::chrono::steady_clock;
    // A redraw comes in bursts, an animation frame every 0.17 s at the slowest: a screen that
    // has not changed for this long has finished drawing. Output that changes nothing on
    // screen does not count: a program keeps setting its window title or its own state marks
    // while the screen stands.
    static constexpr std::chrono::milliseconds kQuiet{500};
    // Longer than a starting program shows an idle-looking prompt before its first question
    // (Codex asks about the folder 4.4 to 5.2 s after its start).
    static constexpr std::chrono::milliseconds kStartup{8000};

    // One read of the holder's state.
    struct Read {
        bool emptyPrompt = false;
        std::uint64_t epoch = 0;
        std::uint64_t inputGeneration = 0;
    };
    // Folds in a read; true when the program has just settled for the first time.
    bool observe(const Read& read, Clock::time_point now);
    // When the empty prompt on show counts as settled if nothing moves; none away from it.
    std::optional<Clock::time_point> settledAt() const;
    bool settled(Clock::time_point now) const {
        const auto at = settledAt();
        return at && now >= *at;
    }
    // The program has stood settled at its empty prompt once, or taken more input than the
    // answer to its start-up question.
    bool started() const { return started_; }

  private:
    std::optional<Clock::time_point> firstRead_;
    bool atEmptyPrompt_ = false;
    Clock::time_point stillSince_{};
    std::uint64_t epoch_ = 0;
    bool started_ = false;
};

}  // namespace quord
