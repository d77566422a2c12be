// User actions: each reaches the daemon through the current client, or the demo engine in
// preview, reports a refusal in the error banner with the client's sentence, and reads the
// workspace again after a reply.
#include "model/QuorRPCError.hpp"
#include "store/QuorAppStore.hpp"
#include "store/StoreActionFrame.hpp"

namespace quorlex::store {

void QuorAppStore::reportFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const client::Cancelled&) {
    } catch (const QuorRPCError& error) {
        errorBannerMessage_ = error.errorDescription();
    } catch (const std::exception& error) {
        errorBannerMessage_ = std::string(error.what());
    }
}

std::shared_ptr<client::QuorRadozuClient> QuorAppStore::daemonClient() const {
    if (connection_.isPreview()) return nullptr;
    if (!client_ || connectionState_.get().kind == ConnectionBadgeState::Kind::disconnected)
        throw QuorRPCError::connectionFailed("Reconnect to the workspace and try again.");
    return client_;
}

QCoro::Task<std::optional<SessionSnapshot>> QuorAppStore::spawnSession(SessionSpawnParams params) {
    return perform<SessionSnapshot>(
        [params](demo::DemoDaemonEngine& engine) { return engine.spawnSession(params); },
        [params](const client::QuorRadozuClient& c) { return c.spawnSession(params); });
}

QCoro::Task<bool> QuorAppStore::ackNotification(std::optional<std::string> id,
                                                std::optional<std::string> sessionId,
                                                std::optional<bool> all) {
    const NotificationAckParams params{id, sessionId, all};
    // Built outside the awaited expression: GCC 12 may destroy its temporaries twice.
    auto task = perform<NotificationAckResult>(
        [params](demo::DemoDaemonEngine& engine) { return engine.ackNotification(params); },
        [params](const client::QuorRadozuClient& c) {
            return c.ackNotification(params.id, params.sessionId, params.all);
        });
    const auto result = co_await std::move(task);
    co_return result.has_value();
}

QCoro::Task<SessionSnapshot> QuorAppStore::inspectSession(std::shared_ptr<client::QuorRadozuClient> client,
                                                           std::string id, client::CancellationToken cancel) {
    auto inspecting = client->inspectSession(std::move(id), std::move(cancel));
    co_return co_await std::move(inspecting);
}

const DeviceSummary* QuorAppStore::ownDeviceEntry(const std::vector<DeviceSummary>& devices) const {
    const auto found =
        std::find_if(devices.begin(), devices.end(), [](const DeviceSummary& d) { return d.isLocal; });
    return found == devices.end() ? nullptr : &*found;
}

void QuorAppStore::applyDemoSnapshotIfPreview() {
    if (connection_.isPreview()) applySnapshot(demoEngine_->snapshot(), true);
}

}  // namespace quorlex::store
