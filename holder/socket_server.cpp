// The holder's unix socket: binding, the accept loop and the line protocol per connection.
#include "holder/socket_server.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "protocol/text.hpp"

namespace quor_holder {

namespace fs = std::filesystem;
using asio::local::stream_protocol;

namespace {

// mkdir -p with 0700 for every folder it creates.
bool create_private_dirs(const fs::path& dir, std::string& error) {
    struct stat st {};
    if (dir.empty() || ::stat(dir.c_str(), &st) == 0) return true;
    if (!create_private_dirs(dir.parent_path(), error)) return false;
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        size_t n = quor_protocol::utf8_decode_at(s, i, cp);
        if (cp == 0xFFFD) {
            // A real U+FFFD is three bytes EF BF BD; a replacement for bad input is one byte.
            if (!(n == 3 && static_cast<unsigned char>(s[i]) == 0xEF)) return false;
        }
        i += n;
    }
    return true;
}

bool blank(std::string_view s) {
    return quor_protocol::trim_unicode_whitespace(s).empty();
}

bool peer_is_same_user(int fd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::geteuid();
}

}  // namespace

void ShutdownNotice::raise() {
    raised_.store(true);
    // An expiry in the past also completes a wait that starts after this.
    asio::post(strand_, [this] { timer_.expires_at(asio::steady_timer::time_point::min()); });
}

std::optional<stream_protocol::acceptor> bind_holder_socket(asio::io_context& io,
                                                            const std::string& path,
                                                            std::string& error) {
    fs::path parent = fs::path(path).parent_path();
    std::string err;
    if (!parent.empty() && !create_private_dirs(parent, err)) {
        error = "failed creating socket parent " + parent.string() + ": " + err;
        return std::nullopt;
    }
    // Only a socket left by an earlier run is replaced; anything else stays.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            error = "failed binding holder socket " + path +
                    ": an entry that is not a socket stands at this path";
            return std::nullopt;
        }
        ::unlink(path.c_str());
    }
    struct sockaddr_un addr {};
    if (path.empty() || path.size() >= sizeof(addr.sun_path) ||
        path.find('\0') != std::string::npos) {
        error = "failed binding holder socket " + path + ": path must be shorter than SUN_LEN";
        return std::nullopt;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = "failed binding holder socket " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // The socket is created 0600: it is never reachable with a looser mode.
    mode_t old = ::umask(0177);
    int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int bind_err = errno;
    ::umask(old);
    if (rc != 0 || ::listen(fd, SOMAXCONN) != 0) {
        if (rc == 0) bind_err = errno;
        ::close(fd);
        error = "failed binding holder socket " + path + ": " + std::strerror(bind_err);
        return std::nullopt;
    }
    if (::chmod(path.c_str(), 0600) != 0) {
        int e = errno;
        ::close(fd);
        error = "failed setting 0600 on " + path + ": " + std::strerror(e);
        return std::nullopt;
    }
    stream_protocol::acceptor acceptor(io);
    asio::error_code ec;
    acceptor.assign(stream_protocol(), fd, ec);
    if (ec) {
        ::close(fd);
        error = "failed binding holder socket " + path + ": " + ec.message();
        return std::nullopt;
    }
    return acceptor;
}

std::optional<std::string> reply_to_line(std::string_view line, LiveHolder& live,
                                         const std::string& metadata_path,
                                         const ShutdownSignal& shutdown) {
    if (blank(line)) return std::nullopt;
    auto parsed = quor_protocol::parse_holder_request(line);
    quor_protocol::HolderResponse response =
        parsed.request
            ? handle_holder_req(live, metadata_path, shutdown, std::move(*parsed.request))
            : quor_protocol::HolderResponse::refusal("invalid_request", parsed.error);
    return quor_protocol::encode_holder_response(response) + "\n";
}

asio::awaitable<void> serve_holder_connection(stream_protocol::socket socket,
                                              std::string metadata_path,
                                              std::shared_ptr<LiveHolder> live,
                                              std::shared_ptr<ShutdownNotice> shutdown) {
    if (!peer_is_same_user(socket.native_handle())) co_return;
    ShutdownSignal raise = [shutdown] { shutdown->raise(); };
    std::string buffer;
    std::array<char, 8192> chunk{};
    bool eof = false;
    for (;;) {
        size_t nl = buffer.find('\n');
        if (nl == std::string::npos && !eof) {
            if (buffer.size() > kMaxRequestLine) {
                std::string reply =
                    quor_protocol::encode_holder_response(quor_protocol::HolderResponse::refusal(
                        "invalid_request", "request line too long")) +
                    "\n";
                co_await asio::async_write(socket, asio::buffer(reply),
                                           asio::experimental::as_tuple(asio::use_awaitable));
                break;
            }
            auto [ec, n] = co_await socket.async_read_some(
                asio::buffer(chunk), asio::experimental::as_tuple(asio::use_awaitable));
            if (ec == asio::error::eof) {
                eof = true;
                continue;
            }
            if (ec) break;
            buffer.append(chunk.data(), n);
            continue;
        }
        std::string line;
        if (nl == std::string::npos) {
            if (buffer.empty()) break;
            line.swap(buffer);
        } else {
            line = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
        }
        if (!valid_utf8(line)) break;
        auto reply = reply_to_line(line, *live, metadata_path, raise);
        if (!reply) continue;
        auto [wec, wn] = co_await asio::async_write(
            socket, asio::buffer(*reply), asio::experimental::as_tuple(asio::use_awaitable));
        (void)wn;
        if (wec) break;
    }
    asio::error_code ignored;
    socket.shutdown(stream_protocol::socket::shutdown_send, ignored);
    socket.close(ignored);
}

asio::awaitable<void> accept_holder_connections(stream_protocol::acceptor& acceptor,
                                                std::shared_ptr<LiveHolder> live,
                                                std::string metadata_path,
                                                std::shared_ptr<ShutdownNotice> shutdown) {
    using namespace asio::experimental::awaitable_operators;
    while (!shutdown->raised()) {
        auto result = co_await (
            acceptor.async_accept(asio::experimental::as_tuple(asio::use_awaitable)) ||
            shutdown->timer().async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
        if (result.index() == 1) {
            if (shutdown->raised()) break;
            continue;
        }
        auto [ec, socket] = std::move(std::get<0>(result));
        if (ec) break;
        // Connections run in parallel on the whole pool, not on the loop's strand.
        asio::co_spawn(acceptor.get_executor(),
                       serve_holder_connection(std::move(socket), metadata_path, live, shutdown),
                       asio::detached);
    }
}

}  // namespace quor_holder
