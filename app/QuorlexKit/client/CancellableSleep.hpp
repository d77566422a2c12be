// A pause on the monotonic clock that a cancellation ends early with `Cancelled`.
#pragma once

#include <chrono>
#include <coroutine>
#include <memory>

#include "client/Cancellation.hpp"
#include "client/Resumption.hpp"

namespace quorlex::client {

class CancellableSleep {
  public:
    CancellableSleep(std::chrono::milliseconds duration, CancellationToken cancel)
        : duration_(duration), cancel_(std::move(cancel)) {}

    bool await_ready() const noexcept { return cancel_.isCancelled(); }
    void await_suspend(std::coroutine_handle<> awaiting);
    // Throws Cancelled when the sleep was cut short.
    void await_resume();

  private:
    std::chrono::milliseconds duration_;
    CancellationToken cancel_;
    std::shared_ptr<Resumption> resumption_;
    CancellationRegistration registration_;
};

inline CancellableSleep sleepFor(std::chrono::milliseconds duration,
                                 CancellationToken cancel = {}) {
    return CancellableSleep(duration, std::move(cancel));
}

}  // namespace quorlex::client
