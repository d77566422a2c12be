// User actions: each reaches the daemon through the current client, or the demo engine in
// preview, reports a refusal in the error banner with the client's sentence, and reads the
// workspace again after a reply.
#include "model/QuorRPCError.hpp"
#include "store/QuorAppStore.hpp"
#include "store/StoreActionFrame.hpp"
#include "store/StoreBanners.hpp"
#include "store/StoreContinuations.hpp"
#include "store/StoreNotifications.hpp"

namespace quorlex::store {

// Rethrows the stored exception to sort it by type. A cancelled action leaves the banner as it
// was, since nobody refused anything. The pointer must hold an exception: rethrowing an empty one
// is undefined.
void QuorAppStore::reportFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const client::Cancelled&) {
    } catch (const QuorRPCError& error) {
        banners_->errorBannerMessage_ = error.errorDescription();
    } catch (const std::exception& error) {
        banners_->errorBannerMessage_ = std::string(error.what());
    }
}

// Returns null in preview, where callers take the demo engine instead, and throws when there is no
// client or the badge says disconnected. Callers therefore call it inside their try block, so that
// the throw ends up in the error banner like a refusal from the daemon.
std::shared_ptr<client::QuorRadozuClient> QuorAppStore::daemonClient() const {
    if (connection_.isPreview()) return nullptr;
    if (!client_ || connectionState_.get().kind == ConnectionBadgeState::Kind::disconnected)
        throw QuorRPCError::connectionFailed("Reconnect to the workspace and try again.");
    return client_;
}

// Not a coroutine itself: it hands back the task of perform. Both lambdas hold their own copy of
// params, because this function has returned by the time the task finishes.
QCoro::Task<std::optional<SessionSnapshot>> QuorAppStore::spawnSession(SessionSpawnParams params) {
    return perform<SessionSnapshot>(
        [params](demo::DemoDaemonEngine& engine) { return engine.spawnSession(params); },
        [params](const client::QuorRadozuClient& c) { return c.spawnSession(params); });
}

QCoro::Task<bool> StoreNotifications::ackNotification(std::optional<std::string> id,
                                                      std::optional<std::string> sessionId,
                                                      std::optional<bool> all) {
    const NotificationAckParams params{id, sessionId, all};
    // Built outside the awaited expression: GCC 12 may destroy its temporaries twice.
    auto task = store_.perform<NotificationAckResult>(
        [params](demo::DemoDaemonEngine& engine) { return engine.ackNotification(params); },
        [params](const client::QuorRadozuClient& c) {
            return c.ackNotification(params.id, params.sessionId, params.all);
        });
    // No value covers a refusal, a cancelled call and a reply dropped after a change of
    // connection, so false does not tell them apart.
    const auto result = co_await std::move(task);
    co_return result.has_value();
}

// The client comes in by value, so this coroutine's frame keeps it alive until the reply is there,
// even if the store has moved to another client.
QCoro::Task<SessionSnapshot> QuorAppStore::inspectSession(std::shared_ptr<client::QuorRadozuClient> client,
                                                           std::string id, client::CancellationToken cancel) {
    auto inspecting = client->inspectSession(std::move(id), std::move(cancel));
    co_return co_await std::move(inspecting);
}

// The first local device wins. The pointer leads into the caller's vector and is good only while
// that vector stands unchanged.
const DeviceSummary* QuorAppStore::ownDeviceEntry(const std::vector<DeviceSummary>& devices) const {
    const auto found =
        std::find_if(devices.begin(), devices.end(), [](const DeviceSummary& d) { return d.isLocal; });
    return found == devices.end() ? nullptr : &*found;
}

void QuorAppStore::applyDemoSnapshotIfPreview() {
    if (connection_.isPreview()) applySnapshot(demoEngine_->snapshot(), true);
}

