// The exchange itself: path checks, a non-blocking connect with the peer's uid checked, the
// write and read loops, each wait a poll over the socket and the cancellation pipe.
#include "client/UnixSocketTransport.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <QTimer>

#include "client/ReplyCap.hpp"
#include "model/QuorRPCError.hpp"
#include "protocol/daemon_contract.hpp"

namespace quorlex::client {

namespace {

std::string systemText(int error) {
    char buffer[256];
    // The GNU strerror_r may return a static text instead of filling the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

// One wait of an exchange: a poll over the socket and, when given, the cancellation pipe.
class Waiter {
  public:
    Waiter(int fd, const ReadCancellation* cancellation, int timeoutMs)
        : fd_(fd), cancellation_(cancellation), timeoutMs_(timeoutMs) {}

    // Returns once the socket is ready for `events`; a signal restarts the whole wait.
    void wait(short events, const char* stage) const {
        pollfd set[2] = {{fd_, events, 0},
                         {cancellation_ ? cancellation_->reader() : -1, POLLIN, 0}};
        const nfds_t count = cancellation_ ? 2 : 1;
        for (;;) {
            const int ready = ::poll(set, count, timeoutMs_);
            if (ready == 0) throw QuorRPCError::timeout(stage);
            if (ready < 0) {
                if (errno == EINTR) continue;
                throw QuorRPCError::connectionFailed(systemText(errno));
            }
            if (count == 2 && set[1].revents != 0) throw Cancelled();
            return;
        }
    }

    // A pause of `ms` that only a cancellation ends early.
    void pause(int ms) const {
        pollfd set{cancellation_ ? cancellation_->reader() : -1, POLLIN, 0};
        if (::poll(&set, 1, ms) > 0 && set.revents != 0) throw Cancelled();
    }

    int timeoutMs() const { return timeoutMs_; }

  private:
    int fd_;
    const ReadCancellation* cancellation_;
    int timeoutMs_;
};

bool isMissing(int error) {
    return error == ENOENT || error == ENOTDIR;
}

// A path that fits is checked by the connect itself (a missing socket fails it with ENOENT).
void checkSocketPath(const std::string& path) {
    if (quor_protocol::socket_path_fits(path)) return;
    // Existence comes first, so a missing socket is reported as missing even when too long.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 && isMissing(errno))
        throw QuorRPCError::socketNotFound(path);
    throw QuorRPCError::socketPathTooLong(path);
}

sockaddr_un addressOf(const std::string& path, socklen_t& length) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return address;
}

enum class Connect { done, inProgress, backlogFull };

// One connect that never waits.
Connect tryConnect(const quor_sys::Fd& socket, const std::string& path) {
    socklen_t length = 0;
    const sockaddr_un address = addressOf(path, length);
    for (;;) {
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0)
            return Connect::done;
        const int error = errno;
        if (error == EINTR) continue;
        if (error == EAGAIN) return Connect::backlogFull;
        if (error == EINPROGRESS) return Connect::inProgress;
        if (isMissing(error)) throw QuorRPCError::socketNotFound(path);
        throw QuorRPCError::connectionFailed(systemText(error));
    }
}

void finishConnect(const quor_sys::Fd& socket, const std::string& path, Connect state,
                   const Waiter& waiter) {
    // A full listen backlog answers EAGAIN at once; try again until the wait's time is up.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(waiter.timeoutMs());
    while (state == Connect::backlogFull) {
        if (std::chrono::steady_clock::now() >= deadline) throw QuorRPCError::timeout("connect");
        waiter.pause(5);
        state = tryConnect(socket, path);
    }
    if (state == Connect::done) return;
    waiter.wait(POLLOUT, "connect");
    int pending = 0;
    socklen_t size = sizeof pending;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &pending, &size) != 0) pending = errno;
    if (pending != 0) throw QuorRPCError::connectionFailed(systemText(pending));
}

// The app never changes its user, so its id is asked for once and not on every call.
uid_t ownUser() {
    static const uid_t uid = ::geteuid();
    return uid;
}

// Prompts and keystrokes go only to a daemon of our own user.
void checkPeer(const quor_sys::Fd& socket, const std::string& path) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        peer.uid != ownUser())
        throw QuorRPCError::connectionFailed("the socket at " + path +
                                             " is served by another user");
}

