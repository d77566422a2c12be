// The one owner of the app's workspace state, on the main thread: every view reads it and
// subscribes to the signal of the concern it shows; every user action goes through it. It
// keeps the workspace in step with the daemon by the long poll (or with the demo engine in
// preview), manages the connection, derives what the views need from each snapshot, remembers
// the selection per socket, and feeds the notification coordinator.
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
#include "store/CommandPalette.hpp"
#include "store/DeviceLabels.hpp"
#include "store/ProjectRetryStatus.hpp"
#include "store/BrowserSessionIdentity.hpp"
#include "store/Observable.hpp"
#include "store/SessionHandoffWatch.hpp"
#include "store/StoreRecords.hpp"
#include "store/SessionWorkspaceRestoration.hpp"
#include "store/TerminalInputQueue.hpp"
#include "store/WorkspaceAttention.hpp"
#include "store/WorkspaceConnectionFeedback.hpp"
#include "store/SessionActivityReadings.hpp"
#include "store/WorkspaceStatus.hpp"

namespace quorlex::store {

class SchedulesStore;
class RouterStore;
class DevicesStore;
class BoardStore;
class ConversationStore;
class QuorAppStore;

// Each slice is made and destroyed in its own folder, so no file of the core includes one.
struct SliceDelete {
    void operator()(SchedulesStore* slice) const;
    void operator()(RouterStore* slice) const;
    void operator()(DevicesStore* slice) const;
    void operator()(BoardStore* slice) const;
    void operator()(ConversationStore* slice) const;
};
template <class Slice>
using SlicePtr = std::unique_ptr<Slice, SliceDelete>;
SlicePtr<SchedulesStore> makeSchedulesSlice(QuorAppStore& store, const StoreOptions& options);
SlicePtr<RouterStore> makeRouterSlice(QuorAppStore& store, const StoreOptions& options);
SlicePtr<DevicesStore> makeDevicesSlice(QuorAppStore& store);
SlicePtr<BoardStore> makeBoardSlice(QuorAppStore& store, const StoreOptions& options);
SlicePtr<ConversationStore> makeConversationSlice(QuorAppStore& store);

class QuorAppStore : public QObject {
    Q_OBJECT
  public:
    static constexpr auto pollWait = std::chrono::milliseconds(1800);
    static constexpr const char* sectionKey = "localWorkspaceSectionBySocket";
    static constexpr const char* selectionKey = "localSessionSelectionBySocket";
    static constexpr const char* draftsErrorText =
        "QUOR could not save your composer drafts. Free some disk space and try again, or copy "
        "and clear the drafts before leaving.";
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
    const SessionSnapshot* session(const std::string& id) const;
    // The sessions navigation lists, in snapshot order: not archived, group not archived, not
    // ended.
    std::vector<const SessionSnapshot*> unarchivedSessions() const;

    // ---- Navigation history and archive ----------------------------------------------------
    const SessionNavigationState& sessionNavigation() const;
    void recordSessionVisit(const std::string& id, const std::optional<std::string>& previous);
    bool isSessionListed(const SessionSnapshot& session) const;
    // Its run is known (device and start) and neither it nor its sidebar group is archived.
    bool isSessionSelectable(const SessionSnapshot& session) const;
    static std::string sessionGroupKey(const SessionSnapshot& session);
    void archiveSession(const std::string& id);
    void archiveGroup(const std::string& key);
    // A sidebar folder of its own: `members` are its sessions, so a selection inside it moves.
    void archiveGroup(const std::string& key, const std::set<std::string>& members);
    const std::map<std::string, std::int64_t>& archivedSessions() const {
        return sessionNavigation().archivedSessions;
    }
    const std::map<std::string, std::int64_t>& archivedGroups() const {
        return sessionNavigation().archivedGroups;
    }
    void restoreGroup(const std::string& key);
    void restoreSession(const SessionSnapshot& session);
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
    std::string composerDraft() const;
    void setComposerDraft(const std::string& text);
    std::optional<ModelTier> preferredNewSessionTier() const { return preferredNewSessionTier_; }
    // Kept per connection; automatic (none) removes the saved choice.
    void setPreferredNewSessionTier(std::optional<ModelTier> tier);
    void setPresentNotificationWindow(std::function<void()> present) {
        presentNotificationWindow_ = std::move(present);
    }
    // ---- Banners and terminal feedback ----------------------------------------------------
    const std::optional<std::string>& errorBannerMessage() const { return errorBannerMessage_; }
    void setErrorBannerMessage(std::optional<std::string> text) {
        errorBannerMessage_ = std::move(text);
    }
    const std::optional<std::string>& statusBannerMessage() const { return statusBannerMessage_; }
    void postStatus(std::string text, std::chrono::milliseconds duration);
    const std::map<std::string, TerminalNotice>& terminalFeedback() const {
        return terminalFeedback_;
    }
    // The one sentence shown in a session's terminal; it replaces the earlier one and drops
    // the session's unsent draft.
    void postTerminalFeedback(const std::string& sessionId, std::string text);
    void clearTerminalFeedback(const std::string& sessionId,
                               std::optional<std::uint64_t> noticeId = {});

