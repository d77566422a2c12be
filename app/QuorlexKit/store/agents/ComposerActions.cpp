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
#include "store/StoreBanners.hpp"
#include "store/agents/AgentsStore.hpp"
#include "store/palette/PaletteStore.hpp"

namespace quorlex::store {

namespace {

// An unknown tier is not a frontier one, so callers fall back to the default choice.
bool frontier(std::optional<ModelTier> tier) {
    return tier == ModelTier::fable || tier == ModelTier::astra;
}

}  // namespace

// A policy that does not state the rule counts as not asking for it.
bool AgentsStore::maxEffortOnly() const { return store_.snapshot().policy.maxEffortOnly.value_or(false); }

void AgentsStore::setComposer(const ComposerModelSelection& selection, EffortLevel effort) {
    // Setting the same pair again emits nothing. Otherwise both fields are stored before the
    // signal, so a listener never sees a new model beside the old effort.
    if (composerSelection_ == selection && composerEffort_ == effort) return;
    composerSelection_ = selection;
    composerEffort_ = effort;
    emit composerChanged();
}

// Kept in the sidebar layout, so a session's choice outlives the app.
void AgentsStore::rememberComposerSelection(const ComposerModelSelection& selection,
                                             const std::string& sessionId) {
    // An unchanged choice is not written again, which spares the layout an edit.
    if (rememberedComposerSelection(sessionId) == selection) return;
    store_.sidebarPreferences().edit([&](AgentSidebarLayout& layout) {
        if (!layout.modelSelections) layout.modelSelections.emplace();
        layout.modelSelections->insert_or_assign(sessionId, selection);
    });
}

// Returns a copy, so the result can be passed to rememberComposerSelection, which edits the very
// map it came from. No map and no entry both give none.
std::optional<ComposerModelSelection> AgentsStore::rememberedComposerSelection(
    const std::string& sessionId) const {
    const auto& selections = store_.sidebarPreferences().layout().modelSelections;
    if (!selections) return std::nullopt;
    const auto it = selections->find(sessionId);
    if (it == selections->end()) return std::nullopt;
    return it->second;
}

// The model comes from the remembered choice or, failing that, from the running model. The effort
// is never remembered: it is the session's own, or max under the policy. With no session, or with
// a shell, the composer returns to its defaults.
void AgentsStore::syncComposerSelectionForSession(const std::optional<SessionSnapshot>& session) {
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
    // The inferred tier is not pinned; it only picks between the two automatic choices. A session
    // running fable gives the frontier choice, one running opus the default.
    setComposer(frontier(inferredModelTier(session->model, session->provider))
                    ? ComposerModelSelection::bestAvailableFrontier()
                    : ComposerModelSelection::bestAvailableDefault(),
                effort);
}

void AgentsStore::applyComposerModelChange(const ComposerModelSelection& selection) {
    const auto& selected = store_.selectedSession();
    // Without a selected agent session there is no id to remember the choice under, so only the
    // composer changes.
    if (selected && selected->kind != SessionKind::shell)
        rememberComposerSelection(selection, selected->id);
    // Every tier recommends the highest effort.
    setComposer(selection, EffortLevel::max);
}

void AgentsStore::applyComposerEffortChange(EffortLevel effort) {
    // The chosen effort gives way to max while the policy asks for it. It is kept in the composer
    // only, so selecting a session sets it anew.
    setComposer(composerSelection_, maxEffortOnly() ? EffortLevel::max : effort);
}

// ---- Switching a session to another model ---------------------------------------------------

void AgentsStore::finishSwitching(const std::string& id,
                                   const std::shared_ptr<client::QuorRadozuClient>& client) {
    // After a connection change the old switch's outcome is unknown: the id stays held.
    if (store_.client() == client) switchingSessionIDs_.erase(id);
}

void AgentsStore::carrySwitchedSession(const std::string& oldId, const SessionSnapshot& next) {
    // The companion shell's owner follows the signal; it keeps a shell on the same device only.
    emit sessionSwitched(oldId, next, store_.snapshot().sessions);
    // A switch that kept its id has no sidebar entries to move.
    if (oldId != next.id)
        store_.sidebarPreferences().edit(
            [&](AgentSidebarLayout& layout) { layout.transferSession(oldId, next.id); });
}

// switchSession calls this before and after its refresh, so it must bear repeating. With A and B
// listed and A replaced by C, the first call gives C, A, B: the old session stays until a refresh
// drops it. A second call finds C and overwrites it in place instead of adding a duplicate. If
// neither id is listed, the new session goes to the front.
void AgentsStore::adoptSwitchedSession(const std::string& replacing, const SessionSnapshot& with) {
    ++store_.snapshotRequest_;
    store_.hasLocalWorkspaceEdits_ = true;
    // The edit of the workspace below recomputes what is derived from it.
    if (store_.session(replacing)) carrySwitchedSession(replacing, with);
    store_.snapshot_.modify([&](StateSnapshot& state) {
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
    // The selection follows only if it was on the replaced session; a user who has moved to
    // another one stays there.
    if (store_.selectedSessionId() == replacing) store_.setSelectedSessionId(with.id);
    // The split pair keeps its right side on the session's new run.
    if (store_.palette().splitRightSessionId() == replacing) store_.palette().setSplitRightSessionId(with.id);
}

// The id is held in switchingSessionIDs_ from the first step to the last. The new session is
// adopted at once, the workspace is refreshed, and the session is adopted again over whatever that
// read returned. The slice and the client are checked after each wait, since either may have
// changed.
QCoro::Task<std::optional<std::string>> AgentsStore::switchSession(
    std::string id, std::optional<std::string> targetProfileId,
    std::optional<ModelTier> targetModelTier, std::optional<EffortLevel> effort) {
    // A change of tier without an effort runs at max. With neither tier nor effort given, the
    // effort stays unset in the request unless the policy asks for max.
    if (maxEffortOnly() || (!effort && targetModelTier)) effort = EffortLevel::max;
    // A second switch of the same session returns at once, with no banner, while the first is
    // still running.
    if (!switchingSessionIDs_.insert(id).second) co_return std::nullopt;
    QPointer<AgentsStore> self(this);
    QuorAppStore::Job counted;
    const auto captured = store_.client();
    const bool preview = store_.connection().isPreview();
    const SessionSwitchParams params{id, targetProfileId, targetModelTier, effort};
    std::optional<SessionSnapshot> moved;
    std::exception_ptr failure;
    try {
        if (preview) {
            moved = store_.demoEngine().switchSession(params);
        } else {
            const auto target = store_.daemonClient();
            auto calling = target->switchSession(params.id, params.targetProfileId,
                                                 params.targetModelTier, params.effort);
            moved = co_await std::move(calling);
        }
    } catch (...) {
        // Kept instead of reported on the spot, so that `self` is tested before the store is used.
        failure = std::current_exception();
    }
    if (!self) co_return std::nullopt;
    // A failure is reported only under the client that made the call; one from a connection since
    // left would mean nothing to the user.
    if (store_.client() != captured || failure) {
        if (store_.client() == captured) store_.reportFailure(failure);
        finishSwitching(id, captured);
        co_return std::nullopt;
    }
    // Copied before the new session is adopted: adopting can select it, and the composer then
    // looks up the choice under the new id.
    if (auto remembered = rememberedComposerSelection(id))
        rememberComposerSelection(*remembered, moved->id);
    adoptSwitchedSession(id, *moved);
    // Read before the refresh, which can move the selection, and after the adoption, which puts it
    // on the new session if the old one was selected.
    const bool followed = store_.selectedSessionId() == moved->id;
    co_await store_.refresh(preview, false);
    if (!self) co_return std::nullopt;
    // The preview has no live connection to ask for. Otherwise a connection that is no longer live
    // yields no id, although the switch itself was answered, and submitComposerPrompt then sends
    // nothing.
    if (store_.client() != captured || !(preview || store_.connectionState().isLive())) {
        finishSwitching(id, captured);
        co_return std::nullopt;
    }
    // The refreshed workspace may have been read before the switch landed.
    adoptSwitchedSession(id, *moved);
    // A read without the new session moves the selection away; it belongs on the new one.
    if (followed) store_.setSelectedSessionId(moved->id);
    // Synced by hand because the session's model or effort can change while its id, and so the
    // selection, stays the same.
    if (store_.selectedSession() && store_.selectedSession()->id == moved->id)
        syncComposerSelectionForSession(store_.selectedSession());
    finishSwitching(id, captured);
    co_return moved->id;
}

std::optional<ModelTier> AgentsStore::bestAvailableStandardTier() const {
    const auto& policy = store_.snapshot().policy;
    // The daemon's recommendation counts only while the connection is live; after that the choice
    // is made from the profiles in the last snapshot.
    if (store_.connectionState().isLive() && policy.recommendedDefaultTier)
        return policy.recommendedDefaultTier;
    return withHeadroom(ModelTier::opus, ModelTier::sol);
}

std::optional<ModelTier> AgentsStore::bestAvailableFrontierTier() const {
    const auto& policy = store_.snapshot().policy;
    if (store_.connectionState().isLive() && policy.recommendedFrontierTier)
        return policy.recommendedFrontierTier;
    return withHeadroom(ModelTier::fable, ModelTier::astra);
}

// Unknown headroom counts as none. With opus at 0 and sol above 0 the answer is sol; with both at
// 0 or unknown it is opus, so there is always a tier to name.
ModelTier AgentsStore::withHeadroom(ModelTier first, ModelTier second) const {
    const auto& profiles = store_.snapshot().profiles;
    const auto now = store_.profileNow();
    for (const ModelTier tier : {first, second})
        if (const auto headroom = tierHeadroom(tier, profiles, now); headroom && *headroom > 0)
            return tier;
    return first;
}

std::optional<ModelTier> AgentsStore::effectiveTier(const ComposerModelSelection& selection) const {
    switch (selection.selectionCase()) {
        case ComposerModelSelection::Case::pinned:
            return selection.requestedTier();
        case ComposerModelSelection::Case::bestAvailableFrontier:
            return bestAvailableFrontierTier();
        case ComposerModelSelection::Case::bestAvailableDefault:
            return bestAvailableStandardTier();
    }
    // Reached only by a value outside the named cases; having no default label lets the compiler
    // warn when a case is added.
    return std::nullopt;
}

QCoro::Task<bool> AgentsStore::submitComposerPrompt(
    std::string prompt, SteerMode mode, std::optional<ComposerModelSelection> selectionOverride,
    std::optional<EffortLevel> effortOverride) {
    const std::string text(quor_protocol::trim_unicode_whitespace(prompt));
    if (text.empty()) co_return false;
    // Overrides serve this one send and are not stored in the composer here; without them its
    // current pair is used.
    const ComposerModelSelection selection = selectionOverride.value_or(composerSelection_);
    const auto tier = effectiveTier(selection);
    const EffortLevel effort =
        maxEffortOnly() ? EffortLevel::max : effortOverride.value_or(composerEffort_);
    const auto& selected = store_.selectedSession();
    if (!selected) {
        SessionSpawnParams params;
        params.project = "workspace";
        params.workspace = "Interactive";
        params.cwd = "~";
        // The selection is passed on, not the tier worked out above, so an automatic choice is
        // still left to the daemon for a new session.
        requestModel(params, selection);
        params.effort = effort;
        params.prompt = text;
        auto spawning = spawnSession(std::move(params), true, {});
        co_return co_await std::move(spawning);
    }
    // A copy, because the selection can change during the switch while the prompt must still go to
    // the session it was written for.
    const SessionSnapshot target = *selected;
    // Refused during a switch, since the prompt could otherwise reach the run that is being
    // replaced.
    if (switchingSessionIDs_.count(target.id)) {
        store_.banners().setErrorBannerMessage(std::string(QuorAppStore::switchInProgressMessage));
        co_return false;
    }
    QPointer<AgentsStore> self(this);
    const auto captured = store_.client();
    const auto running = inferredModelTier(target.model, target.provider);
    // An agent whose tier cannot be inferred is always switched, and a shell never is. An opus
    // session at max with opus and max chosen is steered directly; a change in either one moves it
    // first.
    const bool needsSwitch = target.kind != SessionKind::shell &&
                             (!running || running != tier || effort != target.effort());
    std::string steered = target.id;
    if (needsSwitch) {
        auto switching = switchSession(target.id, std::nullopt, tier, effort);
        const auto moved = co_await std::move(switching);
        // Without a confirmed move the prompt is not sent, rather than run on the old model.
        if (!self || !moved) co_return false;
        steered = *moved;
    }
    // The connection may have changed during the switch, and the prompt must not go to another
    // daemon under an id from the old one.
    if (store_.client() != captured) co_return false;
    auto steering = store_.steerSession(steered, text, mode);
    co_return co_await std::move(steering);
}


// ---- Workspace notices ----------------------------------------------------------------------


}  // namespace quorlex::store
