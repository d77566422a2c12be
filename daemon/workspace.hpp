// Versions of the workspace for the long poll: each reply names a cursor, and a caller that
// sends a cursor the daemon still knows gets only the changes since that version.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "model/WorkspaceUpdate.hpp"

namespace quord {

// Where the parts of the workspace a change set does not carry (the devices, the board) stand:
// when a mark differs, only a complete snapshot tells the caller.
struct OutsideMark {
    std::uint64_t board = 0;
    std::uint64_t devices = 0;
    std::int64_t localRunning = 0;  // the local device reports it
    bool operator==(const OutsideMark&) const = default;
};

// The sessions of a version. A record that stays the same is shared with the version before,
// so a change copies, keeps and compares only the sessions it changed.
class SessionList {
  public:
    SessionList() = default;
    // Implicit: a plain list is a version's list that shares nothing.
    SessionList(const std::vector<quorlex::SessionSnapshot>& sessions);
    // `fresh`, sharing each record of `previous` that equals the one at its place.
    static SessionList sharing(std::vector<quorlex::SessionSnapshot> fresh, const SessionList& previous);

    std::size_t size() const { return items_.size(); }
    const quorlex::SessionSnapshot& operator[](std::size_t i) const { return *items_[i]; }
    // Whether the record at `i` is the same in `other`; a shared one is so without comparing.
    bool sameAt(std::size_t i, const SessionList& other) const;
    bool operator==(const SessionList& other) const;
    std::vector<quorlex::SessionSnapshot> copy() const;

  private:
    std::vector<std::shared_ptr<const quorlex::SessionSnapshot>> items_;
};

class WorkspaceHistory {
  public:
    struct Version {
        std::string cursor;
        SessionList sessions;
        std::vector<quorlex::DaemonNotification> notifications;
        std::vector<quorlex::ProfileSummary> profiles{};
        quorlex::RoutingPolicyView policy{};
        OutsideMark outside{};
    };

    // Versions are shared, not copied: each holds every session with its screen text.
    using VersionRef = std::shared_ptr<const Version>;

    explicit WorkspaceHistory(std::size_t keep = 64) : keep_(keep) {}

    // The version for this state: the latest one when nothing differs, else a new one.
    // `revision` is the count of changes told when the state was read.
    VersionRef record(std::vector<quorlex::SessionSnapshot> sessions,
                      std::vector<quorlex::DaemonNotification> notifications,
                      std::vector<quorlex::ProfileSummary> profiles = {},
                      quorlex::RoutingPolicyView policy = {}, OutsideMark outside = {},
                      std::uint64_t revision = 0);
    // The latest version when it was recorded at `revision`, or null.
    VersionRef recordedAt(std::uint64_t revision) const;
    // A kept version by its cursor (letter case ignored), or null.
    VersionRef find(const std::string& cursor) const;

    // The change set that turns `base` into `now`: rows for sessions replaced in place when
    // the list keeps its runs in the same positions, else the whole list.
    static quorlex::WorkspaceUpdate::Changes changes(const Version& base, const Version& now);

  private:
    std::size_t keep_;
    std::deque<VersionRef> versions_;
    std::uint64_t latestRevision_ = 0;
};

// A random version-4 UUID in lower-case text.
std::string newUuid();

}  // namespace quord
