// Prompt delivery: a prompt goes in now when the screen takes it, else it waits in the
// session's queue until the watcher sees the agent's empty prompt.
#include <algorithm>

#include "daemon/holder_link.hpp"
#include "daemon/log.hpp"
#include "daemon/supervisor.hpp"

namespace quord {

namespace hop = quor_protocol::holder_op;
using quorlex::ScreenState;

namespace {
constexpr const char* kLimitHold = "Held behind usage-limit screen guard";
}  // namespace

// A shell takes the text and a carriage return; an agent takes it through the holder's
// guarded prompt write only at its empty prompt.
asio::awaitable<bool> Supervisor::deliver(std::shared_ptr<Session> s, std::string text,
                                          std::string* heldReason) {
    if (s->ended()) {
        *heldReason = "Session has ended";
        co_return false;
    }
    auto snap = co_await holderState(s);
    if (s->screen() == ScreenState::limit_dialog) {
        *heldReason = kLimitHold;
        s->heldReason = *heldReason;
        co_return false;
    }
    quor_protocol::HolderRequest req;
    if (s->isShell()) {
        req = hop::Write{bytesOf(text + "\r"), false, {}};
    } else {
        if (s->screen() != ScreenState::empty_input_box) {
            *heldReason = "Waiting for the agent's empty prompt";
            co_return false;
        }
        req = hop::FleetPrompt{s->id(), snap.meta.started_at, snap.input_generation,
                               s->view.screenEpoch.value_or(0), text};
    }
    try {
        co_await holder(s, std::move(req));
    } catch (const HolderRefusal& r) {
        *heldReason = r.what();
        co_return false;
    }
    s->view.activePrompt = text;
    if (!s->isShell()) setTurn(*s, quorlex::AgentState::thinking);
    persist(*s);
    touch();
    poke(*s);
    co_return true;
}

// An agent waits at its empty prompt; a shell when no job holds the terminal's foreground.
bool Supervisor::readyForPrompt(const Session& s) {
    if (!s.isShell()) return s.screen() == ScreenState::empty_input_box;
    const auto& pgid = s.view.terminalForegroundPGID;
    return pgid && s.view.pid && *pgid == *s.view.pid;
}

asio::awaitable<void> Supervisor::deliverQueued(std::shared_ptr<Session> s) {
    if (s->view.queuedPrompts.empty() || s->delivering || s->ended()) co_return;
    if (s->screen() == ScreenState::limit_dialog) {
        if (s->heldReason != kLimitHold) {
            s->heldReason = kLimitHold;
            touch();
        }
        co_return;
    }
    if (!readyForPrompt(*s)) co_return;
    co_await flushQueue(s);
}

// Ctrl-C first; on the usage-limit menu it goes through the menu's own guard. Returns the
// holder's refusal, if any.
asio::awaitable<std::string> Supervisor::interrupt(std::shared_ptr<Session> s) {
    std::string refusal;
    quor_protocol::HolderRequest req =
        s->screen() == ScreenState::limit_dialog
            ? quor_protocol::HolderRequest(
                  hop::NavigateLimit{bytesOf("\x03"), s->view.screenEpoch.value_or(0)})
            : quor_protocol::HolderRequest(hop::Write{bytesOf("\x03"), false, {}});
    try {
        co_await holder(s, std::move(req));
    } catch (const HolderRefusal& r) {
        refusal = r.what();
    }
    poke(*s);
    co_return refusal;
}

asio::awaitable<Supervisor::Steered> Supervisor::steer(std::shared_ptr<Session> s,
                                                       std::string prompt,
                                                       quorlex::SteerMode mode) {
    using quorlex::SteerMode;
    Steered r;
    std::string held;
    if (mode == SteerMode::interrupt) held = co_await interrupt(s);
    const bool earlier = !s->view.queuedPrompts.empty();
    if (mode == SteerMode::queue || mode == SteerMode::interrupt || earlier) {
        if (held.empty())
            held = mode == SteerMode::queue ? "Queued by request"
                                            : "Waiting for the agent's empty prompt";
        if (earlier && mode != SteerMode::queue) held = "Earlier prompts are queued";
    } else {
        r.delivered = co_await deliver(s, prompt, &held);
    }
    if (!r.delivered) {
        enqueue(*s, std::move(prompt));
        touch();
        poke(*s);
        r.heldReason = held;
    }
    co_return r;
}

asio::awaitable<quorlex::QueueFlushResult> Supervisor::flushQueue(std::shared_ptr<Session> s) {
    auto& queue = s->view.queuedPrompts;
    if (queue.empty()) co_return quorlex::QueueFlushResult{false, "Queue is empty"};
    if (s->delivering)
        co_return quorlex::QueueFlushResult{false, "A queued prompt is being delivered"};
    s->delivering = true;
    quorlex::QueuedPrompt first = queue.front();
    std::string held;
    bool delivered = false;
    try {
        delivered = co_await deliver(s, first.text, &held);
    } catch (const RpcError& e) {
        held = e.what();
    }
    s->delivering = false;
    if (!delivered) co_return quorlex::QueueFlushResult{false, held};
    auto next = queue;
    if (auto it = std::find(next.begin(), next.end(), first); it != next.end()) next.erase(it);
    try {
        saveQueue(*s, next);
    } catch (const RpcError& e) {
        // Delivered is delivered: memory says so, and the store catches up at its next write.
        logLine(e.what());
        s->view.queuedPrompts = std::move(next);
    }
    touch();
    co_return quorlex::QueueFlushResult{true, std::nullopt};
}

}  // namespace quord
