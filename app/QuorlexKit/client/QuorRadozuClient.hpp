// The app's one way to the daemon. A call names a method and hands a parameter record; the
// client numbers the request ("req-1", "req-2", ...), writes the envelope, sends it with the
// time-out, priority, cancellability and reply cap the method's name calls for, reads the reply
// into the caller's record or a QuorRPCError, samples the interaction metrics and logs the
// round trip. Typed methods cover every daemon method of the app's families.
//
// A client is a handle: copies share the target, the request counter and the diagnostics, and
// a call keeps what it needs alive, so a client may go away while its calls are in flight.
// Calls are started and awaited on a thread with a Qt event loop (the main thread).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <qcoro/qcorotask.h>

#include "client/Cancellation.hpp"
#include "client/ClientRequests.hpp"
#include "client/ConnectionTarget.hpp"
#include "client/UnixSocketTransport.hpp"
#include "client/WorkspaceVersion.hpp"
#include "diagnostics/ContinuousClock.hpp"
#include "diagnostics/InteractionMetric.hpp"
#include "diagnostics/WorkspaceDiagnostics.hpp"
#include "model/BoardChannelHistory.hpp"
#include "model/BoardMethods.hpp"
#include "model/DeviceMethods.hpp"
#include "model/FleetRecords.hpp"
#include "model/QueueMethods.hpp"
#include "model/RadozuMethods.hpp"
#include "model/RpcEnvelope.hpp"
#include "model/SessionMethods.hpp"
#include "model/StateSnapshot.hpp"
#include "model/WorkspaceUpdate.hpp"
#include "protocol/daemon_contract.hpp"

namespace quorlex::client {

namespace detail {

class ClientCore;

// One call between its start and its end: the target it goes to and when it started.
struct TimedCall {
    std::string method;
    ConnectionTarget target;
    diagnostics::ContinuousClock::time_point start;
    std::shared_ptr<diagnostics::WorkspaceDiagnostics> diagnostics;
};

TimedCall startCall(ClientCore& core, const std::string& method);
std::string nextRequestId(ClientCore& core);
void finishSucceeded(const TimedCall& call, std::string_view outcome);
void finishFailed(const TimedCall& call, const std::exception_ptr& failure);

// The send-and-decode step: transport, time-out and send by the method's name; `read` decodes
// the reply bytes (on the worker for the socket).
QCoro::Task<void> sendEncoded(std::string request, std::string method, ConnectionTarget target,
                              CancellationToken cancel, ReplyReader read);

void recordWorkspaceReply(std::chrono::steady_clock::time_point decodeStart,
                          diagnostics::InteractionMetric size, std::size_t bytes);

template <class R>
diagnostics::InteractionMetric workspaceSizeMetric(const R& result) {
    using diagnostics::InteractionMetric;
    if constexpr (std::is_same_v<R, WorkspaceUpdate>) {
        if (!result.changes) return InteractionMetric::workspaceFullBytes;
        return result.changes->isEmpty() ? InteractionMetric::workspaceAckBytes
                                         : InteractionMetric::workspacePatchBytes;
    } else {
        return InteractionMetric::workspaceFullBytes;
    }
}

template <class R>
ReplyReader replyReader(std::string method, std::optional<R>& into) {
    return [method = std::move(method), &into](std::string reply) {
        const auto decodeStart = std::chrono::steady_clock::now();
        into.emplace(decodeReplyText<R>(method, reply));
        if (method == quor_protocol::method::state_snapshot)
            recordWorkspaceReply(decodeStart, workspaceSizeMetric(*into), reply.size());
    };
}

// "ok", except a plain input whose written count is not the byte count of what was sent.
template <class P, class R>
std::string_view successOutcome(const P& params, const R& result) {
    if constexpr (std::is_same_v<P, SessionInputParams> && std::is_same_v<R, SessionInputResult>) {
        if (result.written != static_cast<std::int64_t>(params.data.size())) return "short_write";
    }
    return "ok";
}

// The one field of a reply that a typed method returns.
template <class R, class F>
QCoro::Task<std::invoke_result_t<F, R&&>> picked(QCoro::Task<R> call, F pick) {
    R reply = co_await std::move(call);
    co_return pick(std::move(reply));
}

template <class T>
QCoro::Task<T> refusedWithoutSending(QuorRPCError error) {
    co_await std::suspend_never{};
    throw error;
}

}  // namespace detail

class QuorRadozuClient {
  public:
    explicit QuorRadozuClient(
        ConnectionTarget target,
        std::shared_ptr<diagnostics::WorkspaceDiagnostics> diagnostics = nullptr);

