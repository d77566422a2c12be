// The daemon's core: sockets, dispatch and signals.
#include "daemon/daemon.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "daemon/async.hpp"
#include "daemon/devices.hpp"
#include "daemon/event_line.hpp"
#include "daemon/log.hpp"
#include "daemon/request_line.hpp"
#include "daemon/sockets.hpp"
#include "model/RpcEnvelope.hpp"

namespace quord {

using namespace std::chrono_literals;

namespace {
// The most a connection may buffer while looking for a line feed: 8 MiB for a request, 1 MiB for
// an event. Reaching it ends the read with not_found.
constexpr std::size_t kMaxRequestLine = 8u << 20;
constexpr std::size_t kMaxEventLine = 1u << 20;

std::string errorLine(std::string_view id, std::string_view code, std::string_view message) {
    return quorlex::errorResponse(id, code, message).dump();
}
}  // namespace

// Builds the method table that answerLine looks names up in. emplace keeps the first entry, so a
// name that two families share would stay with the earlier one in this list.
Daemon::Daemon(asio::io_context& io, DaemonOptions options, Store& store)
    : io_(io),
      options_(std::move(options)),
      state_(io, options_, store),
      control_(io),
      events_(io),
      signals_(io, SIGCHLD, SIGTERM, SIGINT) {
    for (auto family : {daemonMethods(), workspaceMethods(), sessionMethods(), spawnMethods(),
                        terminalMethods(), actionMethods(), queueMethods(), notificationMethods(),
                        routerMethods(), deviceMethods(), boardMethods()})
        for (const auto& m : family) methods_.emplace(std::string(m.name), m);
    state_.devices = std::make_shared<Devices>(state_);
}

// State and devices are loaded before the sockets are bound, so no request is answered from an
// unloaded state. Requests that come through devices take the same answerLine path as the control
// socket, with the reach the device side passes.
void Daemon::start() {
    state_.load();
    state_.devices->load();
    bindPrivateSocket(control_, options_.socketPath);
    bindPrivateSocket(events_, options_.eventSocketPath);
    state_.devices->start(
            [this](const std::string& line, Reach reach) { return answerLine(line, reach); });
    logLine("listening on " + options_.socketPath);
    watchSignals();
    // Held open only to be given up in shedOne when descriptors run out.
    spare_.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    asio::co_spawn(io_, acceptOn(control_, "control socket", &Daemon::serveControl),
                   asio::detached);
    asio::co_spawn(io_, acceptOn(events_, "events socket", &Daemon::serveEvents),
                   asio::detached);
    state_.resume();
}

// One wait delivers one signal, so the SIGCHLD branch has to arm the next wait. The stopping
// branch does not, and a cancelled wait ends the chain through its error.
void Daemon::watchSignals() {
    signals_.async_wait([this](std::error_code ec, int sig) {
        if (ec) return;
        if (sig == SIGCHLD) {
            state_.reapChildren();
            watchSignals();
        } else {
            logLine("stopping on signal " + std::to_string(sig));
            stop();
        }
    });
}

// Reached from a signal and from serveControl, so a repeated call returns early. Closing the
// acceptors aborts their pending accepts, which is what lets both acceptOn loops end.
void Daemon::stop() {
    if (state_.stopping) return;
    state_.stop();
    state_.devices->stop();
    std::error_code ec;
    control_.close(ec);
    events_.close(ec);
    signals_.cancel(ec);
    ::unlink(options_.socketPath.c_str());
    ::unlink(options_.eventSocketPath.c_str());
    // Replies already being written finish; then the loop runs out of work.
    asio::post(io_, [this] { io_.stop(); });
}

// ---- Sockets -------------------------------------------------------------------------------

// Accepts until the daemon stops. Out of descriptors, the pending connection is shed with
// the spare descriptor (so callers see a closed connection rather than hang), told once per
// spell, and accepting pauses; no failure makes the loop spin.
asio::awaitable<void> Daemon::acceptOn(asio::local::stream_protocol::acceptor& acceptor,
                                       const char* name, Serve serve) {
    // The pause doubles with each failure in a row, 10, 20, 40 and so on up to 640 ms, then stays
    // at 1 s. One successful accept resets it and allows the next spell to be logged.
    constexpr auto kFirstPause = 10ms;
    auto pause = std::chrono::milliseconds(kFirstPause);
    bool told = false;
    while (!state_.stopping) {
        auto [ec, socket] = co_await acceptor.async_accept(awaitTuple());
        if (!ec) {
            pause = kFirstPause;
            told = false;
            // Each connection runs as its own coroutine, so a slow request does not hold up
            // accepting.
            asio::co_spawn(io_, (this->*serve)(std::move(socket)), asio::detached);
            continue;
        }
        if (state_.stopping || isError(ec, asio::error::operation_aborted)) break;
        const bool outOfFiles = ec.value() == EMFILE || ec.value() == ENFILE;
        if (!told) {
            logLine(std::string(name) + ": accepting failed (" + errorText(ec) +
                    (outOfFiles ? "); shedding connections until descriptors are free"
                                : "); pausing"));
            told = true;
        }
        if (outOfFiles) shedOne(acceptor);
        asio::steady_timer wait(io_, pause);
        co_await wait.async_wait(awaitTuple());
        pause = std::min<std::chrono::milliseconds>(pause * 2, 1s);
    }
}

// The order matters: closing the spare frees the one descriptor that accept4 needs, and closing
// the accepted connection frees it again for the new spare.
void Daemon::shedOne(asio::local::stream_protocol::acceptor& acceptor) {
    spare_.reset();
    int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) ::close(fd);
    spare_.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
}

