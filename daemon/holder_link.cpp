// Holder socket requests, launch files, holder start and metadata reading.
#include "daemon/holder_link.hpp"

#include "daemon/async.hpp"
#include "protocol/daemon_contract.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

extern char** environ;

namespace quord {

namespace code = quor_protocol::error_code;

namespace {
constexpr std::size_t kMaxHolderReply = 32u << 20;

struct Exchange {
    explicit Exchange(const asio::any_io_executor& ex) : socket(ex), timer(ex) {}
    asio::local::stream_protocol::socket socket;
    asio::steady_timer timer;
    bool timedOut = false;
};
}  // namespace

// The holder refuses some writes with codes the callers do not know.
RpcError callerError(const HolderRefusal& r) {
    const std::string& c = r.code();
    if (c == code::session_exited)
        return RpcError("session_not_found", "session has already exited");
    if (c == code::write_failed || c == code::writer_closed)
        return RpcError("write_uncertain", r.what());
    if (c == code::invalid_request) return RpcError("holder_error", r.what());
    return RpcError(c, r.what());
}

asio::awaitable<quor_protocol::HolderResponse> holderRequest(std::string socketPath,
                                                             quor_protocol::HolderRequest request,
                                                             std::chrono::milliseconds timeout) {
    auto ex = co_await asio::this_coro::executor;
    auto x = std::make_shared<Exchange>(ex);
    x->timer.expires_after(timeout);
    x->timer.async_wait([x](std::error_code ec) {
        if (ec) return;
        x->timedOut = true;
        std::error_code ignored;
        x->socket.close(ignored);
    });
    auto unavailable = [&](const std::string& what) {
        return RpcError("holder_unavailable", x->timedOut
                                                  ? "session holder did not answer in time"
                                                  : "session holder is not answering: " + what);
    };
    auto [cec] = co_await x->socket.async_connect(
        asio::local::stream_protocol::endpoint(socketPath), awaitTuple());
    if (cec || x->timedOut) {
        x->timer.cancel();
        throw unavailable(cec.message());
    }
    std::string line = quor_protocol::to_json(request).dump() + "\n";
    auto [wec, wn] = co_await asio::async_write(x->socket, asio::buffer(line), awaitTuple());
    (void)wn;
    if (wec || x->timedOut) {
        x->timer.cancel();
        throw unavailable(wec.message());
    }
    std::string reply;
    auto [rec, rn] = co_await asio::async_read_until(
        x->socket, asio::dynamic_buffer(reply, kMaxHolderReply), '\n', awaitTuple());
    x->timer.cancel();
    if (rec || x->timedOut) throw unavailable(rec.message());
    reply.resize(rn);
    auto read = quor_protocol::parse_holder_response(reply);
    if (!read.response) throw RpcError("holder_error", "session holder sent an unreadable reply");
    if (!read.response->ok)
        throw HolderRefusal(read.response->error_code.value_or("holder_error"),
                            read.response->error.value_or("session holder refused"));
    co_return std::move(*read.response);
}

void writePrivateFile(const std::string& path, const std::string& content) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("failed writing " + path + ": " + std::strerror(errno));
    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int e = errno;
            ::close(fd);
            throw std::runtime_error("failed writing " + path + ": " + std::strerror(e));
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}

pid_t startHolder(const std::string& binary, const std::string& specPath,
                  const std::string& errorPath) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    sigset_t defaults, mask;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    sigemptyset(&mask);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &mask);
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::string flag(quor_protocol::argument::holder_launch_file);
    char* argv[] = {const_cast<char*>(binary.c_str()), flag.data(),
                    const_cast<char*>(specPath.c_str()), nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, binary.c_str(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        throw RpcError("holder_unavailable",
                       "failed starting session holder " + binary + ": " + std::strerror(rc));
    return pid;
}

std::optional<quor_protocol::HolderMetadata> readHolderMetadata(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        if (text.size() > (1u << 20)) break;
    }
    ::close(fd);
    return quor_protocol::parse_holder_metadata(text).metadata;
}

std::string lastLineOf(const std::string& path) {
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    return last;
}

}  // namespace quord
