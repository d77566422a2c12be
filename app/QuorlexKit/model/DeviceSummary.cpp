// Reading and writing a device summary.
#include "model/DeviceSummary.hpp"

#include "model/BoundedLists.hpp"
#include "protocol/text.hpp"

namespace quorlex {

// Only the id is read as required. The other fields either stay unset or take a default, so a
// sparse record still gives a usable device.
DeviceSummary DeviceSummary::fromJson(const Json& value) {
    ObjectReader in(value);
    DeviceSummary d;
    d.id = in.required<std::string>("id");
    d.registeredDeviceID = in.optional<std::string>("registered_device_id");
    d.shortName = in.optional<std::string>("short_name");
    d.shortNameSource = in.optional<std::string>("short_name_source");
    // The id serves as fallback for the name, and below for is_local, so it has to be read before
    // both.
    d.name = in.lenientOr<std::string>("name", d.id);
    d.role = in.lenientOr<std::string>("role", "");
    d.platform = in.lenientOr<std::string>("platform", "");
    d.online = in.lenientOr<bool>("online", false);
    // Without a usable is_local, only the device with the id "local" counts as the local one.
    d.isLocal = in.lenientOr<bool>("is_local", d.id == "local");
    // As many as a device card shows (a router offers three), leniently: a bad one empties them.
    try {
        d.capabilities = readBounded<std::string>(in, "capabilities", 32).value_or(std::vector<std::string>{});
    } catch (const DecodeError&) {
        // Empties the list and lets the rest of the device load; without the catch one bad
        // capability would fail the whole summary.
        d.capabilities.clear();
    }
    d.runningSessions = in.lenientOr<std::int64_t>("running_sessions", 0);
    d.maxSessions = in.lenientOr<std::int64_t>("max_sessions", 0);
    d.tunnelUrl = in.lenient<std::string>("tunnel_url");
    d.tunnelScope = in.lenient<std::string>("tunnel_scope");
    d.streamEnabled = in.lenientOr<bool>("stream_enabled", true);
    d.version = in.lenientOr<std::string>("version", "");
    // The texts a device card shows, cut to the sizes of this system's own records.
    for (auto* text : {&d.name, &d.role, &d.platform, &d.version})
        quor_protocol::clip_to_bytes(*text, quor_protocol::max_name_bytes);
    // A loop of its own because these are optional strings, and one braced list cannot mix pointer
    // types. The id and registered id are not cut, since shortening could make two devices look
    // alike.
    for (auto* text : {&d.shortName, &d.shortNameSource, &d.tunnelScope})
        quor_protocol::clip_to_bytes(*text, quor_protocol::max_name_bytes);
    // The address gets the path limit, not the name limit used for the other texts.
    quor_protocol::clip_to_bytes(d.tunnelUrl, quor_protocol::max_path_bytes);
    for (auto& c : d.capabilities) quor_protocol::clip_to_bytes(c, quor_protocol::max_name_bytes);
    return d;
}

// Writes the values after defaults and cuts, so a device read without a name is written with its
// id as the name.
OrderedJson DeviceSummary::toJson() const {
    ObjectWriter out;
    out.putOptional("registered_device_id", registeredDeviceID)
        .putOptional("short_name", shortName)
        .putOptional("short_name_source", shortNameSource)
        .put("id", id)
        .put("name", name)
        .put("role", role)
        .put("platform", platform)
        .put("online", online)
        .put("is_local", isLocal)
        .put("capabilities", capabilities)
        .put("running_sessions", runningSessions)
        .put("max_sessions", maxSessions)
        .putOptional("tunnel_url", tunnelUrl)
        .putOptional("tunnel_scope", tunnelScope)
        .put("stream_enabled", streamEnabled)
        .put("version", version);
    return out.take();
}

}  // namespace quorlex
