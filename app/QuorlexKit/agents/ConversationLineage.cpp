/*
 * Finds out what a conversation ran on before the given session and condenses it into one lineage.
 * A measured archive with at least two generations wins; otherwise the project continuations are
 * followed from the source session. In both cases the last step before the session gives the
 * origin, and the session's own start time is the time of the switch.
 */
#include "agents/ConversationLineage.hpp"

#include <utility>

#include "model/SessionActivity.hpp"

namespace quorlex::agents {

std::string accountLabel(const SessionSnapshot& session) {
    if (const auto account = terminalAccount(session)) return account->second;
    return session.provider;
}

namespace {

// The source session whose confirmed chain leads into `session`, or none.
const SessionSnapshot* projectSource(const SessionSnapshot& session,
                                     const std::vector<SessionSnapshot>& sessions,
                                     const ProjectContinuationIndex& index) {
    const auto entry = index.sources.find(session.id);
    // The index stores a position in the session list, so one that lies beyond the given list is
    // treated as no source.
    if (entry == index.sources.end() || entry->second.index >= sessions.size()) return nullptr;
    const SessionSnapshot& source = sessions[entry->second.index];
    // The source itself must still name this session as its target; an index entry alone does not
    // confirm the chain.
    if (!source.projectContinuation || source.projectContinuation->target_id != session.id)
        return nullptr;
    return &source;
}

std::optional<ConversationLineage> measuredLineage(const SessionSnapshot& session,
                                                   const std::vector<SessionSnapshot>& sessions,
                                                   const ConversationArchive& archive) {
    const auto& gens = archive.generations;
    // A single generation has no predecessor, and the access to the last but one below needs two.
    if (gens.size() < 2) return std::nullopt;
    const auto& current = gens.back();
    const auto& previous = gens[gens.size() - 2];
    ConversationLineage out;
    out.from = previous.profile_id.value_or(previous.provider.value_or("an earlier account"));
    out.to = current.profile_id.value_or(accountLabel(session));
    out.count = distinctThreadCount(gens);
    out.switchedAt = session.startedAt;
    // Without a matching session in the snapshot the lineage is still told, but there is nothing
    // to open.
    if (!archive.sessions(sessions).empty()) out.open = archive;
    return out;
}

}  // namespace

std::vector<const SessionSnapshot*> earlierProjectSessions(
    const SessionSnapshot& session, const std::vector<SessionSnapshot>& sessions,
    const ProjectContinuationIndex& index) {
    std::vector<const SessionSnapshot*> out;
    const SessionSnapshot* source = projectSource(session, sessions, index);
    if (!source) return out;
    // The session itself is left out, so an empty result means that nothing ran before it.
    for (const SessionSnapshot* s : index.continuations(source->id, sessions))
        if (s->id != session.id) out.push_back(s);
    return out;
}

std::optional<ConversationLineage> conversationLineage(const SessionSnapshot& session,
                                                       const std::vector<SessionSnapshot>& sessions,
                                                       const ProjectContinuationIndex& index,
                                                       const ConversationArchive* archive) {
    // An archive too short for a lineage does not end the search; the continuations are tried
    // next.
    if (archive)
        if (auto measured = measuredLineage(session, sessions, *archive)) return measured;
    const auto earlier = earlierProjectSessions(session, sessions, index);
    if (earlier.empty()) return std::nullopt;
    ConversationLineage out;
    out.from = accountLabel(*earlier.back());
    out.to = accountLabel(session);
    // The current session is counted too: three earlier ones give 4.
    out.count = static_cast<int>(earlier.size()) + 1;
    out.switchedAt = session.startedAt;
    // Both dereferences hold because a non-empty list of earlier sessions requires a source, and
    // projectSource returns one only with its continuation set.
    out.open = *projectSource(session, sessions, index)->projectContinuation;
    return out;
}

}  // namespace quorlex::agents
