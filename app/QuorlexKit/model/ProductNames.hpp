// Folds of the two product words (quor and its older name tarvell, any letter case) in
// labels, cloud names and project ids, and matching a project id to its channel subscription.
// Whole texts only: no trimming, no prefix or substring matches.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/BoardSnapshot.hpp"

namespace quorlex {

// "QUOR" for either product word, else the text unchanged.
std::string displayProductName(std::string_view text);
// "QUOR Cloud" for either word followed by one blank or one hyphen and "cloud".
std::string displayCloudName(std::string_view text);
// "projects/quor" for projects/<either word>, "quor" for the older word, else unchanged.
std::string canonicalProjectID(std::string_view text);
// The channel meant by a project id: an exact match, else the first channel that folds to the
// same canonical id, else the id itself.
std::string matchingProjectID(std::string_view id,
                              const std::vector<BoardChannelSubscription>& subscriptions);

}  // namespace quorlex
