// How the schedules section judges agents: on which socket and directory the destination rules
// apply, the one-line source status that explains why no agent can be chosen, and each card's
// availability text and ready flag. Pure functions of what the store holds when they are asked;
// the live check before an enabled save, an enable or a run uses the last of them on a
// directory fetched for that check alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/FleetRecords.hpp"
#include "schedules/WorkRecords.hpp"

namespace quorlex::schedules {

enum class DirectoryRead { loading, ready, unsupported, unavailable };

struct DestinationSource {
    bool preview = false;
    // The socket of the live local connection; absent otherwise.
    std::optional<std::string> connectedSocketPath;
    // The fleet store's read status, whatever connection it read for.
    DirectoryRead read = DirectoryRead::loading;
    // The fleet store's directory when it was read for the connected client and is ready.
    const NativeFleetDirectory* readyDirectory = nullptr;
};

std::vector<WorkDestination> currentChoices(const DestinationSource& source);
std::optional<std::string> sourceStatus(const DestinationSource& source);
std::optional<std::string> availability(const DestinationSource& source,
                                        const WorkDestination& destination);
bool destinationReady(const DestinationSource& source, const WorkDestination& destination);

// The last step of the live check: the fetched directory names this computer as the owner,
// offers the destination's agent on `socket` and, when asked, finds it ready.
bool offersDestination(const std::string& socket, const NativeFleetDirectory& fetched,
                       const WorkDestination& destination, bool requireReady);

namespace checkText {
inline constexpr const char* reconnectToUse = "Reconnect to this computer’s Radozu to use this destination.";
inline constexpr const char* reconnectOwner = "Reconnect to the local Radozu that owns this schedule.";
inline constexpr const char* unavailable =
    "The selected agent is unavailable. Check the connection and its permission to receive "
    "prompts.";
}  // namespace checkText

}  // namespace quorlex::schedules
