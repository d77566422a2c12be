// Which shell sessions are companion terminals of agent sessions: a shell on the agent's device
// whose workspace is the agent's companion workspace ("quor-companion/" and the agent's id, or
// a workspace a successor inherited). The workspace lists them with their agent, never alone.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "model/SessionSnapshot.hpp"

namespace quorlex::store {

// The companion workspace of an agent session, by its id.
using CompanionWorkspaceOf = std::function<std::string(const std::string& agentId)>;
std::string defaultCompanionWorkspace(const std::string& agentId);

// Whether `session` may be listed on its own: not a shell that is the companion terminal of
// another session of `sessions` on its device.
bool admitsShell(const SessionSnapshot& session, const std::vector<SessionSnapshot>& sessions,
                 const CompanionWorkspaceOf& workspaceOf);
// `sessions` without the shells that serve as companion terminals of the listed sessions.
std::vector<const SessionSnapshot*> removingCompanionShells(
    const std::vector<const SessionSnapshot*>& sessions, const CompanionWorkspaceOf& workspaceOf);

}  // namespace quorlex::store
