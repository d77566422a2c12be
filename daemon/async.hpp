// Small asynchronous helpers shared by the daemon's coroutines.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>

namespace quord {

// Completion token that yields (error, values...) instead of throwing.
inline auto awaitTuple() {
    return asio::experimental::as_tuple(asio::use_awaitable);
}

// Runs `work` on `pool` and resumes on the calling coroutine's executor with its value; what it
// throws is thrown here. For work that would hold the event loop too long.
template <class Work>
asio::awaitable<std::invoke_result_t<Work>> onPool(asio::thread_pool& pool, Work work) {
    using Value = std::invoke_result_t<Work>;
    struct Outcome {
        std::optional<Value> value;
        std::exception_ptr failure;
    };
    auto executor = co_await asio::this_coro::executor;
    auto done = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
    auto outcome = std::make_shared<Outcome>();
    asio::post(pool, [work = std::move(work), outcome, done, executor]() mutable {
        try {
            outcome->value.emplace(work());
        } catch (...) {
            outcome->failure = std::current_exception();
        }
        asio::post(executor, [done] { done->cancel(); });
    });
    co_await done->async_wait(awaitTuple());
    if (outcome->failure) std::rethrow_exception(outcome->failure);
    co_return std::move(*outcome->value);
}

}  // namespace quord
