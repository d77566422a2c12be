// The connection picture of this machine's router: the computers it is paired with, what is
// known about each direction of each pairing, a status word and a sentence per route, and the
// one access verdict per paired host with its guidance. Pure functions of the fleet directory
// and the device list; nothing here is stored or sent.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/DeviceSummary.hpp"
#include "model/FleetRecords.hpp"

namespace quorlex {

// The text itself when something other than white space remains, else none.
std::optional<std::string> nonBlank(const std::string& text);
bool isValidUuidText(const std::string& text);

struct RadozuConnections {
    enum class Evidence { verified, configured, none, unknown };
    static std::optional<Evidence> parseEvidence(const std::string& text);
    static bool hasLink(Evidence evidence) {
        return evidence == Evidence::verified || evidence == Evidence::configured;
    }

    struct Route {
        std::string id;
        std::string name;
        Evidence outward = Evidence::unknown;
        Evidence inward = Evidence::unknown;
        std::optional<std::string> availability;
        std::optional<NativeFleetHost> host;
        std::optional<NativeFleetIncomingPeer> incoming;

        std::string statusLabel() const;
        std::string connectionSentence(const std::string& localName) const;
        bool operator==(const Route&) const = default;
    };

    std::string localName;
    std::vector<Route> routes;

    RadozuConnections() = default;
    RadozuConnections(const std::optional<NativeFleetDirectory>& directory,
                      const std::vector<DeviceSummary>& devices);
};

// The installation id a host is known by: the observed one, else the one its own grant names.
std::optional<std::string> confirmedInstallationID(const NativeFleetHost& host);

enum class PairedAgentAccessStatus {
    available,
    allowHere,
    confirmSavedAccess,
    allowOnPeer,
    reviewIdentity,
    checking,
    unreachable,
    paused,
    update,
};

PairedAgentAccessStatus pairedAgentAccessStatus(const NativeFleetHost& host);
// The short title lists of paired computers show; none for `available`.
std::optional<std::string> pairedAgentAccessTitle(PairedAgentAccessStatus status);
// What the user should do next; none for `available`.
std::optional<std::string> pairedAgentAccessGuidance(PairedAgentAccessStatus status,
                                                     const std::string& peerName,
                                                     const std::string& localName);

}  // namespace quorlex
