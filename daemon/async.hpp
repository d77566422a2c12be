// Small asynchronous helpers shared by the daemon's coroutines.
#pragma once

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>

namespace quord {

// Completion token that yields (error, values...) instead of throwing.
inline auto awaitTuple() {
    return asio::experimental::as_tuple(asio::use_awaitable);
}

}  // namespace quord
