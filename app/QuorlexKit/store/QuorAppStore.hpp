// The one owner of the app's workspace state, on the main thread: every view reads it and
// subscribes to the signal of the concern it shows; every user action goes through it.
//
// The core (this class, the Store*.cpp files beside it and the plain parts they use) keeps the
// connection and the long poll (or the demo engine in preview), the snapshot and its merge, what
// is derived from each snapshot, navigation, selection and its restoration, banners and terminal
// feedback, and what every section shares: the action frame (`perform`), the fleet store, the
// sidebar layout, the short device names, the wall clock and paletteChanged(). What the core
// calls itself sits in classes beside it: SelectionHandoff, StoreNotifications, StoreDrafts,
// StoreContinuations, StoreBanners, WorkspaceWindows and StoreFleet; what the slices follow is
// StoreEvents. Each section's state, signals and actions live in its slice, one folder each
// (README.md's store map says what each keeps).
// Includes point one way: plain records and readings (in the root or a section's folder) know
// no store; the core includes no slice, makes each through its make...Slice function and tells
// them what they follow through StoreEvents; a slice includes this header and reaches the
// core's state as its friend. A section's views include their slice.
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "client/Cancellation.hpp"
#include "client/DaemonProcessManager.hpp"
#include "demo/DemoDaemonEngine.hpp"
#include "model/QueuedQuestionContinuity.hpp"
#include "fleet/NativeFleetStore.hpp"
#include "model/ComposerModelSelection.hpp"
#include "model/Enumerations.hpp"
#include "model/ProjectContinuationIndex.hpp"
#include "model/SessionMessagePage.hpp"
#include "model/StateSnapshot.hpp"
#include "store/AgentSidebarPreferences.hpp"
#include "store/CompanionShells.hpp"
#include "store/SidebarRequests.hpp"
#include "store/CommandPalette.hpp"
#include "store/DeviceLabels.hpp"
#include "store/BrowserSessionIdentity.hpp"
#include "store/Observable.hpp"
#include "store/SessionHandoffWatch.hpp"
#include "store/StoreEvents.hpp"
#include "store/StoreJob.hpp"
#include "store/StoreRecords.hpp"
#include "store/StoreParts.hpp"
#include "store/SessionWorkspaceRestoration.hpp"
#include "store/TerminalInputQueue.hpp"
#include "store/WorkspaceAttention.hpp"
#include "store/WorkspaceConnectionFeedback.hpp"
#include "store/SessionActivityReadings.hpp"
#include "store/WorkspaceStatus.hpp"

namespace quorlex::store {

class QuorAppStore : public QObject {
    Q_OBJECT
  public:
    static constexpr auto pollWait = std::chrono::milliseconds(1800);
    static constexpr const char* sectionKey = "localWorkspaceSectionBySocket";
    static constexpr const char* selectionKey = "localSessionSelectionBySocket";
    static constexpr const char* switchInProgressMessage =
        "A switch is in progress for this session. Send the prompt when it finishes.";

    explicit QuorAppStore(StoreOptions options, QObject* parent = nullptr);
    ~QuorAppStore() override;

    static std::shared_ptr<client::QuorRadozuClient> makeClient(
        const WorkspaceConnection& connection, const std::string& socketPath,
        std::shared_ptr<diagnostics::WorkspaceDiagnostics> diagnostics);
    // Background jobs of every store still running; tests wait for 0 before they end.
    static int runningJobs();

    // ---- Connection ----------------------------------------------------------------------
    const WorkspaceConnection& connection() const { return connection_; }
    const std::string& socketPath() const { return socketPath_; }
    const ConnectionBadgeState& connectionState() const { return connectionState_; }
    const std::optional<std::string>& connectionIssue() const { return connectionIssue_; }
    bool isStartingDaemon() const { return isStartingDaemon_; }
    const std::optional<client::DiscoveredDaemonBinary>& discoveredBinary() const {
        return discoveredBinary_;
    }
    // Looks for the daemon's executable again (after the setup sheet linked one); emits
    // connectionChanged() when what is found differs.
    void rediscoverBinary();
    std::shared_ptr<client::QuorRadozuClient> client() const { return client_; }
    WorkspaceConnectionFeedback& connectionFeedback() { return feedback_; }
    demo::DemoDaemonEngine& demoEngine() { return *demoEngine_; }
    client::DaemonProcessManager& processManager() { return processManager_; }