    const std::map<std::string, UnsentTerminalDraft>& unsentTerminalDrafts() const {
        return unsentTerminalDrafts_;
    }
    // The keys a refusal left unsent, while they still belong to the session run on show
    // under the current connection; none otherwise.
    std::optional<std::string> unsentTerminalText(const std::string& sessionId) const;
    // ---- Terminal input: the queue per session run, its delivery and the quit gate --------
    // Queues keys for a session; false when they are refused at once (another client, no
    // connection, nothing to send, a session a continuation holds, or operator input for a
    // run that is gone, not local or whose device takes no typed input). `refreshFrame` runs
    // once the daemon took the keys or refused them for a changed screen; `validateImagePaste`
    // runs just before they are sent.
    bool enqueueTerminalInput(const std::string& sessionId, std::string bytes,
                              const std::shared_ptr<client::QuorRadozuClient>& captured,
                              std::optional<std::int64_t> operatorSessionStart = {},
                              std::optional<TerminalInputScreen> screen = {},
                              std::function<void()> refreshFrame = {},
                              ImagePasteCheck validateImagePaste = {});
    // Sends at once with plain input, outside any queue; true only when all of it was written.
    QCoro::Task<bool> sendTerminalInput(std::string id, std::string data);
    bool hasTerminalInputInFlight() const { return !pendingTerminalInput_.empty(); }
    // Waits for queued input up to `bound`, then saves the drafts; false when they could not
    // be saved.
    QCoro::Task<bool> finishTerminalInputForQuit(std::chrono::milliseconds bound);
    // ---- Notifications -------------------------------------------------------------------
    NotificationCoordinator& notificationCoordinator() { return *coordinator_; }
    bool notificationsConfigured() const { return notificationsConfigured_; }
    void startNotificationsIfNeeded();
    void handleNotificationResponse(const NotificationUserResponse& response);
    // ---- Actions (the store's way to the daemon or the demo engine) -------------------------
    QCoro::Task<std::optional<SessionSnapshot>> spawnSession(SessionSpawnParams params);
    QCoro::Task<bool> steerSession(std::string id, std::string prompt, SteerMode mode);
    QCoro::Task<bool> ackNotification(std::optional<std::string> id,
                                      std::optional<std::string> sessionId,
                                      std::optional<bool> all);
    // ---- Further actions: resize, queue, hand-off, profiles, devices ------------------------
    static constexpr auto statusDuration = std::chrono::milliseconds(2800);
    // Tells the daemon a session's grid; never reports anything.
    QCoro::Task<void> resizeTerminal(std::string id, std::int64_t cols, std::int64_t rows);
    QCoro::Task<void> moveQueuedPrompt(std::string sessionId, std::string promptId,
                                       std::int64_t toIndex);
    QCoro::Task<void> removeQueuedPrompt(std::string sessionId, std::string promptId);
    QCoro::Task<void> flushQueue(std::string sessionId);
    QCoro::Task<void> clearQueue(std::string sessionId);
    QCoro::Task<void> clearNotifications(bool all);
    // Hands context from the selected session to `right`, the other side of its split pair.
    QCoro::Task<void> handoffSplitPair(std::optional<SessionSnapshot> right,
                                       std::optional<std::string> note);


