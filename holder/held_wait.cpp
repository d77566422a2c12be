// Waits on the output answered by the thread that feeds it.
#include "holder/held_wait.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "holder/live_state.hpp"

namespace quor_holder {

size_t send_without_blocking(int socket, std::string_view line) {
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n =
            ::send(socket, line.data() + done, line.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // the connection's own write waits for room, or meets the error
        }
    }
    return done;
}

HeldWait::HeldWait(int socket, Answer answer, const std::shared_ptr<Timer>& waiter, Settle settle)
    : socket_(socket), answer_(std::move(answer)), waiter_(waiter), settle_(std::move(settle)) {}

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
    if (auto t = waiter_.lock(); t && wake) asio::post(t->get_executor(), [t] { t->cancel(); });
    sent_notice_.notify();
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
        auto reply = w.answer(live.inner, false);
        if (!reply) {
            if (auto at = w.settles_at(); at && *at > now) {
                if (settling) settling->push_back(*it);
                if (next && (!*next || *at < **next)) *next = *at;
            }
            ++it;
            continue;
        }
        w.claim();
        // Its connection is not woken by this output: the reply goes out from here.
        if (auto t = w.waiter().lock()) live.changes->remove(t);
        out.push_back({*it, std::move(*reply)});
        it = held.erase(it);
    }
    // Frames go first: a view paints from them, while a change only keeps a watch current.
    std::stable_partition(out.begin(), out.end(),
                          [](const AnsweredWait& a) { return !a.reply.change.has_value(); });
    return out;
}

}  // namespace quor_holder
