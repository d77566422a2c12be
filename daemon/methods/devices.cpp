// Devices, the tunnel, the activity journal and the fleet.
#include "daemon/devices.hpp"
#include "daemon/methods/methods.hpp"
#include "daemon/supervisor.hpp"

namespace quord {

namespace {

Devices& of(Supervisor& d) {
    return *d.devices;
}

asio::awaitable<OrderedJson> devicesList(Supervisor& d, const Json&) {
    co_return of(d).list().toJson();
}

asio::awaitable<OrderedJson> pairCommand(Supervisor& d, const Json& params) {
    co_return of(d).pairCommand(readParams<quorlex::DevicePairCommandParams>(params)).toJson();
}

asio::awaitable<OrderedJson> addRemote(Supervisor& d, const Json& params) {
    auto p = readParams<quorlex::DeviceAddRemoteParams>(params);
    auto result = co_await of(d).addRemote(p);
    co_return result.toJson();
}

asio::awaitable<OrderedJson> toggleStream(Supervisor& d, const Json& params) {
    co_return of(d).toggleStream(readParams<quorlex::DeviceToggleStreamParams>(params)).toJson();
}

asio::awaitable<OrderedJson> setShortName(Supervisor& d, const Json& params) {
    co_return of(d).setShortName(params);
}

asio::awaitable<OrderedJson> tunnelStart(Supervisor& d, const Json& params) {
    auto result = co_await of(d).tunnelStart(params);
    co_return result.toJson();
}

asio::awaitable<OrderedJson> tunnelStop(Supervisor& d, const Json&) {
    co_return of(d).tunnelStop().toJson();
}

asio::awaitable<OrderedJson> tokens(Supervisor& d, const Json&) {
    co_return of(d).tokens();
}

asio::awaitable<OrderedJson> revokeToken(Supervisor& d, const Json& params) {
    co_return of(d).revokeToken(params);
}

asio::awaitable<OrderedJson> recipe(Supervisor& d, const Json& params) {
    co_return of(d).recipe(params);
}

asio::awaitable<OrderedJson> sshConfig(Supervisor& d, const Json& params) {
    co_return of(d).sshConfig(params);
}

asio::awaitable<OrderedJson> deviceActivity(Supervisor& d, const Json& params) {
    co_return co_await of(d).deviceActivity(params);
}

asio::awaitable<OrderedJson> fleetList(Supervisor& d, const Json&) {
    auto result = co_await of(d).fleetList();
    co_return result.toJson();
}

asio::awaitable<OrderedJson> fleetInspect(Supervisor& d, const Json& params) {
    co_return co_await of(d).fleetInspect(params);
}

asio::awaitable<OrderedJson> fleetSend(Supervisor& d, const Json& params) {
    co_return co_await of(d).fleetSend(params);
}

asio::awaitable<OrderedJson> fleetReceipt(Supervisor& d, const Json& params) {
    co_return co_await of(d).fleetReceipt(params);
}

asio::awaitable<OrderedJson> fleetTrust(Supervisor& d, const Json& params) {
    co_return of(d).fleetTrust(readParams<quorlex::NativeFleetTrust>(params)).toJson();
}

asio::awaitable<OrderedJson> fleetTrustIncoming(Supervisor& d, const Json& params) {
    co_return of(d)
        .fleetTrustIncoming(readParams<quorlex::NativeFleetIncomingTrust>(params))
        .toJson();
}

asio::awaitable<OrderedJson> fleetActivity(Supervisor& d, const Json& params) {
    co_return co_await of(d).fleetActivity(params);
}

const MethodEntry kMethods[] = {
    {method::devices_list, devicesList},
    {method::devices_pair_command, pairCommand},
    {method::devices_add_remote, addRemote},
    {method::devices_toggle_stream, toggleStream},
    {method::devices_set_short_name, setShortName},
    {method::devices_tunnel_start, tunnelStart},
    {method::devices_tunnel_stop, tunnelStop},
    {method::devices_tokens, tokens},
    {method::devices_revoke_token, revokeToken},
    {method::devices_recipe, recipe},
    {method::devices_ssh_config, sshConfig},
    {method::device_activity, deviceActivity},
    {method::fleet_list, fleetList},
    {method::fleet_inspect, fleetInspect},
    {method::fleet_send, fleetSend},
    {method::fleet_receipt, fleetReceipt},
    {method::fleet_trust, fleetTrust},
    {method::fleet_trust_incoming, fleetTrustIncoming},
    {method::fleet_activity, fleetActivity},
};

}  // namespace

std::span<const MethodEntry> deviceMethods() {
    return kMethods;
}

}  // namespace quord
