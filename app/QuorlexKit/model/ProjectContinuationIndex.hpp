// The continuation chains of a snapshot: each project's first session (the source) linked to
// its newest session (the head) through the generations in between. Superseded sessions are
// read-only; sessions whose record belongs to no confirmed chain are unconfirmed. Positions are
// indices into the session list the index was built from.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/SessionSnapshot.hpp"

namespace quorlex {

// A shell that serves another session as its companion terminal.
bool isCompanionShell(const SessionSnapshot& session);

struct ProjectContinuationIndex {
    struct Source {
        std::string id;
        std::size_t index = 0;
        bool operator==(const Source&) const = default;
    };

    // source id -> index of the head
    std::map<std::string, std::size_t> targets;
    // id of every generation after the source (head included) -> its source
    std::map<std::string, Source> sources;
    // head id -> the record that created the head
    std::map<std::string, ProjectContinuation> committedLinks;
    // source id -> [source, head, the head's previous generation, ..., the first generation]
    std::map<std::string, std::vector<std::size_t>> generations;
    std::set<std::string> readOnly;
    std::set<std::string> unconfirmed;

    ProjectContinuationIndex() = default;
    explicit ProjectContinuationIndex(const std::vector<SessionSnapshot>& sessions);

    // The sessions of the source's chain in `generations` order; empty for an unknown id.
    std::vector<const SessionSnapshot*> continuations(
        const std::string& sourceId, const std::vector<SessionSnapshot>& sessions) const;
    // The record that created `session`, when it names this very run on its device.
    const ProjectContinuation* committedLink(const SessionSnapshot& session) const;
    // Neither steered nor typed into while a continuation supersedes it or is unconfirmed.
    bool holdsBack(const std::string& sessionId) const {
        return readOnly.contains(sessionId) || unconfirmed.contains(sessionId);
    }

    bool operator==(const ProjectContinuationIndex&) const = default;
};

}  // namespace quorlex
