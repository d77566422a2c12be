/*
 * Turns the devices, sessions and directory into a finished description of the connection map.
 * buildConnectionMap first settles the local device, the routes and the remaining devices, then
 * picks the selected id, and only then builds the nodes, because each node carries its selected
 * flag. The layout functions are independent of that step: connectionColumns needs just a width,
 * and routeLines needs a route and the rectangles of two placed nodes. Nothing is kept between
 * calls.
 */
#include "devices/ConnectionMapModel.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "model/ProductNames.hpp"

namespace quorlex::devices {

namespace {

using Route = RadozuConnections::Route;
using Evidence = RadozuConnections::Evidence;

NodeColor colorOf(FleetDeviceStatus status) {
    switch (status) {
        case FleetDeviceStatus::online: return NodeColor::green;
        case FleetDeviceStatus::paused: return NodeColor::secondary;
        case FleetDeviceStatus::unreachable: break;
    }
    return NodeColor::orange;
}

MapNode localNode(const ConnectionMap& map, const ConnectionMapInput& in) {
    MapNode node;
    node.kind = MapNode::Kind::local;
    node.id = map.localID;
    node.name = map.connections.localName;
    node.subtitle = in.hasConnectedClient ? "This computer" : "Workspace host";
    // The platform is added only when it is known, so the subtitle never ends in a dangling
    // separator dot.
    if (map.localDevice && !map.localDevice->platform.empty())
        node.subtitle += " \u00b7 " + devicePlatformLabel(map.localDevice->platform);
    if (!map.localDevice) {
        node.icon = "desktopcomputer";
        node.status = "Status unavailable";
        node.color = NodeColor::secondary;
    } else {
        node.icon = deviceRoleDescription(map.localDevice->role).second;
        // The cut flag is passed here because this node displays the session count; otherNode uses
        // only the status and leaves it out.
        const auto readout = deviceActivity(*map.localDevice, in.sessions, in.connected, in.sessionsCut);
        node.status = readout.sessionCountText();
        node.color = colorOf(readout.status);
    }
    node.help = "Show device settings for " + node.name;
    return node;
}

// The route supplies the name, status and help text, while a registered device with the same id
// adds a better subtitle and icon. Without such a device the subtitle depends on whether the route
// has a host.
MapNode routeNode(const Route& route, const ConnectionMapInput& in, const std::string& localName) {
    MapNode node;
    node.kind = MapNode::Kind::route;
    node.id = route.id;
    node.name = route.name;
    const DeviceSummary* device = nullptr;
    for (const auto& d : in.devices)
        if (d.id == route.id && !d.isLocal) {
            device = &d;
            break;
        }
    node.subtitle = device ? deviceSubtitle(*device) : route.host ? "Paired computer" : "Incoming computer";
    node.icon = device ? deviceRoleDescription(device->role).second : "desktopcomputer";
    node.status = route.statusLabel();
    // Availability is tested before evidence, so an offline route is orange even when a direction
    // was verified. After that, one verified direction is enough for green.
    if (route.availability == "offline" || route.availability == "unsupported")
        node.color = NodeColor::orange;
    else if (route.outward != Evidence::verified && route.inward != Evidence::verified)
        node.color = NodeColor::secondary;
    else
        node.color = NodeColor::green;
    node.help = route.connectionSentence(localName);
    return node;
}

MapNode otherNode(const DeviceSummary& device, const ConnectionMapInput& in) {
    MapNode node;
    node.kind = MapNode::Kind::other;
    node.id = device.id;
    node.name = displayCloudName(device.name);
    node.subtitle = deviceSubtitle(device);
    node.icon = deviceRoleDescription(device.role).second;
    switch (deviceActivity(device, in.sessions, in.connected).status) {
        case FleetDeviceStatus::online:
            node.status = "Reachable";
            node.color = NodeColor::green;
            node.help = "This workspace received a session list from the paired router.";
            break;
        case FleetDeviceStatus::paused:
            node.status = "Stream paused";
            node.color = NodeColor::secondary;
            node.help = "The session stream is paused. Agents keep running on the device.";
            break;
        case FleetDeviceStatus::unreachable:
            node.status = "Unreachable";
            node.color = NodeColor::orange;
            node.help = "The workspace cannot verify the current state of this device.";
            break;
    }
    return node;
}

// A bound id counts only while it is still on the map. If its device has gone, the selection falls
// back to the first route, and to this machine when there are no routes.
std::string selectedIDOf(const ConnectionMap& map, const std::set<std::string>& known,
                         const std::optional<std::string>& bound) {
    if (bound && known.count(*bound)) return *bound;
    if (!map.connections.routes.empty()) return map.connections.routes.front().id;
    return map.localID;
}

}  // namespace

ConnectionMap buildConnectionMap(const ConnectionMapInput& in) {
    ConnectionMap map{RadozuConnections(in.directory, in.devices), "local", std::nullopt, {}, {}, {},
                      {}, std::nullopt, std::nullopt};
    // The first device marked local wins. Without one, localID stays "local", so the local node
    // still has an id that can be selected.
    for (const auto& d : in.devices)
        if (d.isLocal) {
            map.localDevice = d;
            map.localID = d.id;
            break;
        }
    // A device that has a route is drawn as that route and must not appear again among the others.
    // With a local A, a route to B and the devices A, B and C, only C is left over.
    std::set<std::string> routeIDs;
    for (const auto& r : map.connections.routes) routeIDs.insert(r.id);
    std::vector<DeviceSummary> others;
    for (const auto& d : in.devices)
        if (!d.isLocal && !routeIDs.count(d.id)) others.push_back(d);
    // Sorting uses the displayed name, so the order matches what is read on the map. Being stable,
    // it keeps devices with equal names in their input order.
    std::stable_sort(others.begin(), others.end(), [](const DeviceSummary& a, const DeviceSummary& b) {
        return naturalLess(displayCloudName(a.name), displayCloudName(b.name));
    });
    std::set<std::string> known = routeIDs;
    for (const auto& d : others) known.insert(d.id);
    known.insert(map.localID);
    map.selectedID = selectedIDOf(map, known, in.bound);

    map.local = localNode(map, in);
    map.local.selected = map.local.id == map.selectedID;
    for (const auto& r : map.connections.routes) {
        map.routes.push_back(routeNode(r, in, map.connections.localName));
        map.routes.back().selected = r.id == map.selectedID;
        if (r.id == map.selectedID && !map.selectedRoute) map.selectedRoute = r;
    }
    for (const auto& d : others) {
        map.others.push_back(otherNode(d, in));
        map.others.back().selected = d.id == map.selectedID;
    }
    // This searches all devices, the local one included. The result stays empty when no device has
    // the selected id, as for a route without a registered device.
    for (const auto& d : in.devices)
        if (d.id == map.selectedID) {
            map.selectedDevice = d;
            break;
        }
    return map;
}

// A width of 1000 gives a map of 550 and details of 1000 - 550 - 32 - 1 = 417, where the 1 is the
// separator. The separator starts at 566 and the details at 583, which ends exactly at 1000. The
// map stops growing at 720, so at 1400 the details get the rest.
ConnectionColumns connectionColumns(double width) {
    if (!std::isfinite(width)) width = 640;
    ConnectionColumns c;
    c.sideBySide = width >= 800;
    if (c.sideBySide) {
        c.map = std::min(0.55 * width, 720.0);
        c.details = width - c.map - 2 * ConnectionColumns::gutter - 1;
        c.separatorX = c.map + ConnectionColumns::gutter;
        c.detailsX = c.separatorX + 1 + ConnectionColumns::gutter;
    } else {
        c.map = c.details = width;
    }
    return c;
}

// Gives up to two lines, one for each direction that has a link. With both present they run 4
// above and 4 below the centres so that they don't cover each other; a single line runs through
// the centres.
std::vector<RouteLine> routeLines(const Route& route, const QRectF& o, const QRectF& p) {
    std::vector<RouteLine> lines;
    const bool complete = RadozuConnections::hasLink(route.outward) && RadozuConnections::hasLink(route.inward);
    const bool peerRight = o.center().x() < p.center().x();
    for (const bool outward : {true, false}) {
        const Evidence evidence = outward ? route.outward : route.inward;
        if (!RadozuConnections::hasLink(evidence)) continue;
        const double offset = complete ? (outward ? -4 : 4) : 0;
        RouteLine line;
        line.start = peerRight ? QPointF(o.right(), o.center().y() + offset)
                               : QPointF(o.left(), o.center().y() + offset);
        line.end = peerRight ? QPointF(p.left(), p.center().y() + offset)
                             : QPointF(p.right(), p.center().y() + offset);
        // Both control points sit halfway across at the height of their own end, so the curve
        // leaves and meets the nodes horizontally.
        const double m = (line.start.x() + line.end.x()) / 2;
        line.control1 = QPointF(m, line.start.y());
        line.control2 = QPointF(m, line.end.y());
        line.dashed = evidence == Evidence::configured;
        line.accent = evidence == Evidence::verified;
        // Both directions are drawn from this machine to the peer, so only the chevron shows which
        // way a line goes. With this machine ending at x 200 and the peer starting at 238, the
        // outward tip is at 238 with its back at 232, and the inward tip is at 200 with its back
        // at 206.
        const QPointF tip = outward ? line.end : line.start;
        const double back = (outward == peerRight) ? tip.x() - 6 : tip.x() + 6;
        line.chevron = {QPointF(back, tip.y() - 4), tip, QPointF(back, tip.y() + 4)};
        lines.push_back(line);
    }
    return lines;
}

}  // namespace quorlex::devices
