// Waits on the output answered by the thread that feeds it.
#include "holder/held_wait.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "holder/live_state.hpp"

namespace quor_holder {

size_t send_without_blocking(int socket, std::string_view line, bool* failed) {
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n =
            ::send(socket, line.data() + done, line.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // The connection's own write waits for room, or meets the error.
            if (failed) *failed = !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
            break;
        }
    }
    return done;
}

HeldWait::HeldWait(int socket, Answer answer, const std::shared_ptr<Timer>& waiter, Settle settle,
                   bool repeats)
    : socket_(socket),
      answer_(std::move(answer)),
      waiter_(waiter),
      settle_(std::move(settle)),
      repeats_(repeats) {}

void HeldWait::wake_connection() const {
    if (auto t = waiter_.lock()) asio::post(t->get_executor(), [t] { t->cancel(); });
}

void HeldWait::send(std::string_view line) {
    size_t done = send_without_blocking(socket_, line);
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        sent_ = true;
        rest_ = line.substr(done);
        wake = !rest_.empty() || !peer_watched_.load();
    }
    // Else the connection wakes when its peer sends the next request, as it would anyway.
    if (wake) wake_connection();
    sent_notice_.notify();
}

void HeldWait::queue(quor_protocol::HolderResponse reply) {
    std::lock_guard lock(queue_mutex_);
    queued_.push_back(std::move(reply));
}

void HeldWait::flush() {
    bool stalled_now = false;
    {
        // The replies leave in the order they were queued: one sender at a time takes them.
        std::lock_guard sending(mutex_);
        if (stalled_.load()) return;
        for (;;) {
            if (unsent_.empty()) {
                std::optional<quor_protocol::HolderResponse> next;
                {
                    std::lock_guard lock(queue_mutex_);
                    if (queued_.empty()) break;
                    next = std::move(queued_.front());
                    queued_.pop_front();
                }
                unsent_ = quor_protocol::encode_holder_response(*next) + "\n";
            }
            bool failed = false;
            unsent_.erase(0, send_without_blocking(socket_, unsent_, &failed));
            if (failed) {
                // The peer is gone: its connection ends when it reads the close.
                unsent_.clear();
                std::lock_guard lock(queue_mutex_);
                queued_.clear();
                break;
            }
            if (!unsent_.empty()) {
                stalled_.store(true);
                stalled_now = true;
                break;
            }
        }
    }
    if (stalled_now) wake_connection();
}

bool HeldWait::stalled() const {
    return stalled_.load();
}

void HeldWait::resume() {
    stalled_.store(false);
    flush();
}

bool HeldWait::sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

asio::awaitable<std::string> HeldWait::rest() {
    co_await wait_for(
        sent_notice_, [this] { return sent(); }, Timer::time_point::max());
    std::lock_guard lock(mutex_);
    co_return std::move(rest_);
}

std::vector<AnsweredWait> claim_answered_waits(LiveHolder& live,
                                               std::vector<std::shared_ptr<HeldWait>>* settling,
                                               std::optional<HeldWait::Timer::time_point>* next) {
    std::vector<AnsweredWait> out;
    auto& held = live.held_waits;
    const auto now = HeldWait::Timer::clock_type::now();
    for (auto it = held.begin(); it != held.end();) {
        HeldWait& w = **it;
        if (w.stalled()) {
            ++it;
            continue;
        }
        auto reply = w.answer(live.inner, false);
        if (!reply) {
            if (auto at = w.settles_at(); at && *at > now) {
                if (settling) settling->push_back(*it);
                if (next && (!*next || *at < **next)) *next = *at;
            }
            ++it;
            continue;
        }
        const bool last = !w.repeats() || !reply->change || !reply->change->repeating;
        // Its connection is not woken by this output: the reply goes out from here. A wait
        // that stays held keeps its connection woken by what else may end it.
        if (auto t = w.waiter().lock(); t && last) live.changes->remove(t);
        if (last) w.claim();
        if (w.repeats()) {
            w.queue(std::move(*reply));
            out.push_back({*it, {}, true});
        } else {
            out.push_back({*it, std::move(*reply)});
        }
        it = last ? held.erase(it) : std::next(it);
    }
    // Frames go first: a view paints from them, while a change only keeps a watch current.
    std::stable_partition(out.begin(), out.end(), [](const AnsweredWait& a) {
        return !a.queued && !a.reply.change.has_value();
    });
    return out;
}

}  // namespace quor_holder
