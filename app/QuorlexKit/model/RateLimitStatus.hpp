// RateLimitStatus: the usage-limit hold on a session (why input is held, when the window
// resets, which profile the session may fail over to). Read from a text or an object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/JsonFields.hpp"

namespace quorlex {

struct RateLimitStatus {
    static constexpr std::string_view defaultReason =
        "Usage limit reached; holding input until window resets or backup profile qualifies.";

    std::string reason;
    std::optional<std::int64_t> resetAt;
    std::optional<std::string> failoverTarget;

    // A text is the reason alone; an object reads `reason` else `message`, and
    // `failover_target` else `failover_profile_id`. Writes the primary keys only.
    static RateLimitStatus fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const RateLimitStatus&) const = default;
};

}  // namespace quorlex
