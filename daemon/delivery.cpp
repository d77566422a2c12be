// Prompt delivery: a prompt goes in now when the screen takes it, else it waits in the
// session's queue until the watcher sees the agent's empty prompt.
#include <algorithm>

#include "daemon/clock.hpp"
#include "daemon/holder_link.hpp"
#include "daemon/log.hpp"
#include "daemon/supervisor.hpp"

namespace quord {

namespace hop = quor_protocol::holder_op;
using quorlex::ScreenState;

namespace {
constexpr const char* kLimitHold = "Held behind usage-limit screen guard";

// A prompt typed as keys and submitted: with no paste around it a line break or any other
// control character would act as a key (submit early, complete, escape), so each becomes a
// space.
std::string typedPrompt(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {  // C1 controls
            out += ' ';
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            if (c == '\r' && next == '\n') ++i;
            out += ' ';
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\r";
}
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
    if (s->screen() == ScreenState::limit_dialog || s->resetWaitHeld()) {
        *heldReason = kLimitHold;
        s->heldReason = *heldReason;
        co_return false;
    }
    quor_protocol::HolderRequest req;
    if (s->isShell()) {
        req = hop::Write{bytesOf(text + "\r"), false, {}};
    } else if (s->screen() == ScreenState::client_reset_wait) {
        // The limit's window has passed but the screen still stands, and the holder takes
        // no paste at it: the prompt goes in as typed keys, at the screen that was read.
        req = hop::Write{bytesOf(typedPrompt(text)), false, s->view.screenEpoch.value_or(0)};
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
    // A prompt that meets the limit again may leave the same screen: wait its window anew.
    if (s->screen() == ScreenState::client_reset_wait) s->resetWaitUntil = resetWaitEnd(*s);
    s->view.activePrompt = text;
    if (!s->isShell()) setTurn(*s, quorlex::AgentState::thinking);
    persist(*s);
    touch();
    poke(*s);
    co_return true;
}

// An agent waits at its empty prompt; a shell when no job holds the terminal's foreground.
bool Supervisor::readyForPrompt(const Session& s) {
    if (!s.isShell())
        return s.screen() == ScreenState::empty_input_box ||
               (s.screen() == ScreenState::client_reset_wait && !s.resetWaitHeld());
    const auto& pgid = s.view.terminalForegroundPGID;
    return pgid && s.view.pid && *pgid == *s.view.pid;
}

asio::awaitable<void> Supervisor::deliverQueued(std::shared_ptr<Session> s) {
    // Nothing changes on screen when a reset wait's window passes; callers learn it here.
    if (s->resetWaitUntil && nowSecs() >= *s->resetWaitUntil) {
        s->resetWaitUntil.reset();
        if (s->heldReason == kLimitHold) s->heldReason.reset();
        touch();
    }
    if (s->view.queuedPrompts.empty() || s->delivering || s->ended()) co_return;
    if (s->screen() == ScreenState::limit_dialog || s->resetWaitHeld()) {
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
