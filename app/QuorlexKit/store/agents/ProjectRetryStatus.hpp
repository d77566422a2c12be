// Where a usage-limit handoff of one session run stands: a request in flight, or the sentence
// of the last attempt that failed. No entry means no attempt yet, or the last one succeeded.
#pragma once

#include <optional>
#include <string>

#include "model/SessionSnapshot.hpp"

namespace quorlex::store {

class QuorAppStore;

struct ProjectRetryStatus {
    enum class Kind { waiting, checking };
    Kind kind = Kind::checking;
    // The sentence shown while waiting; empty while checking.
    std::string message;

    static ProjectRetryStatus waiting(std::string sentence) {
        return {Kind::waiting, std::move(sentence)};
    }
    static ProjectRetryStatus checking() { return {Kind::checking, {}}; }
    bool isChecking() const { return kind == Kind::checking; }

    // The waiting sentence kept for the session's continuation target; none without a target,
    // without an entry, or while the handoff is being checked.
    static std::optional<std::string> current(const SessionSnapshot& session,
                                              const QuorAppStore& store);

    bool operator==(const ProjectRetryStatus&) const = default;
};

}  // namespace quorlex::store