// Follows the same course as perform but is written out, because a changed screen gets its own
// message under the terminal and a queued prompt gets a status banner. False means the prompt was
// not sent or its outcome was refused or dropped.
QCoro::Task<bool> QuorAppStore::steerSession(std::string id, std::string prompt, SteerMode mode) {
    const std::string text(quor_protocol::trim_unicode_whitespace(prompt));
    if (text.empty()) co_return false;
    // A continuation has moved the project on: the superseded run is not steered.
    if (continuations_->index_.holdsBack(id)) co_return false;
    QPointer<QuorAppStore> self(this);
    Job counted;
    // Kept to compare after the await: a different client by then means the reply belongs to an
    // earlier connection.
    const auto captured = client_;
    const bool preview = connection_.isPreview();
    const SessionSteerParams params{id, text, mode};
    std::optional<SessionSteerResult> result;
    std::exception_ptr failure;
    try {
        if (preview) {
            result = demoEngine_->steerSession(params);
        } else {
            const auto target = daemonClient();
            auto calling = target->steerSession(params.id, params.prompt, mode);
            result = co_await std::move(calling);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The store may be gone after the await, so self is tested before any member is read.
    if (!self || client_ != captured) co_return false;
    if (failure) {
        // The screen moved on under the prompt: said under the terminal, as typed keys are.
        if (isDaemonRefusal(failure, quor_protocol::error_code::screen_epoch_changed))
            banners_->postTerminalFeedback(id, terminalInputRefusalSentence(failure));
        else
            reportFailure(failure);
        co_return false;
    }
    // Another await, so the store is checked again before the banners are touched. Past the
    // failure branch the result holds a value. A connection changed during the refresh only
    // suppresses the status banner; the prompt did go through, so the answer is still true.
    co_await refresh(preview, false);
    if (!self) co_return false;
    if (result->queued && client_ == captured)
        banners_->postStatus(result->heldReason.value_or(queuedPromptStatus), statusDuration);
    co_return true;
}

// Gives the device only when the session can be tied to one local device without doubt. Two device
// entries with the same id make matches 2 and the answer null, and so does a session id listed
// twice. The pointer leads into the current snapshot's devices.
const DeviceSummary* QuorAppStore::radozuDevice(const SessionSnapshot& session) const {
    const DeviceSummary* found = nullptr;
    int matches = 0;
    for (const auto& d : snapshot().devices)
        if (d.id == session.deviceId) ++matches, found = &d;
    if (matches != 1 || !found->isLocal) return nullptr;
    const auto& sessions = snapshot().sessions;
    const auto runs = std::count_if(sessions.begin(), sessions.end(),
                                    [&](const SessionSnapshot& s) { return s.id == session.id; });
    const auto run = std::find_if(sessions.begin(), sessions.end(),
                                  [&](const SessionSnapshot& s) { return s.id == session.id; });
    // The listed run must also have the caller's device and start time: a session started again
    // under the same id is another run.
    if (runs != 1 || run->deviceId != session.deviceId || run->startedAt != session.startedAt)
        return nullptr;
    return found;
}

bool QuorAppStore::stillOnConnection(const std::shared_ptr<client::QuorRadozuClient>& captured,
                                     std::uint64_t generation) const {
    return client_ == captured && terminalInputGeneration_ == generation;
}

QCoro::Task<void> QuorAppStore::resizeTerminal(std::string id, std::int64_t cols,
                                               std::int64_t rows) {
    // Grids under 11 columns or 5 rows are not sent: 10 by 40 ends here, 11 by 5 goes through.
    if (cols < 11 || rows < 5) co_return;
    if (!connectionState_.get().isLive() || connection_.isPreview()) co_return;
    Job counted;
    const auto captured = client_;
    try {
        auto sending = captured->sessionResize(std::move(id), cols, rows);
        co_await std::move(sending);
    } catch (...) {
        // The daemon keeps whatever grid it had; nothing to tell the user.
    }
}

QCoro::Task<void> StoreNotifications::clearNotifications(bool all) {
    // perform wraps its answer in std::optional, which cannot hold void, so the demo side answers
    // a plain true to stand for success.
    auto task = store_.perform<bool>(
        [all](demo::DemoDaemonEngine& engine) {
            engine.clearNotifications(all);
            return true;
        },
        [all](const client::QuorRadozuClient& c) {
            return ignoringReply(c.clearNotifications(all));
        });
    co_await std::move(task);
}

}  // namespace quorlex::store
