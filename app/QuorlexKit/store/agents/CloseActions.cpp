// Closing a session: whether this window may close it at all, the request that waits for the
// user's confirmation, and the confirmed close, sent only while the connection, the host and
// the very run the user saw still stand. A failed or unconfirmed close is remembered per run.
#include <algorithm>

#include <QPointer>

#include "model/QuorRPCError.hpp"
#include "model/SessionCloseFailure.hpp"
#include "protocol/daemon_contract.hpp"
#include "protocol/uuid.hpp"
#include "store/QuorAppStore.hpp"
#include "store/StoreContinuations.hpp"
#include "store/agents/AgentsStore.hpp"

namespace quorlex::store {

namespace {

// The id alone is not enough, since a restart can keep it: a session with the same id and another
// start time is another run, and so is one now on another profile. Model and effort are not
// compared, so a change in those alone leaves the run the same.
bool sameRun(const SessionSnapshot& a, const SessionSnapshot& b) {
    return a.id == b.id && a.deviceId == b.deviceId && a.startedAt == b.startedAt &&
           a.kind == b.kind && a.provider == b.provider && a.profileId == b.profileId;
}

// The recorded host is still the device the snapshot lists under that id.
bool sameHost(const DeviceSummary& recorded, const DeviceSummary& now) {
    // A remote device whose tunnel URL changed counts as another host; for the local device the
    // URL is ignored.
    return recorded.id == now.id && recorded.isLocal == now.isLocal &&
           recorded.registeredDeviceID == now.registeredDeviceID &&
           (recorded.isLocal || recorded.tunnelUrl == now.tunnelUrl);
}

bool adminScope(const DeviceSummary& device) { return device.tunnelScope == "admin"; }

}  // namespace

// A remembered failure that no longer applies is hidden here, not erased. The pointer refers to
// the entry in closeFailures_, so it must not be kept past an erase or a lost connection, which
// clears the map.
const AgentsStore::CloseFailure* AgentsStore::closeFailure(const SessionSnapshot& session) const {
    const auto it = closeFailures_.find(session.id);
    if (it == closeFailures_.end()) return nullptr;
    const CloseFailure& failure = it->second;
    if (failure.client != store_.client() || failure.generation != store_.terminalInputGeneration()) return nullptr;
    if (!sameRun(failure.target, session) || !session.isOpen()) return nullptr;
    const auto& devices = store_.snapshot().devices;
    const bool hosted = std::any_of(devices.begin(), devices.end(), [&](const DeviceSummary& d) {
        return sameHost(failure.host, d);
    });
    return hosted ? &failure : nullptr;
}

void AgentsStore::dismissCloseFailure(const SessionSnapshot& session) {
    // Only a failure that closeFailure would still show is erased and signalled; a stale entry
    // stays where it is.
    if (!closeFailure(session)) return;
    closeFailures_.erase(session.id);
    emit closeFailuresChanged();
}

// The checks run from the session to the connection, the device and the listing, and the first
// that fails gives the text. closeSession asks before recording a request and confirmSessionClose
// asks again before sending, because the answer can change while the confirmation is open.
std::optional<std::string> AgentsStore::sessionCloseBlocker(const SessionSnapshot& session) const {
    using Kind = ConnectionBadgeState::Kind;
    if (!session.isOpen()) return "This session has already ended.";
    const Kind kind = store_.connectionState().kind;
    if (kind == Kind::disconnected) return "Reconnect to close this session.";
    const DeviceSummary* device = nullptr;
    // Exactly one device must carry the id. None leaves `device` null, and two would leave it on
    // the last one listed; both cases return before `device` is used.
    int matches = 0;
    for (const auto& d : store_.snapshot().devices)
        if (d.id == session.deviceId) ++matches, device = &d;
    if (matches != 1) return "Reconnect this device to close its session.";
    const bool shell = session.kind == SessionKind::shell;
    // Another device can be reached only over the live socket, while online and with a tunnel, and
    // its shells also need the admin scope.
    if (!device->isLocal && (kind != Kind::liveSocket || !device->online || !device->tunnelUrl ||
                             (shell && !adminScope(*device))))
        return "Close this session on " + session.deviceLabel + ".";
    // Remote devices have already returned above under this kind of connection, so this applies to
    // the device flagged local when it is viewed over remote HTTP.
    if (kind == Kind::remoteHTTP && shell && !adminScope(*device))
        return "Open QUOR on " + session.deviceLabel + " to close its terminal.";
    // An id listed more than once has no unique lifetime: the close could reach the other run.
    const auto& sessions = store_.snapshot().sessions;
    const auto runs = std::count_if(sessions.begin(), sessions.end(),
                                    [&](const SessionSnapshot& s) { return s.id == session.id; });
    // Zero also ends here: a session that has left the snapshot cannot be closed from an old view
    // of it.
    if (runs != 1) return "Session identity is ambiguous.";
    return std::nullopt;
}

void AgentsStore::setPendingSessionClose(std::optional<SessionCloseRequest> request) {
    const bool had = pendingSessionClose_.has_value();
    // The signal marks a request appearing, vanishing or giving way to one with another id.
    // Storing the same id again is silent. When both sides hold a request the first test is false,
    // so the stored one can be dereferenced.
    const bool replaced =
        had != request.has_value() || (request && request->id != pendingSessionClose_->id);
    pendingSessionClose_ = std::move(request);
    if (replaced) emit pendingSessionCloseChanged();
}

void AgentsStore::closeSession(const SessionSnapshot& session, std::string title) {
    if (sessionCloseBlocker(session)) return;
    const auto& devices = store_.snapshot().devices;
    const auto host = std::find_if(devices.begin(), devices.end(),
                                   [&](const DeviceSummary& d) { return d.id == session.deviceId; });
    if (host == devices.end()) return;
    // The client, generation and host are recorded as they are now, and confirmSessionClose
    // compares them with the state at confirmation. The fresh id makes a second request for the
    // same session count as a replacement.
    SessionCloseRequest request{Uuid{quor_protocol::random_uuid_v4()}, session, store_.client(),
                                store_.terminalInputGeneration(), std::move(title), *host, {}};
    request.device = DeviceLabelDirectory(devices, store_.deviceLabelPreferences_, false)
                         .label(session.deviceId)
                         .value_or(session.deviceLabel);
    setPendingSessionClose(std::move(request));
}

bool AgentsStore::closeRequestCurrent(const SessionCloseRequest& request) const {
    return store_.client() == request.client && store_.terminalInputGeneration() == request.generation;
}

QCoro::Task<void> AgentsStore::confirmSessionClose(SessionCloseRequest request) {
    // A request from an earlier connection is dropped without recording a failure, as closeFailure
    // would not show one for it.
    if (!closeRequestCurrent(request)) co_return;
    const auto& devices = store_.snapshot().devices;
    if (std::none_of(devices.begin(), devices.end(),
                     [&](const DeviceSummary& d) { return sameHost(request.host, d); }))
        co_return;
    const auto& sessions = store_.snapshot().sessions;
    const auto run = std::find_if(sessions.begin(), sessions.end(), [&](const SessionSnapshot& s) {
        return sameRun(request.target, s);
    });
    // Restarted, replaced or gone since the user asked: this is not the run they saw.
    if (run == sessions.end() || sessionCloseBlocker(*run)) co_return;
    // A copy, because `run` points into the snapshot's list, which can be replaced while the close
    // is under way.
    const SessionSnapshot target = *run;
    // The slice can be destroyed while the coroutine is suspended; `self` then turns null, and it
    // has to be tested before any member is read.
    QPointer<AgentsStore> self(this);
    QuorAppStore::Job counted;
    std::optional<bool> stopped;
    std::exception_ptr failure;
    if (store_.connection().isPreview()) {
        stopped = store_.demoEngine().stopSession(target.id).stopped;
        store_.applyDemoSnapshotIfPreview();
    } else {
        try {
            const auto daemon = store_.daemonClient();
            auto calling = daemon->call<SessionStopResult>(
                std::string(quor_protocol::method::session_close),
                client::SessionCloseTarget::of(target.id, target.startedAt, request.host));
            stopped = (co_await std::move(calling)).stopped;
        } catch (...) {
            // The exception is kept for later because a catch block cannot co_await, and the
            // refresh comes before the outcome is recorded.
            failure = std::current_exception();
        }
        if (!self || !closeRequestCurrent(request)) co_return;
        // Refreshed after success and failure alike, so that the next selection is chosen from the
        // current list of sessions.
        co_await store_.refresh(true, false);
        if (!self || !closeRequestCurrent(request)) co_return;
    }
    recordCloseOutcome(request, stopped, failure);
}

void AgentsStore::recordCloseOutcome(const SessionCloseRequest& request,
                                      std::optional<bool> stopped,
                                      const std::exception_ptr& failure) {
    const std::string& id = request.target.id;
    // No answer and an answer of false are treated alike: only an explicit true counts as closed.
    if (stopped.value_or(false)) {
        if (closeFailures_.erase(id)) emit closeFailuresChanged();
        moveSelectionOffClosed(id);
        return;
    }
    const std::string message =
        failure ? sessionCloseFailureMessage(failure, request.device)
                : "QUOR couldn\u2019t confirm the close on " + request.device +
                      ". Check the device connection and try again.";
    // One failure is kept per session id, so a second failed attempt replaces the text of the
    // first.
    closeFailures_.insert_or_assign(id, CloseFailure{request, message});
    emit closeFailuresChanged();
}

void AgentsStore::moveSelectionOffClosed(const std::string& id) {
    const auto& selected = store_.selectedSession();
    if (!selected || selected->id != id) return;
    // The search skips the id the continuations give for the closed session. With A and B
    // unarchived and A as that id, B is selected; with A alone, the selection is cleared.
    const std::string followed = store_.continuations().selectionID(id);
    for (const SessionSnapshot* s : store_.unarchivedSessions())
        if (s->id != followed) {
            store_.setSelectedSessionId(s->id);
            return;
        }
    store_.setSelectedSessionId(std::nullopt);
}

}  // namespace quorlex::store
