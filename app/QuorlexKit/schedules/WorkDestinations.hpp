// Which agent sessions of the fleet directory may receive a schedule's prompt, and whether a
// stored destination can take one now. Pure functions of the directory this machine's daemon
// lists; a destination names one run of an agent (its full fleet target).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/FleetReadouts.hpp"
#include "model/FleetRecords.hpp"
#include "schedules/WorkRecords.hpp"

namespace quorlex::schedules {

// In display order: by device label, session title, then session id.
std::vector<WorkDestination> destinationChoices(const std::string& socket,
                                                const NativeFleetDirectory& directory);

bool isReady(const WorkDestination& destination, const NativeFleetDirectory& directory);

// One listing's answers for many destinations: the offered agents are found once, so a pass
// over many schedules costs a lookup each, not a scan of the directory each.
class ReadyDestinations {
public:
    ReadyDestinations(const std::string& socket, const NativeFleetDirectory& directory);
    bool isReady(const WorkDestination& destination) const;

private:
    std::optional<std::string> localHostID_;
    // Each offered agent's target, and whether it is at an empty prompt that takes input.
    std::map<fleet::TargetKey, bool> offered_;
};

}  // namespace quorlex::schedules
