// The writer of the agent's terminal input, non-blocking with an ordered queue and tickets.
#include "holder/pty_input.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace quor_holder {

namespace {

// Bytes of the stream that never reached the terminal, and why.
struct DroppedRange {
    uint64_t start = 0;
    uint64_t end = 0;
    bool closed = false;  // dropped by close(), else by a write error
    std::string error;
};

// Kept for the writes still waiting on them; older ones no ticket can ask about any more.
constexpr size_t kDroppedKept = 64;

}  // namespace

struct PtyInput::Shared {
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::string queue;     // bytes not yet written, in order; the stream from `handled` on
    uint64_t handled = 0;  // stream bytes written or dropped
    uint64_t submitted = 0;
    std::deque<DroppedRange> dropped;
    size_t limit = 0;
    bool closed = false;
    std::function<void()> on_progress;
    quor_sys::Fd fd;

    // Writes as much as the terminal takes now; a hard error drops the whole queue. Returns
    // true when something changed for a waiting write.
    bool write_some() {
        const uint64_t before = handled;
        while (!queue.empty()) {
            ssize_t n = ::write(fd.get(), queue.data(), queue.size());
            if (n > 0) {
                queue.erase(0, static_cast<size_t>(n));
                handled += static_cast<uint64_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            drop(false,
                 n == 0 ? std::string("failed to write whole buffer") : std::strerror(errno));
            return true;
        }
        return handled != before;
    }

    uint64_t drop(bool by_close, std::string error) {
        const uint64_t n = submitted - handled;
        if (n > 0) {
            dropped.push_back(DroppedRange{handled, submitted, by_close, std::move(error)});
            if (dropped.size() > kDroppedKept) dropped.pop_front();
        }
        handled = submitted;
        queue.clear();
        return n;
    }

    void notify() {
        if (on_progress) on_progress();
    }
};

namespace {

void drain(std::shared_ptr<PtyInput::Shared> s) {
    std::unique_lock lock(s->mutex);
    for (;;) {
        s->wake.wait(lock, [&] { return s->closed || !s->queue.empty(); });
        if (s->closed) break;
        struct pollfd p {
            s->fd.get(), POLLOUT, 0
        };
        lock.unlock();
        ::poll(&p, 1, 100);
        lock.lock();
        if (s->closed) break;
        if (s->write_some()) {
            lock.unlock();
            s->notify();
            lock.lock();
        }
    }
    s->fd.reset();
}

}  // namespace

PtyInput::PtyInput(quor_sys::Fd fd, std::function<void()> on_progress, size_t queue_limit)
    : shared_(std::make_shared<Shared>()) {
    quor_sys::set_nonblocking(fd.get());
    shared_->fd = std::move(fd);
    shared_->limit = queue_limit;
    shared_->on_progress = std::move(on_progress);
    std::thread(drain, shared_).detach();
}

PtyInput::~PtyInput() {
    close();
}

PtyInput::Ticket PtyInput::submit(std::string_view bytes) {
    Ticket t;
    {
        std::lock_guard lock(shared_->mutex);
        auto& s = *shared_;
        t.start = t.end = s.submitted;
        if (s.closed) {
            t.refused = Progress{Progress::State::closed, 0, {}};
            return t;
        }
        if (s.queue.size() + bytes.size() > s.limit) {
            t.refused = Progress{Progress::State::failed, 0, "terminal input queue is full"};
            return t;
        }
        const bool was_empty = s.queue.empty();
        s.queue.append(bytes);
        s.submitted += bytes.size();
        t.end = s.submitted;
        // The first write goes straight to the terminal; the drain thread takes the rest.
        if (was_empty) s.write_some();
        if (!s.queue.empty()) s.wake.notify_one();
    }
    return t;
}

PtyInput::Progress PtyInput::progress(const Ticket& t) const {
    std::lock_guard lock(shared_->mutex);
    const auto& s = *shared_;
    if (t.refused) return *t.refused;
    Progress p;
    uint64_t reached = std::min(std::max(s.handled, t.start), t.end);
    uint64_t lost = 0;
    const DroppedRange* cause = nullptr;
    for (const auto& d : s.dropped) {
        uint64_t from = std::max(d.start, t.start), to = std::min(d.end, t.end);
        if (from >= to) continue;
        lost += to - from;
        cause = &d;
    }
    p.taken = reached - t.start - std::min(lost, reached - t.start);
    if (reached < t.end) return p;
    if (!cause) {
        p.state = Progress::State::done;
    } else if (cause->closed) {
        p.state = Progress::State::closed;
    } else {
        p.state = Progress::State::failed;
        p.error = cause->error;
    }
    return p;
}

uint64_t PtyInput::close() {
    uint64_t dropped = 0;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->closed) return 0;
        shared_->closed = true;
        dropped = shared_->drop(true, {});
    }
    shared_->wake.notify_all();
    shared_->notify();
    return dropped;
}

size_t PtyInput::pending() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->queue.size();
}

}  // namespace quor_holder