    void startBackgroundSync();
    void stopBackgroundSync();
    bool hasBackgroundSync() const { return pollCancel_.has_value(); }
    QCoro::Task<void> retryConnection();
    QCoro::Task<void> startLocalDaemon(std::optional<std::string> path);
    QCoro::Task<void> connectLocalSocket(std::string path);
    QCoro::Task<void> connectRemoteHTTP(std::string endpoint, std::string bearerToken);
    QCoro::Task<void> switchToDemoMode();
    bool switchConnection(const WorkspaceConnection& to, std::optional<std::string> path = {});
    bool flushWorkspaceRestoration();
    // Reads and applies the workspace once.
    QCoro::Task<void> refreshSnapshot(bool silent) { return refresh(silent, false); }

    // ---- Workspace ----------------------------------------------------------------------
    const StateSnapshot& snapshot() const { return snapshot_.get(); }
    const WorkspaceAttention& attention() const { return attention_.get(); }
    int activeSessionsCount() const { return activeSessionsCount_; }
    bool hasUnfinishedSessions() const { return hasUnfinishedSessions_; }
    std::uint64_t snapshotRequest() const { return snapshotRequest_; }
    std::uint64_t terminalInputGeneration() const { return terminalInputGeneration_; }
    // The device whose sessions the workspace shows: the one local device, online, whose id
    // no other device has; shells are shown except over a remote connection without the
    // administrator's scope. None while disconnected.
    struct WorkspaceDevice {
        std::string deviceID;
        bool showsShells = true;
    };
    static std::optional<WorkspaceDevice> workspaceDevice(const StateSnapshot& snapshot,
                                                          const ConnectionBadgeState& state);
    // The sessions the workspace shows, in snapshot order: those of the workspace device,
    // without companion shells and ids the snapshot holds more than once.
    std::vector<const SessionSnapshot*> workspaceSessions() const;
    // The workspace session with this id, found only where the id is unique in the snapshot.
    const SessionSnapshot* session(const std::string& id) const;
    // The sessions navigation lists, in workspace order: not a continuation, listed.
    std::vector<const SessionSnapshot*> unarchivedSessions() const;
    // Where the views keep each agent's companion workspace; the default names it by the id.
    void setCompanionWorkspaces(CompanionWorkspaceOf workspaceOf);
    // The pending requests of the workspace sessions, and those the sidebar lists (session
    // and group not archived), which the notifications and the badge follow.
    const std::vector<SidebarSessionRequest>& sessionRequests() const { return sessionRequests_; }
    std::vector<DaemonNotification> sidebarSessionRequests() const;