// Sends what the socket takes now; false when it would have to wait.
bool sendSome(const quor_sys::Fd& socket, std::string_view line, std::size_t& offset) {
    const ssize_t sent =
        ::send(socket.get(), line.data() + offset, line.size() - offset, MSG_NOSIGNAL);
    if (sent > 0) {
        offset += static_cast<std::size_t>(sent);
        return true;
    }
    if (sent < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    throw QuorRPCError::connectionFailed(systemText(sent == 0 ? EPIPE : errno));
}

void writeRest(const quor_sys::Fd& socket, std::string_view line, std::size_t& offset,
               const Waiter& waiter) {
    while (offset < line.size()) {
        waiter.wait(POLLOUT, "write");
        sendSome(socket, line, offset);
    }
}

// The reply line gathered from chunks. The whole chunk counts against the caps, bytes behind
// the line feed included: the one given for the call, and the one of every reply.
class LineCollector {
  public:
    explicit LineCollector(std::optional<std::int64_t> maxBytes) : maxBytes_(maxBytes) {}

    // True once the line feed has come.
    bool take(const char* data, std::size_t count) {
        const auto total = static_cast<std::int64_t>(kept_.size() + count);
        if (maxBytes_ && total > *maxBytes_)
            throw QuorRPCError::decodingFailed("History response too large");
        if (total > maxReplyBytes) throw replyTooLarge();
        if (const void* end = std::memchr(data, '\n', count)) {
            kept_.append(data, static_cast<const char*>(end) - data);
            return true;
        }
        kept_.append(data, count);
        return false;
    }

    std::string finish() {
        if (kept_.empty()) throw QuorRPCError::emptyResponse();
        return std::move(kept_);
    }

  private:
    std::optional<std::int64_t> maxBytes_;
    std::string kept_;
};

// Reads what the non-blocking socket holds now; true once the reply is whole (its line feed
// or the daemon's close).
bool readAvailable(const quor_sys::Fd& socket, LineCollector& line) {
    char buffer[UnixSocketTransport::readBufferBytes];
    for (;;) {
        const ssize_t got = ::recv(socket.get(), buffer, sizeof buffer, 0);
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) return false;
            throw QuorRPCError::connectionFailed(systemText(errno));
        }
        if (line.take(buffer, static_cast<std::size_t>(got))) return true;
    }
}

std::string readLine(const quor_sys::Fd& socket, const Waiter& waiter,
                     std::optional<std::int64_t> maxBytes) {
    LineCollector line(maxBytes);
    do {
        waiter.wait(POLLIN, "read");
    } while (!readAvailable(socket, line));
    return line.finish();
}

// Waits for the reply on the calling thread's own event loop, so that the reply wakes one
// thread instead of a worker and then the caller. Same rules as the blocking read: a fresh
// time-out per wait, and a cancellation ends it at once. A watcher serves one wait at a time and
// is kept for the thread's next one: making and deleting a notifier, a timer and a cancellation
// pipe for every reply cost more than the wait's turn of the event loop itself.
class ReplyWatcher : public QObject {
  public:
    ReplyWatcher() {
        // A coarse timer may fire early, and a time-out is a promise of at least that long.
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this,
                [this] { end(std::make_exception_ptr(QuorRPCError::timeout("read"))); });
        connect(&readable_, &QSocketNotifier::activated, this, [this] { readSome(); });
    }

    // Numbers the next wait, so that a cancellation of an earlier one finds it ended.
    std::uint64_t nextWait() { return ++wait_; }

    // `line` holds what was read so far.
    void watch(const quor_sys::Fd& socket, int timeoutMs, LineCollector line,
               std::coroutine_handle<> awaiting) {
        socket_ = &socket;
        timeoutMs_ = timeoutMs;
        line_ = std::move(line);
        awaiting_ = awaiting;
        reply_.clear();
        error_ = nullptr;
        waiting_ = true;
        readable_.setSocket(socket.get());
        readable_.setEnabled(true);
        timer_.start(timeoutMs_);
    }

    // From any thread: the wait numbered `wait` ends with `Cancelled` on this one.
    void cancel(std::uint64_t wait) {
        QMetaObject::invokeMethod(
            this,
            [this, wait] {
                if (wait == wait_) end(std::make_exception_ptr(Cancelled()));
            },
            Qt::QueuedConnection);
    }

    std::string result() {
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
        return std::move(reply_);
    }

    // Quiet until the next wait; also for a wait whose coroutine went away.
    void stop() {
        waiting_ = false;
        readable_.setEnabled(false);
        timer_.stop();
    }

  private:
    void readSome() {
        try {
            if (!readAvailable(*socket_, *line_)) {
                timer_.start(timeoutMs_);
                return;
            }
            reply_ = line_->finish();
            end(nullptr);
        } catch (...) {
            end(std::current_exception());
        }
    }

    // Runs on this thread only, so the first event ends the wait; the rest stay quiet.
    void end(std::exception_ptr failure) {
        if (!waiting_) return;
        stop();
        error_ = std::move(failure);
        line_.reset();
        awaiting_.resume();
    }

    QSocketNotifier readable_{QSocketNotifier::Read, this};
    QTimer timer_{this};
    std::uint64_t wait_ = 0;
    const quor_sys::Fd* socket_ = nullptr;
    int timeoutMs_ = 0;
    std::optional<LineCollector> line_;
    std::coroutine_handle<> awaiting_;
    bool waiting_ = false;
    std::string reply_;
    std::exception_ptr error_;
};

