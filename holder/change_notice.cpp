// Waking waiting connection coroutines from other threads.
#include "holder/change_notice.hpp"

#include <algorithm>

#include <asio/experimental/as_tuple.hpp>

namespace quor_holder {

// Keeps weak references to timers; notify() takes the whole list and cancels them, so one
// registration gives one wake. wait_for() therefore registers again on each turn of its loop,
// before it tests the condition. The mutex guards the list only and is released before the cancels
// are posted.
void ChangeNotice::add(const std::shared_ptr<Timer>& timer) {
    std::lock_guard lock(mutex_);
    // A wait held for long adds its timer at each of its turns; one entry wakes it.
    for (const auto& w : timers_)
        if (!w.owner_before(timer) && !timer.owner_before(w)) return;
    timers_.push_back(timer);
}

void ChangeNotice::remove(const std::shared_ptr<Timer>& timer) {
    std::lock_guard lock(mutex_);
    std::erase_if(timers_, [&](const std::weak_ptr<Timer>& w) {
        auto t = w.lock();
        return !t || t == timer;
    });
}

void ChangeNotice::notify() {
    std::vector<std::weak_ptr<Timer>> woken;
    {
        std::lock_guard lock(mutex_);
        if (timers_.empty()) return;
        woken.swap(timers_);
    }
    for (auto& w : woken) {
        // Posted to the waiter's strand, the cancel runs only once the coroutine has suspended, so
        // a notice between its check and its sleep is not lost.
        if (auto t = w.lock()) asio::post(t->get_executor(), [t] { t->cancel(); });
    }
}

asio::awaitable<bool> wait_for(ChangeNotice& notice, const std::function<bool()>& done,
                               asio::steady_timer::time_point deadline) {
    auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor);
    for (;;) {
        notice.add(timer);
        if (done()) break;
        if (asio::steady_timer::clock_type::now() >= deadline) break;
        timer->expires_at(deadline);
        co_await timer->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    }
    notice.remove(timer);
    // Asked again, so a change that lands just after the deadline check still counts.
    co_return done();
}

}  // namespace quor_holder
