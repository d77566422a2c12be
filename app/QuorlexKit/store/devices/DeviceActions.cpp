// Other machines and remote access to this one: which controls a remote connection may use,
// pairing, remote devices, streams, and the scoped tunnel of this machine.
#include "store/QuorAppStore.hpp"
#include "store/StoreActionFrame.hpp"
#include "store/StoreBanners.hpp"
#include "store/devices/DevicesStore.hpp"

namespace quorlex::store {

// The local socket and the demo count as admin without a look at any scope. Over remote HTTP the
// answer comes from the tunnel scope of this connection's own device entry, so a missing entry or
// scope means no.
bool DevicesStore::hasAdminScope() const {
    switch (store_.connectionState().kind) {
    case ConnectionBadgeState::Kind::liveSocket:
    case ConnectionBadgeState::Kind::offlineDemo:
        return true;
    case ConnectionBadgeState::Kind::remoteHTTP: {
        const DeviceSummary* own = store_.ownDeviceEntry(store_.snapshot().devices);
        return own && own->tunnelScope == std::optional<std::string>("admin");
    }
    default:
        return false;
    }
}

// Not the opposite of hasAdminScope: on the local socket that one is true and this one false, and
// a remote connection whose own entry is missing gets false from both.
bool DevicesStore::isStreamSteerScope() const {
    if (store_.connectionState().kind != ConnectionBadgeState::Kind::remoteHTTP) return false;
    const DeviceSummary* own = store_.ownDeviceEntry(store_.snapshot().devices);
    return own && own->tunnelScope == std::optional<std::string>("stream_steer");
}

QCoro::Task<void> DevicesStore::generatePairCommand(std::string name, std::string role) {
    QPointer<DevicesStore> self(this);
    QuorAppStore::Job counted;
    if (store_.connection().isPreview()) {
        // A sample only: preview never makes a real token.
        lastPairBootstrap_ = DevicePairCommandResult{
            "quor-router daemon start && quor-router devices tunnel-start --scope stream_steer "
            "--quick --publish",
            "qrt_demo\u2026a1b2"};
        emit remoteAccessChanged();
        co_return;
    }
    try {
        const auto target = store_.daemonClient();
        auto asking = target->pairCommand(std::move(name), std::move(role));
        auto reply = co_await std::move(asking);
        // During the wait the slice may have been destroyed or the store given another client. A
        // command made by the former daemon must not be offered for the next, so the reply is
        // dropped without a message.
        if (!self || self->store_.client() != target) co_return;
        lastPairBootstrap_ = std::move(reply);
        emit remoteAccessChanged();
    } catch (...) {
        // The store is reached through this slice, so a failure that arrives after the slice is
        // gone goes unreported.
        if (self) store_.reportFailure(std::current_exception());
    }
}

QCoro::Task<void> DevicesStore::addRemoteDevice(DeviceAddRemoteParams params) {
    // Without admin scope the request ends here quietly, with no error for the caller.
    if (!hasAdminScope()) co_return;
    // One request in two forms, for the demo engine and for a daemon client. Each closure holds
    // its own copy of the parameters and does not depend on this frame.
    auto task = store_.perform<DeviceSummary>(
        [params](demo::DemoDaemonEngine& engine) { return engine.addRemoteDevice(params); },
        [params](const client::QuorRadozuClient& c) { return c.addRemoteDevice(params); });
    co_await std::move(task);
}

QCoro::Task<void> DevicesStore::toggleDeviceStream(std::string id, bool enabled) {
    const DeviceToggleStreamParams params{id, enabled};
    auto task = store_.perform<DeviceSummary>(
        [params](demo::DemoDaemonEngine& engine) { return engine.toggleDeviceStream(params); },
        [params](const client::QuorRadozuClient& c) {
            return c.toggleDeviceStream(params.id, params.enabled);
        });
    co_await std::move(task);
}

QCoro::Task<void> DevicesStore::startLocalScopedTunnel(bool rotateToken) {
    DeviceTunnelStartParams params;
    params.scope = "stream_steer";
    params.rotateToken = rotateToken;
    // An existing tunnel address keeps its listener.
    if (const DeviceSummary* own = store_.ownDeviceEntry(store_.snapshot().devices); own && own->tunnelUrl)
        params.port = 0;
    QPointer<DevicesStore> self(this);
    auto task = store_.perform<DeviceTunnelStartResult>(
        [params](demo::DemoDaemonEngine& engine) { return engine.startTunnel(params); },
        [params](const client::QuorRadozuClient& c) { return c.startTunnel(params); });
    auto result = co_await std::move(task);
    // An empty result leaves the tunnel held so far, and with it the views, unchanged.
    if (!self || !result) co_return;
    // The token stays here for the views that copy it; it is never logged or shown in a banner.
    activeLocalTunnel_ = std::move(result);
    emit remoteAccessChanged();
}

QCoro::Task<void> DevicesStore::stopLocalScopedTunnel() {
    QPointer<DevicesStore> self(this);
    auto task = store_.perform<DeviceTunnelStopResult>(
        [](demo::DemoDaemonEngine& engine) { return engine.stopTunnel(); },
        [](const client::QuorRadozuClient& c) { return c.stopTunnel(); });
    const auto result = co_await std::move(task);
    if (!self || !result) co_return;
    // A tunnel the daemon did not stop still accepts connections: keep showing it.
    if (!result->stopped) {
        store_.banners().setErrorBannerMessage(std::string("The tunnel did not stop. Try again."));
        co_return;
    }
    activeLocalTunnel_.reset();
    emit remoteAccessChanged();
}

}  // namespace quorlex::store

