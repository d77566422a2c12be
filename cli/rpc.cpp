// Daemon RPC client: one connection to the control socket per request, a compact request line,
// one reply line read within the method's time-out, and one automatic daemon start and retry.
#include "cli/rpc.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "protocol/daemon_contract.hpp"
#include "protocol/uuid.hpp"
#include "sys/fd.hpp"

namespace quor_cli {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Largest reply line we accept; a longer one is refused rather than read without bound.
constexpr std::size_t kMaxReplyBytes = 64u << 20;

enum class ConnectStatus { kOk, kNotRunning, kTimedOut, kFailed };

int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
}

// Connects within the limit. On a full backlog a blocking unix connect waits for the peer up to
// the send time-out, so SO_SNDTIMEO bounds it.
ConnectStatus connect_unix(const std::string& path, milliseconds limit, int& out_fd, int& err) {
    out_fd = -1;
    err = 0;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        err = ENAMETOOLONG;
        return ConnectStatus::kFailed;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        err = errno;
        return ConnectStatus::kFailed;
    }
    if (limit.count() <= 0) limit = milliseconds(1);
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    auto deadline = Clock::now() + limit;
    int rc = 0;
    while ((rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr)) != 0 &&
           errno == EINTR && Clock::now() < deadline) {
    }
    if (rc != 0) {
        err = errno;
        ::close(fd);
        if (err == ENOENT || err == ECONNREFUSED) return ConnectStatus::kNotRunning;
        if (err == EAGAIN || err == EINPROGRESS || err == EINTR) return ConnectStatus::kTimedOut;
        return ConnectStatus::kFailed;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    out_fd = fd;
    return ConnectStatus::kOk;
}

// Writes all bytes before the deadline; 0 on success, else an errno value (ETIMEDOUT).
int write_all(int fd, std::string_view data, Clock::time_point deadline) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return errno;
        int wait = remaining_ms(deadline);
        if (wait == 0) return ETIMEDOUT;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, wait);
    }
    return 0;
}

enum class ReadStatus { kOk, kTimedOut, kFailed, kTooLong };

ReadStatus read_line(int fd, Clock::time_point deadline, std::string& line, int& err) {
    char buffer[8192];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            auto* nl = static_cast<char*>(std::memchr(buffer, '\n', static_cast<std::size_t>(n)));
            if (nl != nullptr) {
                line.append(buffer, static_cast<std::size_t>(nl - buffer + 1));
                return ReadStatus::kOk;
            }
            line.append(buffer, static_cast<std::size_t>(n));
            if (line.size() > kMaxReplyBytes) return ReadStatus::kTooLong;
            continue;
        }
        if (n == 0) return ReadStatus::kOk;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            err = errno;
            return ReadStatus::kFailed;
        }
        int wait = remaining_ms(deadline);
        if (wait == 0) return ReadStatus::kTimedOut;
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, wait);
    }
}

std::string make_request_id() {
    return std::string(quor_protocol::cli_request_id_prefix) +
           quor_protocol::uuid_to_simple(quor_protocol::random_uuid_v4()).substr(0, 8);
}

}  // namespace

RpcSendOutcome send_rpc_request(const std::string& socket_path, std::string_view method,
                                const Json& params) {
    int raw = -1, err = 0;
    switch (connect_unix(socket_path, quor_protocol::cli_connect_timeout, raw, err)) {
        case ConnectStatus::kOk:
            break;
        case ConnectStatus::kNotRunning:
            return RpcNotRunning{};
        case ConnectStatus::kTimedOut:
            return RpcFailed{"timed out connecting to " + socket_path};
        case ConnectStatus::kFailed:
            return RpcFailed{"failed connecting to " + socket_path + ": " + system_error_text(err)};
    }
    quor_sys::Fd fd(raw);
    std::string line =
        quor_protocol::rpc_request_line({make_request_id(), std::string(method), params});
    milliseconds timeout = quor_protocol::cli_timeout(method);
    if (int werr = write_all(fd.get(), line, Clock::now() + timeout); werr != 0)
        return RpcFailed{"failed sending RPC request: " + system_error_text(werr)};
    std::string reply_line;
    switch (read_line(fd.get(), Clock::now() + timeout, reply_line, err)) {
        case ReadStatus::kOk:
            break;
        case ReadStatus::kTimedOut:
            return RpcFailed{"timed out awaiting RPC response for '" + std::string(method) + "'"};
        case ReadStatus::kFailed:
            return RpcFailed{"failed reading RPC response: " + system_error_text(err)};
        case ReadStatus::kTooLong:
            return RpcFailed{"invalid daemon RPC response: reply line exceeds 64 MiB"};
    }
    ::shutdown(fd.get(), SHUT_RDWR);
    if (!is_valid_utf8(reply_line))
        return RpcFailed{"failed reading RPC response: stream did not contain valid UTF-8"};
    std::string parse_error;
    auto reply = quor_protocol::parse_rpc_response(reply_line, parse_error);
    if (!reply) return RpcFailed{"invalid daemon RPC response: " + parse_error};
    return *reply;
}

namespace {

RpcResult interpret(const RpcResponse& reply) {
    if (reply.ok) return {reply.result.value_or(Json::object()), {}};
    if (reply.error) return {std::nullopt, reply.error->code + ": " + reply.error->message};
    return {std::nullopt, std::string(quor_protocol::error_code::rpc_error) + ": request failed"};
}

}  // namespace

RpcResult rpc_call(const GlobalOptions& opts, std::string_view method, const Json& params) {
    RpcSendOutcome first = send_rpc_request(opts.socket, method, params);
    if (auto* reply = std::get_if<RpcResponse>(&first)) return interpret(*reply);
    if (auto* failed = std::get_if<RpcFailed>(&first)) return {std::nullopt, failed->message};
    RpcResult started = ensure_daemon(opts, std::nullopt);
    if (!started.value) return started;
    RpcSendOutcome second = send_rpc_request(opts.socket, method, params);
    if (auto* reply = std::get_if<RpcResponse>(&second)) return interpret(*reply);
    if (auto* failed = std::get_if<RpcFailed>(&second)) return {std::nullopt, failed->message};
    return {std::nullopt, "daemon stopped before receiving the request"};
}

Json rpc_or_exit(const GlobalOptions& opts, std::string_view method, const Json& params) {
    RpcResult result = rpc_call(opts, method, params);
    if (!result.value) exit_with_error(opts.json, result.error);
    return std::move(*result.value);
}

bool send_line_bounded(const std::string& socket_path, const std::string& line,
                       milliseconds connect_limit, milliseconds total_limit) {
    auto deadline = Clock::now() + total_limit;
    int raw = -1, err = 0;
    if (connect_unix(socket_path, std::min(connect_limit, total_limit), raw, err) !=
        ConnectStatus::kOk)
        return false;
    quor_sys::Fd fd(raw);
    bool ok = write_all(fd.get(), line, deadline) == 0;
    ::shutdown(fd.get(), SHUT_RDWR);
    return ok;
}

}  // namespace quor_cli
