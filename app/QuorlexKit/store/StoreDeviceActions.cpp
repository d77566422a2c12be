// Other machines and remote access to this one: which controls a remote connection may use,
// pairing, remote devices, streams, and the scoped tunnel of this machine.
#include "store/QuorAppStore.hpp"
#include "store/StoreActionFrame.hpp"

namespace quorlex::store {

bool QuorAppStore::hasAdminScope() const {
    switch (connectionState_.get().kind) {
    case ConnectionBadgeState::Kind::liveSocket:
    case ConnectionBadgeState::Kind::offlineDemo:
        return true;
    case ConnectionBadgeState::Kind::remoteHTTP: {
        const DeviceSummary* own = ownDeviceEntry(snapshot_.get().devices);
        return own && own->tunnelScope == std::optional<std::string>("admin");
    }
    default:
        return false;
    }
}

bool QuorAppStore::isStreamSteerScope() const {
    if (connectionState_.get().kind != ConnectionBadgeState::Kind::remoteHTTP) return false;
    const DeviceSummary* own = ownDeviceEntry(snapshot_.get().devices);
    return own && own->tunnelScope == std::optional<std::string>("stream_steer");
}

QCoro::Task<void> QuorAppStore::generatePairCommand(std::string name, std::string role) {
    QPointer<QuorAppStore> self(this);
    Job counted;
    if (connection_.isPreview()) {
        // A sample only: preview never makes a real token.
        lastPairBootstrap_ = DevicePairCommandResult{
            "quor-router daemon start && quor-router devices tunnel-start --scope stream_steer "
            "--quick --publish",
            "qrt_demo\u2026a1b2"};
        emit remoteAccessChanged();
        co_return;
    }
    try {
        const auto target = daemonClient();
        auto asking = target->pairCommand(std::move(name), std::move(role));
        auto reply = co_await std::move(asking);
        if (!self || self->client_ != target) co_return;
        lastPairBootstrap_ = std::move(reply);
        emit remoteAccessChanged();
    } catch (...) {
        if (self) reportFailure(std::current_exception());
    }
}

QCoro::Task<void> QuorAppStore::addRemoteDevice(DeviceAddRemoteParams params) {
    if (!hasAdminScope()) co_return;
    auto task = perform<DeviceSummary>(
        [params](demo::DemoDaemonEngine& engine) { return engine.addRemoteDevice(params); },
        [params](const client::QuorRadozuClient& c) { return c.addRemoteDevice(params); });
    co_await std::move(task);
}

QCoro::Task<void> QuorAppStore::toggleDeviceStream(std::string id, bool enabled) {
    const DeviceToggleStreamParams params{id, enabled};
    auto task = perform<DeviceSummary>(
        [params](demo::DemoDaemonEngine& engine) { return engine.toggleDeviceStream(params); },
        [params](const client::QuorRadozuClient& c) {
            return c.toggleDeviceStream(params.id, params.enabled);
        });
    co_await std::move(task);
}

QCoro::Task<void> QuorAppStore::startLocalScopedTunnel(bool rotateToken) {
    DeviceTunnelStartParams params;
    params.scope = "stream_steer";
    params.rotateToken = rotateToken;
    // An existing tunnel address keeps its listener.
    if (const DeviceSummary* own = ownDeviceEntry(snapshot_.get().devices); own && own->tunnelUrl)
        params.port = 0;
    QPointer<QuorAppStore> self(this);
    auto task = perform<DeviceTunnelStartResult>(
        [params](demo::DemoDaemonEngine& engine) { return engine.startTunnel(params); },
        [params](const client::QuorRadozuClient& c) { return c.startTunnel(params); });
    auto result = co_await std::move(task);
    if (!self || !result) co_return;
    // The token stays here for the views that copy it; it is never logged or shown in a banner.
    activeLocalTunnel_ = std::move(result);
    emit remoteAccessChanged();
}

QCoro::Task<void> QuorAppStore::stopLocalScopedTunnel() {
    QPointer<QuorAppStore> self(this);
    auto task = perform<DeviceTunnelStopResult>(
        [](demo::DemoDaemonEngine& engine) { return engine.stopTunnel(); },
        [](const client::QuorRadozuClient& c) { return c.stopTunnel(); });
    const auto result = co_await std::move(task);
    if (!self || !result) co_return;
    // A tunnel the daemon did not stop still accepts connections: keep showing it.
    if (!result->stopped) {
        errorBannerMessage_ = std::string("The tunnel did not stop. Try again.");
        co_return;
    }
    activeLocalTunnel_.reset();
    emit remoteAccessChanged();
}

}  // namespace quorlex::store
