// One-key answers to an agent's prompt (approve, deny, trust the folder, interrupt) on the
// user's behalf. Each answer names the run, and all but an interrupt the screen and its
// revision, so the daemon refuses it once that prompt is gone. A copy without a revision is
// read again first; nothing is retried, and refusals never reach a banner.
#include <algorithm>

#include <QPointer>

#include "model/QuorRPCError.hpp"
#include "protocol/daemon_contract.hpp"
#include "store/QuorAppStore.hpp"
#include "store/StoreBanners.hpp"
#include "store/StoreContinuations.hpp"
#include "store/agents/AgentsStore.hpp"

namespace quorlex::store {

namespace {

namespace code = quor_protocol::error_code;

// Refusals that only say the prompt moved on: the refreshed workspace shows the new one.
bool promptMovedOn(std::string_view c) {
    return c == code::action_prompt_changed || c == code::permission_prompt_required ||
           c == code::folder_trust_dialog_required || c == code::screen_epoch_changed;
}

// Refusals of a daemon that cannot take guarded answers.
bool needsGuardedAnswers(std::string_view c) {
    return quor_protocol::is_unknown_method_code(c) || c == code::prompt_revision_unavailable;
}

std::optional<std::string> refusalCode(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const QuorRPCError& error) {
        if (error.kind() == QuorRPCError::Kind::daemonError) return std::string(error.code());
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace

bool AgentsStore::canPerformSessionAction(
    const SessionSnapshot& seen, SessionActionKind action,
    const std::shared_ptr<client::QuorRadozuClient>& captured) const {
    if (store_.client() != captured || store_.continuations().index().holdsBack(seen.id))
        return false;
    const auto& sessions = store_.snapshot().sessions;
    const SessionSnapshot* current = nullptr;
    int runs = 0;
    for (const auto& s : sessions)
        if (s.id == seen.id) ++runs, current = &s;
    return runs == 1 && current->samePrompt(seen, action);
}

QCoro::Task<bool> AgentsStore::performSessionAction(std::string id, SessionActionKind action) {
    const SessionSnapshot* found = store_.session(id);
    if (!found) co_return false;
    auto answering = performSessionAction(*found, action);
    co_return co_await std::move(answering);
}

QCoro::Task<bool> AgentsStore::performSessionAction(SessionSnapshot seen,
                                                     SessionActionKind action) {
    const auto captured = store_.client();
    if (!canPerformSessionAction(seen, action, captured)) co_return false;
    QPointer<AgentsStore> self(this);
    QuorAppStore::Job counted;
    std::exception_ptr failure;
    if (store_.connection().isPreview()) {
        try {
            store_.demoEngine().sessionAction(SessionActionParams(seen.id, action));
            store_.applyDemoSnapshotIfPreview();
            co_return store_.client() == captured;
        } catch (...) {
            failure = std::current_exception();
        }
        auto handling = handleSessionActionFailure(failure, seen.id);
        co_await std::move(handling);
        co_return false;
    }
    try {
        const auto daemon = store_.daemonClient();
        SessionSnapshot answered = seen;
        if (action != SessionActionKind::ctrl_c && !seen.screenEpoch) {
            // The prompt's revision is learnt from a fresh copy, which must still show it.
            const DeviceSummary* device = store_.radozuDevice(seen);
            const bool frames =
                store_.connectionState().kind == ConnectionBadgeState::Kind::liveSocket &&
                seen.startedAt >= 1 && device &&
                std::ranges::count(device->capabilities, "terminal_frame") > 0;
            auto reading =
                frames ? daemon->call<SessionSnapshot>(
                             std::string(quor_protocol::method::session_terminal_frame),
                             client::TerminalFrameTarget{seen.id, seen.startedAt, std::nullopt, true})
                       : daemon->inspectSession(seen.id);
            answered = co_await std::move(reading);
            if (!self) co_return false;
            if (!canPerformSessionAction(seen, action, captured) ||
                !answered.samePrompt(seen, action)) {
                if (store_.client() == captured) co_await store_.refresh(true, false);
                co_return false;
            }
        }
        auto sending = daemon->sessionAction(answered, action);
        co_await std::move(sending);
        if (!self) co_return false;
        co_await store_.refresh(true, false);
        co_return self && store_.client() == captured;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || store_.client() != captured) co_return false;
    auto handling = handleSessionActionFailure(failure, seen.id);
    co_await std::move(handling);
    co_return false;
}

QCoro::Task<void> AgentsStore::handleSessionActionFailure(std::exception_ptr failure,
                                                           std::string sessionId) {
    const auto refusal = refusalCode(failure);
    if (refusal && promptMovedOn(*refusal)) {
        co_await store_.refresh(true, false);
        co_return;
    }
    if (refusal && needsGuardedAnswers(*refusal))
        store_.banners().postTerminalFeedback(sessionId, updateForApprovalsText);
    else
        store_.banners().postTerminalFeedback(sessionId, terminalInputRefusalSentence(failure));
}

}  // namespace quorlex::store
