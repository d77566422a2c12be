// Which agent sessions of the fleet directory may receive a schedule's prompt, and whether a
// stored destination can take one now. Pure functions of the directory this machine's daemon
// lists; a destination names one run of an agent (its full fleet target).
#pragma once

#include <string>
#include <vector>

#include "model/FleetRecords.hpp"
#include "schedules/WorkRecords.hpp"

namespace quorlex::schedules {

// In display order: by device label, session title, then session id.
std::vector<WorkDestination> destinationChoices(const std::string& socket,
                                                const NativeFleetDirectory& directory);

bool isReady(const WorkDestination& destination, const NativeFleetDirectory& directory);

}  // namespace quorlex::schedules