    // ---- Workspace composer: its model and effort, and the prompt it sends ----------------
    const ComposerModelSelection& composerModelSelection() const { return composerSelection_; }
    EffortLevel composerEffort() const { return composerEffort_; }
    void applyComposerModelChange(const ComposerModelSelection& selection);
    void applyComposerEffortChange(EffortLevel effort);
    // Follows the selected session: its remembered choice, or one inferred from its model.
    void syncComposerSelectionForSession(const std::optional<SessionSnapshot>& session);
    void rememberComposerSelection(const ComposerModelSelection& selection,
                                   const std::string& sessionId);
    std::optional<ComposerModelSelection> rememberedComposerSelection(
        const std::string& sessionId) const;
    const std::set<std::string>& switchingSessionIDs() const { return switchingSessionIDs_; }
    // Moves a session to another profile, tier or effort; the id of the session that now
    // carries the work, or nothing (the reason, if any, is in the error banner).
    QCoro::Task<std::optional<std::string>> switchSession(
        std::string id, std::optional<std::string> targetProfileId,
        std::optional<ModelTier> targetModelTier, std::optional<EffortLevel> effort);
    // The tiers the two automatic choices stand for now, if any.
    std::optional<ModelTier> bestAvailableStandardTier() const;
    std::optional<ModelTier> bestAvailableFrontierTier() const;
    std::optional<ModelTier> effectiveTier(const ComposerModelSelection& selection) const;
    // Sends the prompt: a new session when none is selected, else the selected session, moved
    // first to the chosen model and effort when it runs another. False when nothing was sent
    // (the reason, if any, is in the error banner).
    QCoro::Task<bool> submitComposerPrompt(
        std::string prompt, SteerMode mode,
        std::optional<ComposerModelSelection> selectionOverride = std::nullopt,
        std::optional<EffortLevel> effortOverride = std::nullopt);
    // ---- Spawn actions ----------------------------------------------------------------------
    // Starts the session from the normalised request. On this machine: remembers the composer's
    // choice for an agent, hands the session to `onCreated` and selects it when asked. On a
    // paired device: opens it in the fleet view when asked and listed, and says where it runs.
    // True also when the reply came after a connection change; false after a failure, whose
    // message is in the error banner.
    QCoro::Task<bool> spawnSession(SessionSpawnParams params, bool selectAfterSpawn,
                                   std::function<void(const SessionSnapshot&)> onCreated);
    SessionSpawnParams normalisedSpawn(SessionSpawnParams params) const;
    // ---- Agent starters ----------------------------------------------------------------------
    // The request's kind, model class and tier for a composer choice: a pinned tier names its
    // provider and tier; the automatic choices leave both to the daemon.
    static void requestModel(SessionSpawnParams& params, const ComposerModelSelection& selection);
    // An agent in the home folder that sets up remote access by `brief`; closes the open sheet.
    // A tier override pins that tier; the effort is max unless overridden.
    QCoro::Task<void> startTunnelSetupAgentInQUOR(std::string brief,
                                                  ComposerModelSelection modelSelection,
                                                  std::optional<ModelTier> tierOverride,
                                                  std::optional<EffortLevel> effortOverride);
    // An agent in the router's plug-ins folder (made first when missing) that starts from the
    // plug-in SDK document.
    QCoro::Task<void> startPolicyPluginAgentInQUOR(ComposerModelSelection modelSelection,
                                                   std::optional<ModelTier> tierOverride,
                                                   std::optional<EffortLevel> effortOverride);
    // ---- Steering, the spawn hand-off and the sidebar layout ----------------------------------
    static constexpr const char* queuedPromptStatus = "Queued prompt in FIFO order";
    static constexpr const char* unconfirmedSpawnDeviceText =
        "Couldn\u2019t confirm which device started the session. Check Activity before trying "
        "again.";
    // The spawn request made ready for the daemon: the device id trimmed, blank being none; for
    // this machine (no device, "local" or `connectedDeviceId`) max effort for agents when the
    // policy asks and, with `onThisMac`, the folder trimmed with "~" expanded to `home`. A
    // request for another device keeps everything else as given.
    static SessionSpawnParams normalizedSpawnParams(
        SessionSpawnParams params, bool onThisMac,
        const std::optional<std::string>& connectedDeviceId, bool maxEffortOnly,
        const std::string& home);
    // The daemon's own device: the first device of the workspace flagged local.
    std::optional<std::string> connectedDeviceId() const;
    // The sidebar layout of this connection: names, order and folders of the sessions, and the
    // composer's choice per session. One per store, read again for each connection.
    AgentSidebarPreferences& sidebarPreferences() { return *sidebarPreferences_; }
    const AgentSidebarPreferences& sidebarPreferences() const { return *sidebarPreferences_; }

