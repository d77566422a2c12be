/*
 * Judges whether a schedule's agent can be picked, shown as ready or used, working only from the
 * connection and directory snapshot passed in. Choices and readiness come from the destination
 * rules; the functions here add the tests that decide whether those rules apply at all. The source
 * status reports the first obstacle it meets, so the order of its tests decides what the user
 * reads.
 */
#include "schedules/DestinationChecks.hpp"

#include <algorithm>

#include "model/FleetReadouts.hpp"
#include "schedules/WorkDestinations.hpp"

namespace quorlex::schedules {

namespace {

bool sameAgent(const WorkDestination& a, const WorkDestination& b) {
    return a.ownerHostID == b.ownerHostID && a.target == b.target;
}

// Compares the target alone; offersDestination has matched the owner against the local host before
// it asks.
bool offers(const std::vector<WorkDestination>& choices, const WorkDestination& destination) {
    return std::any_of(choices.begin(), choices.end(), [&](const WorkDestination& c) {
        return c.target == destination.target;
    });
}

}  // namespace

// An empty result can mean no connection, no directory or no agents, which is why sourceStatus
// tests the first two before calling this.
std::vector<WorkDestination> currentChoices(const DestinationSource& source) {
    if (!source.connectedSocketPath || !source.readyDirectory) return {};
    return destinationChoices(*source.connectedSocketPath, *source.readyDirectory);
}

std::optional<std::string> sourceStatus(const DestinationSource& source) {
    if (source.preview) return "Preview schedules are examples.";
    if (!source.connectedSocketPath)
        return "Reconnect to this computer’s Radozu to choose an agent or send a prompt.";
    switch (source.read) {
        case DirectoryRead::loading: return "Finding agents on this computer and its paired devices…";
        case DirectoryRead::unsupported: return "Update this computer’s Radozu to choose an agent.";
        case DirectoryRead::unavailable:
            return "The agent directory is unavailable. Saved schedules can still be paused.";
        case DirectoryRead::ready: break;
    }
    // The read status may belong to another connection, so it can be ready while the directory is
    // null; the null test has to precede the dereference.
    if (!source.readyDirectory || !fleet::localHostID(*source.readyDirectory))
        return "The local Radozu’s identity is unavailable.";
    if (currentChoices(source).empty())
        return "Start an agent on this computer or allow sending to an agent on a paired device.";
    return std::nullopt;
}

bool destinationReady(const DestinationSource& source, const WorkDestination& destination) {
    return source.connectedSocketPath && *source.connectedSocketPath == destination.socket &&
           source.readyDirectory && isReady(destination, *source.readyDirectory);
}

std::optional<std::string> availability(const DestinationSource& source,
                                        const WorkDestination& destination) {
    if (source.preview || destinationReady(source, destination)) return std::nullopt;
    // Without a connection the choices are empty, so a card then reads "Agent unavailable" rather
    // than "Waiting".
    const auto choices = currentChoices(source);
    const bool listed = std::any_of(choices.begin(), choices.end(), [&](const WorkDestination& c) {
        return sameAgent(c, destination);
    });
    return listed ? "Waiting for the agent to be ready" : "Agent unavailable";
}

bool offersDestination(const std::string& socket, const NativeFleetDirectory& fetched,
                       const WorkDestination& destination, bool requireReady) {
    const auto localHostID = fleet::localHostID(fetched);
    if (!localHostID || *localHostID != destination.ownerHostID) return false;
    if (!offers(destinationChoices(socket, fetched), destination)) return false;
    // With requireReady false, an agent that is listed but not ready still passes.
    return !requireReady || isReady(destination, fetched);
}

}  // namespace quorlex::schedules
