// What a device card says: its session status with its open sessions, platform, role, the
// capability labels, the access text, the tunnel address and the session-count line. Pure
// functions of the device and the snapshot's sessions.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/DeviceSummary.hpp"
#include "model/SessionSnapshot.hpp"

#include "ui/NaturalOrder.hpp"

namespace quorlex::devices {

enum class FleetDeviceStatus { online, paused, unreachable };

struct DeviceCardReadout {
    DeviceSummary device;
    FleetDeviceStatus status = FleetDeviceStatus::unreachable;
    std::vector<SessionSnapshot> sessions;

    std::string sessionCountText() const;
};

DeviceCardReadout deviceActivity(const DeviceSummary& device,
                                 const std::vector<SessionSnapshot>& sessions, bool connectionUsable);
std::string devicePlatformLabel(const std::string& platform);
// The label and the icon name of a role.
std::pair<std::string, std::string> deviceRoleDescription(const std::string& role);
std::vector<std::string> deviceCapabilityLabels(const DeviceSummary& device);
std::string deviceAccessText(const DeviceSummary& device);
std::optional<std::string> deviceTunnelAddress(const DeviceSummary& device);
// "Linux · Server", or "Registered device" when neither is reported.
std::string deviceSubtitle(const DeviceSummary& device);

using ui::naturalLess;

}  // namespace quorlex::devices
