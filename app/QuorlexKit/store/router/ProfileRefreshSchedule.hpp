// Which provider profile the recovery loop probes next: a profile whose readings are out of date
// waits 120 s, then is retried at growing intervals (300 s doubling up to an hour) while it stays
// out of date; one that no longer needs a reading leaves. One pick per call.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/ProfileSummary.hpp"

namespace quorlex::store {

class ProfileRefreshSchedule {
  public:
    static constexpr std::int64_t firstWait = 120;
    static constexpr std::int64_t firstDelay = 300;
    static constexpr std::int64_t longestDelay = 3600;

    struct Pending {
        // The profile as first scheduled; only tells whether a later copy is the same binding.
        ProfileSummary binding;
        std::int64_t next = 0;
        std::int64_t delay = 0;
    };

    // Rebuilds the entries from `candidates` (in the store's order) and returns the profile to
    // probe now, the current value from `candidates`, or none.
    std::optional<ProfileSummary> nextProfile(const std::vector<ProfileSummary>& candidates,
                                              std::int64_t now);
    const std::map<std::string, Pending>& pending() const { return pending_; }

    // Whether a profile's readings need renewing now and the rules let it be probed.
    static bool needsReading(const ProfileSummary& profile, std::int64_t now);

  private:
    std::map<std::string, Pending> pending_;
};

}  // namespace quorlex::store
