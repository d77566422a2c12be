// Where a run's saved conversation is read from: the native history is served only by the
// daemon the app talks to over its local socket.
#pragma once

#include <optional>
#include <string>

#include "model/DeviceSummary.hpp"
#include "model/SessionSnapshot.hpp"
#include "store/WorkspaceConnection.hpp"

namespace quorlex::store {

// The local daemon socket that serves a run's native conversation, when one does: only over
// the local socket, for a started run on a device that offers its history.
std::optional<std::string> sessionHistorySocket(const SessionSnapshot& session,
                                                const ConnectionBadgeState& connection,
                                                const DeviceSummary* device);

}  // namespace quorlex::store
