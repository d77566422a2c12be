// The most either transport takes of one reply, from the daemon here or a remote one: above
// any reply a daemon gives (it relays holder replies of up to 32 MiB), so that a broken or
// hostile server cannot fill the app's memory.
#pragma once

#include <cstdint>

#include "model/QuorRPCError.hpp"

namespace quorlex::client {

inline constexpr std::int64_t maxReplyBytes = std::int64_t{64} << 20;

inline QuorRPCError replyTooLarge() {
    return QuorRPCError::decodingFailed("Response larger than 64 MiB");
}

}  // namespace quorlex::client
