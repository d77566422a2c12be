#include "agents/ConversationLineage.hpp"

#include <set>
#include <utility>

#include "model/SessionActivity.hpp"

namespace quorlex::agents {

std::string accountLabel(const SessionSnapshot& session) {
    if (const auto account = terminalAccount(session)) return account->second;
    return session.provider;
}

std::optional<int> distinctThreadCount(const std::vector<ConversationGeneration>& generations) {
    std::set<std::pair<std::string, std::string>> threads;
    for (const auto& g : generations) {
        if (!g.provider || g.provider->empty() || !g.threadId) return std::nullopt;
        threads.emplace(*g.provider, *g.threadId);
    }
    return static_cast<int>(threads.size());
}

std::vector<const SessionSnapshot*> archiveSessions(const std::vector<SessionSnapshot>& sessions,
                                                    const ConversationArchive& archive) {
    std::vector<const SessionSnapshot*> out;
    const auto& gens = archive.generations;
    for (std::size_t i = 0; i + 1 < gens.size(); ++i) {
        const SessionSnapshot* found = nullptr;
        int matches = 0;
        for (const auto& s : sessions)
            if (s.id == gens[i].id) ++matches, found = &s;
        if (matches == 1 && found->deviceId == archive.device &&
            found->startedAt == gens[i].startedAt)
            out.push_back(found);
    }
    return out;
}

namespace {

// The source session whose confirmed chain leads into `session`, or none.
const SessionSnapshot* projectSource(const SessionSnapshot& session,
                                     const std::vector<SessionSnapshot>& sessions,
                                     const ProjectContinuationIndex& index) {
    const auto entry = index.sources.find(session.id);
    if (entry == index.sources.end() || entry->second.index >= sessions.size()) return nullptr;
    const SessionSnapshot& source = sessions[entry->second.index];
    if (!source.projectContinuation || source.projectContinuation->target_id != session.id)
        return nullptr;
    return &source;
}

std::optional<ConversationLineage> measuredLineage(const SessionSnapshot& session,
                                                   const std::vector<SessionSnapshot>& sessions,
                                                   const ConversationArchive& archive) {
    const auto& gens = archive.generations;
    if (gens.size() < 2) return std::nullopt;
    const auto& current = gens.back();
    const auto& previous = gens[gens.size() - 2];
    ConversationLineage out;
    out.from = previous.profileId.value_or(previous.provider.value_or("an earlier account"));
    out.to = current.profileId.value_or(accountLabel(session));
    out.count = distinctThreadCount(gens);
    out.switchedAt = session.startedAt;
    if (!archiveSessions(sessions, archive).empty()) out.open = archive;
    return out;
}

}  // namespace

std::vector<const SessionSnapshot*> earlierProjectSessions(
    const SessionSnapshot& session, const std::vector<SessionSnapshot>& sessions,
    const ProjectContinuationIndex& index) {
    std::vector<const SessionSnapshot*> out;
    const SessionSnapshot* source = projectSource(session, sessions, index);
    if (!source) return out;
    for (const SessionSnapshot* s : index.continuations(source->id, sessions))
        if (s->id != session.id) out.push_back(s);
    return out;
}

std::optional<ConversationLineage> conversationLineage(const SessionSnapshot& session,
                                                       const std::vector<SessionSnapshot>& sessions,
                                                       const ProjectContinuationIndex& index,
                                                       const ConversationArchive* archive) {
    if (archive)
        if (auto measured = measuredLineage(session, sessions, *archive)) return measured;
    const auto earlier = earlierProjectSessions(session, sessions, index);
    if (earlier.empty()) return std::nullopt;
    ConversationLineage out;
    out.from = accountLabel(*earlier.back());
    out.to = accountLabel(session);
    out.count = static_cast<int>(earlier.size()) + 1;
    out.switchedAt = session.startedAt;
    out.open = *projectSource(session, sessions, index)->projectContinuation;
    return out;
}

}  // namespace quorlex::agents
