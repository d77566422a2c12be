// Readers and writers of the device method records, and the tunnel port rule.
#include "model/DeviceMethods.hpp"

#include "model/UrlParts.hpp"
#include "protocol/text.hpp"

namespace quorlex {

// The list is read as required, in contrast to the fields of each device, most of which have a
// fallback in DeviceSummary::fromJson.
DevicesListResult DevicesListResult::fromJson(const Json& value) {
    const ObjectReader in(value);
    return {in.required<std::vector<DeviceSummary>>("devices")};
}

OrderedJson DevicesListResult::toJson() const {
    ObjectWriter out;
    out.put("devices", devices);
    return out.take();
}

DevicePairCommandParams DevicePairCommandParams::fromJson(const Json& value) {
    const ObjectReader in(value);
    // The braces fill the fields in declaration order. Both are strings, so reordering the struct
    // or these reads would swap name and role without a compile error.
    return {in.required<std::string>("name"), in.required<std::string>("role")};
}

OrderedJson DevicePairCommandParams::toJson() const {
    ObjectWriter out;
    out.put("name", name).put("role", role);
    return out.take();
}

DevicePairCommandResult DevicePairCommandResult::fromJson(const Json& value) {
    const ObjectReader in(value);
    return {in.required<std::string>("bootstrap_command"),
            in.required<std::string>("token_preview")};
}

// The JSON holds the bootstrap command in full, so the rule for the record, memory only and never
// logged, applies to this output as well.
OrderedJson DevicePairCommandResult::toJson() const {
    ObjectWriter out;
    out.put("bootstrap_command", bootstrapCommand).put("token_preview", tokenPreview);
    return out.take();
}

// Checks a trimmed copy; tunnelUrl itself keeps its spaces and toJson writes it as held. Besides
// the scheme rule in carriesTokenSafely, the address must split, name a non-empty host, and have
// no user part, query or fragment.
bool DeviceAddRemoteParams::tokenTravelsSafely() const {
    const auto url = UrlParts::split(quor_protocol::trim_unicode_whitespace(tunnelUrl));
    return url && url->host && !url->host->empty() && !url->hasUser && !url->hasQuery &&
           !url->hasFragment && carriesTokenSafely(*url);
}

DeviceAddRemoteParams DeviceAddRemoteParams::fromJson(const Json& value) {
    const ObjectReader in(value);
    // Five strings in a row depend on the declaration order of the struct. Only the stream setting
    // may be missing; it then stays unset instead of becoming false.
    return {in.required<std::string>("name"),         in.required<std::string>("role"),
            in.required<std::string>("platform"),     in.required<std::string>("tunnel_url"),
            in.required<std::string>("bearer_token"), in.optional<bool>("stream_enabled")};
}

OrderedJson DeviceAddRemoteParams::toJson() const {
    ObjectWriter out;
    out.put("name", name)
        .put("role", role)
        .put("platform", platform)
        .put("tunnel_url", tunnelUrl)
        .put("bearer_token", bearerToken)
        .putOptional("stream_enabled", streamEnabled);
    return out.take();
}

DeviceToggleStreamParams DeviceToggleStreamParams::fromJson(const Json& value) {
    const ObjectReader in(value);
    return {in.required<std::string>("id"), in.required<bool>("enabled")};
}

OrderedJson DeviceToggleStreamParams::toJson() const {
    ObjectWriter out;
    out.put("id", id).put("enabled", enabled);
    return out.take();
}

// Chooses the port from the device's present state and passes the other two settings through.
DeviceTunnelStartParams DeviceTunnelStartParams::keepingListenerOf(std::optional<std::string> scope,
                                                                   std::optional<bool> rotateToken,
                                                                   const DeviceSummary* device) {
    std::optional<std::uint16_t> port;
    // The null test must stay first, as the caller may have no device. The address counts by
    // presence: a local device with an empty tunnelUrl gets port 0, a remote one with a full
    // address gets none.
    if (device != nullptr && device->isLocal && device->tunnelUrl) port = 0;
    return {std::move(scope), rotateToken, port};
}

DeviceTunnelStartParams DeviceTunnelStartParams::fromJson(const Json& value) {
    const ObjectReader in(value);
    return {in.optional<std::string>("scope"), in.optional<bool>("rotate_token"),
            in.optional<std::uint16_t>("port")};
}

OrderedJson DeviceTunnelStartParams::toJson() const {
    ObjectWriter out;
    out.putOptional("scope", scope).putOptional("rotate_token", rotateToken);
    // Port 0 is a set value with its own meaning, so it must not be treated like an unset port
    // here.
    out.putOptional("port", port);
    return out.take();
}

DeviceTunnelStartResult DeviceTunnelStartResult::fromJson(const Json& value) {
    const ObjectReader in(value);
    // Address, token and scope are all strings matched by position; a changed order would put the
    // token into a field that is not handled as a secret.
    return {in.required<std::string>("listening_addr"), in.required<std::string>("token"),
            in.required<std::string>("scope")};
}

OrderedJson DeviceTunnelStartResult::toJson() const {
    ObjectWriter out;
    out.put("listening_addr", listeningAddr).put("token", token).put("scope", scope);
    return out.take();
}

DeviceTunnelStopResult DeviceTunnelStopResult::fromJson(const Json& value) {
    const ObjectReader in(value);
    return {in.required<bool>("stopped")};
}

OrderedJson DeviceTunnelStopResult::toJson() const {
    ObjectWriter out;
    out.put("stopped", stopped);
    return out.take();
}

}  // namespace quorlex
