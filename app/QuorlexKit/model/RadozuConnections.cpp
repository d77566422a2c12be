/*
 * Merges what is known about other computers into one list of routes, then turns each route into
 * words. The constructor runs three passes in a fixed order: remote hosts of the directory,
 * devices with a tunnel, then incoming peers that no host claimed. The first pass records claimed
 * peers in a shared set, which the last pass reads to avoid listing them twice. Evidence for the
 * two directions drives the status word and sentence. The access verdict is worked out separately
 * from a single host, and its title and guidance are lookups on that verdict.
 */
#include "model/RadozuConnections.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "model/FleetReadouts.hpp"
#include "model/ProductNames.hpp"
#include "model/Uuid.hpp"

namespace quorlex {

namespace {

using Evidence = RadozuConnections::Evidence;
using Route = RadozuConnections::Route;

// Shown where a Mac would be named: this machine when nothing better is known.
constexpr const char* thisComputer = "This computer";

// Covers six ASCII characters only, so a UTF-8 no-break space counts as text. Unlike std::isspace,
// it ignores the locale and accepts negative char values.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The result points into the caller's vector, so it must not outlive or survive a change to it.
// The first local entry wins.
const DeviceSummary* localDevice(const std::vector<DeviceSummary>& devices) {
    for (const auto& d : devices)
        if (d.isLocal) return &d;
    return nullptr;
}

// Tries the directory's label, then the local device's short name, then its folded cloud name,
// then the fixed text. A blank value at one step falls through to the next.
std::string localNameOf(const std::optional<NativeFleetDirectory>& directory,
                        const std::vector<DeviceSummary>& devices) {
    if (directory)
        for (const auto& h : directory->hosts)
            if (h.peerID == "local") {
                if (auto label = nonBlank(h.deviceLabel)) return *label;
                // Only the first "local" host is asked; if its label is blank, the device list
                // decides.
                break;
            }
    const DeviceSummary* local = localDevice(devices);
    if (!local) return thisComputer;
    if (local->shortName && nonBlank(*local->shortName)) return *local->shortName;
    std::string folded = displayCloudName(local->name);
    return nonBlank(folded) ? folded : thisComputer;
}

// Stated evidence outranks the observed id, even when its word isn't recognised: "pending" beside
// an observed id gives configured, not verified. The id counts only when no evidence text is
// present.
Evidence outwardOf(const NativeFleetHost& host) {
    if (host.outboundEvidence)
        return RadozuConnections::parseEvidence(*host.outboundEvidence).value_or(Evidence::configured);
    return host.observedHostID ? Evidence::verified : Evidence::configured;
}

// The host's own statement wins unless it is unreadable or "unknown"; then the matched peer
// decides. A host saying "unknown" with a peer saying "verified" gives verified, while a host
// saying "none" stays none.
Evidence inwardOf(const NativeFleetHost& host, const std::optional<NativeFleetIncomingPeer>& matched) {
    if (host.inboundEvidence) {
        const auto parsed = RadozuConnections::parseEvidence(*host.inboundEvidence);
        if (parsed && *parsed != Evidence::unknown) return *parsed;
    }
    if (!matched) return Evidence::unknown;
    return matched->inboundEvidence == "verified" ? Evidence::verified : Evidence::unknown;
}

void addHostRoutes(const NativeFleetDirectory& directory,
                   const std::vector<NativeFleetIncomingPeer>& incoming, std::vector<Route>& routes,
                   std::set<std::string>& matched) {
    const auto hosts = fleet::uniqueRemoteHosts(directory);
    // Counted before any matching, because an installation id confirmed by two hosts can't tell
    // which of them the peer is. With two hosts on one id the count is 2, neither takes the peer,
    // and it later gets an "incoming/" route of its own.
    std::map<std::string, int> confirmedCount;
    for (const auto& h : hosts)
        if (auto id = confirmedInstallationID(h)) ++confirmedCount[*id];
    for (const auto& h : hosts) {
        Route route;
        const auto confirmed = confirmedInstallationID(h);
        if (confirmed && confirmedCount[*confirmed] == 1) {
            for (const auto& peer : incoming)
                if (peer.hostID == *confirmed) {
                    route.incoming = peer;
                    matched.insert(*confirmed);
                    break;
                }
        }
        route.outward = outwardOf(h);
        // Must follow the matching above, since it reads the peer stored in route.incoming.
        route.inward = inwardOf(h, route.incoming);
        route.id = h.peerID;
        route.name = h.deviceLabel;
        route.availability = h.availability;
        route.host = h;
        routes.push_back(std::move(route));
    }
}

// Adds devices that have a tunnel but no host record. An id shared by several such devices is
// ambiguous and gives no route at all. Devices without a tunnel are dropped before grouping, so
// they don't make an id ambiguous.
void addDeviceRoutes(const std::vector<DeviceSummary>& devices,
                     const std::optional<NativeFleetDirectory>& directory, std::vector<Route>& routes) {
    std::map<std::string, std::vector<const DeviceSummary*>> groups;
    std::vector<std::string> order;
    for (const auto& d : devices) {
        if (d.isLocal || !d.tunnelUrl || !nonBlank(*d.tunnelUrl)) continue;
        auto& group = groups[d.id];
        // An empty group means the id is new, so it is noted once, in input order.
        if (group.empty()) order.push_back(d.id);
        group.push_back(&d);
    }
    std::set<std::string> hostPeers;
    if (directory)
        for (const auto& h : fleet::uniqueRemoteHosts(*directory)) hostPeers.insert(h.peerID);
    for (const auto& id : order) {
        const auto& group = groups[id];
        // A host route with the same id already covers this computer and carries more evidence
        // than a device summary.
        if (group.size() != 1 || hostPeers.count(id)) continue;
        const DeviceSummary& d = *group.front();
        Route route;
        route.id = d.id;
        route.name = d.shortName && nonBlank(*d.shortName) ? *d.shortName : displayCloudName(d.name);
        route.outward = Evidence::configured;
        route.inward = Evidence::unknown;
        // Otherwise availability stays empty, and statusLabel falls through to the evidence,
        // giving "Configured".
        if (!d.streamEnabled) route.availability = "paused";
        routes.push_back(std::move(route));
    }
}

void addIncomingRoutes(const std::vector<NativeFleetIncomingPeer>& incoming,
                       const std::set<std::string>& matched, std::vector<Route>& routes) {
    for (const auto& peer : incoming) {
        if (matched.count(peer.hostID)) continue;
        Route route;
        // The prefix sets this id apart from a host or device route that uses a bare id.
        route.id = "incoming/" + peer.hostID;
        // A host id shorter than eight characters is used whole, as substr stops at the end of the
        // text.
        route.name = peer.deviceLabel && nonBlank(*peer.deviceLabel)
                         ? *peer.deviceLabel
                         : "Computer " + peer.hostID.substr(0, 8);
        // Missing or unrecognised evidence becomes unknown here, where outwardOf would assume
        // configured: an incoming peer alone doesn't show that this machine saved a connection to
        // it.
        route.outward = peer.outboundEvidence
                            ? RadozuConnections::parseEvidence(*peer.outboundEvidence).value_or(Evidence::unknown)
                            : Evidence::unknown;
        route.inward = peer.inboundEvidence == "verified" ? Evidence::verified : Evidence::unknown;
        route.incoming = peer;
        routes.push_back(std::move(route));
    }
}

}  // namespace

// An empty text counts as blank, because all_of is true for an empty range. Text that passes is
// returned untrimmed, so " Mac " keeps its spaces.
std::optional<std::string> nonBlank(const std::string& text) {
    if (std::all_of(text.begin(), text.end(), isSpace)) return std::nullopt;
    return text;
}

// The 36 characters are those of the hyphenated form; a UUID in braces has 38 and fails before
// parsing.
bool isValidUuidText(const std::string& text) { return text.size() == 36 && Uuid::parse(text); }

// Matching is exact and case-sensitive, so "Verified" gives none. That differs from
// Evidence::unknown and lets each caller choose its own fallback.
std::optional<Evidence> RadozuConnections::parseEvidence(const std::string& text) {
    if (text == "verified") return Evidence::verified;
    if (text == "configured") return Evidence::configured;
    if (text == "none") return Evidence::none;
    if (text == "unknown") return Evidence::unknown;
    return std::nullopt;
}

std::optional<std::string> confirmedInstallationID(const NativeFleetHost& host) {
    if (host.observedHostID && isValidUuidText(*host.observedHostID)) return host.observedHostID;
    // Reached also when an observed id is present but malformed. The host id must be checked
    // first, since two empty optionals would compare equal.
    if (host.hostID && isValidUuidText(*host.hostID) && host.localGrant &&
        host.localGrant->hostID == host.hostID)
        return host.hostID;
    return std::nullopt;
}

RadozuConnections::RadozuConnections(const std::optional<NativeFleetDirectory>& directory,
                                     const std::vector<DeviceSummary>& devices)
    : localName(localNameOf(directory, devices)) {
    std::vector<NativeFleetIncomingPeer> incoming;
    std::set<std::string> matched;
    if (directory) {
        incoming = fleet::uniqueIncomingPeers(*directory);
        addHostRoutes(*directory, incoming, routes, matched);
    }
    // Runs without a directory too, so devices alone can produce routes.
    addDeviceRoutes(devices, directory, routes);
    // Must come after addHostRoutes has filled the matched set, or claimed peers would appear a
    // second time.
    addIncomingRoutes(incoming, matched, routes);
    // Names compare byte by byte, so "Zed" sorts before "alpha". The id settles equal names, which
    // keeps the order independent of the pass that added them.
    std::stable_sort(routes.begin(), routes.end(), [](const Route& a, const Route& b) {
        return std::tie(a.name, a.id) < std::tie(b.name, b.id);
    });
}

// Availability outranks evidence: an offline host verified both ways still reads "Offline". An
// empty availability equals none of the three words, so the evidence decides.
std::string Route::statusLabel() const {
    if (availability == "offline") return "Offline";
    if (availability == "paused") return "Paused";
    if (availability == "unsupported") return "Older Radozu";
    if (outward == Evidence::verified && inward == Evidence::verified) return "Connected both ways";
    if (outward == Evidence::verified || inward == Evidence::verified) return "Connected";
    if (outward == Evidence::configured || inward == Evidence::configured) return "Configured";
    return "Saved access";
}

// Three pairs of evidence have a sentence of their own; the others join one sentence per
// direction. With L "Studio", name "Mini", outward configured and inward unknown, the result is
// "Studio has a saved connection to Mini. A return connection is unverified."
std::string Route::connectionSentence(const std::string& L) const {
    const std::string& N = name;
    if (outward == Evidence::verified && inward == Evidence::none)
        return "One-way connection from " + L + " to " + N + ".";
    if (outward == Evidence::none && inward == Evidence::verified)
        return "One-way connection from " + N + " to " + L + ".";
    if (outward == Evidence::none && inward == Evidence::unknown)
        return "There is a saved access decision for this computer. Its current connection is unknown.";
    std::string first;
    switch (outward) {
        case Evidence::verified: first = L + " connects to " + N + "."; break;
        case Evidence::configured: first = L + " has a saved connection to " + N + "."; break;
        case Evidence::none: first = L + " has no saved connection to " + N + "."; break;
        case Evidence::unknown: first = "The connection from " + L + " is unknown."; break;
    }
    std::string second;
    switch (inward) {
        case Evidence::verified: second = N + " connects to " + L + "."; break;
        case Evidence::configured: second = N + " reports a saved connection to " + L + "."; break;
        case Evidence::none: second = N + " reports no return connection."; break;
        case Evidence::unknown: second = "A return connection is unverified."; break;
    }
    return first + " " + second;
}

// The order of the checks sets the verdict, and the first that applies wins. Availability comes
// first, then identity, then permissions, so a later check can rely on a valid observed id.
PairedAgentAccessStatus pairedAgentAccessStatus(const NativeFleetHost& host) {
    using S = PairedAgentAccessStatus;
    if (host.availability == "paused") return S::paused;
    if (host.availability == "offline") return S::unreachable;
    if (host.availability == "unsupported") return S::update;
    // A saved host id isn't enough here, though confirmedInstallationID may accept one: the
    // verdict needs an id that was observed.
    if (!host.observedHostID || !isValidUuidText(*host.observedHostID)) return S::checking;
    const auto& grant = host.localGrant;
    // Tested before capabilities, so a host whose id differs from its grant isn't reported as
    // available even if it offers "inspect". A grant without an id passes.
    if (grant && grant->hostID && *grant->hostID != *host.observedHostID) return S::reviewIdentity;
    const auto& caps = host.capabilities;
    const bool serves = std::find(caps.begin(), caps.end(), "inspect") != caps.end() ||
                        std::find(caps.begin(), caps.end(), "send") != caps.end();
    if (host.availability == "online" && serves) return S::available;
    // Online with a grant but no offered capability means the other side has yet to allow it. Any
    // other availability, including none, asks to confirm the saved access.
    if (grant && (grant->inspect || grant->send))
        return host.availability == "online" ? S::allowOnPeer : S::confirmSavedAccess;
    return S::allowHere;
}

std::optional<std::string> pairedAgentAccessTitle(PairedAgentAccessStatus status) {
    using S = PairedAgentAccessStatus;
    switch (status) {
        case S::available: return std::nullopt;
        case S::allowHere: return "Allow agent access";
        case S::confirmSavedAccess: return "Confirm saved access";
        case S::allowOnPeer: return "Awaiting remote permission";
        case S::reviewIdentity: return "Review installation ID";
        case S::checking: return "Check Radozu identity";
        case S::unreachable: return "Radozu unreachable";
        case S::paused: return "Session stream paused";
        case S::update: return "Radozu update needed";
    }
    // Reached only by a value outside the enumerators, as each case returns.
    return std::nullopt;
}

// P is the peer's name and L this machine's; swapping them still compiles but sends the user to
// the wrong computer. With P "Mini" and L "Studio", allowOnPeer starts "On Mini" and selects
// Studio.
std::optional<std::string> pairedAgentAccessGuidance(PairedAgentAccessStatus status,
                                                     const std::string& P, const std::string& L) {
    using S = PairedAgentAccessStatus;
    switch (status) {
        case S::available: return std::nullopt;
        case S::allowHere:
            return P + " is connected. Choose Read conversations or Send messages here. Allow the "
                       "same permissions in Radozu \u2192 Connections on " +
                   P + ", under Access from " + L + ".";
        case S::confirmSavedAccess:
            return P + " is connected. Confirm the saved permissions to apply them to the current "
                       "connection.";
        case S::allowOnPeer:
            return "On " + P + ", open Radozu \u2192 Connections and select " + L +
                   ". Under Access from " + L + ", allow the permissions selected here.";
        case S::reviewIdentity:
            return "The connected Radozu has a new installation ID. Compare it with the ID in "
                   "Radozu \u2192 Connections on " +
                   P + " before allowing access.";
        case S::checking:
            return "QUOR needs a signed reply from " + P +
                   ". Keep its Radozu running and check the connection again. If this persists, "
                   "check the saved tunnel and pairing credentials.";
        case S::unreachable:
            return "Wake " + P + " and check that its Radozu and tunnel are running, then check "
                                 "the connection again.";
        case S::paused: return "Resume the session stream to verify " + P + " and view its agents here.";
        case S::update: return "Update QUOR Radozu on " + P + ", then check the connection again.";
    }
    return std::nullopt;
}

}  // namespace quorlex
