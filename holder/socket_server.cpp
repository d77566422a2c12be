// The holder's unix socket: binding, the accept loop and the line protocol per connection.
#include "holder/socket_server.hpp"

#include <sys/socket.h>
#include <unistd.h>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <tuple>

#include "protocol/daemon_contract.hpp"
#include "protocol/text.hpp"
#include "protocol/uuid.hpp"
#include "sys/fd.hpp"
#include "sys/listener.hpp"
#include "sys/private_files.hpp"

namespace quor_holder {

namespace fs = std::filesystem;
namespace code = quor_protocol::error_code;
using asio::local::stream_protocol;

namespace {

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

}  // namespace

void ShutdownNotice::raise() {
    raised_.store(true);
    // An expiry in the past also completes a wait that starts after this.
    asio::post(strand_, [this] { timer_.expires_at(asio::steady_timer::time_point::min()); });
}

namespace {

std::string listen_error_text(const std::string& path, const quor_sys::ListenError& e) {
    using Step = quor_sys::ListenError::Step;
    const std::string prefix = "failed binding holder socket " + path + ": ";
    switch (e.step) {
        case Step::path:
            return prefix + "path must be shorter than SUN_LEN";
        case Step::not_socket:
            return prefix + "an entry that is not a socket stands at this path";
        case Step::chmod:
            return "failed setting 0600 on " + path + ": " + std::strerror(e.code);
        default:
            return prefix + std::strerror(e.code);
    }
}

}  // namespace

std::optional<stream_protocol::acceptor> bind_holder_socket(asio::io_context& io,
                                                            const std::string& path,
                                                            std::string& error) {
    fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) {
        quor_sys::PrivateDirOptions created_only;
        created_only.existing = quor_sys::PrivateDirOptions::Existing::unchecked;
        if (auto err = quor_sys::make_private_dir(parent.string(), created_only)) {
            error = "failed creating socket parent " + parent.string() + ": " +
                    std::strerror(err->code);
            return std::nullopt;
        }
    }
    quor_sys::Listening listening = quor_sys::listen_private_socket(path);
    if (listening.error) {
        error = listen_error_text(path, *listening.error);
        return std::nullopt;
    }
    stream_protocol::acceptor acceptor(io);
    asio::error_code ec;
    acceptor.assign(stream_protocol(), listening.fd.get(), ec);
    if (ec) {
        error = "failed binding holder socket " + path + ": " + ec.message();
        return std::nullopt;
    }
    listening.fd.release();
    return acceptor;
}

