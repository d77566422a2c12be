// Links each continued project's first session (its source) to its newest session (the head)
// through the generations in between, from the continuation records the sessions carry. Only a
// chain the records confirm from end to end counts; superseded sessions become read-only, and
// records that belong to no confirmed chain are unconfirmed. Rebuilt from every snapshot.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/SessionSnapshot.hpp"

namespace quorlex::store {

struct ProjectContinuationIndex {
    struct Source {
        std::string id;
        std::size_t index = 0;
        bool operator==(const Source&) const = default;
    };

    // Positions are those of the session array the index was built from.
    std::map<std::string, std::size_t> targets;       // source id -> head
    std::map<std::string, Source> sources;            // later generation id -> its source
    std::map<std::string, ProjectContinuation> committedLinks;  // head id -> its record
    std::map<std::string, std::vector<std::size_t>> generations;  // source, head, ..., first
    std::set<std::string> readOnly;
    std::set<std::string> unconfirmed;

    static ProjectContinuationIndex of(const std::vector<SessionSnapshot>& sessions);
    // The sessions of a source's chain: source, head, then back to the first generation.
    std::vector<SessionSnapshot> continuations(const std::string& sourceId,
                                               const std::vector<SessionSnapshot>& sessions) const;
    // The record that created this very run of the session, if it is a head.
    std::optional<ProjectContinuation> committedLink(const SessionSnapshot& session) const;
    // Neither steered nor typed into while a continuation supersedes it or is unconfirmed.
    bool holdsBack(const std::string& sessionId) const {
        return readOnly.contains(sessionId) || unconfirmed.contains(sessionId);
    }
    bool operator==(const ProjectContinuationIndex&) const = default;
};

}  // namespace quorlex::store
