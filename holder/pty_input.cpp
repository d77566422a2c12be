// The writer of the agent's terminal input, non-blocking with an ordered queue.
#include "holder/pty_input.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace quor_holder {

struct PtyInput::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::string queue;  // bytes not yet written, in order
    size_t limit = 0;
    bool closed = false;
    std::optional<std::string> failure;
    quor_sys::Fd fd;
};

namespace {

// Writes as much as the terminal takes now. Returns false on a hard error (text in `err`).
bool write_some(int fd, std::string& queue, std::string& err) {
    while (!queue.empty()) {
        ssize_t n = ::write(fd, queue.data(), queue.size());
        if (n > 0) {
            queue.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        err = n == 0 ? std::string("failed to write whole buffer") : std::strerror(errno);
        return false;
    }
    return true;
}

void drain(std::shared_ptr<PtyInput::Shared> s) {
    std::unique_lock lock(s->mutex);
    for (;;) {
        s->wake.wait(lock, [&] { return s->closed || (!s->queue.empty() && !s->failure); });
        if (s->closed) break;
        int fd = s->fd.get();
        lock.unlock();
        struct pollfd p {
            fd, POLLOUT, 0
        };
        ::poll(&p, 1, 100);
        lock.lock();
        if (s->closed) break;
        std::string err;
        if (!write_some(fd, s->queue, err)) {
            s->failure = err;
            s->queue.clear();
        }
    }
    s->fd.reset();
}

}  // namespace

PtyInput::PtyInput(quor_sys::Fd fd, size_t queue_limit) : shared_(std::make_shared<Shared>()) {
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
    shared_->fd = std::move(fd);
    shared_->limit = queue_limit;
    std::thread(drain, shared_).detach();
}

PtyInput::~PtyInput() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->closed = true;
        shared_->queue.clear();
    }
    shared_->wake.notify_all();
}

std::optional<std::string> PtyInput::write_all(std::string_view bytes) {
    std::lock_guard lock(shared_->mutex);
    if (shared_->failure) return shared_->failure;
    if (shared_->queue.size() + bytes.size() > shared_->limit)
        return std::string("terminal input queue is full");
    bool was_empty = shared_->queue.empty();
    shared_->queue.append(bytes);
    if (was_empty) {
        std::string err;
        if (!write_some(shared_->fd.get(), shared_->queue, err)) {
            shared_->failure = err;
            shared_->queue.clear();
            return err;
        }
    }
    if (!shared_->queue.empty()) shared_->wake.notify_one();
    return std::nullopt;
}

size_t PtyInput::pending() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->queue.size();
}

}  // namespace quor_holder
