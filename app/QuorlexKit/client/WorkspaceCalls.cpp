// The daemon ping, the whole-state read and the workspace long poll with its single retry.
#include "client/QuorRadozuClient.hpp"

namespace quorlex::client {

namespace m = quor_protocol::method;

QCoro::Task<DaemonPingResult> QuorRadozuClient::ping(CancellationToken cancel) const {
    return call<DaemonPingResult>(std::string(m::daemon_ping), EmptyParams{}, std::move(cancel));
}

QCoro::Task<StateSnapshot> QuorRadozuClient::snapshot(CancellationToken cancel) const {
    return call<StateSnapshot>(std::string(m::state_snapshot), EmptyParams{}, std::move(cancel));
}

WorkspaceRequest QuorRadozuClient::longPollRequest(
    const WorkspaceVersion* after, bool wait, bool boardVisible,
    const std::optional<std::string>& boardChannel) const {
    WorkspaceRequest request;
    // Terminal tails are left out over the local socket; a remote daemon decides for itself.
    if (!isRemote(currentTarget())) request.workspaceTerminalTails = false;
    if (after) request.after = after->cursor;
    request.waitMs = wait ? quor_protocol::long_poll_wait_ms : 0;
    request.boardVisible = boardVisible;
    request.boardChannel = boardChannel;
    return request;
}

QCoro::Task<WorkspaceVersion> QuorRadozuClient::workspaceUpdate(
    std::shared_ptr<const WorkspaceVersion> after, bool wait, bool boardVisible,
    std::optional<std::string> boardChannel, CancellationToken cancel) const {
    const QuorRadozuClient self = *this;
    const WorkspaceRequest first =
        self.longPollRequest(after.get(), wait, boardVisible, boardChannel);
    try {
        auto polling = self.call<WorkspaceUpdate>(std::string(m::state_snapshot), first, cancel);
        WorkspaceUpdate update = co_await std::move(polling);
        co_return applyWorkspaceUpdate(std::move(update), after.get());
    } catch (const QuorRPCError& failure) {
        // Only an unusable reply to an incremental request is asked again, once, in full.
        if (failure.kind() != QuorRPCError::Kind::decodingFailed || !first.after) throw;
    }
    cancel.throwIfCancelled();
    const WorkspaceRequest again = self.longPollRequest(nullptr, false, boardVisible, boardChannel);
    auto asking = self.call<WorkspaceUpdate>(std::string(m::state_snapshot), again, cancel);
    WorkspaceUpdate full = co_await std::move(asking);
    co_return applyWorkspaceUpdate(std::move(full), nullptr);
}

}  // namespace quorlex::client
