/*
 * Rules out, in turn, every connection but a live socket, a null device, a start time below 1 and
 * a device without the session_history capability, then returns the connection's own `where`.
 */
#include "store/conversation/SessionHistorySocket.hpp"

#include <algorithm>

namespace quorlex::store {

std::optional<std::string> sessionHistorySocket(const SessionSnapshot& session,
                                                const ConnectionBadgeState& connection,
                                                const DeviceSummary* device) {
    if (connection.kind != ConnectionBadgeState::Kind::liveSocket || !device || session.startedAt < 1)
        return std::nullopt;
    const auto& caps = device->capabilities;
    if (std::find(caps.begin(), caps.end(), "session_history") == caps.end()) return std::nullopt;
    return connection.where;
}

}  // namespace quorlex::store
