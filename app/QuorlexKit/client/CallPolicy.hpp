// What a daemon method's name decides for its call, as tables: the time-out of each socket
// wait and of an HTTPS request, how the line is sent on the socket (priority, cancellable,
// reply cap), whether an HTTPS error body is read as a refusal, and the interaction metric of
// a successful call. Names compare exactly; "board." is the one prefix.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "client/WorkerPools.hpp"
#include "diagnostics/InteractionMetric.hpp"

namespace quorlex::client {

enum class SocketSend { interactiveLine, cancellableLine, plainLine };

struct SocketPolicy {
    SocketSend send = SocketSend::plainLine;
    WorkPriority priority = WorkPriority::userInitiated;
    std::optional<std::int64_t> replyCap{};
    // False where the reply waits on the terminal (a write taken, a held frame read): the
    // caller's thread goes back to its events at once instead of waiting a moment for it.
    bool waitsBriefly = true;
    // The call connects a socket made ahead of it, and makes the next one once its reply has
    // come: a typed key's write then starts at its connect.
    bool readySocket = false;
    bool operator==(const SocketPolicy&) const = default;
};

inline constexpr std::int64_t historyReplyCap = 5242880;

SocketPolicy socketPolicy(std::string_view method);
std::int32_t socketTimeoutMs(std::string_view method);
double httpsTimeoutSeconds(std::string_view method);
bool readsHttpErrorBody(std::string_view method);
std::optional<diagnostics::InteractionMetric> callMetric(std::string_view method);

}  // namespace quorlex::client
