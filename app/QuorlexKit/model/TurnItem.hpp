// TurnItem: the summary of one conversation turn; without an id it is "turn_" + seq.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/Hashing.hpp"
#include "model/JsonFields.hpp"

namespace quorlex {

struct TurnItem {
    std::string id;
    std::int64_t seq = 0;
    std::int64_t timestamp = 0;
    std::string role = "unknown";
    std::string summary;
    std::optional<std::string> detail;
    std::optional<std::string> diff;

    std::size_t hashValue() const {
        return hashFields(id, seq, timestamp, role, summary, detail, diff);
    }
    static TurnItem fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const TurnItem&) const = default;
};

}  // namespace quorlex
