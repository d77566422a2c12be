// One task per request for a view's background work: a request other than the current one
// cancels the task under way and starts another; nothing runs while the view is off screen, and
// showing it starts the current request again.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "client/Cancellation.hpp"

namespace quorlex::board {

template <class Request>
class BoardKeyedTask {
  public:
    using Start = std::function<void(const Request&, client::CancellationToken)>;
    using Ready = std::function<bool(const Request&)>;

    explicit BoardKeyedTask(Start start, Ready ready = {}) : start_(std::move(start)), ready_(std::move(ready)) {}
    ~BoardKeyedTask() { cancel(); }
    BoardKeyedTask(const BoardKeyedTask&) = delete;
    BoardKeyedTask& operator=(const BoardKeyedTask&) = delete;

    // False, and nothing done, for the request already current.
    bool request(const Request& request) {
        if (current_ == request) return false;
        cancel();
        current_ = request;
        start();
        return true;
    }
    void setShown(bool shown) {
        if (shown_ == shown) return;
        shown_ = shown;
        if (shown)
            start();
        else
            cancel();
    }
    const std::optional<Request>& current() const { return current_; }

  private:
    void start() {
        if (!shown_ || running_ || !current_ || (ready_ && !ready_(*current_))) return;
        running_ = std::make_unique<client::CancellationSource>();
        start_(*current_, running_->token());
    }
    void cancel() {
        if (running_) running_->cancel();
        running_.reset();
    }

    Start start_;
    Ready ready_;
    std::optional<Request> current_;
    // On the heap: gcc's optimiser misreads an optional of it as maybe unset.
    std::unique_ptr<client::CancellationSource> running_;
    bool shown_ = false;
};

}  // namespace quorlex::board