    // Calls already under way keep the target they started with.
    void setTarget(ConnectionTarget target);
    ConnectionTarget currentTarget() const;

    // The timed call every daemon method goes through. Fails with exactly the error of the
    // step that failed: a QuorRPCError, Cancelled, an HttpTransportError, or the JSON
    // writer's error for a record it cannot write.
    template <class R, class P>
    QCoro::Task<R> call(std::string method, P params, CancellationToken cancel = {}) const;

    // ---- Daemon and workspace --------------------------------------------------------------
    QCoro::Task<DaemonPingResult> ping(CancellationToken cancel = {}) const;
    // The long poll: merges the reply into `after` and, when an incremental reply cannot be
    // used, asks once more for the whole state.
    QCoro::Task<WorkspaceVersion> workspaceUpdate(std::shared_ptr<const WorkspaceVersion> after,
                                                  bool wait, bool boardVisible,
                                                  std::optional<std::string> boardChannel,
                                                  CancellationToken cancel = {}) const;
    QCoro::Task<StateSnapshot> snapshot(CancellationToken cancel = {}) const;

    // ---- Sessions --------------------------------------------------------------------------
    QCoro::Task<std::vector<SessionSnapshot>> listSessions(std::optional<std::string> project,
                                                           CancellationToken cancel = {}) const;
    QCoro::Task<SessionSnapshot> inspectSession(std::string id,
                                                CancellationToken cancel = {}) const;
    QCoro::Task<SessionSnapshot> spawnSession(SessionSpawnParams params,
                                              CancellationToken cancel = {}) const;
    QCoro::Task<SessionSteerResult> steerSession(std::string id, std::string prompt, SteerMode mode,
                                                 CancellationToken cancel = {}) const;
    QCoro::Task<SessionActionResult> sessionAction(std::string id, SessionActionKind action,
                                                   CancellationToken cancel = {}) const;
    // Guarded by what the caller last saw: an interrupt names the start time only; any other
    // action needs the screen epoch and is checked by the daemon against the screen.
    QCoro::Task<SessionActionResult> sessionAction(const SessionSnapshot& session,
                                                   SessionActionKind action,
                                                   CancellationToken cancel = {}) const;
    QCoro::Task<SessionInputResult> sessionInput(std::string id, std::string data,
                                                 CancellationToken cancel = {}) const;
    QCoro::Task<SessionResizeResult> sessionResize(std::string id, std::int64_t cols,
                                                   std::int64_t rows,
                                                   CancellationToken cancel = {}) const;
    QCoro::Task<SessionStopResult> stopSession(std::string id, CancellationToken cancel = {}) const;
    QCoro::Task<SessionPairHandoffResult> pairHandoff(std::string leftId, std::string rightId,
                                                      std::optional<std::string> note,
                                                      CancellationToken cancel = {}) const;
    QCoro::Task<SessionSnapshot> switchSession(std::string id,
                                               std::optional<std::string> targetProfileId,
                                               std::optional<ModelTier> targetModelTier,
                                               std::optional<EffortLevel> effort,
                                               CancellationToken cancel = {}) const;
    QCoro::Task<SessionSnapshot> updateSessionMeta(SessionMetaUpdateParams params,
                                                   CancellationToken cancel = {}) const;

