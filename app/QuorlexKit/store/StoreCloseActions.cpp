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

namespace quorlex::store {

namespace {

// The id alone is not enough: a session restarted under its id has another startedAt and so counts
// as another run. The open or ended state is not compared, so a run that has ended since still
// matches.
bool sameRun(const SessionSnapshot& a, const SessionSnapshot& b) {
    return a.id == b.id && a.deviceId == b.deviceId && a.startedAt == b.startedAt &&
           a.kind == b.kind && a.provider == b.provider && a.profileId == b.profileId;
}

// The recorded host is still the device the snapshot lists under that id.
bool sameHost(const DeviceSummary& recorded, const DeviceSummary& now) {
    // A remote device whose tunnel URL changed counts as another host, while for a local device
    // the URL is ignored.
    return recorded.id == now.id && recorded.isLocal == now.isLocal &&
           recorded.registeredDeviceID == now.registeredDeviceID &&
           (recorded.isLocal || recorded.tunnelUrl == now.tunnelUrl);
}

bool adminScope(const DeviceSummary& device) { return device.tunnelScope == "admin"; }

}  // namespace

// Finds the remembered failure only while it still applies: same client and generation, same run,
// still open, host still listed. A record that no longer fits is hidden, not erased. The pointer
// leads into closeFailures_ and must not be kept past a change of that map.
const QuorAppStore::CloseFailure* QuorAppStore::closeFailure(const SessionSnapshot& session) const {
    const auto it = closeFailures_.find(session.id);
    if (it == closeFailures_.end()) return nullptr;
    const CloseFailure& failure = it->second;
    if (failure.client != client_ || failure.generation != terminalInputGeneration_) return nullptr;
    if (!sameRun(failure.target, session) || !session.isOpen()) return nullptr;
    const auto& devices = snapshot().devices;
    const bool hosted = std::any_of(devices.begin(), devices.end(), [&](const DeviceSummary& d) {
        return sameHost(failure.host, d);
    });
    return hosted ? &failure : nullptr;
}

void QuorAppStore::dismissCloseFailure(const SessionSnapshot& session) {
    if (!closeFailure(session)) return;
    closeFailures_.erase(session.id);
    emit closeFailuresChanged();
}

// Gives the sentence that says why the session can't be closed from here, or no value if it can.
// The checks run in order and the first that applies is the one shown.
std::optional<std::string> QuorAppStore::sessionCloseBlocker(const SessionSnapshot& session) const {
    using Kind = ConnectionBadgeState::Kind;
    if (!session.isOpen()) return "This session has already ended.";
    const Kind kind = connectionState_.get().kind;
    if (kind == Kind::disconnected) return "Reconnect to close this session.";
    const DeviceSummary* device = nullptr;
    int matches = 0;
    for (const auto& d : snapshot().devices)
        if (d.id == session.deviceId) ++matches, device = &d;
    // Zero matches means that the device is not listed; two or more means that the id does not
    // point to one device. Both block the close.
    if (matches != 1) return "Reconnect this device to close its session.";
    const bool shell = session.kind == SessionKind::shell;
    // Another device is reached only through a live local socket and its own tunnel, and must be
    // online. A shell needs the admin scope as well, so on the same online device an agent session
    // may be closable while a shell is not.
    if (!device->isLocal && (kind != Kind::liveSocket || !device->online || !device->tunnelUrl ||
                             (shell && !adminScope(*device))))
        return "Close this session on " + session.deviceLabel + ".";
    // Only a local device gets here with this connection kind, since the check above has already
    // returned for the others.
    if (kind == Kind::remoteHTTP && shell && !adminScope(*device))
        return "Open QUOR on " + session.deviceLabel + " to close its terminal.";
    // An id listed more than once has no unique lifetime: the close could reach the other run.
    const auto& sessions = snapshot().sessions;
    const auto runs = std::count_if(sessions.begin(), sessions.end(),
                                    [&](const SessionSnapshot& s) { return s.id == session.id; });
    if (runs != 1) return "Session identity is ambiguous.";
    return std::nullopt;
}

void QuorAppStore::setPendingSessionClose(std::optional<SessionCloseRequest> request) {
    const bool had = pendingSessionClose_.has_value();
    // Worked out before the assignment, which overwrites the old id. Going from none to a request,
    // from a request to none, or to another id emits the signal; storing a request with the same
    // id updates it silently.
    const bool replaced =
        had != request.has_value() || (request && request->id != pendingSessionClose_->id);
    pendingSessionClose_ = std::move(request);
    if (replaced) emit pendingSessionCloseChanged();
}

// Sends nothing. It records what the user is looking at, namely the run, the client, the
// generation and the host, and leaves the request pending. confirmSessionClose compares these
// records with the state at that time.
void QuorAppStore::closeSession(const SessionSnapshot& session, std::string title) {
    if (sessionCloseBlocker(session)) return;
    const auto& devices = snapshot().devices;
    const auto host = std::find_if(devices.begin(), devices.end(),
                                   [&](const DeviceSummary& d) { return d.id == session.deviceId; });
    if (host == devices.end()) return;
    SessionCloseRequest request{Uuid{quor_protocol::random_uuid_v4()}, session, client_,
                                terminalInputGeneration_, std::move(title), *host, {}};
    // The directory's label is preferred; the one carried by the session is the fallback.
    request.device = DeviceLabelDirectory(devices, deviceLabelPreferences_, false)
                         .label(session.deviceId)
                         .value_or(session.deviceLabel);
    setPendingSessionClose(std::move(request));
}

bool QuorAppStore::closeRequestCurrent(const SessionCloseRequest& request) const {
    return client_ == request.client && terminalInputGeneration_ == request.generation;
}

// Time has passed since the request was made, so everything is checked again against the current
// snapshot. A request that no longer fits ends without a message or a recorded failure.
QCoro::Task<void> QuorAppStore::confirmSessionClose(SessionCloseRequest request) {
    if (!closeRequestCurrent(request)) co_return;
    const auto& devices = snapshot().devices;
    if (std::none_of(devices.begin(), devices.end(),
                     [&](const DeviceSummary& d) { return sameHost(request.host, d); }))
        co_return;
    const auto& sessions = snapshot().sessions;
    const auto run = std::find_if(sessions.begin(), sessions.end(), [&](const SessionSnapshot& s) {
        return sameRun(request.target, s);
    });
    // Restarted, replaced or gone since the user asked: this is not the run they saw.
    if (run == sessions.end() || sessionCloseBlocker(*run)) co_return;
    // A copy, because the iterator leads into the snapshot's sessions, which a new snapshot may
    // replace during the awaits below.
    const SessionSnapshot target = *run;
    QPointer<QuorAppStore> self(this);
    Job counted;
    std::optional<bool> stopped;
    std::exception_ptr failure;
    if (connection_.isPreview()) {
        stopped = demoEngine_->stopSession(target.id).stopped;
        applyDemoSnapshotIfPreview();
    } else {
        try {
            const auto daemon = daemonClient();
            // The start time and the host go along with the id, so the call names this run and not
            // just any session with that id.
            auto calling = daemon->call<SessionStopResult>(
                std::string(quor_protocol::method::session_close),
                client::SessionCloseTarget::of(target.id, target.startedAt, request.host));
            stopped = (co_await std::move(calling)).stopped;
        } catch (...) {
            failure = std::current_exception();
        }
        // Checked after both awaits: on a new connection the outcome would be recorded against a
        // workspace it does not belong to. The refresh also runs after a failed call, so the
        // outcome is recorded after the workspace has been read again.
        if (!self || !closeRequestCurrent(request)) co_return;
        co_await refresh(true, false);
        if (!self || !closeRequestCurrent(request)) co_return;
    }
    recordCloseOutcome(request, stopped, failure);
}

// Only a reply of true counts as closed. With an exception the message is made from it; with a
// plain false there is none, and the message says that the close could not be confirmed.
void QuorAppStore::recordCloseOutcome(const SessionCloseRequest& request,
                                      std::optional<bool> stopped,
                                      const std::exception_ptr& failure) {
    const std::string& id = request.target.id;
    if (stopped.value_or(false)) {
        if (closeFailures_.erase(id)) emit closeFailuresChanged();
        moveSelectionOffClosed(id);
        return;
    }
    const std::string message =
        failure ? sessionCloseFailureMessage(failure, request.device)
                : "QUOR couldn\u2019t confirm the close on " + request.device +
                      ". Check the device connection and try again.";
    // One failure is kept per session id, so a second failed try replaces the first. The stored
    // request lets closeFailure judge later whether the record still applies.
    closeFailures_.insert_or_assign(id, CloseFailure{request, message});
    emit closeFailuresChanged();
}

void QuorAppStore::moveSelectionOffClosed(const std::string& id) {
    const auto& selected = selectedSession_.get();
    if (!selected || selected->id != id) return;
    // The id that selectionID gives for the closed session is skipped, so the selection goes to
    // the first other unarchived session. If there is none, nothing stays selected.
    const std::string followed = selectionID(id);
    for (const SessionSnapshot* s : unarchivedSessions())
        if (s->id != followed) {
            selectedSessionId_ = s->id;
            return;
        }
    selectedSessionId_ = std::nullopt;
}

}  // namespace quorlex::store
