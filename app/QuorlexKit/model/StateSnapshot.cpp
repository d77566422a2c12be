// Reading and writing the workspace state snapshot and the device slot summary.
#include "model/StateSnapshot.hpp"

namespace quorlex {

DeviceSlotSummary DeviceSlotSummary::fromJson(const Json& value) {
    ObjectReader in(value);
    DeviceSlotSummary d;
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

std::optional<std::vector<SessionSnapshot>> StateSnapshot::boundedSessions(const ObjectReader& in,
                                                                          std::string_view key) {
    const Json* list = in.get(key);
    if (!list || !list->is_array() || list->size() <= maxSessions)
        return in.optional<std::vector<SessionSnapshot>>(key);
    Json first(Json::value_t::array);
    first.get_ref<Json::array_t&>().assign(list->begin(), list->begin() + maxSessions);
    try {
        return decodeValue<std::vector<SessionSnapshot>>(first);
    } catch (DecodeError& error) {
        error.prependKey(key);
        throw;
    }
}

StateSnapshot StateSnapshot::fromJson(const Json& value) {
    ObjectReader in(value);
    StateSnapshot s;
    s.daemonVersion = in.required<std::string>("daemon_version");
    s.sessions = boundedSessions(in, "sessions").value_or(std::vector<SessionSnapshot>{});
    s.notifications = in.optionalOr<std::vector<DaemonNotification>>("notifications", {});
    s.profiles = in.optionalOr<std::vector<ProfileSummary>>("profiles", {});
    s.deviceSlots = in.lenient<DeviceSlotSummary>("device_slots");
    s.policy = in.optionalOr<RoutingPolicyView>("policy", {});
    s.devices = in.optionalOr<std::vector<DeviceSummary>>("devices", {});
    s.board = in.optionalOr<BoardSnapshot>("board", {});
    return s;
}

OrderedJson StateSnapshot::toJson() const {
    ObjectWriter out;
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