  signals:
    // A switch moved `oldId`'s work to `next`; `sessions` is the workspace before it shows.
    void sessionSwitched(const std::string& oldId, const SessionSnapshot& next,
                         const std::vector<SessionSnapshot>& sessions);

  public:
    // ---- Session close and prompt actions ------------------------------------------------
    using SessionCloseRequest = store::SessionCloseRequest;
    using CloseFailure = store::CloseFailure;
    // The remembered failure while it still applies to this run, connection and host.
    const CloseFailure* closeFailure(const SessionSnapshot& session) const;
    void dismissCloseFailure(const SessionSnapshot& session);
    // Why this window cannot close the session, or none.
    std::optional<std::string> sessionCloseBlocker(const SessionSnapshot& session) const;
    // Records the close of the run the user saw for confirmation; sends nothing.
    void closeSession(const SessionSnapshot& session, std::string title);
    const std::optional<SessionCloseRequest>& pendingSessionClose() const {
        return pendingSessionClose_;
    }
    // The confirmation withdraws the request (none) once answered.
    void setPendingSessionClose(std::optional<SessionCloseRequest> request);
    // Closes the confirmed run if the connection, its host and the run itself still stand; a
    // refusal or an unconfirmed close is kept as its failure.
    QCoro::Task<void> confirmSessionClose(SessionCloseRequest request);

    // Approve, deny, trust or interrupt, only while the prompt the user saw is on screen; true
    // when the answer was taken under the same client. Refusals end in the terminal feedback
    // or quietly, never in a banner.
    QCoro::Task<bool> performSessionAction(std::string id, SessionActionKind action);
    QCoro::Task<bool> performSessionAction(SessionSnapshot seen, SessionActionKind action);
    bool canPerformSessionAction(const SessionSnapshot& seen, SessionActionKind action,
                                 const std::shared_ptr<client::QuorRadozuClient>& captured) const;
    static constexpr const char* updateForApprovalsText =
        "Update QUOR on this session\u2019s Mac to use the approval controls.";

  signals:
    void pendingSessionCloseChanged();

  public:
    // The local router device that runs this very run of the session, or none.
    const DeviceSummary* radozuDevice(const SessionSnapshot& session) const;
    // The session as the daemon behind `client` reports it now.
    static QCoro::Task<SessionSnapshot> inspectSession(std::shared_ptr<client::QuorRadozuClient> client,
                                                       std::string id, client::CancellationToken cancel);
    // The windows showing the workspace, held weakly (a destroyed window drops out); `onScreen`
    // says whether that window is visible and not covered. Adding a window again replaces it.
    void addWorkspaceWindow(QObject* window, std::function<bool()> onScreen);
    void removeWorkspaceWindow(QObject* window);
    // What the workspace read tells the daemon: the local socket, the board selected, and a
    // workspace window on screen.
    bool isBoardVisible() const;
    // Whole seconds since 1970 by the clock the store and its slices read; tests set their own
    // (the router slice's setProfileRecoveryPace).
    std::int64_t profileNow() const { return profileClock_(); }
    // ---- Project continuations: a session continued on another account ---------------------
    const ProjectContinuationIndex& projectContinuations() const { return projectContinuations_; }
    // The newest session that continues `session`, or the session itself.
    const SessionSnapshot& continuingSession(const SessionSnapshot& session) const;
    // The session `session` continues, or the session itself.
    const SessionSnapshot& originSession(const SessionSnapshot& session) const;
    // The id a selection of `id` names: the first session of its continuation chain.
    std::string selectionID(const std::string& id) const;
    // The session the selected one continues, while a newer one is shown for it.
    const std::optional<SessionSnapshot>& selectedProjectAnchor() const {
        return selectedProjectAnchor_;
    }
    // The snapshot a session is presented and renamed under: the selected anchor when it
    // continues into this very run, else the session's origin.
    const SessionSnapshot& projectAnchor(const SessionSnapshot& session) const;
    // The session a staged continuation already leads to, while every record bears it out.
    const SessionSnapshot* stagedContinuationTarget(const ProjectContinuation& link) const;
    // ---- Usage-limit recovery: a limited project continued on another account ---------------
    static constexpr const char* handoffUnconfirmedText =
        "QUOR could not confirm the handoff. Check the current session and retry.";
    using ProjectRetries = std::map<BrowserSessionIdentity, ProjectRetryStatus>;
    // Keyed by the continuation target, never by the session a view clicked.
    const ProjectRetries& projectRetries() const { return projectRetries_; }
    // The session a handoff would continue, fresh from the snapshot; none when none applies.
    std::optional<SessionSnapshot> projectContinuationTarget(const SessionSnapshot& session) const;
    // Starts the handoff; callers watch `projectRetries` and the snapshot for the outcome.
    QCoro::Task<void> continueProject(SessionSnapshot session);

