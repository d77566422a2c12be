// Settling at the empty prompt: how long it has stood, and how long it has stood still.
#include "daemon/prompt_settle.hpp"

#include <algorithm>

namespace quord {

bool PromptSettle::observe(const Read& read, Clock::time_point now) {
    if (!read.emptyPrompt) {
        emptySince_.reset();
    } else if (!emptySince_ || read.epoch != epoch_ || read.outputMs != outputMs_) {
        if (!emptySince_) emptySince_ = now;
        stillSince_ = now;
        epoch_ = read.epoch;
        outputMs_ = read.outputMs;
    }
    const bool before = started_;
    // The first input is at most the answer to the start-up question; a program that took
    // more has been at work since it started (a daemon restarted beside it finds it so).
    if (read.inputGeneration > 1 || settled(now)) started_ = true;
    return started_ != before;
}

std::optional<PromptSettle::Clock::time_point> PromptSettle::settledAt() const {
    if (!emptySince_) return std::nullopt;
    const auto quiet = stillSince_ + kQuiet;
    return started_ ? quiet : std::max(quiet, *emptySince_ + kFirstSettle);
}

}  // namespace quord
