/*
 * Takes the new version's snapshot and puts local lists back where its change set did not replace
 * them.
 */
#include "store/WorkspaceRebase.hpp"

#include <algorithm>

namespace quorlex::store {

bool sameSessionRun(const SessionSnapshot& a, const SessionSnapshot& b) {
    return a.id == b.id && a.deviceId == b.deviceId && a.startedAt == b.startedAt;
}

StateSnapshot rebasedSnapshot(const client::WorkspaceVersion& version, const StateSnapshot& local) {
    StateSnapshot result = version.snapshot;
    // Without a change set the version stands whole and local edits are dropped.
    if (!version.changes) return result;
    const auto& changes = *version.changes;
    if (!changes.devices) result.devices = local.devices;
    if (!changes.sessions) {
        result.sessions = local.sessions;
        // Both session lists are taken from the same side so that they belong together.
        result.listedSessions = local.listedSessions;
        for (const auto& row :
             changes.rows.value_or(std::vector<WorkspaceUpdate::Changes::Row>{})) {
            const auto match =
                std::find_if(result.sessions.begin(), result.sessions.end(),
                             [&](const auto& s) { return sameSessionRun(s, row.session); });
            // A row whose run is not in the local list is skipped, not added, so a restarted
            // session with a new start time does not overwrite the old run.
            if (match != result.sessions.end()) *match = row.session;
        }
    }
    return result;
}

}  // namespace quorlex::store
