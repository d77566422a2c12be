// The endpoint's scopes: the methods a "stream_steer" token may call, and the rule that keeps
// shell sessions to the administrative callers.
#include "daemon/access.hpp"

#include <optional>
#include <set>
#include <string>

#include "daemon/supervisor.hpp"
#include "model/FleetRecords.hpp"

namespace quord {

namespace method = quor_protocol::method;

bool streamSteerMay(std::string_view m) {
    // Watching and steering sessions; never starting programs, changing settings or pairing.
    static const std::set<std::string_view> allowed{
        method::daemon_ping,           method::state_snapshot,
        method::session_list,          method::session_inspect,
        method::session_steer,         method::session_action,
        method::session_action_checked, method::session_input,
        method::session_terminal_input, method::session_terminal_frame,
        method::session_resize,        method::session_history,
        method::session_usage,         method::queue_list,
        method::queue_add,             method::queue_remove,
        method::queue_move,            method::queue_clear,
        method::queue_flush,           method::notification_list,
        method::notification_ack,      method::devices_list,
        method::device_activity,       method::fleet_list,
        method::fleet_inspect,         method::fleet_send,
        method::fleet_receipt,         method::fleet_activity,
    };
    return allowed.contains(m);
}

namespace {

// The methods that put text or keys into a session, queue them for one, or send to one, and
// how each names that session.
enum class Names { id, fleetTarget };

struct InputMethod {
    std::string_view name;
    Names names;
};

// Starting a session (a shell among them) is outside the stream_steer scope altogether.
constexpr InputMethod kInputMethods[] = {
    {method::session_steer, Names::id},          {method::session_action, Names::id},
    {method::session_action_checked, Names::id}, {method::session_input, Names::id},
    {method::session_terminal_input, Names::id}, {method::queue_add, Names::id},
    {method::queue_remove, Names::id},           {method::queue_move, Names::id},
    {method::queue_clear, Names::id},            {method::queue_flush, Names::id},
    {method::fleet_send, Names::fleetTarget},
};

const InputMethod* inputMethod(std::string_view m) {
    for (const auto& entry : kInputMethods)
        if (entry.name == m) return &entry;
    return nullptr;
}

std::optional<std::string> sessionNamed(Names names, const Json& params) {
    if (!params.is_object()) return std::nullopt;
    if (names == Names::id) {
        auto it = params.find("id");
        if (it == params.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    }
    auto it = params.find("target");
    if (it == params.end()) return std::nullopt;
    try {
        auto target = quorlex::NativeFleetTarget::fromJson(*it);
        if (target.peerID != "local") return std::nullopt;  // another router's own rules hold
        return target.sessionID;
    } catch (const quorlex::DecodeError&) {
        return std::nullopt;
    }
}

}  // namespace

void refuseShellInput(Supervisor& d, std::string_view caller, std::string_view m,
                      const Json& params) {
    const InputMethod* entry = inputMethod(m);
    if (!entry) return;
    const auto id = sessionNamed(entry->names, params);
    if (!id) return;
    for (const auto& s : d.sessions)
        if (s->id() == *id && s->view.kind == quorlex::SessionKind::shell)
            throw RpcError(error_code::insufficient_scope,
                           std::string(caller) + " may not call " + std::string(m) +
                               " on shell session " + *id +
                               ": a shell takes input only from this computer or an admin token");
}

}  // namespace quord
