// Hook and status-line events: a hook moves the session's turn state; a status line names
// the session's model and records its profile's usage windows.
#include <map>

#include "daemon/clock.hpp"
#include "daemon/limits.hpp"
#include "daemon/log.hpp"
#include "daemon/supervisor.hpp"

namespace quord {

using quorlex::AgentState;

void Supervisor::applyEvent(const DaemonEvent& event) {
    if (const auto* hook = std::get_if<HookEvent>(&event))
        applyHook(*hook);
    else
        applyStatusline(std::get<StatuslineEvent>(event));
}

namespace {
std::shared_ptr<Session> sessionNamed(const std::vector<std::shared_ptr<Session>>& sessions,
                                      const std::optional<std::string>& id) {
    std::shared_ptr<Session> found;
    if (id)
        for (const auto& s : sessions)
            if (s->id() == *id) found = s;
    return found;
}
}  // namespace

void Supervisor::applyHook(const HookEvent& e) {
    auto s = sessionNamed(sessions, e.sessionId);
    if (!s || s->ended()) return;
    static const std::map<std::string, AgentState> turn = {
        {"UserPromptSubmit", AgentState::thinking}, {"PreToolUse", AgentState::tool_running},
        {"PostToolUse", AgentState::thinking},      {"Stop", AgentState::idle},
        {"SubagentStop", AgentState::thinking},     {"Notification", AgentState::needs_input},
        {"SessionStart", AgentState::idle},         {"SessionEnd", AgentState::idle},
    };
    auto t = turn.find(e.event);
    if (t == turn.end()) return;
    setTurn(*s, t->second);
    touch();
}

// Readings beyond these bounds are no status line of ours, and are dropped.
void Supervisor::applyStatusline(const StatuslineEvent& e) {
    if ((e.model && e.model->size() > kMaxNameBytes) ||
        (e.profileId && e.profileId->size() > kMaxNameBytes) ||
        e.windows.dump().size() > kMaxBodyBytes)
        return;
    try {
        if (auto s = sessionNamed(sessions, e.sessionId);
            s && e.model && !e.model->empty() && s->view.model != *e.model) {
            auto next = s->view;
            next.model = *e.model;
            saveView(*s, std::move(next));
            touch();
        }
        if (!e.profileId) return;
        OrderedJson reading = OrderedJson::object();
        for (const char* key : {"window_5h", "window_7d"})
            if (auto w = e.windows.find(key); w != e.windows.end()) reading[key] = *w;
        if (e.model) reading["model"] = *e.model;
        reading["observed_at"] = nowSecs();
        saveOrRefuse("the usage of profile " + *e.profileId,
                     [&] { store.saveProfileUsage(*e.profileId, reading); });
        profileUsage[*e.profileId] = std::move(reading);
        touch();
    } catch (const RpcError& err) {
        logLine(err.what());
    }
}

}  // namespace quord
