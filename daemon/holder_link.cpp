// Holder socket requests, launch files, holder start and metadata reading.
#include "daemon/holder_link.hpp"

#include "daemon/async.hpp"
#include "daemon/log.hpp"
#include "protocol/daemon_contract.hpp"

#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "sys/private_files.hpp"
#include "sys/spawn.hpp"

namespace quord {

namespace code = quor_protocol::error_code;

namespace {
constexpr std::size_t kMaxHolderReply = 32u << 20;
constexpr std::size_t kReadRoom = 16u << 10;
}  // namespace

// A connection with the deadline of its current exchange: the deadline closes the socket,
// which ends whatever wait is pending.
struct HolderLink {
    explicit HolderLink(const asio::any_io_executor& ex) : socket(ex), timer(ex) {}
    asio::local::stream_protocol::socket socket;
    asio::steady_timer timer;
    std::string buffer;  // bytes after the last reply line
    bool timedOut = false;
};

namespace {

using Link = HolderLink;

void arm(const std::shared_ptr<Link>& x, std::chrono::milliseconds timeout) {
    x->timedOut = false;
    x->timer.expires_after(timeout);
    x->timer.async_wait([x](std::error_code ec) {
        if (ec) return;
        x->timedOut = true;
        std::error_code ignored;
        x->socket.close(ignored);
    });
}

HolderUnavailable unavailable(const Link& x, const std::error_code& ec) {
    if (x.timedOut) return HolderUnavailable(true, "session holder did not answer in time");
    return HolderUnavailable(false, "session holder is not answering: " + errorText(ec));
}

asio::awaitable<void> connect(std::shared_ptr<Link> x, const std::string& socketPath) {
    auto [ec] = co_await x->socket.async_connect(
        asio::local::stream_protocol::endpoint(socketPath), awaitTuple());
    if (ec || x->timedOut) throw unavailable(*x, ec);
}

// Reads the next reply line on a connected link.
asio::awaitable<quor_protocol::HolderResponse> readReply(std::shared_ptr<Link> x) {
    // The reader reads as much as the buffer has room for: a small one takes a reply of a few
    // kilobytes in several reads.
    if (x->buffer.capacity() < kReadRoom) x->buffer.reserve(kReadRoom);
    auto [rec, rn] = co_await asio::async_read_until(
        x->socket, asio::dynamic_buffer(x->buffer, kMaxHolderReply), '\n', awaitTuple());
    if (rec || x->timedOut) throw unavailable(*x, rec);
    // Read in place: the reader copies what it keeps.
    auto read = quor_protocol::parse_holder_response(std::string_view(x->buffer).substr(0, rn));
    x->buffer.erase(0, rn);
    if (!read.response) throw RpcError(error_code::holder_error, "session holder sent an unreadable reply");
    if (!read.response->ok)
        throw HolderRefusal(read.response->error_code.value_or(std::string(error_code::holder_error)),
                            read.response->error.value_or("session holder refused"));
    co_return std::move(*read.response);
}

// Writes the request line and reads one reply line on a connected link.
asio::awaitable<quor_protocol::HolderResponse> roundTrip(std::shared_ptr<Link> x,
                                                        const quor_protocol::HolderRequest& r) {
    std::string line = quor_protocol::encode_holder_request(r) + "\n";
    auto [wec, wn] = co_await asio::async_write(x->socket, asio::buffer(line), awaitTuple());
    (void)wn;
    if (wec || x->timedOut) throw unavailable(*x, wec);
    co_return co_await readReply(x);
}

}  // namespace

// The holder refuses some writes with codes the callers do not know.
RpcError callerError(const HolderRefusal& r) {
    const std::string& c = r.code();
    if (c == code::session_exited)
        return RpcError(error_code::session_not_found, "session has already exited");
    if (c == code::write_failed || c == code::writer_closed)
        return RpcError(error_code::write_uncertain, r.what());
    if (c == code::invalid_request) return RpcError(error_code::holder_error, r.what());
    return RpcError(c, r.what());
}

asio::awaitable<quor_protocol::HolderResponse> holderRequest(std::string socketPath,
                                                             quor_protocol::HolderRequest request,
                                                             std::chrono::milliseconds timeout) {
    auto x = std::make_shared<Link>(co_await asio::this_coro::executor);
    arm(x, timeout);
    try {
        co_await connect(x, socketPath);
        auto reply = co_await roundTrip(x, request);
        x->timer.cancel();
        co_return reply;
    } catch (...) {
        x->timer.cancel();
        throw;
    }
}

namespace {

// The holder has closed the connection (it drops one idle for its bound), or something other
// than an answer waits on it: either way it is no place for the next request.
bool unusable(HolderLink& x) {
    char byte = 0;
    const ssize_t n = ::recv(x.socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || !x.buffer.empty();
}

}  // namespace

HolderChannel::HolderChannel(asio::any_io_executor executor, std::string socketPath)
    : executor_(std::move(executor)), socketPath_(std::move(socketPath)) {}

namespace {

// Ends whatever waits on the kept connection, and lets it go.
void closeLink(std::shared_ptr<HolderLink>& link) {
    if (!link) return;
    std::error_code ignored;
    link->timer.cancel();
    link->socket.close(ignored);
    link.reset();
}

}  // namespace

void HolderChannel::close() {
    closeLink(link_);
}

asio::awaitable<quor_protocol::HolderResponse> HolderChannel::request(
    quor_protocol::HolderRequest request, std::chrono::milliseconds timeout) {
    if (busy_) co_return co_await holderRequest(socketPath_, std::move(request), timeout);
    if (link_ && (std::chrono::steady_clock::now() - lastUsed_ > kKeptIdle || unusable(*link_)))
        close();
    // Cleared on every way out, a throw included.
    struct Busy {
        HolderChannel& channel;
        explicit Busy(HolderChannel& c) : channel(c) { channel.busy_ = true; }
        ~Busy() {
            channel.busy_ = false;
            channel.lastUsed_ = std::chrono::steady_clock::now();
        }
    } busy(*this);
    co_return co_await exchange(std::move(request), timeout);
}

asio::awaitable<quor_protocol::HolderResponse> HolderChannel::exchange(
    quor_protocol::HolderRequest request, std::chrono::milliseconds timeout) {
    const bool fresh = !link_;
    if (fresh) link_ = std::make_shared<Link>(executor_);
    auto x = link_;
    arm(x, timeout);
    std::exception_ptr failure;
    bool refused = false;
    try {
        if (fresh) co_await connect(x, socketPath_);
        auto reply = co_await roundTrip(x, request);
        x->timer.cancel();
        co_return reply;
    } catch (const HolderRefusal&) {
        // The connection is still good: the holder answered.
        refused = true;
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    x->timer.cancel();
    if (!refused && link_ == x) close();
    std::rethrow_exception(failure);
}

HolderStream::HolderStream(asio::any_io_executor executor, std::string socketPath)
    : executor_(std::move(executor)), socketPath_(std::move(socketPath)) {}

void HolderStream::close() {
    armed_.reset();
    closeLink(link_);
}

namespace {
bool sameWait(const quor_protocol::holder_op::WaitChange& a,
              const quor_protocol::holder_op::WaitChange& b) {
    return a.after_offset == b.after_offset && a.after_epoch == b.after_epoch &&
           a.timeout_ms == b.timeout_ms && a.with_state == b.with_state &&
           a.after_foreground_pgid == b.after_foreground_pgid && a.settle_ms == b.settle_ms;
}
}  // namespace

asio::awaitable<quor_protocol::HolderResponse> HolderStream::next(
    quor_protocol::holder_op::WaitChange wait, std::chrono::milliseconds timeout) {
    wait.repeat = true;
    if (link_ && !(armed_ && sameWait(*armed_, wait))) close();
    const bool fresh = !link_;
    if (fresh) link_ = std::make_shared<Link>(executor_);
    auto x = link_;
    arm(x, timeout);
    try {
        quor_protocol::HolderResponse reply;
        if (fresh) {
            co_await connect(x, socketPath_);
            reply = co_await roundTrip(x, quor_protocol::HolderRequest(wait));
        } else {
            reply = co_await readReply(x);
        }
        x->timer.cancel();
        if (link_ != x) co_return reply;
        if (reply.change && reply.change->repeating) {
            // Held again from this reply's marks, as the holder does.
            wait.after_offset = reply.change->output_offset;
            wait.after_epoch = reply.change->screen_epoch;
            if (wait.after_foreground_pgid)
                wait.after_foreground_pgid = reply.change->foreground_pgid;
            armed_ = wait;
        } else {
            // A holder of an older build answers even the request's own reply without holding
            // the wait on: the watch asks as before. A later last reply is the holder's own
            // choice (a notification waits for a reply that is read).
            if (fresh && reply.change && reply.change->running) unsupported_ = true;
            close();
        }
        co_return reply;
    } catch (...) {
        x->timer.cancel();
        if (link_ == x) close();
        throw;
    }
}

void writePrivateFile(const std::string& path, const std::string& content) {
    quor_sys::PrivateFileOptions options;
    options.sync = false;
    options.replace = false;
    const std::string hex = quor_protocol::uuid_to_simple(quor_protocol::random_uuid_v4());
    if (auto err = quor_sys::write_private_file(path, content, hex, options))
        throw std::runtime_error("failed writing " + err->path + ": " +
                                 (err->code > 0 ? std::strerror(err->code) : "refused"));
}

pid_t startHolder(const std::string& binary, const std::string& specPath,
                  const std::string& errorPath) {
    quor_sys::SpawnOptions options;
    options.program = binary;
    options.args = {std::string(quor_protocol::argument::holder_launch_file), specPath};
    options.group = quor_sys::SpawnOptions::Group::new_session;
    options.stdio = {quor_sys::Stdio::null(), quor_sys::Stdio::null(),
                     quor_sys::Stdio::file(errorPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW)};
    auto started = quor_sys::spawn_process(options);
    if (!started)
        throw RpcError(error_code::holder_unavailable, "failed starting session holder " + binary + ": " +
                                                 std::strerror(started.error));
    unreapedHolders().push_back(started.pid);
    return started.pid;
}

std::vector<pid_t>& unreapedHolders() {
    static std::vector<pid_t> pids;
    return pids;
}

std::optional<quor_protocol::HolderMetadata> readHolderMetadata(const std::string& path) {
    quor_sys::PrivateReadOptions options;
    options.max_bytes = 1u << 20;
    std::string text;
    if (quor_sys::read_private_file(path, text, options)) return std::nullopt;
    return quor_protocol::parse_holder_metadata(text).metadata;
}

std::string lastLineOf(const std::string& path) {
    quor_sys::PrivateReadOptions options;
    options.max_bytes = 1u << 20;
    std::string text;
    if (quor_sys::read_private_file(path, text, options)) return {};
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);
}

}  // namespace quord
