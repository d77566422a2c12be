// How much usage a model tier has left over a list of provider profiles: the account rules a
// search for a free account applies (no interactive launch, no device context), and the
// largest remaining percentage among the profiles that may take the tier.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "model/Enumerations.hpp"
#include "model/ProfileSummary.hpp"

namespace quorlex {

// True when the profile cannot take a session of the tier at `now`: another provider, assigned
// to another device without guest use here, on hold, the tier's model on hold, the tier missing
// from its qualified models, or signed in nowhere.
bool accountRulesBlockTier(ModelTier tier, const ProfileSummary& profile, std::int64_t now);

// The largest remaining percentage (0 to 100) among the signed-in profiles whose personal
// folder is free and that the account rules let take the tier; absent when there is none. A
// profile's remainder is the smaller of its two windows'; a window without a percentage, or
// whose reset has come, counts 100.
std::optional<double> tierHeadroom(ModelTier tier, const std::vector<ProfileSummary>& profiles,
                                   std::int64_t now);
// The same for one profile.
std::optional<double> profileTierHeadroom(ModelTier tier, const ProfileSummary& profile,
                                          std::int64_t now);

// Some tier has headroom above 0: a session could start on one of the profiles now.
bool anyTierHasHeadroom(const std::vector<ProfileSummary>& profiles, std::int64_t now);

}  // namespace quorlex
