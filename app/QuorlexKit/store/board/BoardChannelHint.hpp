// The board channel a workspace read names to the daemon while the board is on screen, so the
// daemon can keep that channel's records fresh first.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/BoardSnapshot.hpp"

namespace quorlex::store {

// The channel of the first subscription whose project key is exactly `project`. A
// subscription's key is its project, else its channel after "projects/" (other channels have
// none); "quor" and "tarvell" in any letter case read as "quor".
std::optional<std::string> boardChannel(const std::string& project,
                                        const std::vector<BoardChannelSubscription>& subscriptions);

// The selected channel while it is subscribed, else the channel of the selected project.
std::optional<std::string> boardChannelHint(
    const std::optional<std::string>& selectedChannel,
    const std::optional<std::string>& selectedProject,
    const std::vector<BoardChannelSubscription>& subscriptions);

}  // namespace quorlex::store
