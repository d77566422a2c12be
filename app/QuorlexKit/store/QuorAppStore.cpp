// The store's construction, observation wiring, derived state and selection memory.
#include "store/QuorAppStore.hpp"
#include "store/SessionArchive.hpp"
#include "store/StoreBanners.hpp"
#include "store/StoreContinuations.hpp"

#include <filesystem>

#include "diagnostics/ContinuousClock.hpp"
#include "store/DBusNotificationSink.hpp"
#include "store/DraftsFile.hpp"
#include "store/SelectionHandoff.hpp"
#include "store/SettingsDictionary.hpp"
#include "store/SlowdownCounters.hpp"
#include "store/StoreDrafts.hpp"
#include "store/StoreFleet.hpp"
#include "store/StoreNotifications.hpp"
#include "store/WorkspaceWindows.hpp"

#include <QDateTime>
#include <QNetworkAccessManager>

#include "client/CancellableSleep.hpp"

#include <QVariantMap>
#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_map>

namespace quorlex::store {

namespace {

// Counts the StoreJob objects alive in the whole process, not those of one store.
std::atomic<int> liveJobs{0};

// The desktop's notifications, with the record of what was posted kept in the settings so that
// a relaunch posts nothing twice.
std::shared_ptr<UserNotificationSink> appNotificationSink(QSettings* settings) {
    return desktopNotificationSink(QDBusConnection::sessionBus(), settings);
}

// Runs `then` once `wait` passed uncancelled; `counted` holds the store's job count meanwhile.
QCoro::Task<void> runAfter([[maybe_unused]] std::shared_ptr<void> counted,
                           std::chrono::milliseconds wait, client::CancellationToken cancel,
                           std::function<void()> then) {
    // Cancelling ends the sleep early through the exception. It is swallowed here so that the
    // coroutine finishes normally and the check below decides whether `then` runs.
    try {
        auto sleeping = client::sleepFor(wait, cancel);
        co_await std::move(sleeping);
    } catch (const client::Cancelled&) {
    }
    // Asked again even after a full sleep, because the token may have been cancelled between the
    // end of the wait and the resumption.
    if (!cancel.isCancelled()) then();
}

}  // namespace

// The count follows the object's lifetime, so a coroutine that holds a job by shared pointer is
// counted until its frame is gone, however it ends.
StoreJob::StoreJob() {
    ++liveJobs;
}
StoreJob::~StoreJob() {
    --liveJobs;
}

int QuorAppStore::runningJobs() {
    return liveJobs.load();
}

// Runs in three stages that must keep their order: the helpers are built, the observables are
// bound to signals and hooks that call those helpers, and only then are the first values written,
// which sets the hooks off.
QuorAppStore::QuorAppStore(StoreOptions options, QObject* parent)
    : QObject(parent),
      selectionDefaults_(options.selectionDefaults),
      diagnostics_(std::move(options.diagnostics)),
      draftDirectory_(std::move(options.draftDirectory)),
      environment_(std::move(options.environment)),
      appDir_(std::move(options.appDir)),
      socketPath_(std::move(options.socketPath)),
      connection_(options.initialConnection) {
    // The helpers receive the store while it is still being built, so a constructor here must not
    // use a helper or slice that is created further down.
    banners_ = std::make_unique<StoreBanners>(*this);
    workspaceWindows_ = std::make_unique<WorkspaceWindows>(*this);
    // The drafts folder was moved into its member above; the options' copy is empty now.
    fleet_ = std::make_unique<StoreFleet>(*this, options.fleetReceiptsDirectory, draftDirectory_);
    handoff_ = std::make_unique<SelectionHandoff>(*this);
    archive_ = std::make_unique<SessionArchive>(*this);
    drafts_ = std::make_unique<StoreDrafts>(*this);
    continuations_ = std::make_unique<StoreContinuations>(*this);
    // A coordinator given in the options wins. Only without one is the desktop sink created, with
    // the settings that keep its record of posted banners.
    notifications_ = std::make_unique<StoreNotifications>(
        *this, options.notificationCoordinator
                   ? std::move(options.notificationCoordinator)
                   : std::make_shared<NotificationCoordinator>(
                         appNotificationSink(options.selectionDefaults)));
    palette_ = makePaletteSlice(*this);
    workspaceStatus_ = makeWorkspaceStatusSlice(*this);
    schedules_ = makeSchedulesSlice(*this, options);
    router_ = makeRouterSlice(*this, options);
    devices_ = makeDevicesSlice(*this);
    board_ = makeBoardSlice(*this, options);
    agents_ = makeAgentsSlice(*this);
    conversation_ = makeConversationSlice(*this);
    terminalInput_ = makeTerminalInputSlice(*this);
    const auto connectionSignal = [this] { emit connectionChanged(); };
    // Bound with `bind`, so connectionChanged goes out before this hook runs. The hook also runs
    // when an equal state is written, which is why the comparison below is needed.
    connectionState_.bind(connectionSignal, [this](const ConnectionBadgeState& previous) {
        fleet_->followDemoFleet();
        // Every read of the workspace writes the state again: only a new one starts afresh, so
        // queued follow-ups keep their count from one read to the next.
        if (!(previous == connectionState_.get())) questionContinuity_ = QueuedQuestionContinuity{};
        // Which sessions the workspace shows follows the connection.
        refreshSelectedSession();
        refreshSidebarState();
        // Queued input and close state of an earlier connection no longer apply.
        if (connectionState_.get().kind != ConnectionBadgeState::Kind::disconnected) return;
        // Reached on each write of a disconnected state, repeated ones included, so these resets
        // have to tolerate running twice in a row.
        fleet_->nativeFleet_->reset();
        ++terminalInputGeneration_;
        banners_->terminalFeedback_.set(std::map<std::string, TerminalNotice>{});
        emit events_.connectionLost();
    });
    connectionIssue_.bind(connectionSignal);
    isStartingDaemon_.bind(connectionSignal);
    // Views that follow the snapshot read the activity readings and the derived state.
    snapshot_.bindDerived([this] { emit snapshotChanged(); },
                          [this](const StateSnapshot& previous) {
                              // The readings are updated from the old and new snapshot first, then
                              // the derived state; both are finished before snapshotChanged goes
                              // out. An equal snapshot runs the hook too, without the signal.
                              activityReadings_.follow(previous, snapshot_.get());
                              recomputeDerivedState();
                              fleet_->followDemoFleet();
                          });
    attention_.bind([this] { emit attentionChanged(); });
    const auto selectionSignal = [this] { emit selectionChanged(); };
    selectedSection_.bind(selectionSignal,
                          [this](AppSection previous) { onSectionChanged(previous); });
    archiveReturnSection_.bind(selectionSignal);
    selectedSessionId_.bind(selectionSignal, [this](const std::optional<std::string>& previous) {
        onSelectedSessionChanged(previous);
    });
    selectedSession_.bind(selectionSignal);
    continuations_->selectedProjectAnchor_.bind(selectionSignal);
    focusedAgentRequestID_.bind(selectionSignal);
    banners_->errorBannerMessage_.bind([this] { emit bannersChanged(); });
    banners_->statusBannerMessage_.bind([this] { emit bannersChanged(); });
    banners_->terminalFeedback_.bind(
        [this] { emit terminalFeedbackChanged(); },
        [this](const auto& previous) { drafts_->dropDraftsOfClearedFeedback(previous); });
    drafts_->unsentTerminalDrafts_.bind([this] { emit terminalFeedbackChanged(); });
    bindWorkspaceStatus();
    connect(&feedback_, &WorkspaceConnectionFeedback::changed, this,
            &QuorAppStore::connectionChanged);

    // Has to precede the first connection state: it creates sidebarPreferences_, which
    // sidebarSessionRequests dereferences without a check. The error banner it may set needs the
    // bindings above.
    rebuildPerConnectionState();
    const bool preview = connection_.isPreview();
    // Even a state equal to the initial one runs the hook, so a store that is no preview starts
    // with the disconnected resets done and terminalInputGeneration_ raised by one.
    connectionState_.set(preview ? ConnectionBadgeState::offlineDemo()
                                 : ConnectionBadgeState::disconnected());
    // The demo snapshot is copied here because the demo engine below takes the original by move;
    // swapping the two would show a moved-from snapshot.
    snapshot_.set(preview ? options.initialDemoSnapshot : emptyWorkspaceState());
    fleet_->followDemoFleet();
    recomputeDerivedState();
    emit events_.assembled();
    client_ = makeClient(connection_, socketPath_, diagnostics_);
    demoEngine_ = std::make_unique<demo::DemoDaemonEngine>(std::move(options.initialDemoSnapshot));
    discoveredBinary_ = client::discoverBinary(environment_, appDir_);

    if (preview) {
        const auto listed = unarchivedSessions();
        // The assignment runs onSelectedSessionChanged, just as a selection by the user does.
        if (!listed.empty()) selectedSessionId_ = listed.front()->id;
        refreshSelectedSession();
    } else if (connection_.isLocal()) {
        if (selectionDefaults_) {
            const auto sections = textDictionary(selectionDefaults_, sectionKey);
            const auto sessions = textDictionary(selectionDefaults_, selectionKey);
            // Both dictionaries are keyed by socket path, so each local workspace has its own
            // entry. A stored board opens as agents, and a name that fromRawValue does not know
            // leaves the section as it was.
            if (const auto it = sections.find(socketPath_); it != sections.end()) {
                if (const auto section = fromRawValue<AppSection>(it->second))
                    selectedSection_ =
                        *section == AppSection::board ? AppSection::agents : *section;
            }
            // Only a workspace with neither a stored section nor a stored session counts as a
            // first visit. Any later write of the section clears this again.
            if (!sections.contains(socketPath_) && !sessions.contains(socketPath_))
                initialLandingSocket_ = socketPath_;
        }
        // A preview does not get here, so it does not start notifications.
        notifications_->startIfNeeded();
    } else {
        notifications_->startIfNeeded();
    }
    if (options.autoConnectOnInit) startBackgroundSync();
}

QuorAppStore::~QuorAppStore() {
    // The jobs hold the store weakly; cancelling lets a blocked long poll end at once.
    stopBackgroundSync();
    // The pending clear of the status banner is not one of the background sync jobs and needs its
    // own cancel.
    if (banners_->statusClear_) banners_->statusClear_->cancel();
}

std::shared_ptr<client::QuorRadozuClient> QuorAppStore::makeClient(
    const WorkspaceConnection& connection, const std::string& socketPath,
    std::shared_ptr<diagnostics::WorkspaceDiagnostics> diagnostics) {
    if (connection.isRemote()) {
        // The client's own HTTP session: without one every remote call fails.
        client::RemoteHttpTarget target{connection.endpoint, connection.bearerToken,
                                        std::make_shared<QNetworkAccessManager>()};
        return std::make_shared<client::QuorRadozuClient>(std::move(target),
                                                          std::move(diagnostics));
    }
    return std::make_shared<client::QuorRadozuClient>(client::UnixSocketTarget{socketPath},
                                                      std::move(diagnostics));
}

// The drafts folder for the restoration, once an unreadable drafts file of the connection is
// out of the way; none when that file could not be moved, so nothing writes over it.
static std::optional<std::string> checkedDraftDirectory(const std::optional<std::string>& scope,
                                                        const std::optional<std::string>& folder,
                                                        std::optional<std::string>& notice) {
    // Without a scope there is no file name to check, and without a folder nothing to look in; the
    // folder is passed on as it came.
    if (!scope || !folder) return folder;
    const auto check = setAsideUnreadableDrafts((std::filesystem::path(*folder) / (*scope + ".json")).string());
    notice = check.notice;
    if (check.keptInPlace) return std::nullopt;
    return folder;
}

// Everything read again for the connection in place: the restoration and the remembered tier.
void QuorAppStore::rebuildPerConnectionState() {
    // The new restoration is built before the old one is destroyed, so the old one is cut off
    // first and cannot signal the store during the exchange.
    if (restoration_) disconnect(restoration_.get(), nullptr, this, nullptr);
    std::optional<std::string> draftsNotice;
    const auto drafts =
        checkedDraftDirectory(preferencesScope(connection_, socketPath_), draftDirectory_, draftsNotice);
    if (draftsNotice) banners_->errorBannerMessage_ = *draftsNotice;
    restoration_ = std::make_unique<SessionWorkspaceRestoration>(connection_, socketPath_,
                                                                 selectionDefaults_, drafts);
    connect(restoration_.get(), &SessionWorkspaceRestoration::presentationChanged, this,
            &QuorAppStore::restorationChanged);
    connect(restoration_.get(), &SessionWorkspaceRestoration::draftsChanged, this,
            &QuorAppStore::restorationChanged);
    // Cleared before the settings are read, so that a connection without a scope or settings does
    // not inherit the tier of the one before.
    preferredNewSessionTier_.reset();
    deviceLabelPreferences_ = DeviceLabelPreferences(connection_, socketPath_, selectionDefaults_);
    const auto scope = preferencesScope(connection_, socketPath_);
    // One object for the store's life, so the views' pointers to it stay good.
    if (!sidebarPreferences_)
        sidebarPreferences_ = std::make_unique<AgentSidebarPreferences>(scope, selectionDefaults_);
    else if (sidebarPreferences_->key() != scope)
        sidebarPreferences_->reopen(scope);
    if (scope && selectionDefaults_) {
        const QString stored =
            selectionDefaults_->value(QString::fromStdString(*scope + ".newSessionModel"))
                .toString();
        preferredNewSessionTier_ = fromRawValue<ModelTier>(stored.toStdString());
    }
    emit restorationChanged();
}

void QuorAppStore::setPreferredNewSessionTier(std::optional<ModelTier> tier) {
    // An unchanged tier causes neither a settings write nor a signal.
    if (tier == preferredNewSessionTier_) return;
    preferredNewSessionTier_ = tier;
    const auto scope = preferencesScope(connection_, socketPath_);
    if (scope && selectionDefaults_) {
        const QString key = QString::fromStdString(*scope + ".newSessionModel");
        // No choice is stored as a missing key, not as a value of its own.
        if (tier)
            selectionDefaults_->setValue(key, QString::fromStdString(std::string(rawValue(*tier))));
        else
            selectionDefaults_->remove(key);
    }
    emit restorationChanged();
}

// ---- Derived workspace state -----------------------------------------------------------------

void QuorAppStore::recomputeDerivedState() {
    const auto& sessions = snapshot_.get().sessions;
    const int active =
        static_cast<int>(std::count_if(sessions.begin(), sessions.end(), [](const auto& s) {
            // Active is judged by the agent state and unfinished by isOpen, so the two need not
            // agree. With one session done, one failed and one in a state outside these three, the
            // count is 1.
            return s.state != AgentState::done && s.state != AgentState::failed &&
                   s.state != AgentState::unknown;
        }));
    const bool unfinished =
        std::any_of(sessions.begin(), sessions.end(), [](const auto& s) { return s.isOpen(); });
    // Counts change only with the snapshot, whose signal follows this.
    activeSessionsCount_ = active;
    hasUnfinishedSessions_ = unfinished;
    auto attention = WorkspaceAttention::of(snapshot_.get());
    attention_ = std::move(attention);
    emit events_.snapshotDeriving();
    continuations_->index_ = ProjectContinuationIndex(sessions);
    refreshSelectedSession();
    refreshSidebarState();
}

// Finds the one device whose sessions the store shows. It must be the only local device, be online
// and have an id no other device uses; two local entries give none rather than the first. While
// disconnected there is none, whatever the snapshot still lists.
std::optional<QuorAppStore::WorkspaceDevice> QuorAppStore::workspaceDevice(
    const StateSnapshot& snapshot, const ConnectionBadgeState& state) {
    if (state.kind == ConnectionBadgeState::Kind::disconnected) return std::nullopt;
    const DeviceSummary* local = nullptr;
    for (const auto& d : snapshot.devices) {
        if (!d.isLocal) continue;
        if (local) return std::nullopt;
        local = &d;
    }
    if (!local || !local->online) return std::nullopt;
    const auto sameId = std::count_if(snapshot.devices.begin(), snapshot.devices.end(),
                                      [&](const DeviceSummary& d) { return d.id == local->id; });
    if (sameId != 1) return std::nullopt;
    // Over remote HTTP shells are shown only when the local device's tunnel scope is "admin";
    // other connection kinds show them regardless.
    const bool shells = state.kind != ConnectionBadgeState::Kind::remoteHTTP ||
                        local->tunnelScope == std::optional<std::string>("admin");
    return WorkspaceDevice{local->id, shells};
}

// The pointers lead into snapshot_ and hold only until its next write, so callers must not keep
// them across an applied snapshot.
std::vector<const SessionSnapshot*> QuorAppStore::workspaceSessions() const {
    const auto& sessions = snapshot_.get().sessions;
    const auto device = workspaceDevice(snapshot_.get(), connectionState_);
    if (!device) return {};
    std::vector<const SessionSnapshot*> mine;
    for (const auto& s : sessions)
        if (s.deviceId == device->deviceID && (s.kind != SessionKind::shell || device->showsShells))
            mine.push_back(&s);
    // Ids are counted over the sessions of all devices, not just the shown one. If this device and
    // another both list "a", the count is 2 and "a" is left out, because an id alone could not
    // tell them apart.
    std::unordered_map<std::string_view, int> uses;
    for (const auto& s : sessions) ++uses[s.id];
    std::vector<const SessionSnapshot*> out;
    for (const auto* s : removingCompanionShells(mine, companionWorkspaceOf_))
        if (uses[s->id] == 1) out.push_back(s);
    return out;
}

// Looks one session up under the rules of workspaceSessions: the workspace's device, a unique id,
// and shells only where they are admitted. The selection goes through here, so an id that fails a
// rule selects nothing.
const SessionSnapshot* QuorAppStore::session(const std::string& id) const {
    const auto device = workspaceDevice(snapshot_.get(), connectionState_);
    if (!device) return nullptr;
    const auto& sessions = snapshot_.get().sessions;
    const SessionSnapshot* found = nullptr;
    for (const auto& s : sessions) {
        if (s.id != id) continue;
        // The search goes on after a hit to find a second use of the id, on any device, which
        // makes the lookup ambiguous.
        if (found) return nullptr;
        found = &s;
    }
    if (!found || found->deviceId != device->deviceID) return nullptr;
    if (found->kind == SessionKind::shell &&
        (!device->showsShells || !admitsShell(*found, sessions, companionWorkspaceOf_)))
        return nullptr;
    return found;
}

// An empty function restores the default, so companionWorkspaceOf_ can be called without a check.
// Nothing is recomputed here; the next lookup uses the new function.
void QuorAppStore::setCompanionWorkspaces(CompanionWorkspaceOf workspaceOf) {
    if (!workspaceOf) workspaceOf = defaultCompanionWorkspace;
    companionWorkspaceOf_ = std::move(workspaceOf);
}

std::vector<DaemonNotification> QuorAppStore::sidebarSessionRequests() const {
    std::set<std::string> sessions, groups;
    // Only the ids matter here; the archive times are ignored.
    for (const auto& [id, at] : archive_->archivedSessions()) sessions.insert(id);
    for (const auto& [id, at] : archive_->archivedGroups()) groups.insert(id);
    return store::sidebarSessionRequests(sessionRequests_, sidebarPreferences_->layout(), sessions,
                                         groups);
}



void QuorAppStore::applyLocalEdit(StateSnapshot edited) {
    // The request number and the edit mark are updated before the snapshot is applied, so the
    // hooks and events it sets off already see them.
    ++snapshotRequest_;
    hasLocalWorkspaceEdits_ = true;
    applySnapshot(std::move(edited), false);
}

// ---- Selection -------------------------------------------------------------------------------

void QuorAppStore::refreshSelectedSession() {
    const SessionSnapshot* found =
        selectedSessionId_.get() ? session(*selectedSessionId_.get()) : nullptr;
    // A continued project shows its newest session, with the one it continues as the anchor.
    const SessionSnapshot* shown = found ? &continuations_->continuingSession(*found) : nullptr;
    std::optional<SessionSnapshot> anchor;
    if (shown) {
        // Present when the shown session is a later generation. The source is found by its
        // position in the snapshot, and the bound check keeps a position past the end from being
        // read.
        const auto source = continuations_->index_.sources.find(shown->id);
        if (source != continuations_->index_.sources.end() &&
            source->second.index < snapshot_.get().sessions.size())
            anchor = snapshot_.get().sessions[source->second.index];
    }
    // Set before the selected session, so an observer told of the new session finds its anchor
    // already in place.
    continuations_->selectedProjectAnchor_ = std::move(anchor);
    if (selectedSession_.set(shown ? std::optional(*shown) : std::nullopt)) countInspectorChange();
}

void QuorAppStore::onSelectedSessionChanged(const std::optional<std::string>& previous) {
    const auto& id = selectedSessionId_.get();
    // The hook runs on every write, also of the same id; without this return each one would record
    // another visit and drop the handoff watch.
    if (id == previous) return;
    refreshSelectedSession();
    emit events_.sessionSelected();
    const SessionSnapshot* found = id ? session(*id) : nullptr;
    if (found) recordSessionVisit(*id, previous);
    handoff_->dropWatch();
    handoff_->syncSelectedSessionPresentation();
    // Only a session that is present, not ended and seen over a live connection is remembered, so
    // a missing or finished one does not replace the last good choice.
    if (!found || !connectionState_.get().isLive() || found->endedAt) return;
    rememberedSessionID_ = id;
    if (!connection_.isLocal() || !selectionDefaults_) return;
    auto stored = textDictionary(selectionDefaults_, selectionKey);
    // The lookup may add an empty entry, but only to this local copy; the settings are written
    // just when the id differs.
    if (stored[socketPath_] == *id) return;
    stored[socketPath_] = *id;
    writeTextDictionary(selectionDefaults_, selectionKey, stored);
}

void QuorAppStore::onSectionChanged(AppSection previous) {
    const AppSection now = selectedSection_.get();
    // Any navigation settles the first visit's landing.
    initialLandingSocket_.reset();
    // Every write asks the router's views to move, also one that keeps the section.
    emit events_.sectionWritten(previous, now);
    // Everything below is for a real move; sectionWritten above has gone out for repeated writes
    // as well.
    if (now == previous) return;
    handoff_->dropWatch();
    handoff_->syncSelectedSessionPresentation();
    // The board is a detour: the section left behind becomes the return target and is also the one
    // remembered, since rememberSection refuses the board.
    if (now == AppSection::board) {
        archiveReturnSection_ = previous;
        rememberSection(previous);
        emit events_.sectionChanged(previous, now);
        return;
    }
    emit events_.sectionChanged(previous, now);
    rememberSection(now);
}

void QuorAppStore::rememberSection(AppSection section) {
    if (section == AppSection::board || !connection_.isLocal() || !selectionDefaults_) return;
    auto stored = textDictionary(selectionDefaults_, sectionKey);
    const std::string name(rawValue(section));
    if (stored[socketPath_] == name) return;
    stored[socketPath_] = name;
    writeTextDictionary(selectionDefaults_, sectionKey, stored);
}

void QuorAppStore::selectWorkspace(AppSection section) {
    if (section == AppSection::agents) fleet_->nativeFleet_->deselect();
    selectedSection_ = section;
    // Needed although the hook remembers sections too: when the chosen section is already current,
    // the hook returns before it stores anything.
    rememberSection(section);
    emit events_.workspaceChosen(section);
}

// ---- Snapshot application --------------------------------------------------------------------

void QuorAppStore::applySnapshot(StateSnapshot next, bool poll) {
    const auto start = diagnostics::ContinuousClock::now();
    // Taken before the snapshot is replaced, because the bookmark describes the selection in the
    // old one.
    const auto wasLive = handoff_->selectedLiveBookmark();
    // Queued Codex follow-ups keep their count while the snapshot drops it.
    questionContinuity_.apply(next.sessions);
    // Compared while both snapshots exist, since the next line moves `next` away. The result is
    // counted only after the new snapshot is in place.
    const int routerChanges = radozuChanges(snapshot_.get(), next);
    snapshot_.set(std::move(next), spentSnapshot_);
    countRadozuChanges(routerChanges);
    // The selection names the first session of a continuation chain, never a later one.
    if (const auto& id = selectedSessionId_.get()) {
        // If source S is at position 0 and its later generation H is selected, the selection
        // becomes S. refreshSelectedSession then still shows the continuing session, with S as the
        // anchor.
        const auto source = continuations_->index_.sources.find(*id);
        if (source != continuations_->index_.sources.end() &&
            source->second.index < snapshot_.get().sessions.size())
            selectedSessionId_ = snapshot_.get().sessions[source->second.index].id;
    }
    std::optional<HandoffBookmark> previous = wasLive;
    // Restoring is tried only when no session is selected or the selected id no longer resolves;
    // otherwise the bookmark goes to the watch unchanged.
    if (!(selectedSessionId_.get() && selectedSession_.get()))
        previous = handoff_->restoreSelection(std::move(previous));
    handoff_->updateHandoffWatch(previous, poll);
    // Comes after the selection has settled, so the banners are worked out from the final state of
    // this snapshot.
    notifications_->sync();
    emit events_.snapshotApplied();
    recordWorkspaceApply(diagnostics::ContinuousClock::now() - start);
}

// ---- Banners and feedback -------------------------------------------------------------------

void StoreBanners::postStatus(std::string text, std::chrono::milliseconds duration) {
    // Cancels the timer of the message before. Otherwise posting the same text again would let the
    // old timer clear it early, as the text comparison below cannot tell the two apart.
    if (statusClear_) statusClear_->cancel();
    statusClear_.emplace();
    statusBannerMessage_ = text;
    // The timer can outlive the store; the guarded pointer turns null then and the clear does
    // nothing.
    QPointer<QuorAppStore> self(&store_);
    // The text is moved only now, after the banner took its copy. Comparing it later leaves a
    // different message, set in the meantime by other means, in place.
    auto clear = [self, shown = std::move(text)] {
        if (self && self->banners_->statusBannerMessage_.get() == shown)
            self->banners_->statusBannerMessage_ = std::nullopt;
    };
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on by itself,
    // and the job passed in keeps it counted until it ends.
    runAfter(std::make_shared<QuorAppStore::Job>(), duration, statusClear_->token(), std::move(clear));
}

}  // namespace quorlex::store
