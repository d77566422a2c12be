// Sessions: list, inspect, steer, stop, close and the decorations callers set.
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "daemon/async.hpp"
#include "daemon/devices.hpp"
#include "daemon/holder_link.hpp"
#include "daemon/limits.hpp"
#include "daemon/log.hpp"
#include "daemon/methods/methods.hpp"
#include "daemon/prompt.hpp"
#include "daemon/supervisor.hpp"
#include "model/SessionMethods.hpp"
#include "sys/private_files.hpp"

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
    boundListedScreens(r.sessions, loweredBound(kListedScreenBytesEnv, kMaxListedScreenBytes));
    co_return r.toJson();
}

// A session of this machine, else one a paired router streams here: its screen is read
// through that router, as a paired shell's watcher asks for it by the session's id.
asio::awaitable<OrderedJson> sessionInspect(Supervisor& d, const Json& params) {
    const auto t = readParams<SessionTarget>(params);
    const bool here = std::any_of(d.sessions.begin(), d.sessions.end(), [&](const auto& s) { return s->id() == t.id; });
    if (!here && d.devices && (!t.deviceId || *t.deviceId != "local")) {
        auto reading = d.devices->inspectStreamed(t.id, t.deviceId, t.expectedStartedAt);
        if (auto streamed = co_await std::move(reading)) co_return streamed->toJson();
    }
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

asio::awaitable<OrderedJson> sessionSteer(Supervisor& d, const Json& params) {
    const auto p = readParams<quorlex::SessionSteerParams>(params);
    auto s = d.find(params);
    std::string prompt = normalisePrompt(p.prompt);
    if (s->ended()) throw RpcError(error_code::session_not_found, "session " + s->id() + " has ended");
    auto steered = co_await d.steer(s, std::move(prompt), p.mode.value_or(SteerMode::auto_));
    quorlex::SessionSteerResult r;
    r.delivered = steered.delivered;
    r.queued = !steered.delivered;
    if (r.queued) r.heldReason = steered.heldReason;
    r.session = snapshot(*s, true);
    co_return r.toJson();
}

asio::awaitable<OrderedJson> sessionStop(Supervisor& d, const Json& params) {
    auto s = d.find(params);
    quorlex::SessionStopResult r{true};
    if (s->ended()) co_return r.toJson();
    // Marked before the holder answers, so an end seen meanwhile already reads as asked for.
    s->stopRequested = true;
    try {
        co_await d.holder(s, hop::Stop{});
    } catch (const RpcError&) {
        s->stopRequested = false;
        r.stopped = false;
    }
    d.persist(*s);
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

// Waits up to `limit` for the holder's process to end; false when it is still there.
asio::awaitable<bool> holderExits(Supervisor& d, const Session& s, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (d.holderGone(s) == false && s.view.holderPid) {
        if (std::chrono::steady_clock::now() >= deadline) co_return false;
        d.reapChildren();
        asio::steady_timer pause(d.io, 20ms);
        co_await pause.async_wait(awaitTuple());
    }
    co_return true;
}

// The folder this daemon made for the session's holder: named by the session's id inside our
// own holders folder, whatever the stored record says, and only a real folder of ours.
void removeHolderFolder(Supervisor& d, const Session& s) {
    const std::string holders = (std::filesystem::path(d.options.stateDir) / "holders").string();
    const std::string named = holders + "/" + s.id();
    if (std::filesystem::path(s.holderDir).lexically_normal() != std::filesystem::path(named))
        logLine("session " + s.id() + " named " + s.holderDir +
                " as its holder folder; only " + named + " is removed");
    const int err = quor_sys::remove_own_folder(holders, s.id());
    if (err != 0 && err != ENOENT)
        logLine("closed session " + s.id() + ", keeping " + named + ": " + std::strerror(err));
    else
        logLine("closed session " + s.id());
}

// The session leaves the store first; then its holder is shut down and its folder removed.
asio::awaitable<OrderedJson> sessionClose(Supervisor& d, const Json& params) {
    auto s = d.find(params);
    readParams<CloseGuards>(params);
    saveOrRefuse("closing session " + s->id(), [&] { d.store.deleteSession(s->id()); });
    s->closed = true;
    std::erase(d.sessions, s);
    d.poke(*s);
    d.touch();
    const pid_t holderPid = s->view.holderPid ? static_cast<pid_t>(*s->view.holderPid) : 0;
    bool reached = true;
    try {
        co_await holderRequest(s->socketPath, hop::ShutdownHolder{}, 3s);
    } catch (const RpcError&) {
        reached = false;
    }
    if (!d.holderGone(*s) && holderPid > 1) {
        if (!reached) ::kill(holderPid, SIGTERM);
        if (!co_await holderExits(d, *s, 2s)) {
            ::kill(holderPid, SIGKILL);
            co_await holderExits(d, *s, 1s);
        }
    }
    removeHolderFolder(d, *s);
    co_return quorlex::SessionStopResult{true}.toJson();
}

asio::awaitable<OrderedJson> sessionMetaUpdate(Supervisor& d, const Json& params) {
    const auto p = readParams<quorlex::SessionMetaUpdateParams>(params);
    checkLength("title", p.title, kMaxTitleBytes);
    checkLength("paired_session_id", p.pairedSessionId, kMaxNameBytes);
    if (p.statusPill) {
        checkLength("status_pill.key", p.statusPill->key, kMaxNameBytes);
        checkLength("status_pill.text", p.statusPill->text, kMaxNameBytes);
        checkLength("status_pill.tone", p.statusPill->tone, kMaxNameBytes);
    }
    if (p.progress) checkLength("progress.label", p.progress->label, kMaxNameBytes);
    if (p.pr) {
        checkLength("pr.label", p.pr->label, kMaxNameBytes);
        checkLength("pr.url", p.pr->url, kMaxPathBytes);
        checkLength("pr.state", p.pr->state, kMaxNameBytes);
    }
    auto s = d.find(params);
    auto next = s->view;
    if (p.title) next.title = *p.title;
    if (p.pairedSessionId) next.pairedSessionId = *p.pairedSessionId;
    if (p.statusPill) {
        auto& pills = next.statusPills;
        auto same = std::find_if(pills.begin(), pills.end(), [&](const quorlex::StatusPill& x) {
            return x.key == p.statusPill->key;
        });
        if (same != pills.end()) {
            *same = *p.statusPill;
        } else {
            if (pills.size() >= kMaxStatusPills)
                throw RpcError(error_code::invalid_params, "a session shows at most " +
                                                     std::to_string(kMaxStatusPills) +
                                                     " status pills");
            pills.push_back(*p.statusPill);
        }
    }
    if (p.progress) next.progress = p.progress;
    if (p.pr) next.pr = p.pr;
    d.checkSessionRoom(s.get(), next);
    d.saveView(*s, std::move(next));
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