namespace {

using ResponseTask = asio::awaitable<quor_protocol::HolderResponse>;

std::string reply_line(const quor_protocol::HolderResponse& response) {
    return quor_protocol::encode_holder_response(response) + "\n";
}

using Deadline = std::shared_ptr<asio::steady_timer::time_point>;

constexpr auto kShortestRepeatingWait = std::chrono::milliseconds(100);

Deadline deadline_at(asio::steady_timer::time_point at) {
    return std::make_shared<asio::steady_timer::time_point>(at);
}

// A wait on the output: its reply once something besides its bound ends it, and the bound
// (which a wait that stays held renews with each reply, under the live-state lock).
struct OutputWait {
    HeldWait::Answer answer;
    Deadline deadline;
    HeldWait::Settle settle{};
    bool repeat = false;
};

// True when the peer sent (or left) before the timer ended or was cancelled. The timer's end
// cancels the socket's wait; both run on the connection's one thread, so a flag tells a
// timer that ends after the socket woke to leave the socket alone. (One wait on each costs
// far less than a group of the two, and a printing session waits once per line.)
asio::awaitable<bool> peer_or_timer(stream_protocol::socket& socket, asio::steady_timer& timer) {
    auto over = std::make_shared<bool>(false);
    timer.async_wait([over, &socket](const asio::error_code&) {
        if (*over) return;
        asio::error_code ignored;
        socket.cancel(ignored);
    });
    auto [ec] = co_await socket.async_wait(stream_protocol::socket::wait_read,
                                           asio::experimental::as_tuple(asio::use_awaitable));
    *over = true;
    if (ec) co_return false;
    timer.cancel();
    co_return true;
}

// Output ends the wait in the feeder, which answers it itself (see HeldWait); the bound or
// another change ends it here, and it is answered here. Returns the reply line still to
// write: none when the reply went out.
asio::awaitable<std::optional<std::string>> answer_output_wait(stream_protocol::socket& socket,
                                                               LiveHolder& live, OutputWait wait) {
    auto timer = std::make_shared<asio::steady_timer>(socket.get_executor());
    auto held = std::make_shared<HeldWait>(socket.native_handle(), wait.answer, timer, wait.settle);
    bool held_out = false;
    bool peer_watched = true;
    for (;;) {
        live.changes->add(timer);
        std::optional<quor_protocol::HolderResponse> reply;
        auto wake_at = *wait.deadline;
        {
            std::lock_guard lock(live.mutex);
            if (held->claimed()) break;
            auto now = asio::steady_timer::clock_type::now();
            reply = held->answer(live.inner, now >= wake_at);
            if (auto at = held->settles_at(); at && *at > now && *at < wake_at) wake_at = *at;
            if (reply) {
                std::erase(live.held_waits, held);
            } else if (!held_out) {
                live.held_waits.push_back(held);
                held_out = true;
            }
        }
        if (reply) {
            live.changes->remove(timer);
            co_return reply_line(*reply);
        }
        timer->expires_at(wake_at);
        if (!peer_watched) {
            co_await timer->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
            continue;
        }
        // The peer's next request (or its leaving) wakes the wait once the feeder has sent
        // the reply, so that the feeder need not wake this thread.
        if (co_await peer_or_timer(socket, *timer)) {
            held->stop_watching_peer();
            peer_watched = false;
        }
    }
    live.changes->remove(timer);
    std::string rest = co_await held->rest();
    if (rest.empty()) co_return std::nullopt;
    co_return rest;
}

// Sends on what a stalled wait holds once the socket has room; false when it cannot.
asio::awaitable<bool> unstall(stream_protocol::socket& socket, HeldWait& held) {
    while (held.stalled()) {
        auto [ec] = co_await socket.async_wait(stream_protocol::socket::wait_write,
                                               asio::experimental::as_tuple(asio::use_awaitable));
        if (ec) co_return false;
        held.resume();
    }
    co_return true;
}

// A wait that stays held after each reply: all its replies go through its queue, most of them
// sent by the feeder (see HeldWait). Here: its bound, what else ends it, a peer that does not
// read, and its end: anything the peer sends, its leaving, or a last reply. Nothing is left
// to write when it returns.
asio::awaitable<std::optional<std::string>> answer_repeating_wait(stream_protocol::socket& socket,
                                                                  LiveHolder& live,
                                                                  OutputWait wait) {
    auto timer = std::make_shared<asio::steady_timer>(socket.get_executor());
    auto held = std::make_shared<HeldWait>(socket.native_handle(), wait.answer, timer,
                                           wait.settle, true);
    const auto end = [&] {
        std::lock_guard lock(live.mutex);
        if (held->claimed()) return;
        held->claim();
        std::erase(live.held_waits, held);
    };
    bool held_out = false;
    for (;;) {
        if (held->stalled() && !co_await unstall(socket, *held)) break;
        live.changes->add(timer);
        bool queued = false;
        asio::steady_timer::time_point wake_at;
        {
            std::lock_guard lock(live.mutex);
            if (held->claimed()) break;
            auto now = asio::steady_timer::clock_type::now();
            auto reply = held->answer(live.inner, now >= *wait.deadline);
            wake_at = *wait.deadline;
            if (auto at = held->settles_at(); at && *at > now && *at < wake_at) wake_at = *at;
            if (reply) {
                queued = true;
                if (!reply->change || !reply->change->repeating) {
                    held->claim();
                    std::erase(live.held_waits, held);
                    held_out = false;
                }
                held->queue(std::move(*reply));
            }
            if (!held->claimed() && !held_out) {
                live.held_waits.push_back(held);
                held_out = true;
            }
        }
        if (queued) {
            held->flush();
            continue;
        }
        timer->expires_at(wake_at);
        if (co_await peer_or_timer(socket, *timer)) break;
    }
    end();
    live.changes->remove(timer);
    // What is queued leaves before the reply to whatever the peer sends next.
    held->flush();
    co_await unstall(socket, *held);
    co_return std::nullopt;
}

// `wait_change`: the change, or the frame after the one it names, once the change comes or
// the bound passes.
OutputWait change_wait(const quor_protocol::holder_op::WaitChange& request, bool may_repeat) {
    namespace hop = quor_protocol::holder_op;
    auto timeout =
        std::chrono::milliseconds(std::min<uint64_t>(request.timeout_ms, hop::kMaxWaitChangeMs));
    const bool stated = request.with_state && !request.render_after;
    auto settle = request.settle_ms && stated
                      ? std::make_shared<std::optional<asio::steady_timer::time_point>>()
                      : HeldWait::Settle{};
    // A bound too short to wait on would have the wait answer itself without end.
    const bool repeat =
        request.repeat && may_repeat && stated && timeout >= kShortestRepeatingWait;
    auto deadline = deadline_at(asio::steady_timer::clock_type::now() + timeout);
    // What the wait watches: a wait that stays held watches on from each reply's marks.
    auto marks = std::make_shared<hop::WaitChange>(request);
    // Only the reply to the request itself is surely read: the peer may leave before it
    // reads those that follow.
    auto asked = std::make_shared<bool>(true);
    using Reply = std::optional<quor_protocol::HolderResponse>;
    auto answer = [marks, settle, deadline, timeout, repeat, asked, stated](LiveHolderInner& s,
                                                                            bool due) -> Reply {
        const hop::WaitChange& w = *marks;
        const bool unasked = repeat && !*asked;
        // The program in front is asked of the kernel once: the check and the reply share it.
        std::optional<int32_t> front;
        if (w.after_foreground_pgid) front = s.terminal_foreground();
        quor_protocol::HolderChange change = change_since(s, w, front);
        // Notifications leave in a reply that is read: one left by a reply that went unasked
        // ends the next wait for the state at once.
        if (stated && !s.notifications.empty()) change.changed = true;
        if (!change.changed && !due) return std::nullopt;
        // The first change while the agent runs starts the settle; its end is told at once,
        // and so is the echo of input: a view follows it, and its caller with it.
        const auto now = asio::steady_timer::clock_type::now();
        const bool echo = s.last_input_at && now < *s.last_input_at + kEchoWait;
        if (settle && change.changed && !due && s.running && !echo) {
            const auto settle_ms = std::min(*w.settle_ms, hop::kMaxSettleMs);
            if (!*settle) *settle = now + std::chrono::milliseconds(settle_ms);
            if (now < **settle) return std::nullopt;
        }
        if (!w.after_foreground_pgid && (w.render_after || (w.with_state && change.changed)))
            front = s.terminal_foreground();
        if (w.render_after) return render_frame(s, w.render_after, front);
        auto reply = quor_protocol::HolderResponse::changes(std::move(change));
        // The watch that asks for the state reads the screen's text, not its colours.
        if (w.with_state && reply.change->changed)
            reply.snapshot = s.take_snapshot(false, true, front, false, !unasked);
        // A reply that leaves notifications behind is the last, so the peer asks again.
        if (repeat && reply.change->running && !(unasked && !s.notifications.empty())) {
            *asked = false;
            reply.change->repeating = true;
            marks->after_offset = reply.change->output_offset;
            marks->after_epoch = reply.change->screen_epoch;
            if (marks->after_foreground_pgid)
                marks->after_foreground_pgid = reply.change->foreground_pgid;
            if (settle) settle->reset();
            *deadline = now + timeout;
        }
        return reply;
    };
    return OutputWait{answer, deadline, settle, repeat};
}

// Waits, with the live-state lock released, until the terminal has taken the write, it
// failed, or the bound passed.
ResponseTask answer_pending_write(LiveHolder& live, const PendingWrite& w) {
    auto settled = [&] {
        return w.writer->progress(w.ticket).state != PtyInput::Progress::State::pending;
    };
    if (!settled()) {
        auto deadline = asio::steady_timer::clock_type::now() + kWriteConfirmWait;
        co_await wait_for(*live.input_progress, settled, deadline);
    }
    co_return finish_write(live, w, w.writer->progress(w.ticket));
}

// Until when a read of the frame held waits for the echo: the echo wait after the last input,
// while the frame stands. None: no wait.
std::optional<asio::steady_timer::time_point> echo_deadline(LiveHolder& live,
                                                           const quor_protocol::FrameCursor& held) {
    std::lock_guard lock(live.mutex);
    const auto& s = live.inner;
    if (!s.last_input_at || !s.frame_stands(held)) return std::nullopt;
    auto deadline = *s.last_input_at + kEchoWait;
    if (asio::steady_timer::clock_type::now() >= deadline) return std::nullopt;
    return deadline;
}

// A caller renders right after its input was taken, usually before the echo has been read
// from the terminal. A render of the frame it already holds therefore waits, until the echo
// wait after the last input has passed, for the output that follows: the echo then comes in
// this reply and not one poll later. Any output, a resize or the agent's end ends the wait,
// so only input that nothing answers holds a render that long. None: no wait.
std::optional<OutputWait> echo_wait(LiveHolder& live, const quor_protocol::FrameCursor& held) {
    const auto deadline = echo_deadline(live, held);
    if (!deadline) return std::nullopt;
    auto unchanged = [held](const LiveHolderInner& s) { return s.frame_stands(held); };
    auto answer = [unchanged, held](LiveHolderInner& s,
                                    bool due) -> std::optional<quor_protocol::HolderResponse> {
        if (!due && unchanged(s)) return std::nullopt;
        return render_frame(s, held);
    };
    return OutputWait{answer, deadline_at(*deadline)};
}

}  // namespace

