// A serial work queue: one worker thread runs submitted work one item at a time, in the order
// of submission, and delayed work once its time has come. The diagnostics writers and the
// metric window timers run on queues of this kind.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace quorlex::diagnostics {

class SerialQueue {
  public:
    using Work = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    explicit SerialQueue(std::string label);
    // Drops work not yet started and waits for the running item. Never call it from the
    // queue's own work.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }

    void post(Work work) { postAt(Clock::now(), std::move(work)); }
    void postAfter(Clock::duration delay, Work work) {
        postAt(Clock::now() + delay, std::move(work));
    }
    // Runs the work on the queue after everything submitted before it, and waits for it.
    void sync(Work work);

  private:
    void postAt(Clock::time_point due, Work work);
    void run();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    // Keyed by due time, then submission number, so equal times keep submission order.
    std::map<std::pair<Clock::time_point, std::uint64_t>, Work> pending_;
    std::uint64_t submitted_ = 0;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace quorlex::diagnostics