  private:
    bool stillOnConnection(const std::shared_ptr<client::QuorRadozuClient>& captured,
                           std::uint64_t generation) const;
    void setProjectRetry(const BrowserSessionIdentity& key, std::optional<ProjectRetryStatus> to);
    Observable<ProjectRetries> projectRetries_;

  public:

    // ---- The schedules section's slice (store/schedules/) ------------------------------------
    SchedulesStore& schedules() { return *schedules_; }
    // ---- The router section's slice (store/router/) --------------------------------------------
    RouterStore& router() { return *router_; }
    const RouterStore& router() const { return *router_; }
    // ---- The devices section's slice (store/devices/) ---------------------------------------
    DevicesStore& devices() { return *devices_; }
    const DevicesStore& devices() const { return *devices_; }
    // ---- The board section's slice (store/board/) -------------------------------------------
    BoardStore& boardSection() { return *board_; }
    const BoardStore& boardSection() const { return *board_; }
    // ---- The conversation area's slice (store/conversation/) ---------------------------------
    ConversationStore& conversation() { return *conversation_; }

    // ---- Native fleet: the sessions of the paired routers -----------------------------------
    static constexpr std::int64_t fleetReceiptsLimit = 256;
    fleet::NativeFleetStore& nativeFleet() { return *nativeFleet_; }
    const fleet::NativeFleetStore& nativeFleet() const { return *nativeFleet_; }
    // The pair fleet work belongs to: the client and the terminal-input generation while the
    // store is live on the local socket; none otherwise. Views follow connectionChanged().
    std::optional<fleet::NativeFleetSource> connectedClient() const;
    // The environment the app was started with (home folder, search path, overrides).
    const client::Environment& environment() const { return environment_; }
    // The demo workspace shows the demo's paired computers; any other drops them.
    void followDemoFleet();
    // Opens a listed remote session in the agents section on a fresh page; false unless `seen`
    // is still the connection of both stores.
    bool openNativeFleetSession(const NativeFleetTarget& target, const fleet::NativeFleetSource& seen);
    // ---- Agent workspace status and the switcher's counts (StoreWorkspaceStatus.cpp) ---------
    AgentWorkspaceStatus localAgentStatus() const { return workspaceStatus_.local; }
    const SidebarHeadingMembers& sidebarHeadingMembers() const { return workspaceStatus_.members; }
    // `localAgentStatus` raised by the paired agents, while the fleet is this connection's.
    AgentWorkspaceStatus agentWorkspaceStatus() const;
    std::optional<std::int64_t> workspaceScheduleCount() const;
    void setWorkspaceScheduleCount(std::optional<std::int64_t> count);
    // What a session is doing, read once per change of a session of the held snapshot.
    const SessionActivity& activity(const SessionSnapshot& session) {
        return activityReadings_.of(session);
    }
    const SessionActivityReadings& activityReadings() const { return activityReadings_; }
  signals:
    void workspaceStatusChanged();
  private:
    void refreshSidebarState();
    void bindWorkspaceStatus();
    WorkspaceStatusState workspaceStatus_;
    SessionActivityReadings activityReadings_;
  public:

