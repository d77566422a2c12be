/*
 * Turns the fleet and workspace data it is handed into the sidebar's lines about paired agents and
 * cut session lists. Control runs from the general to the particular: the connection is judged
 * first, then the read status, then the client, and only when all three allow it does each host
 * become an entry. The hosts are meant to come from the function that keeps just those without a
 * session, so a computer is not listed both by its sessions and as idle. The notice about a cut
 * session list is built separately, from the workspace snapshot alone. Nothing is kept between
 * calls.
 */
#include "agents/PairedAgentAvailability.hpp"

#include <set>

#include "model/FleetReadouts.hpp"

namespace quorlex::agents {

// The kind is tested too, since link and sessions-cut entries leave `status` at its default and it
// says nothing about them.
bool PairedAvailabilityEntry::warns() const {
    using S = PairedAgentAccessStatus;
    return kind == Kind::host && (status == S::reviewIdentity || status == S::checking ||
                                  status == S::unreachable || status == S::update);
}

std::vector<NativeFleetHost> idlePairedHosts(const NativeFleetDirectory& directory,
                                             const std::vector<NativeFleetSession>& candidates) {
    // A first pass collects the peers that have a session, so the second can filter the hosts in
    // their given order. A candidate list narrowed by a filter would make a busy computer look
    // idle here.
    std::set<std::string> busy;
    for (const auto& s : candidates) busy.insert(s.target.peerID);
    std::vector<NativeFleetHost> idle;
    for (auto& host : fleet::uniqueRemoteHosts(directory))
        if (!busy.contains(host.peerID)) idle.push_back(std::move(host));
    return idle;
}

namespace {

PairedAvailabilityEntry hostEntry(const NativeFleetHost& host) {
    PairedAvailabilityEntry e;
    e.peerID = host.peerID;
    e.deviceLabel = host.deviceLabel;
    e.status = pairedAgentAccessStatus(host);
    // An available host gets no help text, as its entry cannot be clicked. For the other statuses
    // the text is the status title, or empty when there is none, and the device is named only in
    // the help.
    if (e.status == PairedAgentAccessStatus::available) {
        e.text = host.deviceLabel + " \u00b7 No active agents";
        return e;
    }
    e.text = pairedAgentAccessTitle(e.status).value_or("");
    e.help = "Open Radozu Connections for " + host.deviceLabel;
    return e;
}

PairedAvailabilityEntry linkEntry(PairedAvailabilityEntry::Kind kind, std::string text, std::string help = {}) {
    PairedAvailabilityEntry e;
    e.kind = kind;
    e.text = std::move(text);
    e.help = std::move(help);
    return e;
}

// 50000 as "50,000".
std::string groupedCount(std::int64_t n) {
    std::string digits = std::to_string(n);
    // Works from the right, so a comma already inserted never shifts the next position: 1234567
    // has 7 digits, giving "1234,567" at 4 and "1,234,567" at 1. The index is signed because it
    // drops below zero, as with 50000, where it goes from 2 to -1.
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

}  // namespace

std::optional<PairedAvailabilityEntry> sessionsCutEntry(const StateSnapshot& snapshot) {
    if (!snapshot.listedSessions) return std::nullopt;
    PairedAvailabilityEntry e;
    e.kind = PairedAvailabilityEntry::Kind::sessionsCut;
    e.text = "Showing " + groupedCount(static_cast<std::int64_t>(snapshot.sessions.size())) + " of " +
             groupedCount(*snapshot.listedSessions) + " sessions";
    for (const auto& device : snapshot.devices) {
        if (!device.isLocal) continue;
        // An absent or empty short name falls back to the full name. If both are empty, or no
        // device is local, the text simply ends at "sessions".
        const std::string& name = device.shortName && !device.shortName->empty() ? *device.shortName : device.name;
        if (!name.empty()) e.text += " from " + name;
        e.deviceLabel = device.name;
        break;
    }
    // Copies the finished text, so this must come after the device name has been appended.
    e.help = e.text + ". The rest are not read, so that so many cannot slow the window.";
    return e;
}

std::vector<PairedAvailabilityEntry> pairedAvailability(store::ConnectionBadgeState::Kind connection,
                                                        fleet::NativeFleetStore::ReadStatus read,
                                                        bool hasClient,
                                                        const std::vector<NativeFleetHost>& hosts) {
    using C = store::ConnectionBadgeState::Kind;
    using R = fleet::NativeFleetStore::ReadStatus;
    using K = PairedAvailabilityEntry::Kind;
    // Over remote HTTP the read status is not consulted at all. Other connections that are not a
    // live socket yield no entries.
    if (connection == C::remoteHTTP)
        return {linkEntry(K::connectLocal, "Connect to the local Radozu",
                     "Open connection settings to view paired agents through your local Radozu.")};
    if (connection != C::liveSocket) return {};
    switch (read) {
        case R::loading: return {};
        case R::unsupported: return {linkEntry(K::update, "Update QUOR to see paired agents")};
        case R::unavailable: return {linkEntry(K::retry, "Retry paired agent list")};
        case R::ready: break;
    }
    std::vector<PairedAvailabilityEntry> out;
    // A ready read without a connected client gives an empty list, even when hosts were passed in.
    if (!hasClient) return out;
    for (const auto& host : hosts) out.push_back(hostEntry(host));
    return out;
}

}  // namespace quorlex::agents
