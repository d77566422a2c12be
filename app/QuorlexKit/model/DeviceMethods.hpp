// Parameter and result records of the device methods: listing, pairing, adding a remote
// device, switching its stream, and the local scoped tunnel. No record changes a text in
// either direction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/DeviceSummary.hpp"
#include "model/JsonFields.hpp"

namespace quorlex {

struct DevicesListResult {
    std::vector<DeviceSummary> devices;

    static DevicesListResult fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const DevicesListResult&) const = default;
};

struct DevicePairCommandParams {
    std::string name;
    std::string role;

    static DevicePairCommandParams fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const DevicePairCommandParams&) const = default;
};

// `bootstrapCommand` sets up a pairing secret: keep it in memory only, never log it.
struct DevicePairCommandResult {
    std::string bootstrapCommand;
    std::string tokenPreview;

    static DevicePairCommandResult fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const DevicePairCommandResult&) const = default;
};

struct DeviceAddRemoteParams {
    std::string name;
    std::string role;
    std::string platform;
    std::string tunnelUrl;
    std::string bearerToken;
    std::optional<bool> streamEnabled{};

    // True when the bearer token would travel only over https, or over plain http to a
    // loopback host. The record itself sends what it is given; senders check this first.
    bool tokenTravelsSafely() const;

    static DeviceAddRemoteParams fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const DeviceAddRemoteParams&) const = default;
};

struct DeviceToggleStreamParams {
    std::string id;
    bool enabled = false;

    static DeviceToggleStreamParams fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const DeviceToggleStreamParams&) const = default;
};

struct DeviceTunnelStartParams {
    std::optional<std::string> scope{};
    std::optional<bool> rotateToken{};
    // 0 asks to keep the current listener; absent leaves the port to the daemon.
    std::optional<std::uint16_t> port{};

    DeviceTunnelStartParams() = default;
    DeviceTunnelStartParams(std::optional<std::string> scope, std::optional<bool> rotateToken,
                            std::optional<std::uint16_t> port = std::nullopt)
        : scope(std::move(scope)), rotateToken(rotateToken), port(port) {}

    // Port 0 for a local device whose tunnel already has an address (any, even empty);
    // absent otherwise.
    static DeviceTunnelStartParams keepingListenerOf(std::optional<std::string> scope,
                                                     std::optional<bool> rotateToken,
                                                     const DeviceSummary* device);

    static DeviceTunnelStartParams fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const DeviceTunnelStartParams&) const = default;
};

// `token` grants access through the tunnel: memory only, never logged.
struct DeviceTunnelStartResult {
    std::string listeningAddr;
    std::string token;
    std::string scope;

    static DeviceTunnelStartResult fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const DeviceTunnelStartResult&) const = default;
};

struct DeviceTunnelStopResult {
    bool stopped = false;

    static DeviceTunnelStopResult fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const DeviceTunnelStopResult&) const = default;
};

}  // namespace quorlex
