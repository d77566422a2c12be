// Sessions: list, inspect, steer, stop, close and the decorations callers set.
#include <signal.h>

#include <algorithm>
#include <filesystem>

#include "daemon/holder_link.hpp"
#include "daemon/log.hpp"
#include "daemon/methods/methods.hpp"
#include "daemon/prompt.hpp"
#include "daemon/supervisor.hpp"
#include "model/SessionMethods.hpp"

namespace quord {

namespace {

using namespace std::chrono_literals;
namespace hop = quor_protocol::holder_op;
using quorlex::SteerMode;

asio::awaitable<OrderedJson> sessionList(Supervisor& d, const Json& params) {
    const auto p = readParams<quorlex::SessionListParams>(params);
    quorlex::SessionListResult r;
    for (const auto& s : d.sessions)
        if (!p.project || s->view.project == *p.project) r.sessions.push_back(snapshot(*s, true));
    co_return r.toJson();
}

asio::awaitable<OrderedJson> sessionInspect(Supervisor& d, const Json& params) {
    auto s = d.find(params);
    if (s->ended()) co_return snapshot(*s, true).toJson();
    std::optional<quor_protocol::HolderSnapshot> snap;
    try {
        auto reply = co_await d.holder(s, hop::Inspect{});
        snap = std::move(reply.snapshot);
    } catch (const RpcError&) {
    }
    if (!snap) co_return snapshot(*s, true).toJson();
    bool moved = false;
    if (d.applyHolderSnapshot(*s, *snap, moved)) d.touch();
    d.applyLines(*s, *snap);
    co_return snapshot(*s, true, std::move(snap->pty_tail)).toJson();
}

// Ctrl-C first; on the usage-limit menu it goes through the menu's own guard. Returns the
// holder's refusal, if any.
asio::awaitable<std::string> interrupt(Supervisor& d, std::shared_ptr<Session> s) {
    std::string refusal;
    try {
        quor_protocol::HolderRequest req =
            s->screen() == quorlex::ScreenState::limit_dialog
                ? quor_protocol::HolderRequest(
                      hop::NavigateLimit{bytesOf("\x03"), s->view.screenEpoch.value_or(0)})
                : quor_protocol::HolderRequest(hop::Write{bytesOf("\x03"), false, {}});
        co_await d.holder(s, req);
    } catch (const HolderRefusal& r) {
        refusal = r.what();
    }
    d.poke(*s);
    co_return refusal;
}

asio::awaitable<OrderedJson> sessionSteer(Supervisor& d, const Json& params) {
    const auto p = readParams<quorlex::SessionSteerParams>(params);
    auto s = d.find(params);
    std::string prompt = normalisePrompt(p.prompt);
    const SteerMode mode = p.mode.value_or(SteerMode::auto_);
    if (s->ended()) throw RpcError("session_not_found", "session " + s->id() + " has ended");
    quorlex::SessionSteerResult r;
    std::string held;
    if (mode == SteerMode::interrupt) held = co_await interrupt(d, s);
    const bool earlier = !s->view.queuedPrompts.empty();
    if (mode == SteerMode::queue || mode == SteerMode::interrupt || earlier) {
        if (held.empty())
            held = mode == SteerMode::queue ? "Queued by request"
                                            : "Waiting for the agent's empty prompt";
        if (earlier && mode != SteerMode::queue) held = "Earlier prompts are queued";
    } else {
        r.delivered = co_await d.deliver(s, prompt, &held);
    }
    r.queued = !r.delivered;
    if (r.queued) {
        d.enqueue(*s, prompt);
        d.touch();
        d.poke(*s);
        r.heldReason = held;
    }
    r.session = snapshot(*s, true);
    co_return r.toJson();
}

asio::awaitable<OrderedJson> sessionStop(Supervisor& d, const Json& params) {
    auto s = d.find(params);
    quorlex::SessionStopResult r{true};
    if (s->ended()) co_return r.toJson();
    try {
        co_await d.holder(s, hop::Stop{});
    } catch (const RpcError&) {
        r.stopped = false;
    }
    d.poke(*s);
    co_return r.toJson();
}

// The close request's remote guards, which a session of this machine never needs.
struct CloseGuards {
    static CloseGuards fromJson(const Json& params) {
        const quorlex::ObjectReader in(params);
        in.optional<std::string>("expected_endpoint");
        in.optional<std::string>("expected_registration");
        return {};
    }
};

asio::awaitable<OrderedJson> sessionClose(Supervisor& d, const Json& params) {
    auto s = d.find(params);
    readParams<CloseGuards>(params);
    bool reached = true;
    try {
        co_await d.holder(s, hop::ShutdownHolder{}, 3s);
    } catch (const RpcError&) {
        reached = false;
    }
    if (!reached && !s->ended() && s->view.holderPid && *s->view.holderPid > 1)
        ::kill(static_cast<pid_t>(*s->view.holderPid), SIGTERM);
    s->closed = true;
    d.poke(*s);
    std::erase(d.sessions, s);
    d.store.deleteSession(s->id());
    std::error_code ec;
    std::filesystem::remove(s->holderDir + "/spec.json", ec);
    d.touch();
    logLine("closed session " + s->id());
    co_return quorlex::SessionStopResult{true}.toJson();
}

asio::awaitable<OrderedJson> sessionMetaUpdate(Supervisor& d, const Json& params) {
    const auto p = readParams<quorlex::SessionMetaUpdateParams>(params);
    auto s = d.find(params);
    auto& v = s->view;
    if (p.title) v.title = *p.title;
    if (p.pairedSessionId) v.pairedSessionId = *p.pairedSessionId;
    if (p.statusPill) {
        auto same =
            std::find_if(v.statusPills.begin(), v.statusPills.end(),
                         [&](const quorlex::StatusPill& x) { return x.key == p.statusPill->key; });
        if (same != v.statusPills.end())
            *same = *p.statusPill;
        else
            v.statusPills.push_back(*p.statusPill);
    }
    if (p.progress) v.progress = p.progress;
    if (p.pr) v.pr = p.pr;
    d.persist(*s);
    d.touch();
    co_return snapshot(*s, true).toJson();
}

const MethodEntry kMethods[] = {
    {method::session_list, sessionList},   {method::session_inspect, sessionInspect},
    {method::session_steer, sessionSteer}, {method::session_stop, sessionStop},
    {method::session_close, sessionClose}, {method::session_meta_update, sessionMetaUpdate},
};

}  // namespace

std::span<const MethodEntry> sessionMethods() {
    return kMethods;
}

}  // namespace quord
