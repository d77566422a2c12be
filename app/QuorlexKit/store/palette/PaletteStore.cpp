// Workspace commands that change what the window shows (the sheet, companion shell, split
// pair, the first session) and the command palette's actions. Only
// sync, starting the local router and the plugin agent reach further, each from a queued task
// that first checks the connection is still the one the palette was chosen on.
#include <QMetaObject>

#include "model/ProjectContinuationIndex.hpp"
#include "model/TierHeadroom.hpp"
#include "store/StoreContinuations.hpp"
#include "store/palette/PaletteStore.hpp"

namespace quorlex::store {

using Kind = CommandPaletteAction::Kind;

// Holds what the palette and sheets show, and turns a chosen palette action into a section switch,
// a sheet, a session or an event. Most state lives in observable fields whose changes are
// announced through the app store's paletteChanged; the split pair instead lives in the
// restoration's presentation. A choice passes through confirmPaletteSelection, which compares the
// list's request with a fresh one, then executePaletteAction, which closes the palette before it
// acts. Actions that reach the daemon are queued and dropped if the client has changed by then.
PaletteStore::PaletteStore(QuorAppStore& store, QObject* parent) : QObject(parent), store_(store) {
    const auto changed = [this] { emit store_.paletteChanged(); };
    // Opening the palette or a sheet ends the first landing: the user has taken over.
    activeSheet_.bind(changed, [this](const std::optional<std::string>&) {
        // Tests the new value because closing a sheet is a change too, and that must leave the
        // landing socket alone.
        if (activeSheet_.get()) store_.initialLandingSocket_.reset();
    });
    commandPalettePresented_.bind(changed, [this](bool) {
        if (commandPalettePresented_.get()) store_.initialLandingSocket_.reset();
    });
    commandPaletteQuery_.bind(changed);
    paletteProfileKey_.bind(changed);
    paletteDeviceID_.bind(changed);
    paletteBoardRevision_.bind(changed);
    // A session opened from a sheet (archived items, the device activity) closes it.
    QObject::connect(&store_.events(), &StoreEvents::sessionOpening, this,
                     [this] { setActiveSheet(std::nullopt); });
}

// The slice gets no QObject parent, so the returned pointer is its sole owner; a parent as well
// would delete it a second time.
SlicePtr<PaletteStore> makePaletteSlice(QuorAppStore& store) {
    return SlicePtr<PaletteStore>(new PaletteStore(store));
}

void SliceDelete::operator()(PaletteStore* slice) const { delete slice; }

void PaletteStore::setActiveSheet(std::optional<std::string> sheet) {
    activeSheet_ = std::move(sheet);
}

void PaletteStore::setCommandPalettePresented(bool presented) {
    commandPalettePresented_ = presented;
}

// ---- Split pair ----------------------------------------------------------------------------

bool PaletteStore::isSplitPairActive() const { return store_.restoration_->presentation().split; }

// Reads the whole presentation, changes one field and writes it back, so turning the split off
// keeps the recorded right session for the next time.
void PaletteStore::setSplitPairActive(bool active) {
    auto presentation = store_.restoration_->presentation();
    presentation.split = active;
    store_.restoration_->setPresentation(std::move(presentation));
}

std::optional<std::string> PaletteStore::splitRightSessionId() const {
    return store_.restoration_->presentation().right;
}

void PaletteStore::setSplitRightSessionId(std::optional<std::string> id) {
    auto presentation = store_.restoration_->presentation();
    presentation.right = std::move(id);
    store_.restoration_->setPresentation(std::move(presentation));
}

// Picks the right pane's session: the recorded one, else the one paired with the selection, else
// the first unarchived one. The selected session is never a candidate, so both panes can't show
// the same one. With A selected, B and C also listed, A recorded and C paired with A, the recorded
// id finds nothing and C is returned. Empty while the split is off or no other session exists.
std::optional<SessionSnapshot> PaletteStore::splitRightSession() const {
    if (!isSplitPairActive()) return std::nullopt;
    std::vector<const SessionSnapshot*> candidates;
    for (const auto* s : store_.unarchivedSessions())
        if (s->id != store_.selectedSessionId_.get()) candidates.push_back(s);
    if (candidates.empty()) return std::nullopt;
    const auto withId = [&](const std::optional<std::string>& id) -> const SessionSnapshot* {
        if (!id) return nullptr;
        for (const auto* s : candidates)
            if (s->id == *id) return s;
        return nullptr;
    };
    if (const auto* recorded = withId(splitRightSessionId())) return *recorded;
    if (const auto& selected = store_.selectedSession_.get())
        if (const auto* paired = withId(selected->pairedSessionId)) return *paired;
    return *candidates.front();
}

void PaletteStore::toggleSplitPair() {
    const bool active = !store_.restoration_->presentation().split;
    // The flag has to be stored before splitRightSession is asked, since that returns nothing
    // while the split is off. A right session already recorded is kept, even if it is no longer
    // listed.
    setSplitPairActive(active);
    if (active && !splitRightSessionId()) {
        const auto right = splitRightSession();
        setSplitRightSessionId(right ? std::optional(right->id) : std::nullopt);
    }
}

// ---- Companion shell -----------------------------------------------------------------------

bool PaletteStore::canToggleCompanionTerminal() const {
    // A companion shell has no companion of its own, so selecting one disables the toggle.
    const auto& selected = store_.selectedSession_.get();
    return selected && !isCompanionShell(*selected);
}

void PaletteStore::toggleCompanionTerminal() {
    if (!canToggleCompanionTerminal()) return;
    // The section switch may replace the selection's copy; the toggle reads it afresh.
    store_.selectWorkspace(AppSection::agents);
    if (companionToggle_ && store_.selectedSession_.get()) companionToggle_(*store_.selectedSession_.get());
}

// ---- First session, notifications, threads -------------------------------------------------

void PaletteStore::startFirstSession() {
    // Does nothing over an open sheet or palette. The palette's own new session action gets past
    // this because executePaletteAction closes the palette first.
    if (activeSheet_.get() || commandPalettePresented_.get()) return;
    if (store_.connectionState_.get().kind == ConnectionBadgeState::Kind::disconnected) {
        activeSheet_ = std::string("connectionSettings");
        return;
    }
    // Headroom matters only with nothing selected; once a session is selected, the new session
    // sheet opens even when no tier has room.
    if (!store_.selectedSession_.get() && !anyTierHasHeadroom(store_.snapshot().profiles, store_.profileNow())) {
        // A profile has to be added or signed in first.
        store_.selectWorkspace(AppSection::radozu);
        return;
    }
    store_.selectWorkspace(AppSection::agents);
    activeSheet_ = std::string("newSession");
}

// ---- The palette ---------------------------------------------------------------------------

PaletteSearchRequest PaletteStore::paletteSearchRequest() const {
    const auto& state = store_.connectionState_.get();
    PaletteSearchRequest request;
    request.query = commandPaletteQuery_;
    request.client = store_.client_;
    // The board revision counts only while the board is on screen, so board changes behind another
    // section don't make a rendered list stale.
    if (store_.selectedSection_.get() == AppSection::board) request.revision = paletteBoardRevision_;
    request.workspace = CommandPaletteEngine::workspaceItems(
        store_.snapshot(), store_.discoveredBinary_.has_value(), state.isLive(),
        state.kind == ConnectionBadgeState::Kind::disconnected, store_.unarchivedSessions(),
        store_.sidebarPreferences_->layout().sessionNames);
    return request;
}

// Returns false with the palette and its query untouched when the list is out of date, so the user
// can choose again. True means the action was handed over, not that it found its target. The
// comparison has to come before the action runs, because running it clears the query that is part
// of the request.
bool PaletteStore::confirmPaletteSelection(const CommandPaletteAction& action,
                                           const PaletteSearchRequest& rendered) {
    if (!commandPalettePresented_.get()) return false;
    // A list computed for another query, connection, board or workspace runs nothing.
    if (!(paletteSearchRequest() == rendered)) return false;
    executePaletteAction(action);
    return true;
}

// Opens the session that stands for this id after continuations. The device and archive checks
// apply to that resulting session, not the one listed: if s1 continues as s2, an archived s2 opens
// nothing, whatever the state of s1. An archived group blocks its sessions too.
void PaletteStore::selectPaletteSession(const std::string& id) {
    if (!store_.session(id)) return;
    const std::string target = store_.continuations().selectionID(id);
    const SessionSnapshot* shown = store_.session(target);
    if (!shown || shown->deviceId.empty()) return;
    const auto& navigation = store_.sessionNavigation();
    if (navigation.archivedSessions.contains(shown->id) ||
        navigation.archivedGroups.contains(store_.sessionGroupKey(*shown)))
        return;
    store_.openSession(target);
}

void PaletteStore::executePaletteAction(const CommandPaletteAction& chosen) {
    // Closing the palette may rebuild views that hold the action: work on a copy.
    const CommandPaletteAction action = chosen;
    commandPalettePresented_ = false;
    commandPaletteQuery_ = std::string();
    // The daemon-facing actions run on the next turn, for the client of this moment only.
    const auto later = [this](std::function<void(QuorAppStore&)> run) {
        // Captured now and compared when the task runs, so a reconnect in between drops the action
        // instead of sending it to another connection. The QPointer turns null if the store is
        // destroyed first.
        const auto captured = store_.client_;
        QPointer<QuorAppStore> self(&store_);
        QMetaObject::invokeMethod(
            &store_,
            [self, captured, run = std::move(run)] {
                if (self && self->client_ == captured) run(*self);
            },
            Qt::QueuedConnection);
    };
    switch (action.kind) {
        case Kind::navigate:
            store_.selectWorkspace(action.section);
            return;
        case Kind::selectSession:
            selectPaletteSession(action.value);
            return;
        case Kind::selectProject:
            // A project opens through its first unarchived session; if that one can't be opened,
            // no other is tried.
            for (const auto* s : store_.unarchivedSessions())
                if (s->project == action.value) return selectPaletteSession(s->id);
            return;
        case Kind::selectBoardTask:
        case Kind::claimBoardTask:
            emit store_.events().paletteActionChosen(action);
            return;
        case Kind::selectProfile:
            for (const auto& p : store_.snapshot().profiles)
                if (p.provider == action.provider && p.id == action.profileId()) return showProfileInRouter(p);
            return;
        case Kind::selectDevice:
            for (const auto& d : store_.snapshot().devices)
                if (d.id == action.value) {
                    // Recorded before the section switch, so whatever the switch triggers already
                    // reads the new device. An id no longer in the snapshot changes neither.
                    paletteDeviceID_ = d.id;
                    store_.selectWorkspace(AppSection::devices);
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
            store_.selectWorkspace(AppSection::agents);
            store_.cycleTerminalMode();
            return;
        case Kind::syncNow:
            later([](QuorAppStore& store) { store.refresh(false, false); });
            return;
        case Kind::startLocalDaemon:
            later([](QuorAppStore& store) { store.startLocalDaemon(std::nullopt); });
            return;
        case Kind::spawnPluginSDKSession:
            // The action is captured by value because this runs after the method has returned and
            // its local copy is gone.
            later([action](QuorAppStore& store) { emit store.events().paletteActionChosen(action); });
            return;
        case Kind::openConnectBoard:
            activeSheet_ = std::string("connectBoard");
            return;
    }
}

void PaletteStore::clearPaletteTargets() {
    // Writes only the targets that are set, so a call with nothing pending touches neither field.
    if (paletteDeviceID_.get()) paletteDeviceID_ = std::nullopt;
    if (paletteProfileKey_.get()) paletteProfileKey_ = std::nullopt;
}

void PaletteStore::showProfileInRouter(const ProfileSummary& profile) {
    // The key joins provider and id because an id alone may repeat across providers: id work under
    // provider p gives p:work.
    paletteProfileKey_ = profile.provider + ":" + profile.id;
    store_.selectWorkspace(AppSection::radozu);
}

}  // namespace quorlex::store
