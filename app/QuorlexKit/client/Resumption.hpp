// Resumes a suspended coroutine on the thread it was suspended on, exactly once, whichever
// thread asks first: a worker that finished, a timer, or a cancellation.
#pragma once

#include <coroutine>
#include <memory>
#include <mutex>

class QObject;

namespace quorlex::client {

class Resumption {
  public:
    // Call on the suspending thread; its event loop runs the resumption.
    static std::shared_ptr<Resumption> create(std::coroutine_handle<> handle);

    // From any thread. The first call wins and returns true; `outcome` tells the resumed code
    // which event won. Later calls return false and change nothing.
    bool resume(int outcome = 0);
    int outcome() const;

    // An object living on the suspending thread until the resumption, for timers.
    QObject* context() const { return context_; }

  private:
    Resumption(std::coroutine_handle<> handle, QObject* context)
        : handle_(handle), context_(context) {}

    mutable std::mutex mutex_;
    bool done_ = false;
    int outcome_ = 0;
    std::coroutine_handle<> handle_;
    QObject* context_;
};

}  // namespace quorlex::client