// Serves one request per connection: reads a line, writes one reply line and shuts the socket
// down. Bytes after the first line feed are ignored.
asio::awaitable<void> Daemon::serveControl(asio::local::stream_protocol::socket accepted) {
    // Shared with the read deadline, which closes a connection that never sends its line.
    auto socket = std::make_shared<asio::local::stream_protocol::socket>(std::move(accepted));
    std::string reply;
    if (!peerIsOurUser(*socket)) {
        reply = errorLine("", error_code::forbidden, "connection from another user refused");
    } else {
        // Covers only the reading of the line. It is cancelled before the request is answered, so
        // a method may take longer than 60 s. When it does fire, the close makes the pending read
        // fail and the coroutine ends without a reply.
        auto deadline = std::make_shared<asio::steady_timer>(io_, 60s);
        deadline->async_wait([socket](std::error_code ec) {
            if (ec) return;
            std::error_code ignored;
            socket->close(ignored);
        });
        std::string buffer;
        auto [ec, n] = co_await asio::async_read_until(
            *socket, asio::dynamic_buffer(buffer, kMaxRequestLine), '\n', awaitTuple());
        deadline->cancel();
        if (isError(ec, asio::error::not_found)) {
            // The id is empty because the line was never parsed.
            reply = errorLine("", error_code::invalid_request, "request line is too long");
        } else if (ec && (!isError(ec, asio::error::eof) || buffer.empty())) {
            // An end of file with bytes in the buffer passes this test and is treated as a request
            // without its line feed; an empty connection or another error gets no reply.
            co_return;
        } else {
            // n counts the line feed, so 9 bytes read give a line of 8. It is 0 when the input
            // ended without one, and then the whole buffer is the line.
            std::string line = n > 0 ? buffer.substr(0, n - 1) : buffer;
            reply = co_await answerLine(line);
        }
    }
    reply.push_back('\n');
    co_await asio::async_write(*socket, asio::buffer(reply), awaitTuple());
    std::error_code ignored;
    socket->shutdown(asio::socket_base::shutdown_both, ignored);
    // Checked after the write, so the caller that asked for the shutdown has its reply sent before
    // the daemon stops.
    if (state_.shutdownRequested) stop();
}

// Reads many lines per connection and never replies, not even to refuse another user. A line over
// the limit ends the connection without being applied.
asio::awaitable<void> Daemon::serveEvents(asio::local::stream_protocol::socket socket) {
    if (!peerIsOurUser(socket)) co_return;
    std::string buffer;
    for (;;) {
        auto [ec, n] = co_await asio::async_read_until(
            socket, asio::dynamic_buffer(buffer, kMaxEventLine), '\n', awaitTuple());
        if (ec) {
            // A last line without its line feed still counts.
            if (isError(ec, asio::error::eof) && !buffer.empty()) applyEventLine(buffer);
            break;
        }
        applyEventLine(buffer.substr(0, n - 1));
        // A read may bring in more than one line. With "a\nbc" buffered, n is 2: "a" is applied
        // and "bc" stays as the start of the next line.
        buffer.erase(0, n);
    }
}

// ---- Dispatch ------------------------------------------------------------------------------

asio::awaitable<std::string> Daemon::answerLine(const std::string& line, Reach reach) {
    // The coroutine starts only when awaited and takes the line by reference, so the caller must
    // keep the string alive until then.
    auto read = readRequestLine(line);
    if (auto* refusal = std::get_if<RequestRefusal>(&read))
        co_return errorLine(refusal->id, refusal->code, refusal->message);
    auto& request = std::get<RequestLine>(read);
    auto method = methods_.find(request.method);
    if (method == methods_.end())
        co_return errorLine(request.id, error_code::unknown_method,
                            "unknown method '" + request.method + "'");
    std::string code, message;
    OrderedJson result;
    const bool narrowed = reach == Reach::narrowed;
    // Narrowing wraps the method on both sides: the parameters before it runs, the result before
    // it is sent.
    if (narrowed) narrowRequest(request.method, request.params);
    try {
        if (const TextMethod runText = method->second.runText) {
            std::string text = co_await runText(state_, request.params);
            // A text method's result is already JSON and goes into the reply without a parse. A
            // narrowed caller needs the parsed form, since narrowReply works on the value.
            if (!narrowed) co_return quorlex::okResponseText(request.id, text);
            result = OrderedJson::parse(text);
        } else {
            result = co_await method->second.run(state_, request.params);
        }
        // Inside the try, so a failure while narrowing becomes an error reply and the result is
        // not sent.
        if (narrowed) narrowReply(request.method, result);
    } catch (const RpcError& e) {
        code = e.code();
        message = e.what();
    } catch (const std::exception& e) {
        // Exceptions other than RpcError are reported as internal errors and also logged, while an
        // RpcError is an ordinary answer to the caller and is not.
        code = error_code::internal_error;
        message = e.what();
        logLine(request.method + " failed: " + message);
    }
    if (!code.empty()) co_return errorLine(request.id, code, message);
    co_return quorlex::okResponse(request.id, std::move(result)).dump();
}

void Daemon::applyEventLine(const std::string& line) {
    // A line that yields no event is dropped silently, and the connection goes on with the next
    // one.
    if (auto event = readEventLine(line)) state_.applyEvent(*event);
}

}  // namespace quord
