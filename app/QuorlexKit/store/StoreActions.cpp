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

QCoro::Task<bool> QuorAppStore::performSessionAction(SessionSnapshot seen,
                                                     SessionActionKind action) {
    if (projectContinuations_.holdsBack(seen.id)) co_return false;
    SessionActionParams params(seen.id, action);
    params.expected_started_at = seen.startedAt;
    if (action != SessionActionKind::ctrl_c) {
        params.expected_screen_state = seen.screenState;
        params.expected_screen_epoch = seen.screenEpoch;
    }
    // Built outside the awaited expression: GCC 12 may destroy its temporaries twice.
    auto task = perform<SessionActionResult>(
        [params](demo::DemoDaemonEngine& engine) { return engine.sessionAction(params); },
        [seen, action](const client::QuorRadozuClient& c) {
            return c.sessionAction(seen, action);
        });
    const auto result = co_await std::move(task);
    co_return result.has_value();
}

QCoro::Task<bool> QuorAppStore::closeSession(std::string id) {
    // The run the user sees, so that a failed close is remembered for it.
    if (const auto* seen = session(id); seen && !sessionCloseBlocker(*seen)) {
        auto closing = closeSession(*seen, seen->title);
        co_return co_await std::move(closing);
    }
    // Built outside the awaited expression: GCC 12 may destroy its temporaries twice.
    auto task = perform<SessionStopResult>(
        [id](demo::DemoDaemonEngine& engine) { return engine.stopSession(id); },
        [id](const client::QuorRadozuClient& c) { return c.stopSession(id); });
    const auto result = co_await std::move(task);
    co_return result.has_value();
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

}  // namespace quorlex::store
