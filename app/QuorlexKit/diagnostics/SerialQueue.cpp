// The serial queue's worker loop.
#include "diagnostics/SerialQueue.hpp"

#include <pthread.h>

#include <future>

namespace quorlex::diagnostics {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    worker_ = std::thread([this] { run(); });
    // Thread names are limited to 15 characters; keep the end, which tells queues apart.
    const std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
    ::pthread_setname_np(worker_.native_handle(), name.c_str());
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        pending_.clear();
    }
    wake_.notify_all();
    worker_.join();
}

void SerialQueue::postAt(Clock::time_point due, Work work) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        pending_.emplace(std::make_pair(due, submitted_++), std::move(work));
    }
    wake_.notify_all();
}

void SerialQueue::sync(Work work) {
    std::promise<void> done;
    auto finished = done.get_future();
    post([&] {
        work();
        done.set_value();
    });
    finished.wait();
}

void SerialQueue::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (pending_.empty()) {
            wake_.wait(lock);
            continue;
        }
        auto first = pending_.begin();
        // A copy: the entry may be gone by the time the wait ends.
        const Clock::time_point due = first->first.first;
        if (due > Clock::now()) {
            wake_.wait_until(lock, due);
            continue;
        }
        Work work = std::move(first->second);
        pending_.erase(first);
        lock.unlock();
        work();
        lock.lock();
    }
}

}  // namespace quorlex::diagnostics
