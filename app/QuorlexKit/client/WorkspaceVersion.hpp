// What the client holds of the workspace after a long poll: the cursor to send as "after",
// the merged snapshot, and the change set that produced it. A reply is merged into the
// version it was asked from; a reply that does not fit is refused and changes nothing.
#pragma once

#include <optional>

#include "model/StateSnapshot.hpp"
#include "model/Uuid.hpp"
#include "model/WorkspaceUpdate.hpp"

namespace quorlex::client {

struct WorkspaceVersion {
    std::optional<Uuid> cursor{};
    StateSnapshot snapshot;
    // Absent when the version came from a complete snapshot.
    std::optional<WorkspaceUpdate::Changes> changes{};

    bool operator==(const WorkspaceVersion&) const = default;
};

// Fails with `decodingFailed` and one of "Workspace update no longer matches its baseline.",
// "Invalid workspace session row." or "Workspace session changed identity.".
WorkspaceVersion applyWorkspaceUpdate(WorkspaceUpdate update, const WorkspaceVersion* previous);

}  // namespace quorlex::client
