// Prompt delivery: a prompt goes in now when the screen takes it, else it waits in the
// session's queue until the watcher sees the agent settled at its empty prompt. Nothing is
// typed on a time-out: a deadline passing is only a reason to read the screen again.
#include <algorithm>
#include <chrono>
#include <optional>

#include "daemon/clock.hpp"
#include "daemon/holder_link.hpp"
#include "daemon/log.hpp"
#include "daemon/supervisor.hpp"

namespace quord {

namespace hop = quor_protocol::holder_op;
using quorlex::ScreenState;

namespace {
constexpr const char* kLimitHold = "Held behind usage-limit screen guard";
}  // namespace

// Why the screen read last takes no prompt now, if it does not. An agent takes one only at
// its empty prompt once it has settled there; a shell when it is in front of its terminal
// itself, with nothing on screen that reads as a question. A limit screen holds prompts until
// the screen leaves it: the reset time passing only makes the daemon look again.
std::optional<std::string> Supervisor::holdReason(const Session& s) const {
    switch (s.screen()) {
        case ScreenState::limit_dialog:
        case ScreenState::client_reset_wait:
            return kLimitHold;
        case ScreenState::empty_input_box:
        case ScreenState::unrecognized:
            break;
        default:
            if (s.isShell()) return "Waiting for the shell's prompt";
            break;
    }
    if (s.isShell()) {
        const auto& pgid = s.view.terminalForegroundPGID;
        if (!pgid || !s.view.pid || *pgid != *s.view.pid) return "Waiting for the shell's prompt";
        return std::nullopt;
    }
    if (s.screen() != ScreenState::empty_input_box) return "Waiting for the agent's empty prompt";
    if (!s.settle.settled(PromptSettle::Clock::now()))
        return "Waiting for the agent to settle at its empty prompt";
    return std::nullopt;
}

// The screen is read again right before anything is typed, and what is typed names that
// screen's epoch: the holder refuses it once the screen has moved on. A shell takes the text
// and a carriage return; an agent takes it through the holder's guarded prompt write, which
// the holder also refuses away from the empty prompt.
asio::awaitable<bool> Supervisor::deliver(std::shared_ptr<Session> s, std::string text,
                                          std::string* heldReason) {
    if (s->ended()) {
        *heldReason = "Session has ended";
        co_return false;
    }
    const auto snap = co_await holderState(s);
    if (auto why = holdReason(*s)) {
        *heldReason = *why;
        if (*why == kLimitHold) s->heldReason = *why;
        co_return false;
    }
    const std::uint64_t epoch = snap.dialog.screen_epoch;
    quor_protocol::HolderRequest req;
    if (s->isShell())
        req = hop::Write{bytesOf(text + "\r"), false, epoch};
    else
        req = hop::FleetPrompt{s->id(), snap.meta.started_at, snap.input_generation, epoch, text};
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

asio::awaitable<void> Supervisor::deliverQueued(std::shared_ptr<Session> s) {
    // Nothing changes on screen when a reset time passes; callers learn it here.
    if (s->resetWaitUntil && nowSecs() >= *s->resetWaitUntil) {
        s->resetWaitUntil.reset();
        touch();
    }
    if (s->view.queuedPrompts.empty() || s->delivering || s->ended()) co_return;
    if (auto why = holdReason(*s)) {
        if (*why == kLimitHold && s->heldReason != kLimitHold) {
            s->heldReason = kLimitHold;
            touch();
        }
        co_return;
    }
    co_await flushQueue(s);
}

std::optional<std::chrono::steady_clock::time_point> Supervisor::lookAgainAt(const Session& s) {
    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now();
    std::optional<Clock::time_point> at;
    const auto sooner = [&](Clock::time_point t) {
        if (t > now) at = at ? std::min(*at, t) : t;
    };
    if (s.resetWaitUntil)
        sooner(now + std::chrono::seconds(*s.resetWaitUntil - nowSecs()) +
               std::chrono::milliseconds(100));
    // The prompt's settling changes nothing on screen either: a queued prompt waits for it, and
    // a starting agent reads as idle at it.
    if (!s.view.queuedPrompts.empty() || !s.settle.started())
        if (const auto settled = s.settle.settledAt()) sooner(*settled);
    return at;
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
                                                       quorlex::SteerMode mode,
                                                       PromptOrigin origin) {
    using quorlex::SteerMode;
    Steered r;
    std::string held;
    // An interrupted prompt is always queued: a prompt with no room is refused before the
    // agent is interrupted for it.
    if (mode == SteerMode::interrupt) {
        checkQueueRoom(*s, prompt, origin);
        held = co_await interrupt(s);
    }
    const bool earlier = !s->view.queuedPrompts.empty();
    if (mode == SteerMode::queue || mode == SteerMode::interrupt || earlier) {
        if (held.empty())
            held = mode == SteerMode::queue ? "Queued by request"
                                            : "Waiting for the agent's empty prompt";
        if (earlier && mode != SteerMode::queue) held = "Earlier prompts are queued";
    } else {
        // Given now, it stays in every reply as the session's last prompt.
        checkQueueRoom(*s, prompt, origin);
        r.delivered = co_await deliver(s, prompt, &held);
    }
    if (!r.delivered) {
        enqueue(*s, std::move(prompt), origin);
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