// This thread's idle watchers. They live as long as the thread, so a cancellation that runs
// late on another thread still finds its watcher.
std::vector<std::unique_ptr<ReplyWatcher>>& idleWatchers() {
    thread_local std::vector<std::unique_ptr<ReplyWatcher>> idle;
    return idle;
}

// One wait for a reply, with a watcher of this thread's for its length. A cancellable wait
// ends at once when `cancel` is cancelled, also when it already is.
class ReplyWatch {
  public:
    ReplyWatch(const quor_sys::Fd& socket, const CancellationToken* cancel, int timeoutMs,
               LineCollector line)
        : socket_(socket), timeoutMs_(timeoutMs), line_(std::move(line)) {
        auto& idle = idleWatchers();
        if (idle.empty()) {
            watcher_ = std::make_unique<ReplyWatcher>();
        } else {
            watcher_ = std::move(idle.back());
            idle.pop_back();
        }
        const std::uint64_t wait = watcher_->nextWait();
        if (cancel)
            registration_ =
                cancel->onCancel([watcher = watcher_.get(), wait] { watcher->cancel(wait); });
    }
    ReplyWatch(const ReplyWatch&) = delete;
    ReplyWatch& operator=(const ReplyWatch&) = delete;
    ~ReplyWatch() {
        registration_.reset();
        watcher_->stop();
        idleWatchers().push_back(std::move(watcher_));
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) {
        watcher_->watch(socket_, timeoutMs_, std::move(line_), awaiting);
    }
    std::string await_resume() { return watcher_->result(); }

    // What a coroutine awaits: QCoro's awaiting may copy what it is given, and a watch stays
    // where it was made.
    struct Awaiter {
        ReplyWatch& watch;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> awaiting) { watch.await_suspend(awaiting); }
        std::string await_resume() { return watch.await_resume(); }
    };
    Awaiter awaiter() { return Awaiter{*this}; }

  private:
    const quor_sys::Fd& socket_;
    int timeoutMs_;
    LineCollector line_;
    std::unique_ptr<ReplyWatcher> watcher_;
    CancellationRegistration registration_;
};

// Most replies come within a fraction of a millisecond of the request: a wait this long on the
// caller's thread takes them without a turn of its event loop (and the watchers it would need).
// Not longer: the thread's other work (the next keystroke's send) waits behind it.
constexpr std::chrono::microseconds briefWait{250};

// The reply when it is whole within `briefWait`; what came so far stays in `line`. A
// cancellation during it is seen by the caller at its end.
std::optional<std::string> readBriefly(const quor_sys::Fd& socket, LineCollector& line) {
    pollfd set{socket.get(), POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + briefWait;
    for (;;) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds::zero()) return std::nullopt;
        const timespec span{
            0,
            static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left).count())};
        const int ready = ::ppoll(&set, 1, &span, nullptr);
        if (ready == 0) return std::nullopt;
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw QuorRPCError::connectionFailed(systemText(errno));
        }
        if (readAvailable(socket, line)) return line.finish();
    }
}

// The pipe that wakes a blocked wait when the token is cancelled, with the token's hold on it.
// Made only for a wait on a worker, so a reply that comes at once costs no pipe.
struct CancelWake {
    std::shared_ptr<ReadCancellation> pipe;
    CancellationRegistration registration;
};

CancelWake cancelWake(bool cancellable, const CancellationToken& cancel) {
    if (!cancellable) return {};
    CancelWake wake{ReadCancellation::create(), {}};
    // A token cancelled already signals the pipe here, so the wait ends at once.
    wake.registration = cancel.onCancel([pipe = wake.pipe] { pipe->signal(); });
    return wake;
}

// Replies decoded on the caller's thread: a keystroke's or a frame's, and any small one.
bool decodesInPlace(WorkPriority priority, std::size_t replyBytes) {
    return priority == WorkPriority::userInteractive || replyBytes <= smallReplyBytes;
}

