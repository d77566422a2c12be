// The method families of the control socket. Each family file lists its methods with their
// handlers; a handler reads its params through a parameter record, checks its guards and
// returns its result record as JSON. The core's dispatch table is the union of the lists.
#pragma once

#include <span>
#include <string_view>

#include <asio.hpp>

#include "daemon/rpc.hpp"
#include "protocol/daemon_contract.hpp"

namespace quord {

class Supervisor;
struct Session;

namespace method = quor_protocol::method;

using Method = asio::awaitable<OrderedJson> (*)(Supervisor& d, const Json& params);
// A handler that writes its result straight as compact JSON text: the replies the app asks
// for all the time, where building the tree costs more than the rest of the call.
using TextMethod = asio::awaitable<std::string> (*)(Supervisor& d, const Json& params);

// A method's name and its handler: `run` or `runText`, the other null.
struct MethodEntry {
    constexpr MethodEntry(std::string_view name, Method run) : name(name), run(run) {}
    constexpr MethodEntry(std::string_view name, TextMethod runText)
        : name(name), runText(runText) {}

    std::string_view name;
    Method run = nullptr;
    TextMethod runText = nullptr;
};

std::span<const MethodEntry> daemonMethods();
std::span<const MethodEntry> workspaceMethods();
std::span<const MethodEntry> sessionMethods();
std::span<const MethodEntry> spawnMethods();
std::span<const MethodEntry> terminalMethods();
std::span<const MethodEntry> actionMethods();
std::span<const MethodEntry> queueMethods();
std::span<const MethodEntry> notificationMethods();
std::span<const MethodEntry> routerMethods();
std::span<const MethodEntry> deviceMethods();
std::span<const MethodEntry> boardMethods();

// Ends the board run of a session that has just ended, moving its task on.
void settleBoardRun(Supervisor& d, const Session& s);

}  // namespace quord
