// How the demo derives a provider profile: its credential and browser folders, its state
// before any sign-in, and the models a provider qualifies for after one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/ProfileSummary.hpp"

namespace quorlex::demo::detail {

inline constexpr std::string_view capacityProbeSource = "verified_capacity_probe";

// The browser profile folder of a provider account.
std::string chromeProfileDir(std::string_view provider, std::string_view id);

// A profile just added: its folders, signed in nowhere, no usage yet (both windows at 0%).
ProfileSummary newProfile(std::string_view provider, std::string_view id, std::string_view label,
                          std::optional<std::string> email);

// The models a provider's account qualifies for once signed in.
std::vector<std::string> qualifiedModelsOf(std::string_view provider);

}  // namespace quorlex::demo::detail
