// The supervisor daemon's core: the control and events sockets, the dispatch table of
// method name to handler, start and stop. The methods live in daemon/methods/, one file per
// family; the state they work on is the Supervisor.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include <asio.hpp>

#include "daemon/access.hpp"
#include "daemon/methods/methods.hpp"
#include "daemon/options.hpp"
#include "daemon/store.hpp"
#include "daemon/supervisor.hpp"
#include "sys/fd.hpp"

namespace quord {

class Daemon {
  public:
    Daemon(asio::io_context& io, DaemonOptions options, Store& store);

    // Loads the stored state, reattaches to live holders and starts listening.
    // Throws std::runtime_error when a socket cannot be bound.
    void start();
    void stop();

    // Answers one request line with one reply line (without its line feed).
    asio::awaitable<std::string> answerLine(const std::string& line, Reach reach = Reach::owner);

    // Applies one events.sock line.
    void applyEventLine(const std::string& line);

  private:
    using Serve = asio::awaitable<void> (Daemon::*)(asio::local::stream_protocol::socket);
    asio::awaitable<void> acceptOn(asio::local::stream_protocol::acceptor& acceptor,
                                   const char* name, Serve serve);
    void shedOne(asio::local::stream_protocol::acceptor& acceptor);
    asio::awaitable<void> serveControl(asio::local::stream_protocol::socket socket);
    asio::awaitable<void> serveEvents(asio::local::stream_protocol::socket socket);
    void watchSignals();

    asio::io_context& io_;
    DaemonOptions options_;
    Supervisor state_;
    asio::local::stream_protocol::acceptor control_;
    asio::local::stream_protocol::acceptor events_;
    asio::signal_set signals_;
    std::map<std::string, MethodEntry, std::less<>> methods_;
    quor_sys::Fd spare_;  // given up to shed one connection when descriptors run out
};

}  // namespace quord
