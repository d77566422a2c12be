// The endpoint's scopes: the methods a "stream_steer" token may call, and the rule that keeps
// shell sessions to the administrative callers.
#include "daemon/access.hpp"

#include <set>
#include <string>

#include "daemon/supervisor.hpp"
#include "model/FleetRecords.hpp"
#include "protocol/holder_response.hpp"
#include "protocol/text.hpp"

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

// The session the method will reach, found by the same reader and lookup it uses.
std::shared_ptr<Session> reachedBy(Supervisor& d, Names names, const Json& params) {
    try {
        if (names == Names::id) return d.find(readParams<SessionTarget>(params));
        if (!params.is_object() || !params.contains("target")) return nullptr;
        return localFleetSession(d, quorlex::NativeFleetTarget::fromJson(params["target"]));
    } catch (const RpcError&) {
        return nullptr;
    } catch (const quorlex::DecodeError&) {
        return nullptr;
    }
}

}  // namespace

std::shared_ptr<Session> localFleetSession(Supervisor& d, const quorlex::NativeFleetTarget& t) {
    // Another spelling ("LOCAL", "", "x") is a paired device's id or none: never this computer.
    if (t.peerID != "local") return nullptr;
    try {
        return d.find(SessionTarget{t.sessionID, t.startedAt, std::nullopt});
    } catch (const RpcError&) {
        return nullptr;
    }
}

void refuseShell(const Session& s, std::string_view caller, std::string_view m) {
    if (s.view.kind != quorlex::SessionKind::shell) return;
    throw RpcError(error_code::insufficient_scope,
                   std::string(caller) + " may not put input into shell session " + s.id() +
                       " (" + std::string(m) + "): a shell runs what it is given as commands, " +
                       (m == method::fleet_send
                            ? "and fleet messages go to agents only"
                            : "so it takes input only from this computer's socket or an admin token"));
}

bool refuseShellInput(Supervisor& d, std::string_view caller, std::string_view m, Json& params) {
    const InputMethod* entry = inputMethod(m);
    if (!entry) return false;
    auto s = reachedBy(d, entry->names, params);
    if (!s) return false;
    refuseShell(*s, caller, m);
    // A fleet target names its run already, and the send checks the session it reaches.
    if (entry->names != Names::id) return false;
    // A start time given was the run found; an absent or null one becomes it.
    const Json pinned = s->view.startedAt;
    if (params.value("expected_started_at", Json()) == pinned) return false;
    params["expected_started_at"] = pinned;
    return true;
}

namespace {

bool carriesTail(std::string_view m) {
    return m == method::session_inspect || m == method::session_terminal_frame;
}

}  // namespace

void narrowRequest(std::string_view m, Json& params) {
    if (m != method::session_terminal_frame || !params.is_object()) return;
    auto after = params.find("after");
    if (after != params.end() && after->is_object()) (*after)["verbatim"] = false;
}

void narrowReply(std::string_view m, OrderedJson& result) {
    if (!carriesTail(m) || !result.is_object()) return;
    // The state after the tail can carry a character the program wrote.
    if (auto state = result.find(quor_protocol::kTailState);
        state != result.end() && state->is_string())
        *state = quor_protocol::redact_secrets(state->get_ref<const std::string&>());
    auto tail = result.find("pty_tail");
    if (tail == result.end() || !tail->is_string() || tail->get_ref<const std::string&>().empty())
        return;
    std::string redacted = quor_protocol::redact_secrets(tail->get_ref<const std::string&>());
    if (redacted == tail->get_ref<const std::string&>()) return;
    const auto size = static_cast<std::int64_t>(redacted.size());
    *tail = std::move(redacted);
    auto range = result.find("frame_range");
    if (range == result.end() || !range->is_object()) return;
    if (auto cursor = range->find("cursor"); cursor != range->end() && cursor->is_object())
        (*cursor)["verbatim"] = false;
    range->erase("grids");
    if (range->contains("retained")) (*range)["retained"] = size;
}

}  // namespace quord