    // ---- Selected session bookmark, hand-off watch, managed board task states -----------------
    // Where a session lives and through which connection it is seen; none when a hand-off of
    // it cannot be followed from here.
    std::optional<SessionHandoffWatch::Scope> handoffScope(const SessionSnapshot& session) const;
    std::optional<HandoffBookmark> handoffBookmark(const SessionSnapshot& session,
                                                   bool viewedLive) const;
    // Keeps the selected run in the saved presentation.
    void syncSelectedSessionPresentation();
    std::optional<HandoffBookmark> selectedLiveBookmark() const;
    // After each snapshot read: watches a selected run seen ending while live, and asks the
    // activity log for its successor when one may be in the snapshot.
    void updateHandoffWatch(const std::optional<HandoffBookmark>& previous, bool poll);
    std::vector<const SessionSnapshot*> handoffCandidates(const SessionHandoffWatch& watch) const;
    std::optional<std::pair<SessionSnapshot, HandoffBookmark>> restoredHandoff() const;
    std::optional<std::string> restoredSelectionID(const std::string& id) const;
    const std::shared_ptr<SessionHandoffWatch>& handoffWatch() const { return handoffWatch_; }
    // Tests move the watch's clock on without waiting.
    void setHandoffClock(std::function<SessionHandoffWatch::Clock::time_point()> clock) {
        handoffClock_ = std::move(clock);
    }

  private:
    static QCoro::Task<void> readHandoffActivity(QPointer<QuorAppStore> self,
                                                 std::shared_ptr<SessionHandoffWatch> watch,
                                                 SessionHandoffWatch::Scope scope);
    SessionHandoffWatch::Clock::time_point handoffNow() const {
        return handoffClock_ ? handoffClock_() : SessionHandoffWatch::Clock::now();
    }
    // Restores the selection of a workspace read with nothing selected; gives the bookmark the
    // watch is to compare with.
    std::optional<HandoffBookmark> restoreSelection(std::optional<HandoffBookmark> previous);
    std::shared_ptr<SessionHandoffWatch> handoffWatch_;
    std::function<SessionHandoffWatch::Clock::time_point()> handoffClock_;

    // ---- Workspace commands and the command palette ------------------------------------------
  public:
    // The sheet the window presents ("newSession", "newShell", "connectionSettings",
    // "addProfile", "pairDevice", "agentSetup"), or none.
    const std::optional<std::string>& activeSheet() const { return activeSheet_; }
    void setActiveSheet(std::optional<std::string> sheet);
    bool isCommandPalettePresented() const { return commandPalettePresented_; }
    void setCommandPalettePresented(bool presented);
    const std::string& commandPaletteQuery() const { return commandPaletteQuery_; }
    void setCommandPaletteQuery(std::string query) { commandPaletteQuery_ = std::move(query); }
    // Where the router and devices sections are asked to move; the board catalog's revision,
    // raised at every write of the catalog; the agent request navigation counter.
    const std::optional<std::string>& paletteProfileKey() const { return paletteProfileKey_; }
    // Hands the account to the router section and shows that section.
    void showProfileInRouter(const ProfileSummary& profile);
    const std::optional<std::string>& paletteDeviceID() const { return paletteDeviceID_; }
    // After the router or devices section moved to them; writes only what is present.
    void clearPaletteTargets();
    std::uint64_t paletteBoardRevision() const { return paletteBoardRevision_; }
    std::uint64_t requestNavigationRevision() const { return requestNavigationRevision_; }

    // The split pair, kept in the workspace presentation.
    bool isSplitPairActive() const;
    void setSplitPairActive(bool active);
    std::optional<std::string> splitRightSessionId() const;
    void setSplitRightSessionId(std::optional<std::string> id);
    // The session on the right while the pair is active: the recorded one when still listed,
    // else the selected session's pair, else the first other listed session.
    std::optional<SessionSnapshot> splitRightSession() const;
    void toggleSplitPair();

    // Companion shells are shown and started by the agents workspace, which installs the
    // toggle; without one the command only switches to the agents section.
    bool canToggleCompanionTerminal() const;
    void toggleCompanionTerminal();
    void setCompanionTerminalToggle(std::function<void(const SessionSnapshot&)> toggle) {
        companionToggle_ = std::move(toggle);
    }

    // A sheet or the new-session sheet where a first session can start; the router section
    // when no tier has usage left and nothing is selected.
    void startFirstSession();
    // Focuses the pending session request of a notification; false when there is none.
    bool focusRequest(const std::string& notificationId);
    void openNotification(const DaemonNotification& notification);
    // Every input of the palette's search for the store as it stands.
    PaletteSearchRequest paletteSearchRequest() const;
    // Runs the action only while the palette is shown and `rendered` still equals the store's
    // request; false otherwise.
    bool confirmPaletteSelection(const CommandPaletteAction& action,
                                 const PaletteSearchRequest& rendered);
    // Closes the palette, then carries out the action.
    void executePaletteAction(const CommandPaletteAction& action);

