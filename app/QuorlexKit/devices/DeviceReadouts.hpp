// What a device card says: its session status with its open sessions, platform, role, the
// capability labels, the access text, the tunnel address and the session-count line. Pure
// functions of the device and the snapshot's sessions.
#pragma once

#include <optional>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "model/DeviceSummary.hpp"
#include "model/SessionSnapshot.hpp"

#include "ui/NaturalOrder.hpp"

namespace quorlex::devices {

enum class FleetDeviceStatus { online, paused, unreachable };
// "Online", "Paused", "Unreachable"; only those exact texts read back.
std::string rawValue(FleetDeviceStatus status);
std::optional<FleetDeviceStatus> fleetDeviceStatus(std::string_view raw);

struct DeviceCardReadout {
    DeviceSummary device;
    FleetDeviceStatus status = FleetDeviceStatus::unreachable;
    std::vector<SessionSnapshot> sessions;
    // The workspace listed more sessions than were read, so `sessions` may be fewer than run.
    bool sessionsCut = false;

    std::string sessionCountText() const;
};

DeviceCardReadout deviceActivity(const DeviceSummary& device,
                                 const std::vector<SessionSnapshot>& sessions, bool connectionUsable,
                                 bool sessionsCut = false);
std::string devicePlatformLabel(const std::string& platform);
// The label and the icon name of a role.
std::pair<std::string, std::string> deviceRoleDescription(const std::string& role);
std::vector<std::string> deviceCapabilityLabels(const DeviceSummary& device);
std::string deviceAccessText(const DeviceSummary& device);
std::optional<std::string> deviceTunnelAddress(const DeviceSummary& device);
// "Linux · Server", or "Registered device" when neither is reported.
std::string deviceSubtitle(const DeviceSummary& device);
// Whether the reported tunnel address is a listener on this computer: its host, lower-cased, is
// 127.0.0.1, localhost or the IPv6 loopback.
bool isLoopbackTunnel(const DeviceSummary& device);
// What the device's access token grants, in one sentence.
std::string accessScopeDescription(const DeviceSummary& device);
// Whether `session` is still the one open run of its id among `sessions`: one that ended, was
// restarted under the same id, or whose id is no longer unique is not.
bool isSessionStillOpen(const SessionSnapshot& session, const std::vector<SessionSnapshot>& sessions);

using ui::naturalLess;

}  // namespace quorlex::devices
