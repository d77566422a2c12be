// Wakes connection coroutines that wait for a change made on another thread (output, a
// resize, the end of the agent, input taken by the terminal). A waiter registers its timer
// first and checks the state after, so a change between the two still wakes it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <asio.hpp>

namespace quor_holder {

class ChangeNotice {
  public:
    using Timer = asio::steady_timer;

    // The next notify() cancels the timer's wait (posted to the timer's executor).
    void add(const std::shared_ptr<Timer>& timer);
    void remove(const std::shared_ptr<Timer>& timer);
    void notify();

  private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<Timer>> timers_;
};

// Waits on `notice` until `done()` holds or `deadline` passes; returns the last `done()`.
// Runs on the strand of the calling coroutine.
asio::awaitable<bool> wait_for(ChangeNotice& notice, const std::function<bool()>& done,
                               asio::steady_timer::time_point deadline);

}  // namespace quor_holder
