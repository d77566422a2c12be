// Daemon RPC client (one unix connection per request, per-method time-outs, one automatic
// start and retry), the daemon launcher, and bounded unix-socket helpers for the event bridges.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cli/cli.hpp"
#include "protocol/rpc_envelope.hpp"

namespace quor_cli {

// The envelope records are the protocol's.
using quor_protocol::RpcError;
using quor_protocol::RpcResponse;

struct RpcNotRunning {};
struct RpcFailed {
    std::string message;
};
using RpcSendOutcome = std::variant<RpcResponse, RpcNotRunning, RpcFailed>;

// Result of a request: the result value or an error text.
struct RpcResult {
    std::optional<Json> value;
    std::string error;
};

RpcSendOutcome send_rpc_request(const std::string& socket_path, std::string_view method,
                                const Json& params);
RpcResult rpc_call(const GlobalOptions& opts, std::string_view method, const Json& params);
// rpc_call that ends the command through exit_with_error on failure.
Json rpc_or_exit(const GlobalOptions& opts, std::string_view method, const Json& params);

RpcResult ensure_daemon(const GlobalOptions& opts, std::optional<std::uint16_t> http_port);
// QUORD_BIN, else quord beside this program: its folder, the parent, ../libexec/quor/.
std::optional<std::string> locate_daemon_binary();

// Connects to a unix socket and writes one line, all within the deadline; true when the whole
// line was written. Never blocks past the deadline.
bool send_line_bounded(const std::string& socket_path, const std::string& line,
                       std::chrono::milliseconds connect_limit,
                       std::chrono::milliseconds total_limit);

}  // namespace quor_cli
