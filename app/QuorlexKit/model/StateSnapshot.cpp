// Reading and writing the workspace state snapshot and the device slot summary.
#include "model/StateSnapshot.hpp"

#include <algorithm>

#include "model/BoundedLists.hpp"

namespace quorlex {

DeviceSlotSummary DeviceSlotSummary::fromJson(const Json& value) {
    ObjectReader in(value);
    DeviceSlotSummary d;
    // The fallbacks repeat the member initialisers in the header (codex, 0, 3), so a changed
    // default has to be changed in both places.
    d.provider = in.lenientOr<std::string>("provider", "codex");
    d.used = in.lenientOr<std::int64_t>("used", 0);
    d.limit = in.lenientOr<std::int64_t>("limit", 3);
    d.accounts = in.lenientOr<std::vector<std::string>>("accounts", {});
    return d;
}

OrderedJson DeviceSlotSummary::toJson() const {
    ObjectWriter out;
    out.put("provider", provider).put("used", used).put("limit", limit).put("accounts", accounts);
    return out.take();
}

std::optional<std::vector<SessionSnapshot>> StateSnapshot::boundedSessions(
    const ObjectReader& in, std::string_view key, std::optional<std::int64_t>& listed) {
    // The false keeps the front of the list: of 2,300 sessions the first 2,000 are read and listed
    // becomes 2300.
    return readCut<SessionSnapshot>(in, key, maxSessions, false, listed);
}

std::optional<std::vector<DaemonNotification>> StateSnapshot::boundedNotifications(
    const ObjectReader& in, std::string_view key, std::optional<std::int64_t>& listed) {
    // The true keeps the end of the list, where the newest are: of 620 notifications the 121st to
    // the 620th are read and listed becomes 620, while exactly 500 leaves it empty.
    return readCut<DaemonNotification>(in, key, maxNotifications, true, listed);
}

StateSnapshot StateSnapshot::fromJson(const Json& value) {
    ObjectReader in(value);
    StateSnapshot s;
    s.daemonVersion = in.required<std::string>("daemon_version");
    // A missing or null list becomes an empty one, so the snapshot does not tell these cases
    // apart.
    s.sessions = boundedSessions(in, "sessions", s.listedSessions).value_or(std::vector<SessionSnapshot>{});
    s.notifications = boundedNotifications(in, "notifications", s.listedNotifications)
                          .value_or(std::vector<DaemonNotification>{});
    s.profiles = readBounded<ProfileSummary>(in, "profiles", maxProfiles).value_or(std::vector<ProfileSummary>{});
    s.deviceSlots = in.lenient<DeviceSlotSummary>("device_slots");
    s.policy = in.optionalOr<RoutingPolicyView>("policy", {});
    s.devices = readBounded<DeviceSummary>(in, "devices", maxDevices).value_or(std::vector<DeviceSummary>{});
    s.board = in.optionalOr<BoardSnapshot>("board", {});
    return s;
}

OrderedJson StateSnapshot::toJson() const {
    ObjectWriter out;
    // The listed counts are not written. A snapshot cut to 2,000 sessions therefore reads back
    // with listedSessions empty, and compares unequal to the one it came from, as the defaulted
    // equality covers those counts too.
    out.put("daemon_version", daemonVersion)
        .put("sessions", sessions)
        .put("notifications", notifications)
        .put("profiles", profiles)
        .putOptional("device_slots", deviceSlots)
        .put("policy", policy)
        .put("devices", devices)
        .put("board", board);
    return out.take();
}

}  // namespace quorlex
