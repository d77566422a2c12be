// A wait on the holder's output (`wait_change`, or a render just after input) that the
// thread feeding the output answers itself: the reply is made in the same locked step as
// the output that ends the wait, and written to the waiting connection at once. The echo
// of a key so leaves with the read that brought it, and no runtime thread is woken on its
// way. The connection keeps the wait's other ends (its bound, a change that is not output)
// and answers those itself.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio.hpp>

#include "holder/change_notice.hpp"
#include "protocol/holder_response.hpp"

namespace quor_holder {

struct LiveHolder;
struct LiveHolderInner;

class HeldWait {
  public:
    using Timer = asio::steady_timer;
    // With the lock held: the reply when the state ends the wait, or when `due` (its bound
    // passed) whatever the state; else none. One call looks at the state once for both.
    using Answer = std::function<std::optional<quor_protocol::HolderResponse>(LiveHolderInner&, bool due)>;
    // When a wait that lets its change settle will answer (set by its answer, under the lock).
    using Settle = std::shared_ptr<std::optional<Timer::time_point>>;

    // `socket`: the waiting connection's descriptor; `waiter`: the timer its wait sleeps on;
    // `repeats`: the wait stays held after its replies that say `repeating`.
    HeldWait(int socket, Answer answer, const std::shared_ptr<Timer>& waiter, Settle settle = {},
             bool repeats = false);

    std::optional<quor_protocol::HolderResponse> answer(LiveHolderInner& s, bool due) const {
        return answer_(s, due);
    }
    const std::weak_ptr<Timer>& waiter() const { return waiter_; }
    bool repeats() const { return repeats_; }
    // With the lock held: the time its change has settled, once a change started it.
    std::optional<Timer::time_point> settles_at() const {
        return settle_ ? *settle_ : std::nullopt;
    }

    // Under the live-state lock: the wait is the feeder's to answer from now on.
    void claim() { claimed_ = true; }
    bool claimed() const { return claimed_; }

    // The connection no longer wakes when its peer sends: the feeder must wake it.
    void stop_watching_peer() { peer_watched_.store(false); }

    // The feeder's side, with no lock held: writes the reply line without blocking. What
    // the socket does not take at once (or refuses) is left to the connection, woken for it.
    void send(std::string_view line);
    // The connection's side once claimed: what of the reply it still has to write.
    asio::awaitable<std::string> rest();

    // A wait that stays held after it answers (`repeat`) sends all its replies through a
    // queue: they leave in the order they were made under the live-state lock, whichever
    // thread sends them. With the lock held: queues a reply.
    void queue(quor_protocol::HolderResponse reply);
    // No lock held: sends what is queued without blocking. When the socket does not take a
    // line whole, the wait stalls and its connection is woken to wait for room.
    void flush();
    // The peer does not read: no reply is made until the socket has room again.
    bool stalled() const;
    // The connection's side, once the socket has room: sends on from where it stalled.
    void resume();

  private:
    bool sent() const;
    void wake_connection() const;

    const int socket_;
    const Answer answer_;
    const std::weak_ptr<Timer> waiter_;
    const Settle settle_;
    const bool repeats_;
    bool claimed_ = false;
    std::atomic<bool> peer_watched_{true};
    mutable std::mutex mutex_;
    bool sent_ = false;
    std::string rest_;
    ChangeNotice sent_notice_;
    // The replies queued and not yet taken to be sent. Apart from the sending's lock, so that
    // queuing under the live-state lock never waits for a reply being written out.
    std::mutex queue_mutex_;
    std::deque<quor_protocol::HolderResponse> queued_;
    std::string unsent_;  // under mutex_: what the socket did not take of the line that stalled
    std::atomic<bool> stalled_{false};
};

// Bytes of `line` the socket took before it would block or failed: the rest is for an
// asynchronous write, which waits for room or meets the error.
// `failed`, when given, tells a socket that refused (not one that is full).
size_t send_without_blocking(int socket, std::string_view line, bool* failed = nullptr);

// A claimed wait with its reply, to be sent once the lock is released; or a wait that stays
// held, whose reply was queued (`queued`), to be flushed then.
struct AnsweredWait {
    std::shared_ptr<HeldWait> wait;
    quor_protocol::HolderResponse reply;
    bool queued = false;
};

// With the live-state lock held, after output was fed: claims the held waits that output
// ended, with their replies, those that carry a frame first. A wait that stays held queues
// its reply instead and is claimed only by its last; a stalled one is not answered.
// `settling`, when given, gets the waits whose change is settling, and `next` the earliest
// time one of them is due.
std::vector<AnsweredWait> claim_answered_waits(
    LiveHolder& live, std::vector<std::shared_ptr<HeldWait>>* settling = nullptr,
    std::optional<HeldWait::Timer::time_point>* next = nullptr);

}  // namespace quor_holder
