// The runtime threads that serve connections: each thread runs a runtime of its own, and a
// connection stays on the one it was given. A connection's steps then never hand work to
// another thread: a request is read, carried out and answered by the thread that the
// request woke, and an idle thread is not woken for someone else's work. A connection that
// waits (a write the terminal has not taken yet) waits asynchronously and stalls no one.
#pragma once

#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include <asio.hpp>

namespace quor_holder {

class WorkerPool {
  public:
    explicit WorkerPool(size_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The runtime of the next connection, in turn.
    asio::io_context& next();
    void stop();

  private:
    struct Worker {
        asio::io_context io{1};  // run by its one thread only
        asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
        std::thread thread;
    };
    std::vector<std::unique_ptr<Worker>> workers_;
    size_t turn_ = 0;
};

}  // namespace quor_holder
