/*
 * Tells companion terminals from independently listed sessions by matching a shell's device and
 * workspace with those of possible owners. One function judges a single shell, the other filters a
 * list, and both take the workspace lookup from the caller.
 */
#include "store/CompanionShells.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "model/ProjectContinuationIndex.hpp"

namespace quorlex::store {

std::string defaultCompanionWorkspace(const std::string& agentId) {
    return "quor-companion/" + agentId;
}

bool admitsShell(const SessionSnapshot& session, const std::vector<SessionSnapshot>& sessions,
                 const CompanionWorkspaceOf& workspaceOf) {
    if (session.kind != SessionKind::shell) return true;
    return std::none_of(sessions.begin(), sessions.end(), [&](const SessionSnapshot& owner) {
        return owner.deviceId == session.deviceId && !isCompanionShell(owner) &&
               workspaceOf(owner.id) == session.workspace;
    });
}

std::vector<const SessionSnapshot*> removingCompanionShells(
    const std::vector<const SessionSnapshot*>& sessions, const CompanionWorkspaceOf& workspaceOf) {
    std::map<std::string, std::string> owners;
    for (const auto* s : sessions)
        if (!isCompanionShell(*s)) owners.emplace(s->id, s->deviceId);
    std::set<std::string> hidden;
    // Device and workspace form one key: with the default lookup, agent a1 on device d1 hides a
    // shell at d1/quor-companion/a1, while a shell in that workspace on d2 stays listed.
    for (const auto& [id, device] : owners) hidden.insert(device + "/" + workspaceOf(id));
    std::vector<const SessionSnapshot*> out;
    for (const auto* s : sessions)
        if (s->kind != SessionKind::shell || !hidden.count(s->deviceId + "/" + s->workspace))
            out.push_back(s);
    return out;
}

}  // namespace quorlex::store
