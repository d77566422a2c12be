// Hook and status-line events: a hook moves the session's turn state; a status line names
// the session's model. Both record the usage windows of the profile they carry.
#include <map>

#include "daemon/clock.hpp"
#include "daemon/limits.hpp"
#include "daemon/log.hpp"
#include "daemon/supervisor.hpp"
#include "providers/rate_limits.hpp"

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
    if (!s) return;
    // Claude Code's hooks can carry the account's windows, as its status line does.
    const auto* profile = router.findById(s->view.profileId);
    if (e.rateLimits && profile && profile->provider == "claude" && s->view.provider == "claude" &&
        e.rateLimits->dump().size() <= kMaxBodyBytes) {
        try {
            const auto limits = quor_providers::parse_claude_statusline_json(
                nlohmann::json{{"rate_limits", *e.rateLimits}}.dump());
            if (limits.window_5h || limits.window_7d)
                router.observeUsage("claude", s->view.profileId,
                                    usageReading(kHookSource, nowSecs(), limits.window_5h,
                                                 limits.window_7d));
        } catch (const std::exception& err) {
            logLine(std::string("a hook's usage reading was not kept: ") + err.what());
        }
    }
    if (s->ended()) return;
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
        auto window = [&](const char* key) {
            auto w = e.windows.find(key);
            return w == e.windows.end() ? std::nullopt : quor_providers::read_rate_window(*w);
        };
        // A status line without windows (an API key's) tells nothing of the account.
        auto reading = usageReading(kStatuslineSource, nowSecs(), window("window_5h"),
                                    window("window_7d"));
        if (reading.window5h || reading.window7d)
            router.observeUsage("claude", *e.profileId, std::move(reading));
    } catch (const RpcError& err) {
        logLine(err.what());
    }
}

}  // namespace quord