asio::awaitable<std::optional<std::string>> reply_to_line(std::string_view line,
                                                          stream_protocol::socket& socket,
                                                          LiveHolder& live,
                                                          const std::string& metadata_path,
                                                          const ShutdownSignal& shutdown,
                                                          bool more_sent) {
    if (blank(line)) co_return std::nullopt;
    auto parsed = quor_protocol::parse_holder_request(line);
    quor_protocol::HolderResponse response;
    auto* w = parsed.request ? std::get_if<quor_protocol::holder_op::WaitChange>(&*parsed.request)
                             : nullptr;
    if (w) {
        // A wait with a request behind it is answered once: the request ends it.
        OutputWait wait = change_wait(*w, !more_sent);
        // A wait for the frame after one held waits for the echo as a render of it would.
        if (w->render_after)
            if (auto echo = echo_deadline(live, *w->render_after))
                *wait.deadline = std::max(*wait.deadline, *echo);
        if (wait.repeat) co_return co_await answer_repeating_wait(socket, live, std::move(wait));
        co_return co_await answer_output_wait(socket, live, std::move(wait));
    }
    auto* r =
        parsed.request ? std::get_if<quor_protocol::holder_op::Render>(&*parsed.request) : nullptr;
    std::optional<OutputWait> echo = r && r->after ? echo_wait(live, *r->after) : std::nullopt;
    if (echo) co_return co_await answer_output_wait(socket, live, std::move(*echo));
    if (!parsed.request) {
        response = quor_protocol::HolderResponse::refusal(code::invalid_request, parsed.error);
    } else {
        HolderOutcome out =
            begin_holder_req(live, metadata_path, shutdown, std::move(*parsed.request));
        // No co_await inside a conditional expression: GCC 12 miscompiles it.
        if (out.pending)
            response = co_await answer_pending_write(live, *out.pending);
        else
            response = std::move(out.reply);
    }
    co_return reply_line(response);
}

