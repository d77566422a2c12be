// Reading and writing the usage-limit hold of a session.
#include "model/RateLimitStatus.hpp"

namespace quorlex {

RateLimitStatus RateLimitStatus::fromJson(const Json& value) {
    RateLimitStatus out;
    // A bare text leaves the reset time and failover target empty.
    if (value.is_string()) {
        out.reason = value.get_ref<const std::string&>();
        return out;
    }
    ObjectReader in(value);
    if (auto reason = in.lenient<std::string>("reason"))
        out.reason = std::move(*reason);
    else if (auto message = in.lenient<std::string>("message"))
        out.reason = std::move(*message);
    else
        out.reason = defaultReason;
    out.resetAt = in.decodeLenientTimestamp("reset_at");
    out.failoverTarget = in.lenient<std::string>("failover_target");
    // The second key is read only when the first gave nothing, so "failover_target" wins if both
    // are present.
    if (!out.failoverTarget) out.failoverTarget = in.lenient<std::string>("failover_profile_id");
    return out;
}

// Input {"message": "Held", "failover_profile_id": "b"} comes back as "reason": "Held" and
// "failover_target": "b".
OrderedJson RateLimitStatus::toJson() const {
    ObjectWriter out;
    out.put("reason", reason)
        .putOptional("reset_at", resetAt)
        .putOptional("failover_target", failoverTarget);
    return out.take();
}

}  // namespace quorlex
