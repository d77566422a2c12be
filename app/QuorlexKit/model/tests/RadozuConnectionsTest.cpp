// The connection picture: routes from hosts, registered devices and incoming peers, their
// evidence, order, status words and sentences; and the access verdict per paired host.
#include <gtest/gtest.h>

#include "FleetTestDirectory.hpp"
#include "model/RadozuConnections.hpp"

namespace quorlex {
namespace {

using namespace testing;
using Evidence = RadozuConnections::Evidence;
using S = PairedAgentAccessStatus;

constexpr const char* peerHost = "33333333-3333-4333-8333-333333333333";

// Devices start online, so a status such as "Paused" has to come from a field the test sets
// itself.
DeviceSummary device(std::string id, std::string name, bool local, std::optional<std::string> url = {}) {
    DeviceSummary d;
    d.id = std::move(id);
    d.name = std::move(name);
    d.isLocal = local;
    d.online = true;
    d.tunnelUrl = std::move(url);
    return d;
}

// Carries no label, which makes the route fall back to a name built from the host id.
NativeFleetIncomingPeer incoming(std::string host, std::string evidence = "verified") {
    NativeFleetIncomingPeer p;
    p.hostID = std::move(host);
    p.inboundEvidence = std::move(evidence);
    return p;
}

TEST(RadozuConnections, RoutesComeFromHostsDevicesAndIncomingPeersInNameOrder) {
    auto dir = deskDirectory();
    // The observed host id is what ties this host to the incoming peer with the same id. Its own
    // inbound evidence is set to "unknown" so that the verified value expected later can only come
    // from that peer.
    dir.hosts[1].observedHostID = deskHost;
    dir.hosts[1].inboundEvidence = "unknown";
    // Three peers, three outcomes: the desk peer merges into the host's route, the unlabelled one
    // gets a route of its own, and the local host gives none.
    dir.incomingPeers = std::vector{incoming(deskHost), incoming(peerHost, "configured"),
                                    incoming(localHost)};
    auto paused = device("dev-b", "Build box", false, "https://b.example.test");
    paused.streamEnabled = false;
    // The local device makes no route, and peer-desk is one route although both the directory and
    // this list supply it. With the unmatched incoming peer that leaves three, sorted by name:
    // Build box, Computer 33333333, Desk.
    const std::vector devices{device("local", "Laptop", true), paused,
                              device("peer-desk", "Desk", false, "https://desk.example.test")};
    const RadozuConnections c(dir, devices);
    EXPECT_EQ(c.localName, "This computer") << "the local host's label wins";
    ASSERT_EQ(c.routes.size(), 3u);
    EXPECT_EQ(c.routes[0].id, "dev-b");
    // The device is online, but streamEnabled being false decides the status word.
    EXPECT_EQ(c.routes[0].statusLabel(), "Paused");
    EXPECT_EQ(c.routes[0].connectionSentence("L"),
              "L has a saved connection to Build box. A return connection is unverified.");
    // The name uses the first eight characters of the host id, and the route id gets an
    // "incoming/" prefix before the full host id.
    EXPECT_EQ(c.routes[1].name, "Computer 33333333") << "an incoming peer without a label";
    EXPECT_EQ(c.routes[1].id, std::string("incoming/") + peerHost);
    EXPECT_EQ(c.routes[2].id, "peer-desk");
    EXPECT_EQ(c.routes[2].outward, Evidence::verified);
    EXPECT_EQ(c.routes[2].inward, Evidence::verified) << "from the matched incoming peer";
    EXPECT_TRUE(c.routes[2].incoming);
    EXPECT_EQ(c.routes[2].statusLabel(), "Connected both ways");
}

TEST(RadozuConnections, LocalNameFallsBackAndSentencesCoverTheSpecialPairs) {
    EXPECT_EQ(RadozuConnections(std::nullopt, {}).localName, "This computer");
    // Without a directory the local device supplies the name, passed through the product-name
    // fold, so "quor-cloud" shows as "QUOR Cloud". A short name, when set, goes before it.
    auto local = device("local", "quor-cloud", true);
    EXPECT_EQ(RadozuConnections(std::nullopt, {local}).localName, "QUOR Cloud");
    local.shortName = "LAP1";
    EXPECT_EQ(RadozuConnections(std::nullopt, {local}).localName, "LAP1");

    struct Case { Evidence out, in; const char* sentence; };
    // The first value is evidence for L to N, the second for N to L, and L is the name passed in
    // by the caller. When there is no outward evidence and the inward side is unknown, the
    // sentence speaks of a saved decision instead of claiming a connection.
    const Case cases[] = {
        {Evidence::verified, Evidence::none, "One-way connection from L to N."},
        {Evidence::none, Evidence::verified, "One-way connection from N to L."},
        {Evidence::none, Evidence::unknown,
         "There is a saved access decision for this computer. Its current connection is unknown."},
        {Evidence::unknown, Evidence::configured,
         "The connection from L is unknown. N reports a saved connection to L."},
    };
    for (const auto& c : cases) {
        RadozuConnections::Route r;
        r.name = "N";
        r.outward = c.out;
        r.inward = c.in;
        EXPECT_EQ(r.connectionSentence("L"), c.sentence);
    }
}

TEST(PairedAgentAccess, OneVerdictPerHostInTheOrderOfItsTests) {
    auto base = deskDirectory().hosts[1];
    base.observedHostID = deskHost;
    // The two grants differ only in the host id they name, so the identity check is what separates
    // their verdicts.
    NativeFleetGrant other{std::string(peerHost), true, false, std::nullopt};
    NativeFleetGrant mine{std::string(deskHost), true, false, std::nullopt};
    struct Case { const char* availability; std::optional<std::string> observed;
                  std::optional<NativeFleetGrant> grant; std::vector<std::string> caps; S expected; };
    // The order of the tests shows in the rows. Paused, offline and unsupported are settled before
    // identity or grants. Next an observed id that is not a UUID gives checking, even with
    // "inspect" present, and a grant naming another host gives reviewIdentity. With "activity"
    // alone and a matching grant, the peer is asked to allow access while it is online, but a
    // waking peer only needs the saved access confirmed.
    const Case cases[] = {
        {"paused", std::nullopt, std::nullopt, {}, S::paused},
        {"offline", deskHost, std::nullopt, {}, S::unreachable},
        {"unsupported", deskHost, std::nullopt, {}, S::update},
        {"online", std::string("not-a-uuid"), std::nullopt, {"inspect"}, S::checking},
        {"online", deskHost, other, {"inspect"}, S::reviewIdentity},
        {"online", deskHost, std::nullopt, {"send"}, S::available},
        {"online", deskHost, mine, {"activity"}, S::allowOnPeer},
        {"waking", deskHost, mine, {"activity"}, S::confirmSavedAccess},
        {"online", deskHost, NativeFleetGrant{std::nullopt, false, false, true}, {}, S::allowHere},
    };
    for (const auto& c : cases) {
        auto host = base;
        host.availability = c.availability;
        host.observedHostID = c.observed;
        host.localGrant = c.grant;
        host.capabilities = c.caps;
        EXPECT_EQ(pairedAgentAccessStatus(host), c.expected) << c.availability;
    }
    // An available host has nothing to advise, so callers must handle an empty result; the other
    // statuses tested here do return text.
    EXPECT_FALSE(pairedAgentAccessGuidance(S::available, "P", "L"));
    EXPECT_EQ(*pairedAgentAccessGuidance(S::update, "P", "L"),
              "Update QUOR Radozu on P, then check the connection again.");
    EXPECT_EQ(*pairedAgentAccessTitle(S::unreachable), "Radozu unreachable");
}

}  // namespace
}  // namespace quorlex
