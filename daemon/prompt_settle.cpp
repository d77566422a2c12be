// Settling at the empty prompt: how long the program has run, and how long its empty prompt
// has stood still.
#include "daemon/prompt_settle.hpp"

#include <algorithm>

namespace quord {

bool PromptSettle::observe(const Read& read, Clock::time_point now) {
    if (!firstRead_) firstRead_ = now;
    if (read.emptyPrompt && (!atEmptyPrompt_ || read.epoch != epoch_)) {
        stillSince_ = now;
        epoch_ = read.epoch;
    }
    atEmptyPrompt_ = read.emptyPrompt;
    const bool before = started_;
    // The first input is at most the answer to the start-up question; a program that took
    // more has been at work since it started (a daemon restarted beside it finds it so).
    if (read.inputGeneration > 1 || settled(now)) started_ = true;
    return started_ != before;
}

std::optional<PromptSettle::Clock::time_point> PromptSettle::settledAt() const {
    if (!atEmptyPrompt_) return std::nullopt;
    const auto quiet = stillSince_ + kQuiet;
    return started_ ? quiet : std::max(quiet, *firstRead_ + kStartup);
}

}  // namespace quord