quor_sys::Fd newSocket() {
    return quor_sys::Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

// The connection made ahead for the next exchange that asks for one, its peer checked: the
// connect and the daemon's accept then come after a reply instead of between a key typed
// after it and the key's write.
struct ReadyConnection {
    quor_sys::Fd socket;
    std::string path;
    std::chrono::steady_clock::time_point made;
};
std::mutex readyMutex;
ReadyConnection readyConnection;

// Well within the time the daemon gives a connection to send its line.
constexpr auto readyLifetime = std::chrono::seconds(20);

// The connection made ahead for `path`, if it is young and the daemon has not closed it
// (nothing may be readable on it before its request).
quor_sys::Fd takeReady(const std::string& path) {
    ReadyConnection taken;
    {
        const std::lock_guard lock(readyMutex);
        taken = std::move(readyConnection);
        readyConnection = {};
    }
    if (!taken.socket.valid() || taken.path != path ||
        std::chrono::steady_clock::now() - taken.made > readyLifetime)
        return {};
    pollfd state{taken.socket.get(), POLLIN | POLLRDHUP, 0};
    if (::poll(&state, 1, 0) != 0) return {};
    return std::move(taken.socket);
}

void makeReady(const std::string& path) {
    {
        const std::lock_guard lock(readyMutex);
        if (readyConnection.socket.valid() && readyConnection.path == path) return;
    }
    if (!quor_protocol::socket_path_fits(path)) return;
    quor_sys::Fd made = newSocket();
    if (!made.valid()) return;
    try {
        // One that cannot be made at once is left to the next exchange.
        if (tryConnect(made, path) != Connect::done) return;
        checkPeer(made, path);
    } catch (const QuorRPCError&) {
        return;
    }
    // Of two made at once the first stays.
    const std::lock_guard lock(readyMutex);
    if (readyConnection.socket.valid() && readyConnection.path == path) return;
    readyConnection = {std::move(made), path, std::chrono::steady_clock::now()};
}

}  // namespace

ReplyReader keepReply(std::string& into) {
    return [&into](std::string reply) { into = std::move(reply); };
}

std::shared_ptr<ReadCancellation> ReadCancellation::create() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw QuorRPCError::connectionFailed(systemText(errno));
    return std::shared_ptr<ReadCancellation>(
        new ReadCancellation(quor_sys::Fd(ends[0]), quor_sys::Fd(ends[1])));
}

void ReadCancellation::signal() const noexcept {
    const char byte = 1;
    while (::write(writer_.get(), &byte, 1) < 0 && errno == EINTR) {
    }
}

std::string UnixSocketTransport::defaultSocketPath(const Environment& environment) {
    if (auto configured = trimmedValue(environment, quor_protocol::control_socket_env))
        return expandTilde(*configured, environment);
    return homeFolder(environment) + "/" +
           std::string(quor_protocol::default_control_socket_relative);
}

struct UnixSocketTransport::Connection {
    quor_sys::Fd socket;
    Connect state = Connect::done;
    bool peerChecked = false;
    std::string line;
    std::size_t offset = 0;
};

std::shared_ptr<UnixSocketTransport::Connection> UnixSocketTransport::begin(
    std::string_view request) const {
    checkSocketPath(socketPath_);
    auto connection = std::make_shared<Connection>();
    connection->line.reserve(request.size() + 1);
    connection->line.append(request);
    if (request.empty() || request.back() != '\n') connection->line.push_back('\n');
    if (readySocket_) {
        if (quor_sys::Fd ready = takeReady(socketPath_); ready.valid()) {
            // A connection the daemon closed just now takes nothing: the request then goes on a
            // new one, as it never reached the daemon.
            try {
                while (connection->offset < connection->line.size() &&
                       sendSome(ready, connection->line, connection->offset)) {
                }
                connection->socket = std::move(ready);
                connection->peerChecked = true;
                return connection;
            } catch (const QuorRPCError&) {
                if (connection->offset > 0) throw;
            }
        }
    }
    connection->socket = newSocket();
    if (!connection->socket.valid()) throw QuorRPCError::connectionFailed(systemText(errno));
    connection->state = tryConnect(connection->socket, socketPath_);
    if (connection->state != Connect::done) return connection;
    checkPeer(connection->socket, socketPath_);
    connection->peerChecked = true;
    // A request the socket takes at once is on its way before any worker wakes.
    while (connection->offset < connection->line.size() &&
           sendSome(connection->socket, connection->line, connection->offset)) {
    }
    return connection;
}

