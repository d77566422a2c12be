// The per-method tables. Time-outs and the error-body rule are the daemon contract's.
#include "client/CallPolicy.hpp"

#include <array>
#include <utility>

#include "protocol/daemon_contract.hpp"

namespace quorlex::client {

namespace {

namespace m = quor_protocol::method;
using diagnostics::InteractionMetric;

// Turns a daemon method's name into the settings of its call. The socket policy and the
// interaction metric come from two constant tables, scanned from the top for an exact name, with a
// fallback when no row matches. The time-outs and the error-body rule are passed through from the
// daemon contract, so here they only change unit or type. The tables are independent:
// session_input has a metric but no socket row, so it is measured as a terminal write yet sent as
// a plain line.
constexpr SocketPolicy interactiveLine{SocketSend::interactiveLine, WorkPriority::userInteractive};
// The fields are given by position, so nullopt must hold the reply cap's place for false and true
// to reach waitsBriefly and readySocket.
constexpr SocketPolicy terminalWrite{SocketSend::interactiveLine, WorkPriority::userInteractive,
                                     std::nullopt, false, true};
// Cancellable, unlike the write, so a read the daemon is holding can be given up early.
constexpr SocketPolicy heldFrameRead{SocketSend::cancellableLine, WorkPriority::userInteractive,
                                     std::nullopt, false};
// Leaves waitsBriefly true and readySocket false. Of the rows below, only session_history passes a
// cap, 5242880 bytes.
constexpr SocketPolicy cancellableAt(WorkPriority priority,
                                     std::optional<std::int64_t> cap = std::nullopt) {
    return {SocketSend::cancellableLine, priority, cap};
}

// Methods missing here are plain lines at `userInitiated`.
constexpr std::array<std::pair<std::string_view, SocketPolicy>, 14> socketRows{{
    {m::session_terminal_input, terminalWrite},
    {m::session_resize, interactiveLine},
    {m::session_terminal_frame, heldFrameRead},
    {m::state_snapshot, cancellableAt(WorkPriority::utility)},
    {m::session_history, cancellableAt(WorkPriority::utility, historyReplyCap)},
    {m::session_usage, cancellableAt(WorkPriority::userInitiated)},
    {m::board_setup_teams, cancellableAt(WorkPriority::userInitiated)},
    {m::board_setup_preview, cancellableAt(WorkPriority::userInitiated)},
    {m::board_usage, cancellableAt(WorkPriority::userInitiated)},
    {m::board_analytics, cancellableAt(WorkPriority::userInitiated)},
    {m::board_search, cancellableAt(WorkPriority::userInitiated)},
    {m::board_estimate, cancellableAt(WorkPriority::userInitiated)},
    {m::board_threads_list, cancellableAt(WorkPriority::userInitiated)},
    {m::board_threads_read, cancellableAt(WorkPriority::userInitiated)},
}};

// Keep the count equal to the rows: too many fail to compile, while too few leave rows with an
// empty name that an empty method would match.
constexpr std::array<std::pair<std::string_view, InteractionMetric>, 9> metricRows{{
    {m::session_terminal_input, InteractionMetric::terminalWrite},
    {m::session_input, InteractionMetric::terminalWrite},
    {m::session_terminal_frame, InteractionMetric::terminalFrameRead},
    {m::session_history, InteractionMetric::historyRead},
    {m::board_threads_list, InteractionMetric::boardRead},
    {m::board_threads_read, InteractionMetric::boardRead},
    {m::board_search, InteractionMetric::boardRead},
    {m::board_analytics, InteractionMetric::boardRead},
    {m::board_usage, InteractionMetric::boardRead},
}};

}  // namespace

SocketPolicy socketPolicy(std::string_view method) {
    for (const auto& [name, policy] : socketRows)
        if (name == method) return policy;
    // The member defaults: a plain line at userInitiated, with no cap, a brief wait and no ready
    // socket.
    return {};
}

std::int32_t socketTimeoutMs(std::string_view method) {
    const auto seconds = quor_protocol::app_timeout(method, quor_protocol::Transport::unix_socket);
    // A time-out of 30 seconds becomes 30000; the 32-bit result holds about 24 days.
    return static_cast<std::int32_t>(std::chrono::milliseconds(seconds).count());
}

double httpsTimeoutSeconds(std::string_view method) {
    // Takes the count as it stands, so it relies on the contract giving whole seconds.
    return static_cast<double>(
        quor_protocol::app_timeout(method, quor_protocol::Transport::https).count());
}

bool readsHttpErrorBody(std::string_view method) {
    return quor_protocol::reads_error_body_of_http_failure(method);
}

std::optional<InteractionMetric> callMetric(std::string_view method) {
    for (const auto& [name, metric] : metricRows)
        if (name == method) return metric;
    return std::nullopt;
}

}  // namespace quorlex::client