  signals:
    // The palette, the sheet, the palette targets or the board selection changed.
    void paletteChanged();

  private:
    void bindPaletteState();
    void selectPaletteSession(const std::string& id);
    Observable<std::optional<std::string>> activeSheet_;
    Observable<bool> commandPalettePresented_{false};
    Observable<std::string> commandPaletteQuery_;
    Observable<std::optional<std::string>> paletteProfileKey_;
    Observable<std::optional<std::string>> paletteDeviceID_;
    Observable<std::uint64_t> paletteBoardRevision_{0};
    std::function<void(const SessionSnapshot&)> companionToggle_;

  signals:
    // ---- What the slices follow; each connects in its constructor, in the store's order ----
    // A new connection is being set up: what reads of the old one bring no longer applies.
    void connectionSwitching();
    // The connection dropped: what was kept for it goes.
    void connectionLost();
    // A new snapshot is in place: what the slices derive from it is worked out before the
    // views hear snapshotChanged().
    void snapshotDeriving();
    // The snapshot was applied, the selection restored and the notifications posted.
    void snapshotApplied();
    // Every write of the section, also one that keeps it.
    void sectionWritten(AppSection previous, AppSection now);
    // The section changed; the landing and the archive's way back are settled.
    void sectionChanged(AppSection previous, AppSection now);
    // A palette entry that a section's slice carries out was chosen.
    void paletteActionChosen(const CommandPaletteAction& action);
    // The background sync starts or stops (the profile recovery loop runs beside it).
    void backgroundSyncChanged(bool running);
    // The poll loop ended a pass.
    void pollPassEnded();
    // The store is assembled and holds its first snapshot.
    void assembled();
    // A reply typed into a notification about a board mention.
    void mentionReplied(const std::string& notificationId, const std::string& text);

    // ---- What the views follow ------------------------------------------------------------
    void connectionChanged();
    void snapshotChanged();
    void attentionChanged();
    void selectionChanged();
    void bannersChanged();
    void terminalFeedbackChanged();
    void restorationChanged();
    void notificationsChanged();
    void composerChanged();
    // An archive entry was added or removed.
    void archiveChanged();
    void closeFailuresChanged();
    void projectRetriesChanged();

  private:
    // Counts a background job from its start to its end.
    struct Job {
        Job();
        ~Job();
        Job(const Job&) = delete;
        Job& operator=(const Job&) = delete;
    };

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
    void syncNotifications();
    // ---- Terminal input: private part --------------------------------------------------------
    using Delivery = TerminalDelivery;
    using PendingInput = PendingTerminalInput;
    PendingInput* pendingInput(const TerminalInputTarget& target);
    void dropPendingInput(const TerminalInputTarget& target);
    QCoro::Task<void> drainTerminalInput(TerminalInputTarget target,
                                         std::shared_ptr<client::QuorRadozuClient> captured,
                                         std::uint64_t generation);
    QCoro::Task<Delivery> deliver(TerminalPacket packet, TerminalInputTarget target,
                                  std::shared_ptr<client::QuorRadozuClient> captured,
                                  std::uint64_t generation);
    // The client, generation, continuation and (when known) session run are still those the
    // input was given for.
    bool inputStillCurrent(const TerminalInputTarget& target,
                           const std::shared_ptr<client::QuorRadozuClient>& captured,
                           std::uint64_t generation) const;
    // Plain input through the daemon or, in preview, the demo engine; the bytes written, or
    // none when the input went stale meanwhile.
    QCoro::Task<std::optional<std::int64_t>> writePlainInput(std::string id, std::string data,
                                                             std::uint64_t generation);
    // The outcome of a write that was still current when it ended; posts the sentence of a
    // partial write or of a refusal other than a changed screen.
    Delivery judgeWrite(const std::string& id, const std::string& bytes,
                        std::optional<std::int64_t> written, const std::exception_ptr& failure);
    std::optional<std::string> operatorInputRefusal(const std::string& sessionId,
                                                    std::int64_t sessionStart) const;
    // A sentence gone takes the session's unsent draft with it.
    void dropDraftsOfClearedFeedback(const std::map<std::string, TerminalNotice>& previous);
    std::vector<PendingInput> pendingTerminalInput_;
    template <class R, class Demo, class Live>
    QCoro::Task<std::optional<R>> perform(Demo demo, Live live);
    void reportFailure(const std::exception_ptr& failure);

