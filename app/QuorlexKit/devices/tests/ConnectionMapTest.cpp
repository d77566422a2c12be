// The connection map as a table of device sets: which nodes it shows in which order, what
// the selection falls back to, the two columns at the widths that matter, and route curves.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "devices/ConnectionMapModel.hpp"

namespace quorlex::devices {
namespace {

// The desk carries this id both as its host id and as the id observed there, so the two agree in
// the cases below.
constexpr const char* deskHost = "22222222-2222-4222-8222-222222222222";

DeviceSummary device(std::string id, std::string name, bool local = false,
                     std::optional<std::string> url = {}) {
    DeviceSummary d;
    d.id = std::move(id);
    d.name = std::move(name);
    d.isLocal = local;
    d.online = true;
    d.tunnelUrl = std::move(url);
    return d;
}

// Two hosts in a fixed order: a later test changes the desk through hosts[1]. The first host's
// peer id "local" equals the local device's id, and the expected routes hold the desk alone, so
// this computer's own entry makes no route.
NativeFleetDirectory deskDirectory() {
    NativeFleetHost local;
    local.hostID = "11111111-1111-4111-8111-111111111111";
    local.peerID = "local";
    local.deviceLabel = "Laptop";
    local.availability = "online";
    NativeFleetHost desk;
    desk.hostID = deskHost;
    desk.peerID = "peer-desk";
    desk.deviceLabel = "Desk";
    desk.availability = "online";
    desk.observedHostID = deskHost;
    NativeFleetDirectory d;
    d.hosts = {local, desk};
    return d;
}

// Keeps the order of the nodes, so one comparison checks both which nodes are there and how they
// are sorted.
std::vector<std::string> ids(const std::vector<MapNode>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n.id);
    return out;
}

TEST(ConnectionMap, NodesAndSelectionForEachDeviceSet) {
    struct Case {
        const char* name;
        std::vector<DeviceSummary> devices;
        bool directory;
        std::optional<std::string> bound;
        std::vector<std::string> routes;
        std::vector<std::string> others;
        std::string selected;
        std::string localStatus;
    };
    // "Mac 9" must come before "Mac 10", which a plain character comparison would reverse. In the
    // stale row "gone" names no node, so the selection becomes "peer-desk"; "far" is a route
    // through its address alone. With neither routes nor others the selection is "local".
    const Case cases[] = {
        {"nothing at all", {}, false, std::nullopt, {}, {}, "local", "Status unavailable"},
        {"others sort by value, the cloud names fold alike",
         {device("local", "Laptop", true), device("m10", "Mac 10"), device("m9", "Mac 9"),
          device("c2", "quor cloud"), device("c1", "QUOR-Cloud")},
         false, std::string("m9"), {}, {"m9", "m10", "c2", "c1"}, "m9", "0 open sessions"},
        {"a stale binding falls back to the first route",
         {device("local", "Laptop", true), device("peer-desk", "Desk"),
          device("far", "Far box", false, "https://far.example.test")},
         true, std::string("gone"), {"peer-desk", "far"}, {}, "peer-desk", "0 open sessions"},
        {"a device that is also a route is shown once, as the route",
         {device("local", "Laptop", true), device("peer-desk", "Desk")},
         true, std::nullopt, {"peer-desk"}, {}, "peer-desk", "0 open sessions"},
    };
    for (const auto& c : cases) {
        ConnectionMapInput in;
        in.devices = c.devices;
        if (c.directory) in.directory = deskDirectory();
        // The client flag goes with the directory, so a row has both or neither.
        in.hasConnectedClient = c.directory;
        in.bound = c.bound;
        const auto map = buildConnectionMap(in);
        EXPECT_EQ(ids(map.routes), c.routes) << c.name;
        EXPECT_EQ(ids(map.others), c.others) << c.name;
        EXPECT_EQ(map.selectedID, c.selected) << c.name;
        EXPECT_EQ(map.local.status, c.localStatus) << c.name;
        EXPECT_EQ(in.bound, c.bound) << "the binding is never rewritten";
    }
}

// One input is changed step by step and the map built again each time, so every block inherits the
// devices set up at the start.
TEST(ConnectionMap, NodeTextsAndColoursFollowTheReadouts) {
    ConnectionMapInput in;
    auto paused = device("p", "Paused box");
    paused.streamEnabled = false;
    auto gone = device("g", "Gone box");
    gone.online = false;
    // The paused box goes in before the gone one but comes out second: the nodes are sorted by
    // name, not left in input order.
    in.devices = {device("local", "Laptop", true), paused, gone};
    in.devices[0].platform = "linux";
    in.devices[0].role = "server";
    auto map = buildConnectionMap(in);
    EXPECT_EQ(map.local.subtitle, "Workspace host \u00b7 Linux");
    EXPECT_EQ(map.local.icon, "server.rack");
    // Nothing is bound and there are no routes, so this computer is selected although two other
    // devices are listed.
    EXPECT_TRUE(map.local.selected);
    ASSERT_EQ(map.others.size(), 2u);
    EXPECT_EQ(map.others[0].status, "Unreachable");
    EXPECT_EQ(map.others[0].color, NodeColor::orange);
    EXPECT_EQ(map.others[1].status, "Stream paused");
    EXPECT_EQ(map.others[1].subtitle, "Registered device");

    // Without a connection the session count is not known, so the text must not claim zero
    // sessions.
    in.connected = false;
    map = buildConnectionMap(in);
    EXPECT_EQ(map.local.status, "Session count unavailable");
    EXPECT_EQ(map.local.color, NodeColor::orange);

    in.connected = true;
    in.directory = deskDirectory();
    // No device in the input has the desk's id, so this route comes from the directory alone. Its
    // observed id still matches; the availability by itself turns it orange.
    in.directory->hosts[1].availability = "unsupported";
    map = buildConnectionMap(in);
    ASSERT_EQ(map.routes.size(), 1u);
    EXPECT_EQ(map.routes[0].color, NodeColor::orange) << "an older router even when verified";
    EXPECT_EQ(map.routes[0].subtitle, "Paired computer");

    // Sessions read of a longer list are not all that run.
    SessionSnapshot open;
    open.id = "s";
    open.deviceId = "local";
    in.sessions = {open};
    EXPECT_EQ(buildConnectionMap(in).local.status, "1 open session");
    in.sessionsCut = true;
    EXPECT_EQ(buildConnectionMap(in).local.status, "At least 1 open session");
}

TEST(ConnectionMap, ColumnsAtTheWidthsThatMatter) {
    // The separator and details positions are compared in side-by-side rows only; the zeros in the
    // other rows just fill the columns.
    struct Case { double width; bool side; double map, separator, details, detailsX; };
    // From 800 on the map takes 55% of the width, up to 720. For 1000 that is 550; the separator
    // stands 16 further at 566, the details begin 17 after it at 583 and get the remaining 417.
    // For 2000 the share would be 1100, so 720 applies. Below 800 both parts take the full width,
    // and an infinite width is treated as 640.
    const Case cases[] = {
        {640, false, 640, 0, 640, 0},
        {799, false, 799, 0, 799, 0},
        {800, true, 440, 456, 327, 473},
        {1000, true, 550, 566, 417, 583},
        {2000, true, 720, 736, 1247, 753},
        {std::numeric_limits<double>::infinity(), false, 640, 0, 640, 0},
    };
    for (const auto& c : cases) {
        const auto cols = connectionColumns(c.width);
        EXPECT_EQ(cols.sideBySide, c.side) << c.width;
        EXPECT_DOUBLE_EQ(cols.map, c.map) << c.width;
        EXPECT_DOUBLE_EQ(cols.details, c.details) << c.width;
        if (c.side) {
            EXPECT_DOUBLE_EQ(cols.separatorX, c.separator) << c.width;
            EXPECT_DOUBLE_EQ(cols.detailsX, c.detailsX) << c.width;
        }
    }
}

TEST(ConnectionMap, RoutesRunSideBySideWithArrowsAtTheirHeads) {
    RadozuConnections::Route r;
    r.outward = RadozuConnections::Evidence::verified;
    r.inward = RadozuConnections::Evidence::configured;
    // The facing edges are x = 100 and x = 200, and the middles are y = 20 and y = 120. Two lines
    // are set 4 above and 4 below the middle, hence 16 and 24 at the origin. A chevron's first
    // point lies 6 back from the head and 4 above it: the head (200, 116) gives (194, 112).
    const QRectF origin(0, 0, 100, 40), peer(200, 100, 100, 40);
    auto lines = routeLines(r, origin, peer);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].start, QPointF(100, 16));
    EXPECT_EQ(lines[0].end, QPointF(200, 116));
    EXPECT_TRUE(lines[0].accent);
    EXPECT_FALSE(lines[0].dashed);
    EXPECT_EQ(lines[0].chevron[0], QPointF(194, 112)) << "outward points at the peer";
    EXPECT_TRUE(lines[1].dashed);
    EXPECT_EQ(lines[1].start, QPointF(100, 24));
    // The inward line also starts at the origin; its arrow sits at the start, so the point is (100
    // + 6, 24 - 4).
    EXPECT_EQ(lines[1].chevron[0], QPointF(106, 20)) << "inward points at this computer";

    r.outward = RadozuConnections::Evidence::none;
    r.inward = RadozuConnections::Evidence::verified;
    // The rectangles are swapped and only one direction has evidence. A single line needs no
    // offset, so it leaves the left edge at the exact middle, y = 120.
    lines = routeLines(r, peer, origin);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].start, QPointF(200, 120)) << "from the left edge when the peer is left";
    EXPECT_EQ(lines[0].chevron[0], QPointF(194, 116));
}

}  // namespace
}  // namespace quorlex::devices
