// Threads with a runtime each, given out to connections in turn.
#include "holder/worker_pool.hpp"

namespace quor_holder {

WorkerPool::WorkerPool(size_t threads) {
    for (size_t i = 0; i < threads; ++i) {
        auto w = std::make_unique<Worker>();
        w->thread = std::thread([io = &w->io] { io->run(); });
        workers_.push_back(std::move(w));
    }
}

WorkerPool::~WorkerPool() {
    stop();
}

asio::io_context& WorkerPool::next() {
    // Only the accept loop asks, on one thread.
    Worker& w = *workers_[turn_];
    turn_ = (turn_ + 1) % workers_.size();
    return w.io;
}

void WorkerPool::stop() {
    for (auto& w : workers_) w->io.stop();
    for (auto& w : workers_)
        if (w->thread.joinable()) w->thread.join();
}

}  // namespace quor_holder
