// The agents section's slice of the store: the workspace composer with its model and effort and
// the prompt it sends, moving a session to another account, tier or effort, starting sessions
// and the app's own agents, the queue of a session's prompts, the permission and trust answers,
// closing a session with its confirmation and failures, and the usage-limit hand-off of a
// project to another account. It reaches the client, the snapshot, the selection and the
// sidebar layout through the app store.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>

#include <qcoro/qcorotask.h>

#include "model/ComposerModelSelection.hpp"
#include "model/Enumerations.hpp"
#include "model/SessionSnapshot.hpp"
#include "model/StateSnapshot.hpp"
#include "store/BrowserSessionIdentity.hpp"
#include "store/Observable.hpp"
#include "store/agents/ProjectRetryStatus.hpp"
#include "store/StoreRecords.hpp"
#include "store/DeviceLabels.hpp"
#include "store/router/ProfileReadings.hpp"

namespace quorlex::client {
class QuorRadozuClient;
}
namespace quorlex::fleet {
struct NativeFleetSource;
}

namespace quorlex::store {

class QuorAppStore;
class SessionBrowser;
struct CommandPaletteAction;

class AgentsStore : public QObject {
    Q_OBJECT
  public:
    explicit AgentsStore(QuorAppStore& store, QObject* parent = nullptr);

    QuorAppStore& app() const { return store_; }

    // ---- A session's queued prompts and the split pair's hand-off -------------------------
    QCoro::Task<void> moveQueuedPrompt(std::string sessionId, std::string promptId,
                                       std::int64_t toIndex);
    QCoro::Task<void> removeQueuedPrompt(std::string sessionId, std::string promptId);
    QCoro::Task<void> flushQueue(std::string sessionId);
    QCoro::Task<void> clearQueue(std::string sessionId);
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
        "Update QUOR on this session\u2019s computer to use the approval controls.";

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

    // ---- What the agents views show of the router and device sections ------------------------
    // Handed through from those slices; their signals below are theirs, passed on.
    SessionBrowser& sessionBrowser();
    DeviceLabelDirectory deviceLabels() const;
    void openPairedDevice(const std::string& peerID, const fleet::NativeFleetSource& seen);
    QCoro::Task<void> checkProfile(std::string provider, std::string id, bool automatic);
    const std::set<std::string>& checkingProfiles() const;
    const std::map<std::string, std::string>& profileCheckMessages() const;
    ProfileRefreshMode profileRefreshMode(const ProfileSummary& profile) const;
    void openInChromeProfile(const ProfileSummary& profile, const std::optional<std::string>& url);

  signals:
    void remoteAccessChanged();
    void profileChecksChanged();
    void profileReadingsChanged();
    // A switch moved `oldId`'s work to `next`; `sessions` is the workspace before it shows.
    void sessionSwitched(const std::string& oldId, const SessionSnapshot& next,
                         const std::vector<SessionSnapshot>& sessions);
    void pendingSessionCloseChanged();
    void composerChanged();
    void closeFailuresChanged();
    void projectRetriesChanged();

  private:
    void followNeighbours();
    void carryOutPaletteAction(const CommandPaletteAction& action);
    void setProjectRetry(const BrowserSessionIdentity& key, std::optional<ProjectRetryStatus> to);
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
    // A new session may be selected: its device and start are known and it is not archived.
    // Moves what the old session had beside it (companion shell, sidebar entries) to the new one.
    void carrySwitchedSession(const std::string& oldId, const SessionSnapshot& next);

    QuorAppStore& store_;
    Observable<ProjectRetries> projectRetries_;
};

}  // namespace quorlex::store