    // ---- Navigation history and archive ----------------------------------------------------
    const SessionNavigationState& sessionNavigation() const;
    void recordSessionVisit(const std::string& id, const std::optional<std::string>& previous);
    bool isSessionListed(const SessionSnapshot& session) const;
    // Its run is known (device and start) and neither it nor its sidebar group is archived.
    bool isSessionSelectable(const SessionSnapshot& session) const;
    // The sidebar group a session is listed in: its destination in the layout, else its
    // project's group.
    std::string sessionGroupKey(const SessionSnapshot& session) const;
    // Shows the session in the agents section.
    void openSession(const std::string& id);
    // Replaces the snapshot with a locally edited one until the daemon confirms it.
    void applyLocalEdit(StateSnapshot edited);
    // ---- Selection and presentation --------------------------------------------------------
    AppSection selectedSection() const { return selectedSection_; }
    void setSelectedSection(AppSection section) { selectedSection_ = section; }
    void selectWorkspace(AppSection section);
    // Where closing the board archive goes back to: the section it was entered from.
    AppSection archiveReturnSection() const { return archiveReturnSection_; }
    void closeBoardArchive() { selectWorkspace(archiveReturnSection_); }
    // Where per-connection choices are remembered; none in tests that keep them in memory.
    QSettings* selectionDefaults() const { return selectionDefaults_; }
    const std::optional<std::string>& selectedSessionId() const { return selectedSessionId_; }
    void setSelectedSessionId(std::optional<std::string> id) { selectedSessionId_ = std::move(id); }
    const std::optional<SessionSnapshot>& selectedSession() const { return selectedSession_; }
    const std::optional<std::string>& rememberedSessionID() const { return rememberedSessionID_; }
    const std::optional<std::string>& initialLandingSocket() const { return initialLandingSocket_; }
    const std::optional<std::string>& focusedAgentRequestID() const {
        return focusedAgentRequestID_;
    }
    SessionWorkspaceRestoration& restoration() { return *restoration_; }
    // Kept in the workspace presentation; "split" and unknown texts read as conversation.
    TerminalDisplayMode terminalMode() const;
    void setTerminalMode(TerminalDisplayMode mode);
    // Conversation goes to the full terminal; every other mode, a stored split too, to conversation.
    void cycleTerminalMode();
    std::optional<ModelTier> preferredNewSessionTier() const { return preferredNewSessionTier_; }
    // Kept per connection; automatic (none) removes the saved choice.
    void setPreferredNewSessionTier(std::optional<ModelTier> tier);
    // ---- Actions (the store's way to the daemon or the demo engine) -------------------------
    QCoro::Task<std::optional<SessionSnapshot>> spawnSession(SessionSpawnParams params);
    QCoro::Task<bool> steerSession(std::string id, std::string prompt, SteerMode mode);
    static constexpr const char* queuedPromptStatus = "Queued prompt in FIFO order";
    // ---- Further actions -------------------------------------------------------------------
    static constexpr auto statusDuration = std::chrono::milliseconds(2800);
    // Tells the daemon a session's grid; never reports anything.
    QCoro::Task<void> resizeTerminal(std::string id, std::int64_t cols, std::int64_t rows);
    // The sidebar layout of this connection: names, order and folders of the sessions, and the
    // composer's choice per session. One per store, read again for each connection.
    AgentSidebarPreferences& sidebarPreferences() { return *sidebarPreferences_; }
    const AgentSidebarPreferences& sidebarPreferences() const { return *sidebarPreferences_; }
    // The local router device that runs this very run of the session, or none.
    const DeviceSummary* radozuDevice(const SessionSnapshot& session) const;
    // The session as the daemon behind `client` reports it now.
    static QCoro::Task<SessionSnapshot> inspectSession(std::shared_ptr<client::QuorRadozuClient> client,
                                                       std::string id, client::CancellationToken cancel);
    // Whole seconds since 1970 by the clock the store and its slices read; tests set their own
    // (the router slice's setProfileRecoveryPace).
    std::int64_t profileNow() const { return profileClock_(); }

    // ---- The parts of the core it owns (each in its header beside this one) -----------------
    StoreBanners& banners() { return *banners_; }
    const StoreBanners& banners() const { return *banners_; }
    StoreDrafts& drafts() { return *drafts_; }
    const StoreDrafts& drafts() const { return *drafts_; }
    StoreNotifications& notifications() { return *notifications_; }
    StoreContinuations& continuations() { return *continuations_; }
    const StoreContinuations& continuations() const { return *continuations_; }
    SelectionHandoff& handoff() { return *handoff_; }
    const SelectionHandoff& handoff() const { return *handoff_; }
    SessionArchive& archive() { return *archive_; }
    const SessionArchive& archive() const { return *archive_; }
    WorkspaceWindows& workspaceWindows() { return *workspaceWindows_; }
    StoreFleet& fleet() { return *fleet_; }
    const StoreFleet& fleet() const { return *fleet_; }
    // What the slices follow.
    StoreEvents& events() { return events_; }

