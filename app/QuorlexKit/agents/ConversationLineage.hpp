// A conversation that outlived one session: the generations it ran under other accounts,
// where it came from, where it moved and when. Two sources, in this order: the conversation
// archive measured for the session, and the project continuations of the snapshot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/ConversationUsage.hpp"
#include "model/ProjectContinuationIndex.hpp"
#include "model/SessionSnapshot.hpp"

namespace quorlex::agents {

// What "Open earlier conversations…" opens: the continuation that leads into the session, or
// the measured archive.
using ConversationArchiveRequest = std::variant<ProjectContinuation, ConversationArchive>;

struct ConversationLineage {
    std::optional<int> count;
    std::string from;
    std::string to;
    std::int64_t switchedAt = 0;
    std::optional<ConversationArchiveRequest> open;
};

// The profile the session's terminal runs on, else its provider.
std::string accountLabel(const SessionSnapshot& session);
// For every generation but the last, the one session of the snapshot that is that run.
inline std::vector<const SessionSnapshot*> archiveSessions(
    const std::vector<SessionSnapshot>& sessions, const ConversationArchive& archive) {
    return archive.sessions(sessions);
}
// The sessions the chain leading into `session` ran before it, oldest chain order kept.
std::vector<const SessionSnapshot*> earlierProjectSessions(
    const SessionSnapshot& session, const std::vector<SessionSnapshot>& sessions,
    const ProjectContinuationIndex& index);

std::optional<ConversationLineage> conversationLineage(const SessionSnapshot& session,
                                                       const std::vector<SessionSnapshot>& sessions,
                                                       const ProjectContinuationIndex& index,
                                                       const ConversationArchive* archive);

}  // namespace quorlex::agents