    // ---- Prompt queue ----------------------------------------------------------------------
    QCoro::Task<std::vector<QueuedPrompt>> listQueue(std::string id,
                                                     CancellationToken cancel = {}) const;
    QCoro::Task<std::vector<QueuedPrompt>> removeQueuedPrompt(std::string id, std::string promptId,
                                                              CancellationToken cancel = {}) const;
    QCoro::Task<std::vector<QueuedPrompt>> moveQueuedPrompt(std::string id, std::string promptId,
                                                            std::int64_t index,
                                                            CancellationToken cancel = {}) const;
    QCoro::Task<QueueClearResult> clearQueue(std::string id, CancellationToken cancel = {}) const;
    QCoro::Task<QueueFlushResult> flushQueue(std::string id, CancellationToken cancel = {}) const;

    // ---- Notifications ---------------------------------------------------------------------
    QCoro::Task<std::vector<DaemonNotification>> listNotifications(
        std::optional<bool> unreadOnly, CancellationToken cancel = {}) const;
    QCoro::Task<DaemonNotification> postNotification(NotificationPostParams params,
                                                     CancellationToken cancel = {}) const;
    QCoro::Task<NotificationAckResult> ackNotification(std::optional<std::string> id,
                                                       std::optional<std::string> sessionId,
                                                       std::optional<bool> all,
                                                       CancellationToken cancel = {}) const;
    QCoro::Task<NotificationClearResult> clearNotifications(std::optional<bool> all,
                                                            CancellationToken cancel = {}) const;

    // ---- Profiles and routing policy -------------------------------------------------------
    QCoro::Task<RadozuProfilesListResult> listProfiles(CancellationToken cancel = {}) const;
    QCoro::Task<ProfileSummary> addProfile(std::string provider, std::string id, std::string label,
                                           std::optional<std::string> email,
                                           CancellationToken cancel = {}) const;
    QCoro::Task<RadozuProfileLoginResult> loginProfile(std::string provider, std::string id,
                                                       bool personal, bool openBrowser,
                                                       CancellationToken cancel = {}) const;
    QCoro::Task<ProfileSummary> probeProfile(std::string provider, std::string id,
                                             CancellationToken cancel = {}) const;
    QCoro::Task<RadozuRedeemResetResult> redeemReset(std::string provider, std::string id,
                                                     CancellationToken cancel = {}) const;
    QCoro::Task<RadozuClaudeResetStatusResult> claudeResetStatus(
        CancellationToken cancel = {}) const;
    QCoro::Task<RoutingPolicyView> getPolicy(CancellationToken cancel = {}) const;
    QCoro::Task<RoutingPolicyView> updatePolicy(RadozuPolicyUpdateParams params,
                                                CancellationToken cancel = {}) const;

    // ---- Devices and tunnels ---------------------------------------------------------------
    QCoro::Task<std::vector<DeviceSummary>> listDevices(CancellationToken cancel = {}) const;
    QCoro::Task<DevicePairCommandResult> pairCommand(std::string name, std::string role,
                                                     CancellationToken cancel = {}) const;
    QCoro::Task<DeviceSummary> addRemoteDevice(DeviceAddRemoteParams params,
                                               CancellationToken cancel = {}) const;
    QCoro::Task<DeviceSummary> toggleDeviceStream(std::string id, bool enabled,
                                                  CancellationToken cancel = {}) const;
    // Sends the scope and the rotation flag, never a port.
    QCoro::Task<DeviceTunnelStartResult> startTunnel(std::string scope, bool rotateToken,
                                                     CancellationToken cancel = {}) const;
    QCoro::Task<DeviceTunnelStartResult> startTunnel(DeviceTunnelStartParams params,
                                                     CancellationToken cancel = {}) const;
    QCoro::Task<DeviceTunnelStopResult> stopTunnel(CancellationToken cancel = {}) const;

