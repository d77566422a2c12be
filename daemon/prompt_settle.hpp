// When an agent's empty prompt may take a typed prompt. A screen can look like an idle prompt
// before the program is ready for one: Codex draws its composer some three seconds before it
// asks whether to trust the folder, and after the answer animates over the composer for many
// seconds more. A prompt typed into the first lands in the question (its Enter answers it), and
// one typed into the second in a redraw. So the daemon types only into an empty prompt that has
// stood still (the same screen, no output) for a short quiet period, and a program that has not
// yet settled once since it started only into one that has stood longer than such a program
// takes to show its first question. Reads that could not tell (a time-out, a refusal) only
// make the daemon look again.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace quord {

class PromptSettle {
  public:
    using Clock = std::chrono::steady_clock;
    // A redraw comes in bursts milliseconds apart: a screen that has not moved for this long
    // has finished drawing.
    static constexpr std::chrono::milliseconds kQuiet{400};
    // Longer than a starting program shows an idle-looking prompt before its first question.
    static constexpr std::chrono::milliseconds kFirstSettle{5000};

    // One read of the holder's state.
    struct Read {
        bool emptyPrompt = false;
        std::uint64_t epoch = 0;
        std::uint64_t outputMs = 0;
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
    std::optional<Clock::time_point> emptySince_;
    Clock::time_point stillSince_{};
    std::uint64_t epoch_ = 0;
    std::uint64_t outputMs_ = 0;
    bool started_ = false;
};

}  // namespace quord
