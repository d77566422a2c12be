// The recent screen epochs of a session and the staleness test of typed input.
#include "daemon/screen_epochs.hpp"

#include <algorithm>

namespace quord {

namespace {
// Bounds the record under constant output; dropping the oldest only makes a test lenient.
constexpr std::size_t kMaxKept = 256;
}  // namespace

void ScreenEpochs::observe(std::uint64_t epoch, Clock::time_point now) {
    if (!seen_.empty() && epoch <= seen_.back().epoch) {
        // A lower epoch is a new holder run: its history starts over.
        if (epoch < seen_.back().epoch) {
            seen_.clear();
            burst_.reset();
        } else {
            return;
        }
    }
    seen_.push_back({epoch, now});
    // The front is superseded by the second; once that is past the catch-up, so is anything
    // the front could tell.
    while (seen_.size() > 1 && now - seen_[1].at > kCatchUp) seen_.pop_front();
    while (seen_.size() > kMaxKept) seen_.pop_front();
}

void ScreenEpochs::typed(std::uint64_t seen, Clock::time_point now) {
    if (burst_ && now - burst_->last <= kCatchUp)
        burst_ = Burst{std::min(burst_->from, seen), now};
    else
        burst_ = Burst{seen, now};
}

bool ScreenEpochs::stale(std::uint64_t seen, std::uint64_t current, Clock::time_point now) const {
    if (seen == current) return false;
    // A screen this daemon has not shown yet cannot have been seen.
    if (seen > current) return true;
    if (burst_ && now - burst_->last <= kCatchUp && seen >= burst_->from) return false;
    // When the screen first moved past `seen`, as far as this daemon saw it.
    for (const auto& s : seen_)
        if (s.epoch > seen) return now - s.at > kCatchUp;
    return true;
}

void ScreenEpochs::typedFor(const Recipient& named, std::uint64_t seen, std::uint64_t shown,
                           bool acting, Clock::time_point now) {
    if (acting) {
        acting_ = ActingKey{named, shown, now};
    } else if (typedBehind(seen, now)) {
        // Typed ahead as well: the next key of the run may come as late after this one.
        acting_->last = now;
    }
}

std::optional<ScreenEpochs::ActingKey> ScreenEpochs::typedBehind(std::uint64_t seen,
                                                                 Clock::time_point now) const {
    if (!acting_ || now - acting_->last > kCatchUp || seen > acting_->shown) return std::nullopt;
    return acting_;
}

}  // namespace quord