std::string UnixSocketTransport::finish(Connection& connection,
                                        const ReadCancellation* cancellation,
                                        std::optional<std::int64_t> maxBytes) const {
    const Waiter waiter(connection.socket.get(), cancellation, timeoutMs_);
    if (!connection.peerChecked) {
        finishConnect(connection.socket, socketPath_, connection.state, waiter);
        checkPeer(connection.socket, socketPath_);
    }
    writeRest(connection.socket, connection.line, connection.offset, waiter);
    return readLine(connection.socket, waiter, maxBytes);
}

std::string UnixSocketTransport::exchange(std::string_view request,
                                          const ReadCancellation* cancellation,
                                          std::optional<std::int64_t> maxBytes) const {
    const auto connection = begin(request);
    return finish(*connection, cancellation, maxBytes);
}

QCoro::Task<void> UnixSocketTransport::send(std::string request, bool cancellable,
                                            CancellationToken cancel,
                                            std::optional<std::int64_t> maxBytes,
                                            WorkPriority priority, ReplyReader read) const {
    if (cancellable) cancel.throwIfCancelled();
    // Connecting and sending never wait, so they happen here and the daemon starts on the
    // request at once.
    auto connection = begin(request);
    const bool sent = connection->peerChecked && connection->offset == connection->line.size();
    // A thread without an event loop of Qt's (a plain thread, or before the application
    // exists) cannot watch a socket.
    if (sent && priority != WorkPriority::utility && QAbstractEventDispatcher::instance()) {
        // The reply is awaited on this thread's event loop; only a large reply goes to a
        // worker to be decoded. Long polls and history pages keep to their pool.
        LineCollector line(maxBytes);
        std::optional<std::string> early;
        if (waitsBriefly_) early = readBriefly(connection->socket, line);
        if (cancellable) cancel.throwIfCancelled();
        std::string reply;
        if (early) {
            reply = std::move(*early);
        } else {
            ReplyWatch watch(connection->socket, cancellable ? &cancel : nullptr, timeoutMs_,
                             std::move(line));
            reply = co_await watch.awaiter();
        }
        // The socket's close and the connection made ahead for the next call wait for this
        // turn of the loop to end: the caller acts on the reply first (a typed key's frame read
        // goes out, a frame is painted). No descriptor outlives that turn, except the one made
        // ahead.
        std::optional<std::string> readyFor;
        if (readySocket_) readyFor = socketPath_;
        QMetaObject::invokeMethod(
            QAbstractEventDispatcher::instance(),
            [used = std::move(connection), readyFor = std::move(readyFor)]() mutable {
                used.reset();
                if (readyFor) makeReady(*readyFor);
            },
            Qt::QueuedConnection);
        if (decodesInPlace(priority, reply.size())) {
            read(std::move(reply));
            co_return;
        }
        auto decoding = onWorker(priority, [&read, &reply] { read(std::move(reply)); });
        co_await std::move(decoding);
        co_return;
    }
    // A connect or a write that must wait, and the utility calls: everything that waits goes to
    // the worker. The registration stays here and lets go of the pipe when the call ends.
    CancelWake wake = cancelWake(cancellable, cancel);
    auto work = onWorker(priority, [transport = *this, connection = std::move(connection),
                                    cancellation = std::move(wake.pipe), maxBytes,
                                    read = std::move(read)]() mutable {
        // Let go of the pipe and the socket before the caller resumes, so no descriptor
        // outlives the call.
        auto held = std::move(cancellation);
        auto open = std::move(connection);
        std::string reply = transport.finish(*open, held.get(), maxBytes);
        open.reset();
        held.reset();
        read(std::move(reply));
    });
    co_await std::move(work);
}

QCoro::Task<void> UnixSocketTransport::sendRawLine(std::string request, ReplyReader read) const {
    return send(std::move(request), false, {}, std::nullopt, WorkPriority::userInitiated,
                std::move(read));
}

QCoro::Task<void> UnixSocketTransport::sendInteractiveLine(std::string request,
                                                           ReplyReader read) const {
    return send(std::move(request), false, {}, std::nullopt, WorkPriority::userInteractive,
                std::move(read));
}

QCoro::Task<void> UnixSocketTransport::sendCancellableLine(std::string request,
                                                           std::optional<std::int64_t> maxBytes,
                                                           WorkPriority priority,
                                                           CancellationToken cancel,
                                                           ReplyReader read) const {
    return send(std::move(request), true, std::move(cancel), maxBytes, priority, std::move(read));
}

}  // namespace quorlex::client
