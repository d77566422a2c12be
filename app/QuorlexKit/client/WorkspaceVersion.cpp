// The merge: a complete snapshot replaces, a change set needs the matching baseline and then
// replaces rows in place and whole fields.
#include "client/WorkspaceVersion.hpp"

#include <unordered_set>

#include "model/QuorRPCError.hpp"

namespace quorlex::client {

namespace {

QuorRPCError baselineLost() {
    return QuorRPCError::decodingFailed("Workspace update no longer matches its baseline.");
}

// The id alone is not enough: the device and start time must agree too, so a session started again
// under the same id counts as a different one.
bool sameRun(const SessionSnapshot& a, const SessionSnapshot& b) {
    return a.id == b.id && a.deviceId == b.deviceId && a.startedAt == b.startedAt;
}

// With 3 sessions held and a listed count of 5, row 1 replaces the second session, rows 3 and 4
// are skipped, and row 5, a negative row or a repeated index throws.
void applyRows(std::vector<WorkspaceUpdate::Changes::Row>& rows,
               std::vector<SessionSnapshot>& sessions, std::optional<std::int64_t> listed) {
    std::unordered_set<std::int64_t> used;
    const auto count = static_cast<std::int64_t>(sessions.size());
    for (auto& row : rows) {
        // A row past the sessions read of a longer list changes nothing shown.
        if (listed && row.index >= count && row.index < *listed && !used.contains(row.index)) {
            used.insert(row.index);
            continue;
        }
        // The bounds are tested before the insert, and the insert itself detects a duplicate, so
        // the index below is in range and used once.
        if (row.index < 0 || row.index >= count || !used.insert(row.index).second)
            throw QuorRPCError::decodingFailed("Invalid workspace session row.");
        auto& held = sessions[static_cast<std::size_t>(row.index)];
        if (!sameRun(held, row.session))
            throw QuorRPCError::decodingFailed("Workspace session changed identity.");
        held = row.session;
    }
}

template <class T>
void replaceIfPresent(T& field, std::optional<T>& changed) {
    // Copies rather than moves, because the change set is handed on whole in the returned version.
    if (changed) field = *changed;
}

}  // namespace

WorkspaceVersion applyWorkspaceUpdate(WorkspaceUpdate update, const WorkspaceVersion* previous) {
    if (update.full && !update.changes && !update.base)
        return WorkspaceVersion{update.cursor, std::move(*update.full), std::nullopt};
    // The null test comes before the cursor is read. A first poll has no previous version, so only
    // a complete snapshot can succeed there.
    if (update.full || !update.changes || !update.base || previous == nullptr ||
        !previous->cursor || *previous->cursor != *update.base)
        throw baselineLost();
    auto& changes = *update.changes;
    if (changes.sessions && changes.rows) throw baselineLost();

    // Work on a copy, so a refused row leaves the held version as it was.
    StateSnapshot snapshot = previous->snapshot;
    if (changes.rows) applyRows(*changes.rows, snapshot.sessions, snapshot.listedSessions);
    // The count travels with its list: a new list that brings no count clears the old one instead
    // of leaving a stale total.
    if (changes.sessions) snapshot.listedSessions = changes.listedSessions;
    if (changes.notifications) snapshot.listedNotifications = changes.listedNotifications;
    replaceIfPresent(snapshot.sessions, changes.sessions);
    replaceIfPresent(snapshot.devices, changes.devices);
    replaceIfPresent(snapshot.profiles, changes.profiles);
    replaceIfPresent(snapshot.policy, changes.policy);
    replaceIfPresent(snapshot.board, changes.board);
    replaceIfPresent(snapshot.notifications, changes.notifications);
    replaceIfPresent(snapshot.daemonVersion, changes.daemonVersion);
    return WorkspaceVersion{update.cursor, std::move(snapshot), std::move(changes)};
}

}  // namespace quorlex::client
