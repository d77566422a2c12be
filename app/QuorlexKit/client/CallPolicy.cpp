// The per-method tables. Time-outs and the error-body rule are the daemon contract's.
#include "client/CallPolicy.hpp"

#include <array>
#include <utility>

#include "model/DaemonContract.hpp"

namespace quorlex::client {

namespace {

namespace m = contract::method;
using diagnostics::InteractionMetric;

constexpr SocketPolicy interactiveLine{SocketSend::interactiveLine, WorkPriority::userInteractive};
constexpr SocketPolicy cancellableAt(WorkPriority priority,
                                     std::optional<std::int64_t> cap = std::nullopt) {
    return {SocketSend::cancellableLine, priority, cap};
}

// Methods missing here are plain lines at `userInitiated`.
constexpr std::array<std::pair<std::string_view, SocketPolicy>, 14> socketRows{{
    {m::sessionTerminalInput, interactiveLine},
    {m::sessionResize, interactiveLine},
    {m::sessionTerminalFrame, cancellableAt(WorkPriority::userInteractive)},
    {m::stateSnapshot, cancellableAt(WorkPriority::utility)},
    {m::sessionHistory, cancellableAt(WorkPriority::utility, historyReplyCap)},
    {m::sessionUsage, cancellableAt(WorkPriority::userInitiated)},
    {m::boardSetupTeams, cancellableAt(WorkPriority::userInitiated)},
    {m::boardSetupPreview, cancellableAt(WorkPriority::userInitiated)},
    {m::boardUsage, cancellableAt(WorkPriority::userInitiated)},
    {m::boardAnalytics, cancellableAt(WorkPriority::userInitiated)},
    {m::boardSearch, cancellableAt(WorkPriority::userInitiated)},
    {m::boardEstimate, cancellableAt(WorkPriority::userInitiated)},
    {m::boardThreadsList, cancellableAt(WorkPriority::userInitiated)},
    {m::boardThreadsRead, cancellableAt(WorkPriority::userInitiated)},
}};

constexpr std::array<std::pair<std::string_view, InteractionMetric>, 9> metricRows{{
    {m::sessionTerminalInput, InteractionMetric::terminalWrite},
    {m::sessionInput, InteractionMetric::terminalWrite},
    {m::sessionTerminalFrame, InteractionMetric::terminalFrameRead},
    {m::sessionHistory, InteractionMetric::historyRead},
    {m::boardThreadsList, InteractionMetric::boardRead},
    {m::boardThreadsRead, InteractionMetric::boardRead},
    {m::boardSearch, InteractionMetric::boardRead},
    {m::boardAnalytics, InteractionMetric::boardRead},
    {m::boardUsage, InteractionMetric::boardRead},
}};

}  // namespace

SocketPolicy socketPolicy(std::string_view method) {
    for (const auto& [name, policy] : socketRows)
        if (name == method) return policy;
    return {};
}

std::int32_t socketTimeoutMs(std::string_view method) {
    const auto seconds = contract::appTimeout(method, contract::Transport::unixSocket);
    return static_cast<std::int32_t>(std::chrono::milliseconds(seconds).count());
}

double httpsTimeoutSeconds(std::string_view method) {
    return static_cast<double>(contract::appTimeout(method, contract::Transport::https).count());
}

bool readsHttpErrorBody(std::string_view method) {
    return contract::readsErrorBodyOfHttpFailure(method);
}

std::optional<InteractionMetric> callMetric(std::string_view method) {
    for (const auto& [name, metric] : metricRows)
        if (name == method) return metric;
    return std::nullopt;
}

}  // namespace quorlex::client
