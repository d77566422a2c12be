// A reply that the output's feeder sends for a held wait: who is woken for it, and that it
// reaches the peer whole when the socket cannot take it at once.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/experimental/as_tuple.hpp>
#include <string>
#include <thread>

#include "holder/held_wait.hpp"
#include "holder/live_state.hpp"

using namespace quor_holder;
using asio::local::stream_protocol;

namespace {

struct SendCase {
    const char* name;
    bool peer_watched;
    size_t size;
    bool connection_woken;
};

// The connection's side: sleeps on its timer, then writes what the feeder left.
asio::awaitable<void> finish(stream_protocol::socket& conn, std::shared_ptr<asio::steady_timer> t,
                             HeldWait& held, bool& woken) {
    co_await t->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    woken = true;
    std::string rest = co_await held.rest();
    co_await asio::async_write(conn, asio::buffer(rest),
                               asio::experimental::as_tuple(asio::use_awaitable));
    conn.shutdown(stream_protocol::socket::shutdown_send);
}

}  // namespace

TEST(HeldWait, TheFeedersReplyReachesThePeerWholeAndWakesTheConnectionOnlyWhenNeeded) {
    const SendCase cases[] = {
        {"sent whole, the peer watched", true, 2000, false},
        {"sent whole, the peer not watched", false, 2000, true},
        // Far more than a socket holds: the connection writes the rest.
        {"too large for the socket", true, 8 << 20, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        asio::io_context io(1);
        stream_protocol::socket conn(io);
        conn.assign(stream_protocol(), fds[0]);
        auto timer = std::make_shared<asio::steady_timer>(io);
        timer->expires_at(asio::steady_timer::time_point::max());
        HeldWait held(
            fds[0],
            [](LiveHolderInner&, bool) -> std::optional<quor_protocol::HolderResponse> {
                return quor_protocol::HolderResponse::success();
            },
            timer);
        if (!c.peer_watched) held.stop_watching_peer();
        bool woken = false;
        asio::co_spawn(io, finish(conn, timer, held, woken), asio::detached);
        io.poll();  // the connection sleeps on its timer

        std::string line(c.size, 'x');
        line.back() = '\n';
        held.send(line);  // the peer reads nothing yet
        io.poll();
        EXPECT_EQ(woken, c.connection_woken);
        std::string received;
        std::thread peer([&] {
            char buf[65536];
            for (ssize_t n; (n = ::read(fds[1], buf, sizeof buf)) > 0;)
                received.append(buf, static_cast<size_t>(n));
        });
        if (!woken) timer->cancel();  // as the peer's next request would
        io.run();
        peer.join();
        EXPECT_EQ(received.size(), line.size());
        EXPECT_EQ(received, line);
        ::close(fds[1]);
    }
}