    // ---- Further actions: private part --------------------------------------------------
    // The current client, or the disconnected refusal; none in preview.
    std::shared_ptr<client::QuorRadozuClient> daemonClient() const;
    void applyDemoSnapshotIfPreview();
    const DeviceSummary* ownDeviceEntry(const std::vector<DeviceSummary>& devices) const;
    // ---- Session close and prompt actions: private part ---------------------------------------
    std::map<std::string, CloseFailure> closeFailures_;
    std::optional<SessionCloseRequest> pendingSessionClose_;
    bool closeRequestCurrent(const SessionCloseRequest& request) const;
    void recordCloseOutcome(const SessionCloseRequest& request, std::optional<bool> stopped,
                            const std::exception_ptr& failure);
    void moveSelectionOffClosed(const std::string& id);
    // What a refused or failed answer leaves behind: a quiet refresh or a terminal sentence.
    QCoro::Task<void> handleSessionActionFailure(std::exception_ptr failure, std::string sessionId);
    // ---- Workspace composer: private part ----------------------------------------------------
    ComposerModelSelection composerSelection_ = ComposerModelSelection::bestAvailableDefault();
    EffortLevel composerEffort_ = EffortLevel::max;
    std::set<std::string> switchingSessionIDs_;
    void setComposer(const ComposerModelSelection& selection, EffortLevel effort);
    bool maxEffortOnly() const;
    // The first of two tiers with usage left, else the first.
    ModelTier withHeadroom(ModelTier first, ModelTier second) const;
    void adoptSwitchedSession(const std::string& replacing, const SessionSnapshot& with);
    void finishSwitching(const std::string& id,
                         const std::shared_ptr<client::QuorRadozuClient>& client);
    // ---- Steering, the spawn hand-off and the sidebar layout: private part --------------------
    // A new session may be selected: its device and start are known and it is not archived.
    // Moves what the old session had beside it (companion shell, sidebar entries) to the new one.
    void carrySwitchedSession(const std::string& oldId, const SessionSnapshot& next);
    std::unique_ptr<AgentSidebarPreferences> sidebarPreferences_;

    std::function<std::int64_t()> profileClock_;
    ProjectContinuationIndex projectContinuations_;
    Observable<std::optional<SessionSnapshot>> selectedProjectAnchor_;
    // Made first, so that every connection change finds it.
    std::unique_ptr<fleet::NativeFleetStore> nativeFleet_;
    SlicePtr<SchedulesStore> schedules_;
    SlicePtr<RouterStore> router_;
    SlicePtr<DevicesStore> devices_;
    SlicePtr<BoardStore> board_;
    SlicePtr<ConversationStore> conversation_;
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
    std::shared_ptr<NotificationCoordinator> coordinator_;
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
    Observable<WorkspaceAttention> attention_;
    int activeSessionsCount_ = 0;
    bool hasUnfinishedSessions_ = false;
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
    // Short device names chosen here; the devices slice edits them.
    DeviceLabelPreferences deviceLabelPreferences_;
    std::optional<ModelTier> preferredNewSessionTier_;
    // Banners, feedback, notifications.
    Observable<std::optional<std::string>> errorBannerMessage_;
    Observable<std::optional<std::string>> statusBannerMessage_;
    std::optional<client::CancellationSource> statusClear_;
    Observable<std::map<std::string, TerminalNotice>> terminalFeedback_;
    std::uint64_t nextNoticeId_ = 0;
    Observable<std::map<std::string, UnsentTerminalDraft>> unsentTerminalDrafts_;
    bool notificationsConfigured_ = false;
    std::function<void()> presentNotificationWindow_;
    // The slices reach the store's state and its action frame as its friends.
    friend class SchedulesStore;
    friend class RouterStore;
    friend class DevicesStore;
    friend class BoardStore;
    friend class ConversationStore;
    friend class AutomaticRadozuEnrollment;
    std::vector<WorkspaceWindowEntry> workspaceWindows_;
};

}  // namespace quorlex::store
