// Devices, tunnels and the board, one call each.
#include "client/QuorRadozuClient.hpp"

namespace quorlex::client {

namespace m = quor_protocol::method;

// The reply wraps the list in an object, and detail::picked applies the lambda to take the list
// out. The explicit move is needed there, since returning a member of `r` would otherwise copy the
// vector.
QCoro::Task<std::vector<DeviceSummary>> QuorRadozuClient::listDevices(
    CancellationToken cancel) const {
    return detail::picked(
        call<DevicesListResult>(std::string(m::devices_list), EmptyParams{}, std::move(cancel)),
        [](DevicesListResult r) { return std::move(r.devices); });
}

// Both texts are plain strings placed by position, so swapping name and role would still compile;
// keep the order the same here, in the params type and at the callers.
QCoro::Task<DevicePairCommandResult> QuorRadozuClient::pairCommand(std::string name,
                                                                   std::string role,
                                                                   CancellationToken cancel) const {
    return call<DevicePairCommandResult>(std::string(m::devices_pair_command),
                                         DevicePairCommandParams{std::move(name), std::move(role)},
                                         std::move(cancel));
}

// The caller fills the params itself, and they are moved straight into the request. Nothing is
// checked or completed on the way.
QCoro::Task<DeviceSummary> QuorRadozuClient::addRemoteDevice(DeviceAddRemoteParams params,
                                                             CancellationToken cancel) const {
    return call<DeviceSummary>(std::string(m::devices_add_remote), std::move(params),
                               std::move(cancel));
}

// The caller states the wanted setting in `enabled`; the current one is not read first, so this
// method does no flipping of its own.
QCoro::Task<DeviceSummary> QuorRadozuClient::toggleDeviceStream(std::string id, bool enabled,
                                                                CancellationToken cancel) const {
    return call<DeviceSummary>(std::string(m::devices_toggle_stream),
                               DeviceToggleStreamParams{std::move(id), enabled}, std::move(cancel));
}

QCoro::Task<DeviceTunnelStartResult> QuorRadozuClient::startTunnel(std::string scope,
                                                                   bool rotateToken,
                                                                   CancellationToken cancel) const {
    // Handing over a DeviceTunnelStartParams selects the other overload, so this one does not call
    // itself. Use that overload directly to set more than the scope and the token rotation.
    return startTunnel(DeviceTunnelStartParams(std::move(scope), rotateToken), std::move(cancel));
}

QCoro::Task<DeviceTunnelStartResult> QuorRadozuClient::startTunnel(DeviceTunnelStartParams params,
                                                                   CancellationToken cancel) const {
    // Both ways to start a tunnel end in this one request, so a change to how it is sent belongs
    // here.
    return call<DeviceTunnelStartResult>(std::string(m::devices_tunnel_start), std::move(params),
                                         std::move(cancel));
}

QCoro::Task<DeviceTunnelStopResult> QuorRadozuClient::stopTunnel(CancellationToken cancel) const {
    // No tunnel is named in the request, so a caller cannot choose one through this method.
    return call<DeviceTunnelStopResult>(std::string(m::devices_tunnel_stop), EmptyParams{},
                                        std::move(cancel));
}

QCoro::Task<BoardSnapshot> QuorRadozuClient::boardStatus(CancellationToken cancel) const {
    // The reply type has to be spelled out because no argument carries it. The method name and the
    // type must therefore be kept in step by hand, here and in the other calls.
    return call<BoardSnapshot>(std::string(m::board_status), EmptyParams{}, std::move(cancel));
}

// Connecting, syncing and subscribing answer with the same snapshot type as boardStatus, so a
// caller can handle all four replies with one piece of code.
QCoro::Task<BoardSnapshot> QuorRadozuClient::connectBoard(BoardConnectParams params,
                                                          CancellationToken cancel) const {
    return call<BoardSnapshot>(std::string(m::board_connect), std::move(params), std::move(cancel));
}

// Returns the call's task without awaiting it here, so a failure of the request reaches whoever
// awaits that task.
QCoro::Task<BoardSnapshot> QuorRadozuClient::syncBoardNow(CancellationToken cancel) const {
    return call<BoardSnapshot>(std::string(m::board_sync_now), EmptyParams{}, std::move(cancel));
}

// `autoClaim` has three states: unset, true and false. It is passed on as it came, so "no choice
// made" is not turned into false before the params are built.
QCoro::Task<BoardSnapshot> QuorRadozuClient::subscribeChannel(std::string channel,
                                                              std::optional<std::string> project,
                                                              std::optional<bool> autoClaim,
                                                              CancellationToken cancel) const {
    return call<BoardSnapshot>(
        std::string(m::board_channels_subscribe),
        BoardSubscribeChannelParams{std::move(channel), std::move(project), autoClaim},
        std::move(cancel));
}

// The reply describes a single task rather than the board, so a caller showing the whole board has
// to update its snapshot separately.
QCoro::Task<BoardTaskView> QuorRadozuClient::createBoardTask(BoardCreateTaskParams params,
                                                             CancellationToken cancel) const {
    return call<BoardTaskView>(std::string(m::board_tasks_create), std::move(params),
                               std::move(cancel));
}

// The first text may be a task id or a channel. This method does not work out which; it forwards
// the text unchanged, along with an unset project or folder.
QCoro::Task<BoardClaimAndRouteResult> QuorRadozuClient::claimAndRouteTask(
    std::string idOrChannel, bool ready, std::optional<std::string> project,
    std::optional<std::string> cwd, CancellationToken cancel) const {
    return call<BoardClaimAndRouteResult>(
        std::string(m::board_tasks_claim_and_route),
        BoardClaimAndRouteParams{std::move(idOrChannel), ready, std::move(project), std::move(cwd)},
        std::move(cancel));
}

// The reason is a required argument, though an empty one is not stopped here. As id and reason are
// both strings, their order matters.
QCoro::Task<BoardTaskView> QuorRadozuClient::blockBoardTask(std::string id, std::string reason,
                                                            CancellationToken cancel) const {
    return call<BoardTaskView>(std::string(m::board_tasks_block),
                               BoardBlockTaskParams{std::move(id), std::move(reason)},
                               std::move(cancel));
}

// The result is optional, and an unset one stays distinct from an empty text when the params are
// built.
QCoro::Task<BoardTaskView> QuorRadozuClient::completeBoardTask(std::string id,
                                                               std::optional<std::string> result,
                                                               CancellationToken cancel) const {
    return call<BoardTaskView>(std::string(m::board_tasks_complete),
                               BoardCompleteTaskParams{std::move(id), std::move(result)},
                               std::move(cancel));
}

// The thread's id travels in the general SessionIdParams type, so a change to that type also
// alters this request.
QCoro::Task<BoardThreadReadResult> QuorRadozuClient::readThread(std::string id,
                                                                CancellationToken cancel) const {
    return call<BoardThreadReadResult>(std::string(m::board_threads_read),
                                       SessionIdParams{std::move(id)}, std::move(cancel));
}

// Unlike fleetSend, this takes no message id from the caller, so calling it twice with the same
// arguments builds the same params twice.
QCoro::Task<BoardThreadReplyResult> QuorRadozuClient::replyToThread(
    std::string id, std::string text, CancellationToken cancel) const {
    return call<BoardThreadReplyResult>(std::string(m::board_threads_reply),
                                        BoardThreadReplyParams{std::move(id), std::move(text)},
                                        std::move(cancel));
}

}  // namespace quorlex::client
