// What the sidebar says about paired agents besides their rows: why no list can be shown
// (connect locally, update, retry) or, with a list, one entry per paired computer that has no
// session to show; and that the daemon listed more sessions than are shown. Pure: the sidebar
// hands in the connection, the read status, the hosts or the workspace.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "fleet/NativeFleetStore.hpp"
#include "model/FleetRecords.hpp"
#include "model/RadozuConnections.hpp"
#include "model/StateSnapshot.hpp"
#include "store/WorkspaceConnection.hpp"

namespace quorlex::agents {

struct PairedAvailabilityEntry {
    enum class Kind { connectLocal, update, retry, host, sessionsCut };
    Kind kind = Kind::host;
    std::string text;
    std::string help;
    // Host entries: the peer, its label and access status; `available` is not clickable.
    std::string peerID;
    std::string deviceLabel;
    PairedAgentAccessStatus status = PairedAgentAccessStatus::available;
    bool clickable() const {
        return kind != Kind::sessionsCut && (kind != Kind::host || status != PairedAgentAccessStatus::available);
    }
    // The orange icon of the statuses that point at a fault.
    bool warns() const;
    bool operator==(const PairedAvailabilityEntry&) const = default;
};

// Where "Update QUOR to see paired agents" leads: the sheet that installs this build's
// programs (the router among them) and names the install command.
inline constexpr const char* productUpdateSheet = "agentSetup";

// The paired computers with no session among `candidates` (every visible one, filters aside).
std::vector<NativeFleetHost> idlePairedHosts(const NativeFleetDirectory& directory,
                                             const std::vector<NativeFleetSession>& candidates);

// The entries under the paired agents, in order; `hasClient` is the store's connected client.
std::vector<PairedAvailabilityEntry> pairedAvailability(store::ConnectionBadgeState::Kind connection,
                                                        fleet::NativeFleetStore::ReadStatus read,
                                                        bool hasClient,
                                                        const std::vector<NativeFleetHost>& hosts);

// "Showing 2,000 of 50,000 sessions from AB12" when the workspace listed more sessions than
// were read (the device is the one the daemon runs on, when it lists it); none otherwise.
std::optional<PairedAvailabilityEntry> sessionsCutEntry(const StateSnapshot& snapshot);

}  // namespace quorlex::agents
