// Devices, tunnels and the board, one call each.
#include "client/QuorRadozuClient.hpp"

namespace quorlex::client {

namespace m = contract::method;

QCoro::Task<std::vector<DeviceSummary>> QuorRadozuClient::listDevices(
    CancellationToken cancel) const {
    return detail::picked(
        call<DevicesListResult>(std::string(m::devicesList), EmptyParams{}, std::move(cancel)),
        [](DevicesListResult r) { return std::move(r.devices); });
}

QCoro::Task<DevicePairCommandResult> QuorRadozuClient::pairCommand(std::string name,
                                                                   std::string role,
                                                                   CancellationToken cancel) const {
    return call<DevicePairCommandResult>(std::string(m::devicesPairCommand),
                                         DevicePairCommandParams{std::move(name), std::move(role)},
                                         std::move(cancel));
}

QCoro::Task<DeviceSummary> QuorRadozuClient::addRemoteDevice(DeviceAddRemoteParams params,
                                                             CancellationToken cancel) const {
    return call<DeviceSummary>(std::string(m::devicesAddRemote), std::move(params),
                               std::move(cancel));
}

QCoro::Task<DeviceSummary> QuorRadozuClient::toggleDeviceStream(std::string id, bool enabled,
                                                                CancellationToken cancel) const {
    return call<DeviceSummary>(std::string(m::devicesToggleStream),
                               DeviceToggleStreamParams{std::move(id), enabled}, std::move(cancel));
}

QCoro::Task<DeviceTunnelStartResult> QuorRadozuClient::startTunnel(std::string scope,
                                                                   bool rotateToken,
                                                                   CancellationToken cancel) const {
    return startTunnel(DeviceTunnelStartParams(std::move(scope), rotateToken), std::move(cancel));
}

QCoro::Task<DeviceTunnelStartResult> QuorRadozuClient::startTunnel(DeviceTunnelStartParams params,
                                                                   CancellationToken cancel) const {
    return call<DeviceTunnelStartResult>(std::string(m::devicesTunnelStart), std::move(params),
                                         std::move(cancel));
}

QCoro::Task<DeviceTunnelStopResult> QuorRadozuClient::stopTunnel(CancellationToken cancel) const {
    return call<DeviceTunnelStopResult>(std::string(m::devicesTunnelStop), EmptyParams{},
                                        std::move(cancel));
}

QCoro::Task<BoardSnapshot> QuorRadozuClient::boardStatus(CancellationToken cancel) const {
    return call<BoardSnapshot>(std::string(m::boardStatus), EmptyParams{}, std::move(cancel));
}

QCoro::Task<BoardSnapshot> QuorRadozuClient::connectBoard(BoardConnectParams params,
                                                          CancellationToken cancel) const {
    return call<BoardSnapshot>(std::string(m::boardConnect), std::move(params), std::move(cancel));
}

QCoro::Task<BoardSnapshot> QuorRadozuClient::syncBoardNow(CancellationToken cancel) const {
    return call<BoardSnapshot>(std::string(m::boardSyncNow), EmptyParams{}, std::move(cancel));
}

QCoro::Task<BoardSnapshot> QuorRadozuClient::subscribeChannel(std::string channel,
                                                              std::optional<std::string> project,
                                                              std::optional<bool> autoClaim,
                                                              CancellationToken cancel) const {
    return call<BoardSnapshot>(
        std::string(m::boardChannelsSubscribe),
        BoardSubscribeChannelParams{std::move(channel), std::move(project), autoClaim},
        std::move(cancel));
}

QCoro::Task<BoardTaskView> QuorRadozuClient::createBoardTask(BoardCreateTaskParams params,
                                                             CancellationToken cancel) const {
    return call<BoardTaskView>(std::string(m::boardTasksCreate), std::move(params),
                               std::move(cancel));
}

QCoro::Task<BoardClaimAndRouteResult> QuorRadozuClient::claimAndRouteTask(
    std::string idOrChannel, bool ready, std::optional<std::string> project,
    std::optional<std::string> cwd, CancellationToken cancel) const {
    return call<BoardClaimAndRouteResult>(
        std::string(m::boardTasksClaimAndRoute),
        BoardClaimAndRouteParams{std::move(idOrChannel), ready, std::move(project), std::move(cwd)},
        std::move(cancel));
}

QCoro::Task<BoardTaskView> QuorRadozuClient::blockBoardTask(std::string id, std::string reason,
                                                            CancellationToken cancel) const {
    return call<BoardTaskView>(std::string(m::boardTasksBlock),
                               BoardBlockTaskParams{std::move(id), std::move(reason)},
                               std::move(cancel));
}

QCoro::Task<BoardTaskView> QuorRadozuClient::completeBoardTask(std::string id,
                                                               std::optional<std::string> result,
                                                               CancellationToken cancel) const {
    return call<BoardTaskView>(std::string(m::boardTasksComplete),
                               BoardCompleteTaskParams{std::move(id), std::move(result)},
                               std::move(cancel));
}

QCoro::Task<BoardThreadReadResult> QuorRadozuClient::readThread(std::string id,
                                                                CancellationToken cancel) const {
    return call<BoardThreadReadResult>(std::string(m::boardThreadsRead),
                                       SessionIdParams{std::move(id)}, std::move(cancel));
}

QCoro::Task<BoardThreadReplyResult> QuorRadozuClient::replyToThread(
    std::string id, std::string text, CancellationToken cancel) const {
    return call<BoardThreadReplyResult>(std::string(m::boardThreadsReply),
                                        BoardThreadReplyParams{std::move(id), std::move(text)},
                                        std::move(cancel));
}

}  // namespace quorlex::client
