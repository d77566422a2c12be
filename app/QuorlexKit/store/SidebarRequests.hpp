// What waits on the user in the sidebar's "Needs you" block: the request of each listed
// session (a permission prompt, a folder-trust question, a reset ready to resume, a reply),
// with the daemon notification that stands for it or one made from the session, in newest-first
// order; the list as the sidebar shows it (archived sessions and folders left out); and the
// requests of paired agents on other machines.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "store/AgentSidebarLayout.hpp"
#include "model/DaemonNotification.hpp"
#include "model/DeviceSummary.hpp"
#include "model/FleetReadouts.hpp"
#include "model/FleetRecords.hpp"
#include "store/WorkspaceConnection.hpp"

namespace quorlex::store {

enum class AgentRequestKind { permission, folderTrust, resume, reply };

struct AgentRequestTexts {
    const char* idPrefix;
    const char* title;
    const char* action;
};
const AgentRequestTexts& requestTexts(AgentRequestKind kind);

// The kind of request a session makes of the user now, if any.
std::optional<AgentRequestKind> requestKind(const SessionSnapshot& session);

struct SidebarSessionRequest {
    // The listed session the request belongs to.
    std::string anchorID;
    std::string project;
    DaemonNotification notice;
    bool operator==(const SidebarSessionRequest&) const = default;
};

struct SessionRequestSources {
    ConnectionBadgeState::Kind connection = ConnectionBadgeState::Kind::disconnected;
    // The daemon's notifications that ask for the user.
    const std::vector<DaemonNotification>* attention = nullptr;
    const std::vector<DeviceSummary>* devices = nullptr;
    // The session that stands for a listed one (its newest continuation); none: itself.
    std::function<const SessionSnapshot&(const SessionSnapshot&)> current;
    // Sessions neither steered nor typed into: superseded or unconfirmed continuations.
    std::function<bool(const std::string&)> holdsBack;
};

// The requests of `sessions`, newest notice first; empty while disconnected. Every build is
// timed as an `inboxBuild` sample.
std::vector<SidebarSessionRequest> makeSessionRequests(
    const std::vector<const SessionSnapshot*>& sessions, const SessionRequestSources& sources);

// The notices of the requests whose session and group are not archived, in order.
std::vector<DaemonNotification> sidebarSessionRequests(
    const std::vector<SidebarSessionRequest>& requests, const AgentSidebarLayout& layout,
    const std::set<std::string>& archivedSessions, const std::set<std::string>& archivedGroups);

// The line of a paired session that needs the user ("Review permission on Desk"), if any.
std::optional<std::string> pairedRequestNotice(const NativeFleetSession& session);
// The paired sessions that count as pending requests.
int pairedRequestCount(const std::vector<NativeFleetSession>& visible);

// How many requests the sidebar lists before "Show N more requests".
inline constexpr std::size_t collapsedRequestCount = 2;

}  // namespace quorlex::store
