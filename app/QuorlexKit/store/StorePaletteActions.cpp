// Workspace commands that change what the window shows (companion shell, split pair, the
// request behind a notification, a board thread) and the command palette's actions. Only
// sync, starting the local router and the plugin agent reach further, each from a queued task
// that first checks the connection is still the one the palette was chosen on.
#include <QMetaObject>

#include "model/ProjectContinuationIndex.hpp"
#include "model/TierHeadroom.hpp"
#include "store/QuorAppStore.hpp"

namespace quorlex::store {

using Kind = CommandPaletteAction::Kind;

void QuorAppStore::bindPaletteState() {
    const auto changed = [this] { emit paletteChanged(); };
    // Opening the palette or a sheet ends the first landing: the user has taken over.
    activeSheet_.bind(changed, [this](const std::optional<std::string>&) {
        if (activeSheet_.get()) initialLandingSocket_.reset();
    });
    commandPalettePresented_.bind(changed, [this](bool) {
        if (commandPalettePresented_.get()) initialLandingSocket_.reset();
    });
    commandPaletteQuery_.bind(changed);
    paletteProfileKey_.bind(changed);
    paletteDeviceID_.bind(changed);
    paletteBoardRevision_.bind(changed);
}

void QuorAppStore::setActiveSheet(std::optional<std::string> sheet) {
    activeSheet_ = std::move(sheet);
}

void QuorAppStore::setCommandPalettePresented(bool presented) {
    commandPalettePresented_ = presented;
}

// ---- Split pair ----------------------------------------------------------------------------

bool QuorAppStore::isSplitPairActive() const { return restoration_->presentation().split; }

void QuorAppStore::setSplitPairActive(bool active) {
    auto presentation = restoration_->presentation();
    presentation.split = active;
    restoration_->setPresentation(std::move(presentation));
}

std::optional<std::string> QuorAppStore::splitRightSessionId() const {
    return restoration_->presentation().right;
}

void QuorAppStore::setSplitRightSessionId(std::optional<std::string> id) {
    auto presentation = restoration_->presentation();
    presentation.right = std::move(id);
    restoration_->setPresentation(std::move(presentation));
}

std::optional<SessionSnapshot> QuorAppStore::splitRightSession() const {
    if (!isSplitPairActive()) return std::nullopt;
    std::vector<const SessionSnapshot*> candidates;
    for (const auto* s : unarchivedSessions())
        if (s->id != selectedSessionId_.get()) candidates.push_back(s);
    if (candidates.empty()) return std::nullopt;
    const auto withId = [&](const std::optional<std::string>& id) -> const SessionSnapshot* {
        if (!id) return nullptr;
        for (const auto* s : candidates)
            if (s->id == *id) return s;
        return nullptr;
    };
    if (const auto* recorded = withId(splitRightSessionId())) return *recorded;
    if (const auto& selected = selectedSession_.get())
        if (const auto* paired = withId(selected->pairedSessionId)) return *paired;
    return *candidates.front();
}

void QuorAppStore::toggleSplitPair() {
    const bool active = !restoration_->presentation().split;
    setSplitPairActive(active);
    if (active && !splitRightSessionId()) {
        const auto right = splitRightSession();
        setSplitRightSessionId(right ? std::optional(right->id) : std::nullopt);
    }
}

// ---- Companion shell -----------------------------------------------------------------------

bool QuorAppStore::canToggleCompanionTerminal() const {
    const auto& selected = selectedSession_.get();
    return selected && !isCompanionShell(*selected);
}

void QuorAppStore::toggleCompanionTerminal() {
    if (!canToggleCompanionTerminal()) return;
    // The section switch may replace the selection's copy; the toggle reads it afresh.
    selectWorkspace(AppSection::agents);
    if (companionToggle_ && selectedSession_.get()) companionToggle_(*selectedSession_.get());
}

// ---- First session, notifications, threads -------------------------------------------------

void QuorAppStore::startFirstSession() {
    if (activeSheet_.get() || commandPalettePresented_.get()) return;
    if (connectionState_.get().kind == ConnectionBadgeState::Kind::disconnected) {
        activeSheet_ = std::string("connectionSettings");
        return;
    }
    if (!selectedSession_.get() && !anyTierHasHeadroom(snapshot().profiles, profileNow())) {
        // A profile has to be added or signed in first.
        selectWorkspace(AppSection::radozu);
        return;
    }
    selectWorkspace(AppSection::agents);
    activeSheet_ = std::string("newSession");
}

bool QuorAppStore::focusRequest(const std::string& notificationId) {
    // The sidebar's pending session requests: those that belong to a session.
    const auto& requests = attention_.get().requests;
    const bool found = std::any_of(requests.begin(), requests.end(), [&](const auto& n) {
        return n.id == notificationId && n.sessionId.has_value();
    });
    if (!found) return false;
    nativeFleet_->deselect();
    focusedAgentRequestID_ = notificationId;
    ++requestNavigationRevision_;
    selectWorkspace(AppSection::agents);
    return true;
}

void QuorAppStore::openNotification(const DaemonNotification& notification) {
    focusRequest(notification.id);
}

// ---- The palette ---------------------------------------------------------------------------

PaletteSearchRequest QuorAppStore::paletteSearchRequest() const {
    const auto& state = connectionState_.get();
    PaletteSearchRequest request;
    request.query = commandPaletteQuery_;
    request.client = client_;
    if (selectedSection_.get() == AppSection::board) request.revision = paletteBoardRevision_;
    request.workspace = CommandPaletteEngine::workspaceItems(
        snapshot(), discoveredBinary_.has_value(), state.isLive(),
        state.kind == ConnectionBadgeState::Kind::disconnected, unarchivedSessions(),
        sidebarPreferences_->layout().sessionNames);
    return request;
}

bool QuorAppStore::confirmPaletteSelection(const CommandPaletteAction& action,
                                           const PaletteSearchRequest& rendered) {
    if (!commandPalettePresented_.get()) return false;
    // A list computed for another query, connection, board or workspace runs nothing.
    if (!(paletteSearchRequest() == rendered)) return false;
    executePaletteAction(action);
    return true;
}

void QuorAppStore::selectPaletteSession(const std::string& id) {
    if (!session(id)) return;
    const std::string target = selectionID(id);
    const SessionSnapshot* shown = session(target);
    if (!shown || shown->deviceId.empty()) return;
    const auto& navigation = sessionNavigation();
    if (navigation.archivedSessions.contains(shown->id) ||
        navigation.archivedGroups.contains(sessionGroupKey(*shown)))
        return;
    openSession(target);
}

void QuorAppStore::executePaletteAction(const CommandPaletteAction& chosen) {
    // Closing the palette may rebuild views that hold the action: work on a copy.
    const CommandPaletteAction action = chosen;
    commandPalettePresented_ = false;
    commandPaletteQuery_ = std::string();
    // The daemon-facing actions run on the next turn, for the client of this moment only.
    const auto later = [this](std::function<void(QuorAppStore&)> run) {
        const auto captured = client_;
        QPointer<QuorAppStore> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, captured, run = std::move(run)] {
                if (self && self->client_ == captured) run(*self);
            },
            Qt::QueuedConnection);
    };
    switch (action.kind) {
        case Kind::navigate:
            selectWorkspace(action.section);
            return;
        case Kind::selectSession:
            selectPaletteSession(action.value);
            return;
        case Kind::selectProject:
            for (const auto* s : unarchivedSessions())
                if (s->project == action.value) return selectPaletteSession(s->id);
            return;
        case Kind::selectBoardTask:
        case Kind::claimBoardTask:
            emit paletteActionChosen(action);
            return;
        case Kind::selectProfile:
            for (const auto& p : snapshot().profiles)
                if (p.provider == action.provider && p.id == action.profileId()) return showProfileInRouter(p);
            return;
        case Kind::selectDevice:
            for (const auto& d : snapshot().devices)
                if (d.id == action.value) {
                    paletteDeviceID_ = d.id;
                    selectWorkspace(AppSection::devices);
                    return;
                }
            return;
        case Kind::openNewSession:
            startFirstSession();
            return;
        case Kind::openConnectionSettings:
            activeSheet_ = std::string("connectionSettings");
            return;
        case Kind::openAddProfile:
            activeSheet_ = std::string("addProfile");
            return;
        case Kind::openPairDevice:
            activeSheet_ = std::string("pairDevice");
            return;
        case Kind::openAgentSetup:
            activeSheet_ = std::string("agentSetup");
            return;
        case Kind::toggleCompanionTerminal:
        case Kind::toggleSplitPair:
            toggleCompanionTerminal();
            return;
        case Kind::cycleTerminalMode:
            selectWorkspace(AppSection::agents);
            cycleTerminalMode();
            return;
        case Kind::syncNow:
            later([](QuorAppStore& store) { store.refresh(false, false); });
            return;
        case Kind::startLocalDaemon:
            later([](QuorAppStore& store) { store.startLocalDaemon(std::nullopt); });
            return;
        case Kind::spawnPluginSDKSession:
            later([](QuorAppStore& store) {
                store.startPolicyPluginAgentInQUOR(ComposerModelSelection::bestAvailableFrontier(),
                                                   std::nullopt, std::nullopt);
            });
            return;
        case Kind::openConnectBoard:
            activeSheet_ = std::string("connectBoard");
            return;
    }
}

void QuorAppStore::clearPaletteTargets() {
    if (paletteDeviceID_.get()) paletteDeviceID_ = std::nullopt;
    if (paletteProfileKey_.get()) paletteProfileKey_ = std::nullopt;
}

void QuorAppStore::showProfileInRouter(const ProfileSummary& profile) {
    paletteProfileKey_ = profile.provider + ":" + profile.id;
    selectWorkspace(AppSection::radozu);
}

}  // namespace quorlex::store
