// Three worker pools by priority class, so that a long board call never waits in front of a
// terminal frame: keystrokes, resizes and frame reads at `userInteractive`, workspace snapshots
// and history pages at `utility`, everything else at `userInitiated`. Blocking socket work and
// the decoding of its reply run there while the calling coroutine is suspended.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "client/Resumption.hpp"

class QThreadPool;

namespace quorlex::client {

enum class WorkPriority { userInteractive, userInitiated, utility };

// Replies up to this size are decoded where they arrive; larger ones on a worker.
inline constexpr std::size_t smallReplyBytes = 64 * 1024;

QThreadPool& workerPool(WorkPriority priority);

// Hands `job` to a worker of `priority`; the awaiting coroutine resumes on its own thread with
// the job's value or exception.
void startOnPool(WorkPriority priority, std::function<void()> job);

template <class T>
class OnWorker {
  public:
    OnWorker(WorkPriority priority, std::function<T()> job)
        : priority_(priority), job_(std::move(job)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) {
        auto resumption = Resumption::create(awaiting);
        startOnPool(priority_, [this, resumption] {
            try {
                if constexpr (std::is_void_v<T>)
                    job_();
                else
                    value_.emplace(job_());
            } catch (...) {
                error_ = std::current_exception();
            }
            resumption->resume();
        });
    }
    T await_resume() {
        if (error_) std::rethrow_exception(error_);
        if constexpr (!std::is_void_v<T>) return std::move(*value_);
    }

  private:
    struct Nothing {};
    WorkPriority priority_;
    std::function<T()> job_;
    std::conditional_t<std::is_void_v<T>, Nothing, std::optional<T>> value_{};
    std::exception_ptr error_;
};

template <class F>
auto onWorker(WorkPriority priority, F job) {
    using T = std::invoke_result_t<F>;
    return OnWorker<T>(priority, std::function<T()>(std::move(job)));
}

}  // namespace quorlex::client
