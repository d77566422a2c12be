// A few threads that compose the rows of a large paint beside the painting thread. The rows of
// a screen lie apart in the image, and blending them is most of a full repaint's time; a paint
// of a row or two (a key's echo) never wakes them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorlex::terminal {

class RowComposers {
  public:
    // One set for the process: every terminal view paints on the same thread.
    static RowComposers& shared();

    explicit RowComposers(std::size_t threads);
    ~RowComposers();
    RowComposers(const RowComposers&) = delete;
    RowComposers& operator=(const RowComposers&) = delete;

    std::size_t threads() const { return threads_.size(); }
    // Runs job(i) for every i in [0, count), on the calling thread and the composers, and
    // returns when all are done. A composer that wakes late finds the work taken and sleeps
    // again, so a loaded machine makes a paint no slower than composing it alone.
    void run(std::size_t count, const std::function<void(std::size_t)>& job);

  private:
    void work();

    std::mutex runs_;  // one run at a time, should two threads paint
    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    const std::function<void(std::size_t)>* job_ = nullptr;
    std::size_t count_ = 0, next_ = 0;
    std::size_t running_ = 0;  // jobs taken and not finished
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace quorlex::terminal