    // ---- The sections' slices (store/<folder>/) ------------------------------------------------
    SchedulesStore& schedules() { return *schedules_; }
    RouterStore& router() { return *router_; }
    const RouterStore& router() const { return *router_; }
    DevicesStore& devices() { return *devices_; }
    const DevicesStore& devices() const { return *devices_; }
    BoardStore& boardSection() { return *board_; }
    const BoardStore& boardSection() const { return *board_; }
    ConversationStore& conversation() { return *conversation_; }
    AgentsStore& agents() { return *agents_; }
    const AgentsStore& agents() const { return *agents_; }
    TerminalInputStore& terminalInput() { return *terminalInput_; }
    PaletteStore& palette() { return *palette_; }
    const PaletteStore& palette() const { return *palette_; }
    WorkspaceStatusStore& workspaceStatus() { return *workspaceStatus_; }
    const WorkspaceStatusStore& workspaceStatus() const { return *workspaceStatus_; }

    // The environment the app was started with (home folder, search path, overrides).
    const client::Environment& environment() const { return environment_; }
    // What a session is doing, read once per change of a session of the held snapshot.
    const SessionActivity& activity(const SessionSnapshot& session) {
        return activityReadings_.of(session);
    }
    const SessionActivityReadings& activityReadings() const { return activityReadings_; }
    // The agent request navigation counter, raised at each focus of a request.
    std::uint64_t requestNavigationRevision() const { return requestNavigationRevision_; }
    // Focuses the pending session request of a notification; false when there is none.
    bool focusRequest(const std::string& notificationId);
    void openNotification(const DaemonNotification& notification);

  signals:
    // ---- What the views follow ------------------------------------------------------------
    // The palette, the sheet, the palette targets or the board selection changed.
    void paletteChanged();
    void connectionChanged();
    void snapshotChanged();
    void attentionChanged();
    void selectionChanged();
    void bannersChanged();
    void terminalFeedbackChanged();
    void restorationChanged();
    void notificationsChanged();
    // An archive entry was added or removed.
    void archiveChanged();

  private:
    using Job = StoreJob;

    QCoro::Task<void> pollLoop(client::CancellationToken cancel);
    QCoro::Task<void> tick(bool poll);
    QCoro::Task<void> refresh(bool silent, bool poll);
    QCoro::Task<void> readOnce(std::shared_ptr<const client::WorkspaceVersion> previous, bool poll,
                               std::uint64_t request,
                               std::shared_ptr<client::QuorRadozuClient> captured, bool silent,
                               bool mayRetry);
    void acceptVersion(client::WorkspaceVersion version, bool hadPrevious, bool poll);
    void handleSnapshotFailure(const std::string& description);
    void finishDaemonStart(const std::shared_ptr<client::QuorRadozuClient>& captured);
    bool stillCurrent(const std::shared_ptr<client::QuorRadozuClient>& captured,
                      std::uint64_t request) const;
    void resolveLandingSection(const StateSnapshot& snapshot);
    // `poll`: the read came from the background long poll.
    void applySnapshot(StateSnapshot next, bool poll);
    void recomputeDerivedState();
    void refreshSelectedSession();
    void onSelectedSessionChanged(const std::optional<std::string>& previous);
    void onSectionChanged(AppSection previous);
    void rememberSection(AppSection section);
    void rebuildPerConnectionState();
    void refreshSidebarState();
    void bindWorkspaceStatus();
    template <class R, class Demo, class Live>
    QCoro::Task<std::optional<R>> perform(Demo demo, Live live);
    void reportFailure(const std::exception_ptr& failure);

    // ---- Further actions: private part --------------------------------------------------
    // The current client, or the disconnected refusal; none in preview.
    std::shared_ptr<client::QuorRadozuClient> daemonClient() const;
    void applyDemoSnapshotIfPreview();
    const DeviceSummary* ownDeviceEntry(const std::vector<DeviceSummary>& devices) const;
    std::unique_ptr<AgentSidebarPreferences> sidebarPreferences_;
    CompanionWorkspaceOf companionWorkspaceOf_ = defaultCompanionWorkspace;
    std::vector<SidebarSessionRequest> sessionRequests_;

