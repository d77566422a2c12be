// The workspace composer's choices and its send: the model and effort live here so every
// composer of the window shows the same pair, and the send goes to the selected session.
// Also what the workspace's notices read: the router device of a run and the history pages
// of the message reader.
#include <algorithm>

#include <QPointer>

#include "model/QuorRPCError.hpp"
#include "model/TerminalInputRefusal.hpp"
#include "model/TierHeadroom.hpp"
#include "protocol/text.hpp"
#include "protocol/daemon_contract.hpp"
#include "store/QuorAppStore.hpp"

namespace quorlex::store {

namespace {

// Turns a prompt and a model choice into work for a session. submitComposerPrompt resolves the
// choice to a tier, spawns a session if none is selected, moves the selected one through
// switchSession if its tier or effort differs, and then steers it. A switch may give the session a
// new id, so adoptSwitchedSession carries the selection, split pane and sidebar data over to it.
// While a switch runs, the old id sits in switchingSessionIDs_, which holds off a second switch
// and a composer send. Results are matched against the client captured at the start, so those of
// an earlier connection are not applied.
bool frontier(std::optional<ModelTier> tier) {
    return tier == ModelTier::fable || tier == ModelTier::astra;
}

}  // namespace

bool QuorAppStore::maxEffortOnly() const { return snapshot().policy.maxEffortOnly.value_or(false); }

void QuorAppStore::setComposer(const ComposerModelSelection& selection, EffortLevel effort) {
    // An unchanged pair sends no signal, so setting it again on each sync costs the listeners
    // nothing.
    if (composerSelection_ == selection && composerEffort_ == effort) return;
    composerSelection_ = selection;
    composerEffort_ = effort;
    emit composerChanged();
}

// Kept in the sidebar layout, so a session's choice outlives the app.
void QuorAppStore::rememberComposerSelection(const ComposerModelSelection& selection,
                                             const std::string& sessionId) {
    // Spares an edit of the sidebar layout when the choice is already the stored one.
    if (rememberedComposerSelection(sessionId) == selection) return;
    sidebarPreferences_->edit([&](AgentSidebarLayout& layout) {
        if (!layout.modelSelections) layout.modelSelections.emplace();
        layout.modelSelections->insert_or_assign(sessionId, selection);
    });
}

std::optional<ComposerModelSelection> QuorAppStore::rememberedComposerSelection(
    const std::string& sessionId) const {
    const auto& selections = sidebarPreferences_->layout().modelSelections;
    if (!selections) return std::nullopt;
    const auto it = selections->find(sessionId);
    if (it == selections->end()) return std::nullopt;
    return it->second;
}

// Order of preference: the choice remembered for the session, then a guess from the model it runs.
// No session, or a shell, gives the default at max effort.
void QuorAppStore::syncComposerSelectionForSession(const std::optional<SessionSnapshot>& session) {
    if (!session || session->kind == SessionKind::shell) {
        setComposer(ComposerModelSelection::bestAvailableDefault(), EffortLevel::max);
        return;
    }
    const EffortLevel effort = maxEffortOnly() ? EffortLevel::max
                                               : session->effort();
    if (auto remembered = rememberedComposerSelection(session->id)) {
        setComposer(*remembered, effort);
        return;
    }
    // Example: a session on fable shows the best frontier choice, one on opus the default. A model
    // whose tier cannot be inferred also shows the default.
    setComposer(frontier(inferredModelTier(session->model, session->provider))
                    ? ComposerModelSelection::bestAvailableFrontier()
                    : ComposerModelSelection::bestAvailableDefault(),
                effort);
}

void QuorAppStore::applyComposerModelChange(const ComposerModelSelection& selection) {
    const auto& selected = selectedSession_.get();
    if (selected && selected->kind != SessionKind::shell)
        rememberComposerSelection(selection, selected->id);
    // Every tier recommends the highest effort.
    setComposer(selection, EffortLevel::max);
}

void QuorAppStore::applyComposerEffortChange(EffortLevel effort) {
    // Under a max-only policy the requested effort is ignored, whatever the caller passes.
    setComposer(composerSelection_, maxEffortOnly() ? EffortLevel::max : effort);
}

// ---- Switching a session to another model ---------------------------------------------------

void QuorAppStore::finishSwitching(const std::string& id,
                                   const std::shared_ptr<client::QuorRadozuClient>& client) {
    // After a connection change the old switch's outcome is unknown: the id stays held.
    if (client_ == client) switchingSessionIDs_.erase(id);
}

void QuorAppStore::carrySwitchedSession(const std::string& oldId, const SessionSnapshot& next) {
    // The companion shell's owner follows the signal; it keeps a shell on the same device only.
    emit sessionSwitched(oldId, next, snapshot().sessions);
    // With the id unchanged there is nothing to move in the layout.
    if (oldId != next.id)
        sidebarPreferences_->edit(
            [&](AgentSidebarLayout& layout) { layout.transferSession(oldId, next.id); });
}

// switchSession calls this twice for one switch, before and after its refresh, so a second run
// must leave the same result.
void QuorAppStore::adoptSwitchedSession(const std::string& replacing, const SessionSnapshot& with) {
    // Makes reads already in flight stale; one begun before the switch could otherwise put the old
    // session back.
    ++snapshotRequest_;
    // Makes acceptVersion rebase this edit onto the daemon's next answer instead of overwriting
    // it.
    hasLocalWorkspaceEdits_ = true;
    // The edit of the workspace below recomputes what is derived from it.
    if (session(replacing)) carrySwitchedSession(replacing, with);
    // Example: with sessions a and b, replacing b by c gives a, c, b; a second call finds c and
    // overwrites it in place. The old run is not removed here. If neither id is known, the session
    // goes to the front.
    snapshot_.modify([&](StateSnapshot& state) {
        auto& sessions = state.sessions;
        const auto same = [](const std::string& id) {
            return [&id](const SessionSnapshot& s) { return s.id == id; };
        };
        if (auto it = std::find_if(sessions.begin(), sessions.end(), same(with.id));
            it != sessions.end())
            *it = with;
        else if (auto at = std::find_if(sessions.begin(), sessions.end(), same(replacing));
                 at != sessions.end())
            sessions.insert(at, with);
        else
            sessions.insert(sessions.begin(), with);
    });
    if (selectedSessionId_.get() == replacing) selectedSessionId_ = with.id;
    // The split pair keeps its right side on the session's new run.
    if (splitRightSessionId() == replacing) setSplitRightSessionId(with.id);
}

// Returns the id the session now has, or none if the switch failed, was already running or lost
// its connection.
QCoro::Task<std::optional<std::string>> QuorAppStore::switchSession(
    std::string id, std::optional<std::string> targetProfileId,
    std::optional<ModelTier> targetModelTier, std::optional<EffortLevel> effort) {
    // A new tier without an effort goes to max. With neither given and no max-only policy, the
    // effort stays open for the receiver to decide.
    if (maxEffortOnly() || (!effort && targetModelTier)) effort = EffortLevel::max;
    // The insert is both test and claim. A second switch of the same session ends here without an
    // error message.
    if (!switchingSessionIDs_.insert(id).second) co_return std::nullopt;
    QPointer<QuorAppStore> self(this);
    Job counted;
    const auto captured = client_;
    const bool preview = connection_.isPreview();
    const SessionSwitchParams params{id, targetProfileId, targetModelTier, effort};
    std::optional<SessionSnapshot> moved;
    std::exception_ptr failure;
    try {
        if (preview) {
            moved = demoEngine_->switchSession(params);
        } else {
            // In the preview the demo engine answers at once; here the coroutine suspends, and the
            // store or its client may change before it goes on.
            const auto target = daemonClient();
            auto calling = target->switchSession(params.id, params.targetProfileId,
                                                 params.targetModelTier, params.effort);
            moved = co_await std::move(calling);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return std::nullopt;
    // A failure is reported only if the connection is still the one it happened on.
    if (client_ != captured || failure) {
        if (client_ == captured) reportFailure(failure);
        finishSwitching(id, captured);
        co_return std::nullopt;
    }
    // Copied to the new id before the adoption, so the composer sync at the end finds it there.
    if (auto remembered = rememberedComposerSelection(id))
        rememberComposerSelection(*remembered, moved->id);
    adoptSwitchedSession(id, *moved);
    // Noted before the refresh, which may move the selection. It is false if the user had another
    // session selected, and that one then stays selected.
    const bool followed = selectedSessionId_.get() == moved->id;
    co_await refresh(preview, false);
    if (!self) co_return std::nullopt;
    // A refresh that lost the connection has emptied the workspace, so the session is not put back
    // into it.
    if (client_ != captured || !(preview || connectionState_.get().isLive())) {
        finishSwitching(id, captured);
        co_return std::nullopt;
    }
    // The refreshed workspace may have been read before the switch landed.
    adoptSwitchedSession(id, *moved);
    // A read without the new session moves the selection away; it belongs on the new one.
    if (followed) selectedSessionId_ = moved->id;
    if (selectedSession_.get() && selectedSession_.get()->id == moved->id)
        syncComposerSelectionForSession(selectedSession_.get());
    finishSwitching(id, captured);
    co_return moved->id;
}

// A live daemon's recommendation comes first; otherwise opus, or sol if opus has no headroom left.
std::optional<ModelTier> QuorAppStore::bestAvailableStandardTier() const {
    const auto& policy = snapshot().policy;
    if (connectionState_.get().isLive() && policy.recommendedDefaultTier)
        return policy.recommendedDefaultTier;
    return withHeadroom(ModelTier::opus, ModelTier::sol);
}

std::optional<ModelTier> QuorAppStore::bestAvailableFrontierTier() const {
    const auto& policy = snapshot().policy;
    if (connectionState_.get().isLive() && policy.recommendedFrontierTier)
        return policy.recommendedFrontierTier;
    return withHeadroom(ModelTier::fable, ModelTier::astra);
}

// Always gives an answer. Example: headroom 0 for the first and 20 for the second picks the
// second; if neither is above zero, or neither is known, the first is returned.
ModelTier QuorAppStore::withHeadroom(ModelTier first, ModelTier second) const {
    const auto& profiles = snapshot().profiles;
    const auto now = profileNow();
    for (const ModelTier tier : {first, second})
        if (const auto headroom = tierHeadroom(tier, profiles, now); headroom && *headroom > 0)
            return tier;
    return first;
}

std::optional<ModelTier> QuorAppStore::effectiveTier(const ComposerModelSelection& selection) const {
    switch (selection.selectionCase()) {
        case ComposerModelSelection::Case::pinned:
            return selection.requestedTier();
        case ComposerModelSelection::Case::bestAvailableFrontier:
            return bestAvailableFrontierTier();
        case ComposerModelSelection::Case::bestAvailableDefault:
            return bestAvailableStandardTier();
    }
    return std::nullopt;
}

QCoro::Task<bool> QuorAppStore::submitComposerPrompt(
    std::string prompt, SteerMode mode, std::optional<ComposerModelSelection> selectionOverride,
    std::optional<EffortLevel> effortOverride) {
    const std::string text(quor_protocol::trim_unicode_whitespace(prompt));
    if (text.empty()) co_return false;
    // An override holds for this send alone; the composer's own pair is not changed.
    const ComposerModelSelection selection = selectionOverride.value_or(composerSelection_);
    const auto tier = effectiveTier(selection);
    const EffortLevel effort =
        maxEffortOnly() ? EffortLevel::max : effortOverride.value_or(composerEffort_);
    const auto& selected = selectedSession_.get();
    if (!selected) {
        SessionSpawnParams params;
        params.project = "workspace";
        params.workspace = "Interactive";
        // normalisedSpawn turns this into the home folder when HOME is set.
        params.cwd = "~";
        requestModel(params, selection);
        params.effort = effort;
        params.prompt = text;
        auto spawning = spawnSession(std::move(params), true, {});
        co_return co_await std::move(spawning);
    }
    // A copy, because the selected session can change while the calls below are suspended.
    const SessionSnapshot target = *selected;
    if (switchingSessionIDs_.count(target.id)) {
        errorBannerMessage_ = std::string(switchInProgressMessage);
        co_return false;
    }
    QPointer<QuorAppStore> self(this);
    const auto captured = client_;
    const auto running = inferredModelTier(target.model, target.provider);
    // Tier and effort must both match to avoid a switch. Example: a session on opus below max
    // effort, asked for opus at max, is switched first. A tier that cannot be inferred also leads
    // to a switch, while a shell is never switched.
    const bool needsSwitch = target.kind != SessionKind::shell &&
                             (!running || running != tier || effort != target.effort());
    std::string steered = target.id;
    if (needsSwitch) {
        auto switching = switchSession(target.id, std::nullopt, tier, effort);
        const auto moved = co_await std::move(switching);
        if (!self || !moved) co_return false;
        // The prompt must go to the new id: the old one names the run just replaced.
        steered = *moved;
    }
    // steerSession captures whatever client is current, so without this test the prompt could go
    // to another connection.
    if (client_ != captured) co_return false;
    auto steering = steerSession(steered, text, mode);
    co_return co_await std::move(steering);
}

QCoro::Task<bool> QuorAppStore::steerSession(std::string id, std::string prompt, SteerMode mode) {
    const std::string text(quor_protocol::trim_unicode_whitespace(prompt));
    if (text.empty()) co_return false;
    // A continuation has moved the project on: the superseded run is not steered.
    if (projectContinuations_.holdsBack(id)) co_return false;
    QPointer<QuorAppStore> self(this);
    Job counted;
    const auto captured = client_;
    const bool preview = connection_.isPreview();
    const SessionSteerParams params{id, text, mode};
    std::optional<SessionSteerResult> result;
    std::exception_ptr failure;
    try {
        if (preview) {
            result = demoEngine_->steerSession(params);
        } else {
            const auto target = daemonClient();
            auto calling = target->steerSession(params.id, params.prompt, mode);
            result = co_await std::move(calling);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Comes before the failure is looked at, so an error from a former connection is not shown on
    // the present one.
    if (!self || client_ != captured) co_return false;
    if (failure) {
        // The screen moved on under the prompt: said under the terminal, as typed keys are.
        if (isDaemonRefusal(failure, quor_protocol::error_code::screen_epoch_changed))
            postTerminalFeedback(id, terminalInputRefusalSentence(failure));
        else
            reportFailure(failure);
        co_return false;
    }
    // The refresh comes before the status line, and the result is true even if the connection
    // changes meanwhile: the prompt was already accepted.
    co_await refresh(preview, false);
    if (!self) co_return false;
    if (result->queued && client_ == captured)
        postStatus(result->heldReason.value_or(queuedPromptStatus), statusDuration);
    co_return true;
}

// ---- Workspace notices ----------------------------------------------------------------------

const DeviceSummary* QuorAppStore::radozuDevice(const SessionSnapshot& session) const {
    // The pointer leads into the current snapshot and must not be kept once that is replaced.
    const DeviceSummary* found = nullptr;
    int matches = 0;
    for (const auto& d : snapshot().devices)
        if (d.id == session.deviceId) ++matches, found = &d;
    // Ids are counted, not just found: two devices with the same id leave the answer open, so none
    // is given.
    if (matches != 1 || !found->isLocal) return nullptr;
    const auto& sessions = snapshot().sessions;
    const auto runs = std::count_if(sessions.begin(), sessions.end(),
                                    [&](const SessionSnapshot& s) { return s.id == session.id; });
    const auto run = std::find_if(sessions.begin(), sessions.end(),
                                  [&](const SessionSnapshot& s) { return s.id == session.id; });
    // The count is tested first, so run is not read when nothing was found. Example: a caller's
    // copy started at 100 while the workspace holds the same id started at 200; that is another
    // run, and the result is null.
    if (runs != 1 || run->deviceId != session.deviceId || run->startedAt != session.startedAt)
        return nullptr;
    return found;
}

}  // namespace quorlex::store
