// ProviderTurn: the provider's current or last turn (start and end in milliseconds, tokens).
// Member names are the JSON keys.
#pragma once

#include <cstdint>
#include <optional>

#include "model/Hashing.hpp"
#include "model/JsonFields.hpp"

namespace quorlex {

struct ProviderTurn {
    std::int64_t started_at_ms = 0;
    std::optional<std::int64_t> ended_at_ms;
    std::optional<std::uint64_t> tokens;

    std::size_t hashValue() const { return hashFields(started_at_ms, ended_at_ms, tokens); }
    static ProviderTurn fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const ProviderTurn&) const = default;
};

}  // namespace quorlex