    bool stillOnConnection(const std::shared_ptr<client::QuorRadozuClient>& captured,
                           std::uint64_t generation) const;
    std::function<std::int64_t()> profileClock_;
    std::unique_ptr<StoreContinuations> continuations_;
    // Before the slices, which connect to it and go first.
    StoreEvents events_;
    // Made first, so that every connection change finds it.
    std::unique_ptr<StoreFleet> fleet_;
    SlicePtr<PaletteStore> palette_;
    SlicePtr<WorkspaceStatusStore> workspaceStatus_;
    SlicePtr<SchedulesStore> schedules_;
    SlicePtr<RouterStore> router_;
    SlicePtr<DevicesStore> devices_;
    SlicePtr<BoardStore> board_;
    SlicePtr<ConversationStore> conversation_;
    SlicePtr<AgentsStore> agents_;
    SlicePtr<TerminalInputStore> terminalInput_;
    // The channel a workspace read names while the board is on screen; the board slice says.
    std::function<std::optional<std::string>()> boardChannel_;
    // Construction inputs and fixed parts.
    QSettings* selectionDefaults_;
    std::shared_ptr<diagnostics::WorkspaceDiagnostics> diagnostics_;
    std::optional<std::string> draftDirectory_;
    client::Environment environment_;
    std::string appDir_;
    std::unique_ptr<demo::DemoDaemonEngine> demoEngine_;
    QueuedQuestionContinuity questionContinuity_;
    client::DaemonProcessManager processManager_;
    std::unique_ptr<StoreNotifications> notifications_;
    WorkspaceConnectionFeedback feedback_;
    // Connection and synchronisation.
    std::string socketPath_;
    WorkspaceConnection connection_;
    std::shared_ptr<client::QuorRadozuClient> client_;
    Observable<ConnectionBadgeState> connectionState_;
    Observable<std::optional<std::string>> connectionIssue_;
    Observable<bool> isStartingDaemon_{false};
    std::optional<client::DiscoveredDaemonBinary> discoveredBinary_;
    std::optional<client::CancellationSource> pollCancel_;
    std::shared_ptr<const client::WorkspaceVersion> workspaceVersion_;
    bool hasLocalWorkspaceEdits_ = false;
    int activeSnapshotReads_ = 0;
    std::uint64_t snapshotRequest_ = 0;
    std::optional<std::string> initialLandingSocket_;
    // Workspace and what is derived from it.
    Observable<StateSnapshot> snapshot_;
    // The snapshot the last apply replaced, kept for the next copy to write into.
    StateSnapshot spentSnapshot_;
    Observable<WorkspaceAttention> attention_;
    int activeSessionsCount_ = 0;
    bool hasUnfinishedSessions_ = false;
    SessionActivityReadings activityReadings_;
    std::uint64_t terminalInputGeneration_ = 0;
    // Navigation and selection.
    Observable<AppSection> selectedSection_{AppSection::agents};
    Observable<AppSection> archiveReturnSection_{AppSection::agents};
    Observable<std::optional<std::string>> selectedSessionId_;
    Observable<std::optional<SessionSnapshot>> selectedSession_;
    std::optional<std::string> rememberedSessionID_;
    Observable<std::optional<std::string>> focusedAgentRequestID_;
    std::uint64_t requestNavigationRevision_ = 0;
    // Per-connection memory.
    std::unique_ptr<SessionWorkspaceRestoration> restoration_;
    std::unique_ptr<SelectionHandoff> handoff_;
    std::unique_ptr<SessionArchive> archive_;
    // Short device names chosen here; the devices slice edits them.
    DeviceLabelPreferences deviceLabelPreferences_;
    std::optional<ModelTier> preferredNewSessionTier_;
    // Banners, feedback, notifications.
    std::unique_ptr<StoreBanners> banners_;
    std::unique_ptr<StoreDrafts> drafts_;
    // The slices reach the store's state and its action frame as its friends.
    friend class SchedulesStore;
    friend class RouterStore;
    friend class DevicesStore;
    friend class BoardStore;
    friend class ConversationStore;
    friend class AgentsStore;
    friend class TerminalInputStore;
    friend class PaletteStore;
    friend class WorkspaceStatusStore;
    friend class AutomaticRadozuEnrollment;
    friend class SelectionHandoff;
    friend class StoreNotifications;
    friend class StoreDrafts;
    friend class StoreContinuations;
    friend class StoreBanners;
    friend class WorkspaceWindows;
    friend class StoreFleet;
    friend class SessionArchive;
    std::unique_ptr<WorkspaceWindows> workspaceWindows_;
};

}  // namespace quorlex::store
