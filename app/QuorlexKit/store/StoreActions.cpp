// User actions: each reaches the daemon through the current client, or the demo engine in
// preview, reports a refusal in the error banner with the client's sentence, and reads the
// workspace again after a reply.
#include "model/QuorRPCError.hpp"
#include "store/QuorAppStore.hpp"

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

// `demo` answers from the demo engine; `live` makes the call on the given client.
template <class R, class Demo, class Live>
QCoro::Task<std::optional<R>> QuorAppStore::perform(Demo demo, Live live) {
    QPointer<QuorAppStore> self(this);
    Job counted;
    std::optional<R> result;
    std::exception_ptr failure;
    const auto captured = client_;
    const bool preview = connection_.isPreview();
    try {
        if (preview) {
            result.emplace(demo(*demoEngine_));
        } else {
            auto calling = live(*captured);
            result.emplace(co_await std::move(calling));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || self->client_ != captured) co_return std::nullopt;
    if (failure) {
        reportFailure(failure);
        co_return std::nullopt;
    }
    co_await refresh(preview, false);
    co_return result;
}

QCoro::Task<std::optional<SessionSnapshot>> QuorAppStore::spawnSession(SessionSpawnParams params) {
    return perform<SessionSnapshot>(
        [params](demo::DemoDaemonEngine& engine) { return engine.spawnSession(params); },
        [params](const client::QuorRadozuClient& c) { return c.spawnSession(params); });
}

QCoro::Task<bool> QuorAppStore::steerSession(std::string id, std::string prompt, SteerMode mode) {
    const SessionSteerParams params{id, prompt, mode};
    // Built outside the awaited expression: GCC 12 may destroy its temporaries twice.
    auto task = perform<SessionSteerResult>(
        [params](demo::DemoDaemonEngine& engine) { return engine.steerSession(params); },
        [params](const client::QuorRadozuClient& c) {
            return c.steerSession(params.id, params.prompt, *params.mode);
        });
    const auto result = co_await std::move(task);
    co_return result.has_value();
}

QCoro::Task<bool> QuorAppStore::performSessionAction(SessionSnapshot seen,
                                                     SessionActionKind action) {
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

QCoro::Task<bool> QuorAppStore::replyToThread(std::string id, std::string text) {
    const BoardThreadReplyParams params{id, text};
    // Built outside the awaited expression: GCC 12 may destroy its temporaries twice.
    auto task = perform<BoardThreadReplyResult>(
        [params](demo::DemoDaemonEngine& engine) { return engine.replyToThread(params); },
        [params](const client::QuorRadozuClient& c) {
            return c.replyToThread(params.id, params.text);
        });
    const auto result = co_await std::move(task);
    co_return result.has_value();
}

// ---- Prompt queue --------------------------------------------------------------------------

namespace {
constexpr const char* heldText = "Queue held until prompt is idle";
constexpr auto heldShownFor = std::chrono::milliseconds(2800);
}  // namespace

QCoro::Task<bool> QuorAppStore::flushQueue(std::string sessionId) {
    // Built outside the awaited expression: GCC 12 may destroy its temporaries twice.
    auto task = perform<QueueFlushResult>(
        [sessionId](demo::DemoDaemonEngine& engine) { return engine.flushQueue(sessionId); },
        [sessionId](const client::QuorRadozuClient& c) { return c.flushQueue(sessionId); });
    const auto result = co_await std::move(task);
    if (result && !result->delivered) postStatus(result->heldReason.value_or(heldText), heldShownFor);
    co_return result.has_value();
}

QCoro::Task<bool> QuorAppStore::clearQueue(std::string sessionId) {
    auto task = perform<QueueClearResult>(
        [sessionId](demo::DemoDaemonEngine& engine) { return engine.clearQueue(sessionId); },
        [sessionId](const client::QuorRadozuClient& c) { return c.clearQueue(sessionId); });
    const auto result = co_await std::move(task);
    co_return result.has_value();
}

QCoro::Task<bool> QuorAppStore::removeQueuedPrompt(std::string sessionId, std::string promptId) {
    const QueueRemoveParams params{sessionId, promptId};
    auto task = perform<std::vector<QueuedPrompt>>(
        [params](demo::DemoDaemonEngine& engine) {
            return engine.removeQueuedPrompt(params).queuedPrompts;
        },
        [params](const client::QuorRadozuClient& c) {
            return c.removeQueuedPrompt(params.id, params.promptId);
        });
    const auto result = co_await std::move(task);
    co_return result.has_value();
}

QCoro::Task<bool> QuorAppStore::moveQueuedPrompt(std::string sessionId, std::string promptId,
                                                 std::int64_t index) {
    const QueueMoveParams params{sessionId, promptId, index};
    auto task = perform<std::vector<QueuedPrompt>>(
        [params](demo::DemoDaemonEngine& engine) {
            return engine.moveQueuedPrompt(params).queuedPrompts;
        },
        [params](const client::QuorRadozuClient& c) {
            return c.moveQueuedPrompt(params.id, params.promptId, params.index);
        });
    const auto result = co_await std::move(task);
    co_return result.has_value();
}

}  // namespace quorlex::store
