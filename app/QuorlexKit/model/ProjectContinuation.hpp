// ProjectContinuation: the link from a session that reached a usage limit to the session that
// continues its project on another account. Member names are the JSON keys; read strictly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/Hashing.hpp"
#include "model/JsonFields.hpp"

namespace quorlex {

struct ProjectContinuation {
    std::string operation_id;
    std::string source_id;
    std::int64_t source_started_at = 0;
    std::string previous_id;
    std::int64_t previous_started_at = 0;
    std::string target_id;
    std::optional<std::int64_t> target_started_at;
    std::string device_id;
    std::string phase;

    const std::string& id() const { return operation_id; }

    std::size_t hashValue() const {
        return hashFields(operation_id, source_id, source_started_at, previous_id,
                          previous_started_at, target_id, target_started_at, device_id, phase);
    }
    static ProjectContinuation fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const ProjectContinuation&) const = default;
};

}  // namespace quorlex
