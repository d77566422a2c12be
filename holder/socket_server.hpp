// The holder's unix socket: binding, the accept loop and the line protocol per connection.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <asio.hpp>

#include "holder/live_state.hpp"
#include "holder/request_handler.hpp"
#include "holder/worker_pool.hpp"

namespace quor_holder {

// Longest request line served; a longer one is refused and its connection closed.
inline constexpr size_t kMaxRequestLine = 16 * 1024 * 1024;
// A connection that sends nothing for this long is closed.
inline constexpr std::chrono::milliseconds kIdleConnection{60000};
// Pause after an accept that failed for want of descriptors.
inline constexpr std::chrono::milliseconds kAcceptBackoff{100};

// Creates missing parent folders (0700), replaces only a stale socket at the path, binds
// with mode 0600 from the start and listens. The error text is the launch error.
std::optional<asio::local::stream_protocol::acceptor> bind_holder_socket(asio::io_context& io,
                                                                         const std::string& path,
                                                                         std::string& error);

// A one-shot notice with a stored permit: raising it completes the waits on timer(), also
// those that begin later. Waits and the raise run on the given strand.
class ShutdownNotice {
  public:
    explicit ShutdownNotice(asio::strand<asio::io_context::executor_type> strand)
        : strand_(strand), timer_(strand) {
        timer_.expires_at(asio::steady_timer::time_point::max());
    }
    void raise();
    bool raised() const { return raised_.load(); }
    asio::steady_timer& timer() { return timer_; }

  private:
    std::atomic<bool> raised_{false};
    asio::strand<asio::io_context::executor_type> strand_;
    asio::steady_timer timer_;
};

// Runs until the shutdown signal is raised; failed accepts are retried, after a pause when
// descriptors ran out. Each connection is served on a runtime of `workers`.
asio::awaitable<void> accept_holder_connections(asio::local::stream_protocol::acceptor& acceptor,
                                                WorkerPool& workers,
                                                std::shared_ptr<LiveHolder> live,
                                                std::string metadata_path,
                                                std::shared_ptr<ShutdownNotice> shutdown,
                                                std::chrono::milliseconds idle = kIdleConnection);

// One connection: request lines in, one reply line each; closed after `idle` without input.
// Runs on a runtime that one thread runs.
asio::awaitable<void> serve_holder_connection(asio::local::stream_protocol::socket socket,
                                              std::string metadata_path,
                                              std::shared_ptr<LiveHolder> live,
                                              std::shared_ptr<ShutdownNotice> shutdown,
                                              std::chrono::milliseconds idle);

// The reply to one line, or none when the line gets no reply (blank) or its reply went out
// already (a frame the output's feeder sent on `socket`). Writes and waits are awaited here,
// with the live-state lock released. `more_sent`: the peer sent more behind the line.
asio::awaitable<std::optional<std::string>> reply_to_line(
    std::string_view line, asio::local::stream_protocol::socket& socket, LiveHolder& live,
    const std::string& metadata_path, const ShutdownSignal& shutdown, bool more_sent = false);

}  // namespace quor_holder
