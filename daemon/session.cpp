// Session bookkeeping and its SessionSnapshot writer.
#include "daemon/session.hpp"

#include "model/SessionSnapshot.hpp"

namespace quord {

std::string Session::agentState() const {
    if (ended()) return exitCode.value_or(0) == 0 ? "done" : "failed";
    if (!running) return "done";
    if (screenState == "permission_prompt") return "needs_permission";
    if (screenState == "folder_trust_dialog") return "needs_input";
    if (screenState == "limit_dialog" || screenState == "client_reset_wait") return "rate_limited";
    if (screenState == "reset_ready_prompt") return "needs_input";
    if (!holderReachable && startedAt == 0) return "starting";
    if (hookState) return *hookState;
    if (screenState == "empty_input_box") return "idle";
    return kind == "shell" ? "idle" : "thinking";
}

Json Session::durable() const {
    Json j;
    j["id"] = id;
    j["title"] = title;
    j["project"] = project;
    j["workspace"] = workspace;
    j["cwd"] = cwd;
    j["kind"] = kind;
    j["provider"] = provider;
    j["model"] = model;
    if (effort) j["effort"] = *effort;
    j["profile_id"] = profileId;
    j["holder_dir"] = holderDir;
    j["socket_path"] = socketPath;
    j["metadata_path"] = metadataPath;
    j["started_at"] = startedAt;
    if (pid) j["pid"] = *pid;
    if (holderPid) j["holder_pid"] = *holderPid;
    if (endedAt) j["ended_at"] = *endedAt;
    if (exitCode) j["exit_code"] = *exitCode;
    j["status_pills"] = Json::array();
    for (const auto& p : statusPills) j["status_pills"].push_back(Json::parse(p.dump()));
    if (progress) j["progress"] = Json::parse(progress->dump());
    if (pr) j["pr"] = Json::parse(pr->dump());
    if (pairedSessionId) j["paired_session_id"] = *pairedSessionId;
    if (activePrompt) j["active_prompt"] = *activePrompt;
    if (requestKey) j["request_key"] = *requestKey;
    return j;
}

namespace {
std::string text(const Json& j, const char* key, const std::string& fallback = "") {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : fallback;
}
std::optional<std::int64_t> integer(const Json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
}
std::optional<std::string> optText(const Json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}
}  // namespace

std::shared_ptr<Session> Session::fromDurable(const Json& j) {
    auto s = std::make_shared<Session>();
    s->id = text(j, "id");
    s->title = text(j, "title", s->id);
    s->project = text(j, "project", "workspace");
    s->workspace = text(j, "workspace", "Default");
    s->cwd = text(j, "cwd");
    s->kind = text(j, "kind", "shell");
    s->provider = text(j, "provider", s->kind);
    s->model = text(j, "model");
    s->effort = optText(j, "effort");
    s->profileId = text(j, "profile_id", "default");
    s->holderDir = text(j, "holder_dir");
    s->socketPath = text(j, "socket_path");
    s->metadataPath = text(j, "metadata_path");
    s->startedAt = integer(j, "started_at").value_or(0);
    s->pid = integer(j, "pid");
    s->holderPid = integer(j, "holder_pid");
    s->endedAt = integer(j, "ended_at");
    s->exitCode = integer(j, "exit_code");
    if (auto it = j.find("status_pills"); it != j.end() && it->is_array())
        for (const auto& p : *it) s->statusPills.push_back(OrderedJson::parse(p.dump()));
    if (auto it = j.find("progress"); it != j.end() && it->is_object())
        s->progress = OrderedJson::parse(it->dump());
    if (auto it = j.find("pr"); it != j.end() && it->is_object())
        s->pr = OrderedJson::parse(it->dump());
    s->pairedSessionId = optText(j, "paired_session_id");
    s->activePrompt = optText(j, "active_prompt");
    s->requestKey = optText(j, "request_key");
    s->running = !s->ended();
    return s;
}

OrderedJson queuedPromptsJson(const std::vector<StoredPrompt>& queue) {
    OrderedJson list = OrderedJson::array();
    for (const auto& p : queue) {
        OrderedJson q;
        q["id"] = p.id;
        q["text"] = p.text;
        q["queued_at"] = p.queuedAt;
        list.push_back(std::move(q));
    }
    return list;
}

OrderedJson appTerminalModes(const Json& m) {
    auto flag = [&](const char* key) {
        auto it = m.find(key);
        return it != m.end() && it->is_boolean() && it->get<bool>();
    };
    auto number = [&](const char* key) -> std::uint64_t {
        auto it = m.find(key);
        if (it == m.end() || !it->is_number_unsigned()) return 0;
        auto v = it->get<std::uint64_t>();
        return v <= 65535 ? v : 0;
    };
    OrderedJson out;
    out["alternate_screen"] = flag("alternate_screen");
    out["mouse_tracking"] = number("mouse_tracking");
    out["mouse_encoding"] = number("mouse_encoding");
    out["alternate_scroll"] = flag("alternate_scroll");
    return out;
}

OrderedJson sessionSnapshot(const Session& s, bool withLines, const std::string* ptyTail,
                            const OrderedJson* frameRange) {
    OrderedJson j;
    j["id"] = s.id;
    j["title"] = s.title;
    j["project"] = s.project;
    j["workspace"] = s.workspace;
    j["cwd"] = s.cwd;
    j["kind"] = s.kind;
    j["provider"] = s.provider;
    j["model"] = s.model;
    if (s.effort) j["effort"] = *s.effort;
    j["profile_id"] = s.profileId;
    j["device_id"] = "local";
    j["device_label"] = "This Computer";
    j["state"] = s.agentState();
    j["screen_state"] = s.screenState;
    j["has_terminal_draft"] = false;
    if (s.screenEpoch) j["screen_epoch"] = *s.screenEpoch;
    if (s.foregroundPgid && !s.ended()) j["terminal_foreground_pgid"] = *s.foregroundPgid;
    if (s.pid) j["pid"] = *s.pid;
    if (s.holderPid) j["holder_pid"] = *s.holderPid;
    j["started_at"] = s.startedAt;
    if (s.lastOutputAt) j["last_output_at"] = *s.lastOutputAt;
    if (s.endedAt) j["ended_at"] = *s.endedAt;
    if (s.exitCode) j["exit_code"] = *s.exitCode;
    if (s.screenState == "limit_dialog" && !s.ended()) {
        OrderedJson rl;
        rl["reason"] = s.heldReason.value_or("Usage limit dialog on screen; input is held.");
        j["rate_limit"] = std::move(rl);
    }
    j["status_pills"] = OrderedJson::array();
    for (const auto& p : s.statusPills) j["status_pills"].push_back(p);
    if (s.progress) j["progress"] = *s.progress;
    if (s.pr) j["pr"] = *s.pr;
    if (s.pairedSessionId) j["paired_session_id"] = *s.pairedSessionId;
    if (s.activePrompt) j["active_prompt"] = *s.activePrompt;
    j["queued_prompts"] = queuedPromptsJson(s.queue);
    j["turns"] = OrderedJson::array();
    j["screen_lines"] = OrderedJson::array();
    if (withLines)
        for (const auto& l : s.screenLines) j["screen_lines"].push_back(l);
    j["pty_tail"] = ptyTail ? *ptyTail : std::string();
    if (frameRange) j["frame_range"] = *frameRange;
    if (s.terminalModes) j["terminal_modes"] = *s.terminalModes;
    // Written through the app's own record, so every reply reads as the app expects.
    return quorlex::SessionSnapshot::fromJson(Json::parse(j.dump())).toJson();
}

}  // namespace quord