namespace {

// Closes the connection when its peer sent nothing for `idle` while it was being read. One
// timer per connection, set again only when it fires: a read costs no timer of its own.
class IdleWatch {
  public:
    IdleWatch(stream_protocol::socket& socket, std::chrono::milliseconds idle)
        : state_(std::make_shared<State>(socket, idle)) {
        arm(state_, asio::steady_timer::clock_type::now() + idle);
    }
    ~IdleWatch() {
        state_->ended = true;
        state_->timer.cancel();
    }
    IdleWatch(const IdleWatch&) = delete;
    IdleWatch& operator=(const IdleWatch&) = delete;

    void reading() { state_->reading_since = asio::steady_timer::clock_type::now(); }
    void read() { state_->reading_since.reset(); }

  private:
    struct State {
        State(stream_protocol::socket& s, std::chrono::milliseconds i)
            : socket(s), idle(i), timer(s.get_executor()) {}
        stream_protocol::socket& socket;
        const std::chrono::milliseconds idle;
        asio::steady_timer timer;
        std::optional<asio::steady_timer::time_point> reading_since;
        bool ended = false;  // the connection is gone, and its socket with it
    };

    // Runs on the connection's own thread, so the state is not shared with another.
    static void arm(const std::shared_ptr<State>& s, asio::steady_timer::time_point at) {
        s->timer.expires_at(at);
        s->timer.async_wait([s](const asio::error_code&) {
            if (s->ended) return;
            auto now = asio::steady_timer::clock_type::now();
            if (s->reading_since && now - *s->reading_since >= s->idle) {
                asio::error_code ignored;
                s->socket.cancel(ignored);  // the read ends, and the connection with it
                return;
            }
            arm(s, (s->reading_since ? *s->reading_since : now) + s->idle);
        });
    }

