// Blocking work (reading transcripts) on a few threads of its own, so the event loop that
// answers every caller never waits on a disk. The result, or the exception, is handed back to
// the loop.
#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include <asio.hpp>

#include "daemon/async.hpp"

namespace quord {

class WorkerPool {
  public:
    WorkerPool(asio::io_context& io, std::size_t threads) : io_(io), pool_(threads) {}
    ~WorkerPool() { stop(); }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs `work` on a worker; the caller resumes on the loop with its value. `work` must own
    // everything it touches: the caller's objects may change while it runs. Make the awaitable
    // in a statement of its own: gcc 12 destroys a closure made inside a co_await expression
    // twice.
    template <class Work>
    asio::awaitable<std::invoke_result_t<Work&>> run(Work work) {
        using Result = std::invoke_result_t<Work&>;
        auto outcome = std::make_shared<Outcome<Result>>(io_);
        asio::post(pool_, [outcome, work = std::move(work), &io = io_]() mutable {
            try {
                outcome->value.emplace(work());
            } catch (...) {
                outcome->error = std::current_exception();
            }
            asio::post(io, [outcome] {
                outcome->finished = true;
                outcome->done.cancel();
            });
        });
        return awaitOutcome(outcome);
    }

    // Waits for the work that is running; work not yet begun is dropped.
    void stop() {
        pool_.stop();
        pool_.join();
    }

  private:
    template <class Result>
    struct Outcome {
        explicit Outcome(asio::io_context& io)
            : done(io, std::chrono::steady_clock::time_point::max()) {}
        std::optional<Result> value;
        std::exception_ptr error;
        bool finished = false;  // set on the loop
        asio::steady_timer done;
    };

    template <class Result>
    static asio::awaitable<Result> awaitOutcome(std::shared_ptr<Outcome<Result>> outcome) {
        if (!outcome->finished) co_await outcome->done.async_wait(awaitTuple());
        if (outcome->error) std::rethrow_exception(outcome->error);
        if (!outcome->value) throw std::runtime_error("the daemon is stopping");
        co_return std::move(*outcome->value);
    }

    asio::io_context& io_;
    asio::thread_pool pool_;
};

}  // namespace quord
