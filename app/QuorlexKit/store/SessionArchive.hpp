// Archiving: an archived session or group leaves the lists until restored, and the selection
// moves off an archived session. Kept in the workspace presentation of the connection; part of
// the core, which lists only what is not archived.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "model/StateSnapshot.hpp"

namespace quorlex::store {

class QuorAppStore;

class SessionArchive {
  public:
    explicit SessionArchive(QuorAppStore& store) : store_(store) {}

    void archiveSession(const std::string& id);
    void archiveGroup(const std::string& key);
    // A sidebar folder of its own: `members` are its sessions, so a selection inside it moves.
    void archiveGroup(const std::string& key, const std::set<std::string>& members);
    const std::map<std::string, std::int64_t>& archivedSessions() const;
    const std::map<std::string, std::int64_t>& archivedGroups() const;
    void restoreGroup(const std::string& key);
    void restoreSession(const SessionSnapshot& session);

  private:
    QuorAppStore& store_;
};

}  // namespace quorlex::store
