// The workspace composer's choices and its send: the model and effort live here so every
// composer of the window shows the same pair, and the send goes to the selected session.
// Also what the workspace's notices read: close failures, the continuation index and the
// history pages of the message reader.
#include <algorithm>

#include "model/QuorRPCError.hpp"
#include "model/SessionCloseFailure.hpp"
#include "protocol/daemon_contract.hpp"
#include "store/QuorAppStore.hpp"

namespace quorlex::store {

void QuorAppStore::applyComposerModelChange(const ComposerModelSelection& selection) {
    if (composerSelection_ == selection) return;
    composerSelection_ = selection;
    emit composerChanged();
}

void QuorAppStore::applyComposerEffortChange(EffortLevel effort) {
    if (composerEffort_ == effort) return;
    composerEffort_ = effort;
    emit composerChanged();
}

QCoro::Task<bool> QuorAppStore::submitComposerPrompt(std::string prompt, SteerMode mode) {
    const auto& selected = selectedSession_.get();
    if (!selected) co_return false;
    const std::string id = selected->id;
    auto task = steerSession(id, std::move(prompt), mode);
    co_return co_await std::move(task);
}

// ---- Workspace notices ----------------------------------------------------------------------

namespace {

bool sameRun(const SessionSnapshot& a, const SessionSnapshot& b) {
    return a.id == b.id && a.deviceId == b.deviceId && a.startedAt == b.startedAt &&
           a.kind == b.kind && a.provider == b.provider && a.profileId == b.profileId;
}

// The recorded host is still the device the snapshot lists under that id.
bool sameHost(const DeviceSummary& recorded, const DeviceSummary& now) {
    return recorded.id == now.id && recorded.isLocal == now.isLocal &&
           recorded.registeredDeviceID == now.registeredDeviceID &&
           (recorded.isLocal || recorded.tunnelUrl == now.tunnelUrl);
}

bool adminScope(const DeviceSummary& device) { return device.tunnelScope == "admin"; }

}  // namespace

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

std::optional<std::string> QuorAppStore::sessionCloseBlocker(const SessionSnapshot& session) const {
    using Kind = ConnectionBadgeState::Kind;
    if (!session.isOpen()) return "This session has already ended.";
    const Kind kind = connectionState_.get().kind;
    if (kind == Kind::disconnected) return "Reconnect to close this session.";
    const DeviceSummary* device = nullptr;
    int matches = 0;
    for (const auto& d : snapshot().devices)
        if (d.id == session.deviceId) ++matches, device = &d;
    if (matches != 1) return "Reconnect this device to close its session.";
    const bool shell = session.kind == SessionKind::shell;
    if (!device->isLocal && (kind != Kind::liveSocket || !device->online || !device->tunnelUrl ||
                             (shell && !adminScope(*device))))
        return "Close this session on " + session.deviceLabel + ".";
    if (kind == Kind::remoteHTTP && shell && !adminScope(*device))
        return "Open QUOR on " + session.deviceLabel + " to close its terminal.";
    const auto& sessions = snapshot().sessions;
    const auto runs = std::count_if(sessions.begin(), sessions.end(),
                                    [&](const SessionSnapshot& s) { return s.id == session.id; });
    if (runs != 1) return "Session identity is ambiguous.";
    return std::nullopt;
}

QCoro::Task<bool> QuorAppStore::closeSession(SessionSnapshot session, std::string title) {
    if (sessionCloseBlocker(session)) co_return false;
    const auto& devices = snapshot().devices;
    const auto host = std::find_if(devices.begin(), devices.end(),
                                   [&](const DeviceSummary& d) { return d.id == session.deviceId; });
    if (host == devices.end()) co_return false;
    CloseFailure request{session, client_, terminalInputGeneration_, std::move(title), *host, {}, {}};
    request.device = DeviceLabelDirectory(devices, deviceLabelPreferences_, false)
                         .label(session.deviceId)
                         .value_or(session.deviceLabel);
    QPointer<QuorAppStore> self(this);
    Job counted;
    const bool preview = connection_.isPreview();
    const auto current = [&] {
        return self && self->client_ == request.client &&
               self->terminalInputGeneration_ == request.generation;
    };
    std::optional<bool> stopped;
    std::exception_ptr failure;
    try {
        if (preview) {
            stopped = demoEngine_->stopSession(session.id).stopped;
        } else {
            const auto target = daemonClient();
            auto calling = target->call<SessionStopResult>(
                std::string(quor_protocol::method::session_close),
                client::SessionCloseTarget::of(session.id, session.startedAt, request.host));
            stopped = (co_await std::move(calling)).stopped;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!current()) co_return false;
    co_await refresh(preview, false);
    if (!current()) co_return false;
    if (stopped && *stopped) {
        if (closeFailures_.erase(session.id)) emit closeFailuresChanged();
        co_return true;
    }
    request.message = failure ? sessionCloseFailureMessage(failure, request.device)
                              : "QUOR couldn\u2019t confirm the close on " + request.device +
                                    ". Check the device connection and try again.";
    closeFailures_.insert_or_assign(session.id, std::move(request));
    emit closeFailuresChanged();
    co_return false;
}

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
    if (runs != 1 || run->deviceId != session.deviceId || run->startedAt != session.startedAt)
        return nullptr;
    return found;
}

QCoro::Task<SessionMessagePage> QuorAppStore::readHistoryPage(
    std::shared_ptr<client::QuorRadozuClient> client, std::string socket,
    client::HistoryPageParams params) {
    const auto target = client ? client->currentTarget() : client::ConnectionTarget{};
    const auto* local = std::get_if<client::UnixSocketTarget>(&target);
    if (!client || !local || local->path != socket)
        throw QuorRPCError::daemonError(
            std::string(quor_protocol::error_code::history_unavailable),
            "This session is connected through a different endpoint.");
    auto calling = client->call<SessionMessagePage>(
        std::string(quor_protocol::method::session_history), std::move(params));
    co_return co_await std::move(calling);
}

}  // namespace quorlex::store