    std::shared_ptr<State> state_;
};

// One read of what the peer has sent already; `would_block` when there is nothing yet.
std::tuple<asio::error_code, size_t> receive_without_blocking(stream_protocol::socket& socket,
                                                              std::array<char, 65536>& chunk) {
    for (;;) {
        ssize_t n = ::recv(socket.native_handle(), chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (n > 0) return {asio::error_code(), static_cast<size_t>(n)};
        if (n == 0) return {asio::error::eof, 0};
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {asio::error::would_block, 0};
        return {asio::error_code(errno, asio::system_category()), 0};
    }
}

}  // namespace

asio::awaitable<void> serve_holder_connection(stream_protocol::socket socket,
                                              std::string metadata_path,
                                              std::shared_ptr<LiveHolder> live,
                                              std::shared_ptr<ShutdownNotice> shutdown,
                                              std::chrono::milliseconds idle) {
    if (!quor_sys::peer_is_same_user(socket.native_handle())) co_return;
    ShutdownSignal raise = [shutdown] { shutdown->raise(); };
    std::string buffer;
    std::array<char, 65536> chunk{};
    IdleWatch watch(socket, idle);  // cancels the read of a peer that gave up or forgot us
    // Where the search for the line's end goes on: a long line arrives in many reads, and
    // scanning it from the start after each would cost its length squared.
    size_t scanned = 0;
    bool eof = false;
    // The last step wrote nothing from here: mostly a wait whose reply the feeder sent, which
    // went on because its peer sent again, so the next read is most likely there to be taken.
    bool peer_sent = false;
    for (;;) {
        size_t nl = buffer.find('\n', scanned);
        scanned = nl == std::string::npos ? buffer.size() : 0;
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
            watch.reading();
            // Taken here, what is there costs no round through the runtime; else the read waits.
            auto [ec, n] = peer_sent ? receive_without_blocking(socket, chunk)
                                     : std::tuple<asio::error_code, size_t>{asio::error::would_block, 0};
            peer_sent = false;
            if (ec == asio::error::would_block)
                std::tie(ec, n) = co_await socket.async_read_some(
                    asio::buffer(chunk), asio::experimental::as_tuple(asio::use_awaitable));
            watch.read();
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
        auto reply =
            co_await reply_to_line(line, socket, *live, metadata_path, raise, !buffer.empty());
        if (!reply) {
            peer_sent = true;
            continue;
        }
        // What the socket takes at once goes without a round through the runtime.
        const size_t sent = send_without_blocking(socket.native_handle(), *reply);
        if (sent == reply->size()) continue;
        auto [wec, wn] = co_await asio::async_write(socket, asio::buffer(*reply) + sent,
                                                    asio::experimental::as_tuple(asio::use_awaitable));
        (void)wn;
        if (wec) break;
    }
    asio::error_code ignored;
    socket.shutdown(stream_protocol::socket::shutdown_send, ignored);
    socket.close(ignored);
}

namespace {

// Accept errors that concern one connection only; the next accept may well succeed.
bool is_connection_error(const asio::error_code& ec) {
    return ec == asio::error::connection_aborted || ec == asio::error::interrupted ||
           ec.value() == EPROTO || ec.value() == EPERM;
}

}  // namespace

asio::awaitable<void> accept_holder_connections(stream_protocol::acceptor& acceptor,
                                                WorkerPool& workers,
                                                std::shared_ptr<LiveHolder> live,
                                                std::string metadata_path,
                                                std::shared_ptr<ShutdownNotice> shutdown,
                                                std::chrono::milliseconds idle) {
    using namespace asio::experimental::awaitable_operators;
    quor_sys::SpareDescriptor spare;
    bool exhaustion_logged = false;
    asio::steady_timer backoff(acceptor.get_executor());
    while (!shutdown->raised()) {
        auto result = co_await (
            acceptor.async_accept(workers.next(),
                                  asio::experimental::as_tuple(asio::use_awaitable)) ||
            shutdown->timer().async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
        if (result.index() == 1) {
            if (shutdown->raised()) break;
            continue;
        }
        auto [ec, socket] = std::move(std::get<0>(result));
        if (!ec) {
            // Connections run in parallel, each on the runtime it was accepted to.
            asio::co_spawn(
                socket.get_executor(),
                serve_holder_connection(std::move(socket), metadata_path, live, shutdown, idle),
                asio::detached);
            continue;
        }
        if (shutdown->raised()) break;
        if (is_connection_error(ec)) continue;
        // Out of descriptors (or another lasting fault): shed one waiting connection so the
        // listener stops being ready, say so once in the holder's life (it may recur for as
        // long as the limit is reached), and retry after a pause.
        if (quor_sys::is_descriptor_exhaustion(ec.value())) spare.shed(acceptor.native_handle());
        if (!exhaustion_logged) {
            // One plain write: nothing here may need a descriptor or a stream's state.
            std::string line = "quor-holder: accepting a connection failed: " +
                               std::string(std::strerror(ec.value())) + "; retrying\n";
            quor_sys::write_all(STDERR_FILENO, line);
            exhaustion_logged = true;
        }
        backoff.expires_after(kAcceptBackoff);
        co_await (backoff.async_wait(asio::experimental::as_tuple(asio::use_awaitable)) ||
                  shutdown->timer().async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
    }
}

}  // namespace quor_holder