namespace quorlex::store {

namespace {

// The flat text maps of `devices.set_short_name`.
struct TextMap {
    std::map<std::string, std::string> values;
    static TextMap fromJson(const Json& value) {
        if (!value.is_object()) throw DecodeError("is not an object");
        TextMap out;
        // Members that are not strings are dropped without an error. A reply with a numeric id
        // therefore looks like one with no id, and the checks in setDeviceShortName refuse it.
        for (const auto& [k, v] : value.items())
            if (v.is_string()) out.values[k] = v.get<std::string>();
        return out;
    }
    OrderedJson toJson() const {
        OrderedJson out = OrderedJson::object();
        for (const auto& [k, v] : values) out[k] = v;
        return out;
    }
};

// The entry with the same identity: id, registration, locality and, for a peer, its address.
template <class Devices>
auto* sameDevice(Devices& devices, const DeviceSummary& wanted) {
    for (auto& d : devices)
        if (d.id == wanted.id && d.registeredDeviceID == wanted.registeredDeviceID &&
            d.isLocal == wanted.isLocal && (d.isLocal || d.tunnelUrl == wanted.tunnelUrl))
            return &d;
    // The cast gives null the same pointer type as `&d`, which `auto*` needs to deduce one return
    // type, const or not as the list is. front() is not evaluated inside decltype, so an empty
    // list is no problem.
    return static_cast<decltype(&devices.front())>(nullptr);
}

}  // namespace

const DeviceLabelPreferences& DevicesStore::deviceLabelPreferences() const { return store_.deviceLabelPreferences_; }

DeviceLabelDirectory DevicesStore::deviceLabels() const {
    return DeviceLabelDirectory(store_.snapshot().devices, store_.deviceLabelPreferences_,
                                isStreamSteerScope());
}

// Stores a name in one of two places. The daemon gets it when the entry carries a shortNameSource,
// the connection is not limited to stream steering and a daemon client exists; otherwise it
// becomes an override in the label preferences. A refused or mismatched reply throws before
// anything is changed locally.
QCoro::Task<void> DevicesStore::setDeviceShortName(std::string name, DeviceSummary device) {
    using Kind = DeviceLabelError::Kind;
    const DeviceSummary* found = sameDevice(store_.snapshot().devices, device);
    if (!found) throw DeviceLabelError(Kind::unavailable);
    deviceLabels().validate(name, found->id);
    // Copied because the snapshot can be replaced during the wait, which would leave `found`
    // pointing at freed memory.
    const DeviceSummary entry = *found;
    const auto captured = store_.client();

    if (!isStreamSteerScope() && entry.shortNameSource) {
        if (const auto target = store_.daemonClient()) {
            QPointer<DevicesStore> self(this);
            // Registration and address go along when known, the address for peers only: the same
            // fields sameDevice uses to tell entries apart.
            TextMap request{{{"id", entry.id}, {"short_name", name}}};
            if (entry.registeredDeviceID)
                request.values["expected_registration"] = *entry.registeredDeviceID;
            if (!entry.isLocal && entry.tunnelUrl)
                request.values["expected_endpoint"] = *entry.tunnelUrl;
            auto naming = target->call<TextMap>(
                std::string(quor_protocol::method::devices_set_short_name), request);
            const auto reply = co_await std::move(naming);
            // `self` is tested first because store_ belongs to the slice. The client must still be
            // the one captured before the wait, and the reply must repeat both id and name; each
            // count() guards its at(), which would throw another kind of error.
            if (!self || store_.client() != captured || reply.values.count("id") == 0 ||
                reply.values.at("id") != entry.id || reply.values.count("short_name") == 0 ||
                reply.values.at("short_name") != name)
                throw DeviceLabelError(Kind::unavailable);
            // Edits a copy of the snapshot as it is now, not as it was before the wait, so other
            // changes made meanwhile survive. The entry is looked up again, as it may have gone.
            auto edited = store_.snapshot();
            DeviceSummary* named = sameDevice(edited.devices, entry);
            if (!named) throw DeviceLabelError(Kind::unavailable);
            // Counted as a local edit, so a read already in flight cannot undo it.
            named->shortName = name;
            named->shortNameSource = "radozu";
            store_.applyLocalEdit(std::move(edited));
            co_return;
        }
    }
    // Also reached when the daemon branch found no client.
    if (store_.connectionState().kind == ConnectionBadgeState::Kind::disconnected)
        throw DeviceLabelError(Kind::unavailable);
    store_.deviceLabelPreferences_.saveOverride(name, entry);
    emit remoteAccessChanged();
}

}  // namespace quorlex::store
