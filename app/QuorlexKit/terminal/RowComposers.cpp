// Composing rows beside the painting thread.
#include "terminal/RowComposers.hpp"

#include <algorithm>

namespace quorlex::terminal {

// With 8 processors this gives 3 threads, with 4 it gives 2. With 1, or an unknown count reported
// as 0, there are none and run does every job on the calling thread.
RowComposers& RowComposers::shared() {
    // Half the processors, at most three: the rest is left to the daemon, the holders and the
    // programs they run.
    static RowComposers composers(std::min<std::size_t>(3, std::thread::hardware_concurrency() / 2));
    return composers;
}

RowComposers::RowComposers(std::size_t threads) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

RowComposers::~RowComposers() {
    {
        const std::lock_guard lock(mutex_);
        // Set under the mutex, or a composer between its test and its sleep could miss the wake
        // and join would hang.
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void RowComposers::run(std::size_t count, const std::function<void(std::size_t)>& job) {
    if (count == 0) return;
    const std::lock_guard one(runs_);
    std::unique_lock lock(mutex_);
    job_ = &job;
    count_ = count;
    next_ = 0;
    if (!threads_.empty() && count > 1) wake_.notify_all();
    while (next_ < count_) {
        // Indices are taken under the mutex, so no two threads get the same row.
        const std::size_t i = next_++;
        ++running_;
        lock.unlock();
        job(i);
        lock.lock();
        --running_;
    }
    // Jobs taken by composers may still run; returning earlier would leave them with a dangling
    // `job`.
    finished_.wait(lock, [this] { return running_ == 0; });
    job_ = nullptr;
    count_ = next_ = 0;
}

void RowComposers::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || next_ < count_; });
        if (stop_) return;
        const std::size_t i = next_++;
        ++running_;
        const auto* job = job_;
        lock.unlock();
        (*job)(i);
        lock.lock();
        if (--running_ == 0 && next_ >= count_) finished_.notify_one();
    }
}

}  // namespace quorlex::terminal
