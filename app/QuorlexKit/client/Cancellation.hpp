// Our cancellation token: QCoro has none. A source cancels; tokens handed to calls observe the
// flag and run registered callbacks (which write a byte into a blocked socket wait's pipe, abort
// a network reply or wake a sleep). A default token never cancels.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace quorlex::client {

// What a cancelled call throws.
class Cancelled : public std::exception {
  public:
    const char* what() const noexcept override { return "The request was cancelled."; }
};

namespace detail {
struct CancellationState {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::uint64_t nextId = 0;
    std::map<std::uint64_t, std::function<void()>> callbacks;
};
}  // namespace detail

// Removes its callback when destroyed. A callback already running on another thread is not
// waited for, so callbacks hold shared ownership of whatever they touch.
class CancellationRegistration {
  public:
    CancellationRegistration() = default;
    CancellationRegistration(std::weak_ptr<detail::CancellationState> state, std::uint64_t id)
        : state_(std::move(state)), id_(id) {}
    CancellationRegistration(CancellationRegistration&& other) noexcept {
        *this = std::move(other);
    }
    CancellationRegistration& operator=(CancellationRegistration&& other) noexcept;
    CancellationRegistration(const CancellationRegistration&) = delete;
    CancellationRegistration& operator=(const CancellationRegistration&) = delete;
    ~CancellationRegistration() { reset(); }
    void reset();

  private:
    std::weak_ptr<detail::CancellationState> state_;
    std::uint64_t id_ = 0;
};

class CancellationToken {
  public:
    CancellationToken() = default;

    bool isCancelled() const { return state_ && state_->cancelled.load(); }
    void throwIfCancelled() const {
        if (isCancelled()) throw Cancelled();
    }
    // Runs `callback` once when the source cancels, on the cancelling thread; at once, on this
    // thread, when it has already cancelled.
    [[nodiscard]] CancellationRegistration onCancel(std::function<void()> callback) const;

  private:
    friend class CancellationSource;
    explicit CancellationToken(std::shared_ptr<detail::CancellationState> state)
        : state_(std::move(state)) {}
    std::shared_ptr<detail::CancellationState> state_;
};

class CancellationSource {
  public:
    CancellationSource() : state_(std::make_shared<detail::CancellationState>()) {}

    CancellationToken token() const { return CancellationToken(state_); }
    bool isCancelled() const { return state_->cancelled.load(); }
    // From any thread; the second and later calls do nothing.
    void cancel();

  private:
    std::shared_ptr<detail::CancellationState> state_;
};

}  // namespace quorlex::client
