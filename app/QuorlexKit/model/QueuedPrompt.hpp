// QueuedPrompt: a prompt waiting in a session's queue (id required, text, queue time).
#pragma once

#include <cstdint>
#include <string>

#include "model/Hashing.hpp"
#include "model/JsonFields.hpp"

namespace quorlex {

struct QueuedPrompt {
    std::string id;
    std::string text;
    std::int64_t queuedAt = 0;

    std::size_t hashValue() const { return hashFields(id, text, queuedAt); }
    static QueuedPrompt fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const QueuedPrompt&) const = default;
};

}  // namespace quorlex