    // ---- Board -----------------------------------------------------------------------------
    QCoro::Task<BoardSnapshot> boardStatus(CancellationToken cancel = {}) const;
    QCoro::Task<BoardSnapshot> connectBoard(BoardConnectParams params,
                                            CancellationToken cancel = {}) const;
    QCoro::Task<BoardSnapshot> syncBoardNow(CancellationToken cancel = {}) const;
    QCoro::Task<BoardSnapshot> subscribeChannel(std::string channel,
                                                std::optional<std::string> project,
                                                std::optional<bool> autoClaim,
                                                CancellationToken cancel = {}) const;
    QCoro::Task<BoardTaskView> createBoardTask(BoardCreateTaskParams params,
                                               CancellationToken cancel = {}) const;
    QCoro::Task<BoardClaimAndRouteResult> claimAndRouteTask(std::string idOrChannel, bool ready,
                                                            std::optional<std::string> project,
                                                            std::optional<std::string> cwd,
                                                            CancellationToken cancel = {}) const;
    QCoro::Task<BoardTaskView> blockBoardTask(std::string id, std::string reason,
                                              CancellationToken cancel = {}) const;
    QCoro::Task<BoardTaskView> completeBoardTask(std::string id, std::optional<std::string> result,
                                                 CancellationToken cancel = {}) const;
    QCoro::Task<BoardThreadReadResult> readThread(std::string id,
                                                  CancellationToken cancel = {}) const;
    QCoro::Task<BoardThreadReplyResult> replyToThread(std::string id, std::string text,
                                                      CancellationToken cancel = {}) const;

    // ---- Fleet: the paired routers, relayed by the daemon ----------------------------------
    QCoro::Task<NativeFleetDirectory> fleetList(CancellationToken cancel = {}) const;
    // The newest page without `before`, else the page before that cursor.
    QCoro::Task<NativeFleetPage> fleetInspect(NativeFleetTarget target,
                                              std::optional<std::string> before,
                                              CancellationToken cancel = {}) const;
    QCoro::Task<NativeFleetSendReceipt> fleetSend(NativeFleetTarget target, std::string messageID,
                                                  std::string text,
                                                  CancellationToken cancel = {}) const;
    QCoro::Task<NativeFleetSendReceipt> fleetReceipt(NativeFleetTarget target,
                                                     std::string messageID,
                                                     CancellationToken cancel = {}) const;
    QCoro::Task<NativeFleetTrust> fleetTrust(NativeFleetTrust decision,
                                             CancellationToken cancel = {}) const;
    QCoro::Task<NativeFleetIncomingTrust> fleetTrustIncoming(NativeFleetIncomingTrust decision,
                                                             CancellationToken cancel = {}) const;
    // None when the paired router keeps no activity for the device.
    QCoro::Task<std::optional<DeviceActivityPage>> fleetActivity(
        FleetActivityQuery query, CancellationToken cancel = {}) const;
    // This router's journal of one device (its own without an id); none when it has no page.
    QCoro::Task<std::optional<DeviceActivityPage>> deviceActivity(
        DeviceActivityRequest request, CancellationToken cancel = {}) const;

  private:
    WorkspaceRequest longPollRequest(const WorkspaceVersion* after, bool wait, bool boardVisible,
                                     const std::optional<std::string>& boardChannel) const;

    std::shared_ptr<detail::ClientCore> core_;
};

template <class R, class P>
QCoro::Task<R> QuorRadozuClient::call(std::string method, P params,
                                      CancellationToken cancel) const {
    // Everything the call needs after its first suspension is held by the frame.
    const detail::TimedCall timed = detail::startCall(*core_, method);
    std::optional<R> result;
    std::exception_ptr failure;
    try {
        // The number is used even when the record cannot be written.
        RpcRequest<P> request{detail::nextRequestId(*core_), method, std::move(params)};
        std::string line = request.serialize();
        // Arguments are built outside the awaited expression: GCC 12 may destroy temporaries
        // of a co_await expression twice.
        auto sending = detail::sendEncoded(std::move(line), method, timed.target, std::move(cancel),
                                           detail::replyReader<R>(method, result));
        co_await std::move(sending);
        detail::finishSucceeded(timed, detail::successOutcome(request.params, *result));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        detail::finishFailed(timed, failure);
        std::rethrow_exception(failure);
    }
    co_return std::move(*result);
}

}  // namespace quorlex::client
