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
    // A workspace reply is read for its first `maxSessions` sessions and its last (newest:
    // the daemon lists them as raised) `maxNotifications` notifications; the rest is not read.
    // Four times the sessions a router reports of one paired computer, and more notifications
    // than anyone reads back, so a daemon listing 50,000 costs the window what these cost.
    static constexpr std::size_t maxSessions = 2000;
    static constexpr std::size_t maxNotifications = 500;
    // Router devices and profiles: far more than one router has.
    static constexpr std::size_t maxDevices = 64;
    static constexpr std::size_t maxProfiles = 64;
    // The reply's list under `key`, its first `maxSessions` only; absent when missing or null.
    // `listed` gets how many the reply listed when that is more than were read, else none.
    static std::optional<std::vector<SessionSnapshot>> boundedSessions(
        const ObjectReader& in, std::string_view key, std::optional<std::int64_t>& listed);
    static std::optional<std::vector<DaemonNotification>> boundedNotifications(
        const ObjectReader& in, std::string_view key, std::optional<std::int64_t>& listed);

    std::string daemonVersion;
    std::vector<SessionSnapshot> sessions;
    std::vector<DaemonNotification> notifications;
    std::vector<ProfileSummary> profiles;
    std::optional<DeviceSlotSummary> deviceSlots;
    RoutingPolicyView policy;
    std::vector<DeviceSummary> devices;
    BoardSnapshot board;
    // How many sessions and notifications the reply listed when it listed more than were
    // read; none when everything listed was read.
    std::optional<std::int64_t> listedSessions;
    std::optional<std::int64_t> listedNotifications;

    static StateSnapshot fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const StateSnapshot&) const = default;
};

}  // namespace quorlex
