// StateSnapshot: the whole workspace state of one daemon (version, sessions, notifications,
// profiles, device slot summary, routing policy, devices, board), and DeviceSlotSummary.
// One refused session, notification, profile or device refuses the whole snapshot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/BoardSnapshot.hpp"
#include "model/DaemonNotification.hpp"
#include "model/DeviceSummary.hpp"
#include "model/JsonFields.hpp"
#include "model/ProfileSummary.hpp"
#include "model/RoutingPolicyView.hpp"
#include "model/SessionSnapshot.hpp"

namespace quorlex {

// The daemon's slot count for one provider on this device.
struct DeviceSlotSummary {
    std::string provider = "codex";
    std::int64_t used = 0;
    std::int64_t limit = 3;
    std::vector<std::string> accounts;

    static DeviceSlotSummary fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const DeviceSlotSummary&) const = default;
};

struct StateSnapshot {
    // The sessions a workspace reply is read for; those past it are not read. Four times what
    // a router reports of one paired computer, so a daemon listing 50,000 costs the window what
    // this many cost.
    static constexpr std::size_t maxSessions = 2000;
    // The reply's list under `key`, its first `maxSessions` only; absent when missing or null.
    static std::optional<std::vector<SessionSnapshot>> boundedSessions(const ObjectReader& in,
                                                                      std::string_view key);

    std::string daemonVersion;
    std::vector<SessionSnapshot> sessions;
    std::vector<DaemonNotification> notifications;
    std::vector<ProfileSummary> profiles;
    std::optional<DeviceSlotSummary> deviceSlots;
    RoutingPolicyView policy;
    std::vector<DeviceSummary> devices;
    BoardSnapshot board;

    static StateSnapshot fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const StateSnapshot&) const = default;
};

}  // namespace quorlex
