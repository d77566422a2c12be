// The connection map as values: which nodes exist (this machine, one per route, the other
// registered devices) in which order, what each says, which one is selected, the two-column
// layout of map and details, and the curves drawn between this machine and its routes. The
// view only places and paints what this gives.
#pragma once

#include <QPointF>
#include <QRectF>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "devices/DeviceReadouts.hpp"
#include "model/RadozuConnections.hpp"

namespace quorlex::devices {

enum class NodeColor { green, secondary, orange };

struct MapNode {
    enum class Kind { local, route, other };
    Kind kind = Kind::local;
    std::string id;
    std::string name;
    std::string icon;
    std::string subtitle;
    std::string status;
    NodeColor color = NodeColor::secondary;
    bool selected = false;
    std::string help;
};

struct ConnectionMapInput {
    std::vector<DeviceSummary> devices;
    std::vector<SessionSnapshot> sessions;
    // The workspace listed more sessions than it was read for.
    bool sessionsCut = false;
    // The fleet directory, only when it was read for the connected client.
    std::optional<NativeFleetDirectory> directory;
    bool hasConnectedClient = false;
    // Anything but disconnected.
    bool connected = true;
    std::optional<std::string> bound;
};

struct ConnectionMap {
    RadozuConnections connections;
    std::string localID;
    std::optional<DeviceSummary> localDevice;
    MapNode local;
    std::vector<MapNode> routes;
    std::vector<MapNode> others;
    std::string selectedID;
    std::optional<RadozuConnections::Route> selectedRoute;
    std::optional<DeviceSummary> selectedDevice;
};

ConnectionMap buildConnectionMap(const ConnectionMapInput& input);

// Map and details side by side from 800 wide, else stacked at the full width.
struct ConnectionColumns {
    static constexpr double gutter = 16;
    bool sideBySide = false;
    double map = 0;
    double details = 0;
    // Where the separator and the details column start, from the leading edge.
    double separatorX = 0;
    double detailsX = 0;
};
// A width that is not a finite number is measured as 640.
ConnectionColumns connectionColumns(double width);

// One direction of one route, from this machine's node to the peer's or back.
struct RouteLine {
    QPointF start;
    QPointF end;
    QPointF control1;
    QPointF control2;
    bool dashed = false;  // configured only
    bool accent = false;  // verified
    std::array<QPointF, 3> chevron;
};
std::vector<RouteLine> routeLines(const RadozuConnections::Route& route, const QRectF& origin,
                                  const QRectF& peer);

}  // namespace quorlex::devices
