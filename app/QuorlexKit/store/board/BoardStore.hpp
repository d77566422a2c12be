// The board section's slice of the store: the catalog of the board's records with the earlier
// history of each channel, the archive's selection as the section's views read them, the picked
// states, the record open in the detail pane with its thread, the measured figures of the board
// shown with their disk copies, the observed states of the app's own tasks, and the section's
// actions (claim, subscribe, block, complete, reply, connect and sync), one at a time. It
// reaches the client and the snapshot through the app store.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include "client/Cancellation.hpp"
#include "model/BoardMethods.hpp"
#include "model/BoardSnapshot.hpp"
#include "model/Enumerations.hpp"
#include "model/HostedBoardSetup.hpp"
#include "store/board/BoardCatalog.hpp"
#include "store/board/BoardMetrics.hpp"
#include "store/board/BoardTaskStates.hpp"
#include "store/DeviceLabels.hpp"
#include "store/Observable.hpp"
#include "store/board/OwnerBoardQuestions.hpp"
#include "store/board/BoardTaskClaims.hpp"

namespace quorlex::client {
class QuorRadozuClient;
}

namespace quorlex::store {

class QuorAppStore;
struct CommandPaletteAction;

class BoardStore : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* drivenSessionsOnlyKey = "QUORDrivenSessionsOnly";
    static constexpr std::size_t historyLoadsAtOnce = 5;
    // Pages read at most per channel (100 records each) before its load counts as failed.
    static constexpr std::size_t boardHistoryPageBound = 1000;

    // Without a folder the figures are kept in memory only.
    BoardStore(QuorAppStore& store, std::optional<std::string> metricsDirectory,
               QObject* parent = nullptr);
    ~BoardStore() override;

    QuorAppStore& app() const { return store_; }
    // The short names of the devices, made again only when the devices or their saved names
    // changed, for the tiles and the record pane.
    const DeviceLabelDirectory& deviceLabels() const;
    const BoardSnapshot& board() const;
    bool connected() const;
    const BoardCatalog& catalog() const;
    // The catalog's entries as one shared value, copied once for each write of the catalog, for
    // readings kept past the next write (the projects listing and its cards).
    std::shared_ptr<const std::vector<BoardEntry>> sharedEntries() const;
    // Moves on with every write of the catalog; its entries stay where they are until then.
    std::uint64_t catalogRevision() const;
    // The board, connection and channels the readings and searches belong to.
    BoardInsightScope insightScope() const;
    std::shared_ptr<client::QuorRadozuClient> client() const;

    // The live sessions behind claimed tasks in the current snapshot, and a count that moves on
    // only when a claim, its session's phase or its account changed (not with every output),
    // or the devices' short names did.
    const BoardTaskClaims& taskClaims() const;
    std::uint64_t claimsRevision() const;

    // ---- The catalog and the earlier history of each channel --------------------------------
    const BoardCatalog& storedBoardCatalog() const { return storedBoardCatalog_; }
    // Whether the catalog must be reconciled with the snapshot before it is read.
    bool catalogNeedsSnapshot() const { return catalogNeedsSnapshot_; }
    void reconcileBoardState();
    BoardInsightScope boardInsightScope() const;
    bool loadingHistory() const { return loadingHistory_; }
    const std::optional<std::string>& historyError() const { return historyError_; }
    const std::map<std::string, BoardChannelHistory>& boardHistory() const { return boardHistory_; }
    void refreshBoardHistory();
    void retryBoardHistory();
    void resetBoardHistory(const std::set<std::string>& keeping);
    // The channel that a chosen board record sets (its project and search are below).
    const std::optional<std::string>& selectedChannel() const { return selectedChannel_; }
    void setSelectedChannel(std::optional<std::string> channel) { selectedChannel_ = std::move(channel); }

    // ---- What the archive shows ------------------------------------------------------------
    BoardFeedFilter filter() const;
    void setFilter(BoardFeedFilter filter);
    const std::string& searchText() const;
    void setSearchText(std::string text);
    const std::optional<std::string>& project() const;
    void setProject(std::optional<std::string> project);
    const std::set<std::string>& selectedStates() const { return selectedStates_; }
    // The picked states, all of them at once ("All states" picks none).
    void selectStates(std::set<std::string> states);
    // Until states are picked, a state-like filter (Ready, Claimed, ...) stands for its state.
    bool usesLegacyState() const { return usesLegacyState_; }
    // The timeline's folded days: every day folded unless flipped, or the reverse once the
    // user unfolds all. An empty id folds or unfolds them all; a day's id folds or unfolds that
    // day from how it is shown (`shownFolded`, else from its flip).
    bool daysCollapsedByDefault() const { return dayCollapseDefault_; }
    const std::set<std::string>& flippedDays() const { return flippedDays_; }
    void toggleDay(const std::string& dayID, bool allFolded, std::optional<bool> shownFolded = std::nullopt);
    // Where a record chosen elsewhere (the palette) is shown: its filter and project, no search.
    void placeChosenRecord(BoardFeedFilter filter, std::optional<std::string> project);

    // ---- The record pane ---------------------------------------------------------------------
    const std::optional<std::string>& selectedRecordID() const;
    const BoardEntry* selectedEntry() const;
    // The selected record with what the app observed of its task laid over it.
    std::optional<BoardEntry> observedEntry() const;
    // Whether the owner questions read are those of the board in `scope`.
    bool ownerQuestionsAvailable(const std::optional<BoardInsightScope>& scope) const;
    // The selected record's thread once read, and why a read failed.
    const BoardThreadReadResult* selectedThread() const;
    const std::optional<std::string>& threadReadError() const;
    void openRecord(const std::string& id);
    // Closes the record pane: no record selected, no thread shown.
    void closeRecord();
    void retryThread();
    // Every selection makes the reads started before it stale; returns the new read token.
    std::uint64_t selectBoardThread(const std::string& id);
    void startBoardThreadRead(const std::string& id);
    QCoro::Task<void> readBoardThread(std::string id, std::uint64_t token);
    // Keeps an open task thread fresh while it is on screen: read again every `interval` while
    // the board is shown, the thread selected, its board and channel the same and its task open.
    QCoro::Task<void> pollBoardThread(std::string id, std::string channel, BoardInsightScope scope,
                                      std::chrono::milliseconds interval, client::CancellationToken cancel = {});
    // Selects the thread and reads it.
    QCoro::Task<void> openThread(std::string id);
    // The last thread read, whichever record it was of.
    const std::optional<BoardThreadReadResult>& inspectedThread() const { return inspectedThread_; }
    void postStatus(std::string text);

    // ---- Measured figures --------------------------------------------------------------------
    // The analytics row of a record for the board shown, or none.
    const Json* measurementRow(const std::string& id, const std::string& channel) const;
    BoardMetricPhase metricsPhase() const;
    // Moves on when the task figures are replaced (not when only the phase changes).
    std::uint64_t metricsRevision() const;
    BoardMetricPhase activityPhase() const;
    // The usage runs of the board shown, once read; none before.
    const BoardUsageReply* usage() const;
    void refreshMetrics(bool force);
    // Starts a background load of each cache that is due, for the scope the caller shows.
    void refreshBoardMetrics(const BoardInsightScope& scope, bool includeUsage, bool force);
    // The demo's board has figures of its own though its scope is never live.
    bool previewsMetrics() const;
    const BoardMetricsCache<BoardTaskReadings>& taskMetrics() const { return taskMetrics_; }
    const BoardMetricsCache<BoardUsageReply>& activityMetrics() const { return activityMetrics_; }
    // Tests move time on without waiting.
    void setMetricsClock(MetricsClock clock) { metricsClock_ = std::move(clock); }

    // ---- The app's own tasks -------------------------------------------------------------------
    // What was observed of the app's own board tasks, laid over their records.
    const BoardTaskStates& taskStates() const;
    // One load of a task's managed record (none when it said nothing) for the board in `scope`.
    void observeManagedAttempt(const std::optional<BoardManagedAttempt>& record, const BoardEntry& entry,
                               const BoardInsightScope& scope, std::int64_t now);
    // Loads the managed record of one of the app's own board tasks with the board's tool and
    // records what it says in `taskStates`.
    QCoro::Task<void> observeManagedTask(BoardEntry entry);

    // ---- Owner questions ---------------------------------------------------------------------
    OwnerBoardQuestions& ownerBoardQuestions() { return *ownerBoardQuestions_; }
    const OwnerBoardQuestions& ownerBoardQuestions() const { return *ownerBoardQuestions_; }
    std::optional<OwnerQuestionScope> ownerQuestionScope() const;
    std::vector<OwnerBoardQuestion> ownerQuestionRows() const;
    // Reads the questions at once and every 30 s while `scope` stays the board shown.
    QCoro::Task<void> followOwnerQuestions(std::optional<OwnerQuestionScope> scope,
                                           client::CancellationToken cancel = {});

    // ---- Actions -----------------------------------------------------------------------------
    // Board-changing actions run here one at a time, never while the board section is shown.
    template <class R>
    using BoardOperation = std::function<QCoro::Task<R>(std::shared_ptr<client::QuorRadozuClient>)>;
    template <class R>
    QCoro::Task<std::optional<R>> performBoardAction(std::string activity, BoardOperation<R> operation);
    const std::optional<std::string>& boardActivity() const { return boardActivity_; }
    // "Refresh archive": one snapshot read, not waited for; each press starts another.
    void refreshArchive();
    QCoro::Task<bool> connectBoard(BoardConnectParams params);
    QCoro::Task<void> syncBoardNow();
    QCoro::Task<bool> replyToThread(std::string id, std::string text);
    // Opens the claim sheet on a live connection; claims at once in preview.
    void requestBoardTaskClaim(std::string id);
    QCoro::Task<bool> claimAndRouteTask(std::string idOrChannel, std::optional<std::string> project,
                                        std::optional<std::string> cwd, bool jumpToSession);
    QCoro::Task<bool> subscribeChannel(std::string channel, std::optional<std::string> project,
                                       bool autoClaim);
    QCoro::Task<void> blockBoardTask(std::string id, std::string reason);
    QCoro::Task<void> completeBoardTask(std::string id);
    const std::optional<std::string>& boardTaskToClaim() const { return boardTaskToClaim_; }

    // The task the claim sheet is for (set by the store's claim request), and the sheet's claim:
    // the task routed to a new session in `folder` on the daemon's host.
    const std::optional<std::string>& taskToClaim() const;
    bool claimRunning() const;
    const std::optional<std::string>& errorMessage() const;
    QCoro::Task<bool> claim(std::string id, std::string folder);
    QCoro::Task<bool> connect(BoardConnectParams params);
    bool remoteConnection() const;
    // The hosted board's setup, through the client the form asked with: the teams the signed-in
    // connector sees, and the board a target would connect.
    static QCoro::Task<VercelBoardTeams> readVercelTeams(std::shared_ptr<client::QuorRadozuClient> client,
                                                         client::CancellationToken cancel);
    static QCoro::Task<VercelBoardPreview> previewVercelBoard(std::shared_ptr<client::QuorRadozuClient> client,
                                                              VercelBoardTarget target, client::CancellationToken cancel);

  signals:
    // The catalog, the claim target, the task states, the owner questions or what the archive
    // shows changed.
    void boardChanged();
    // The claim sheet is to be shown for `boardTaskToClaim`.
    void claimSheetRequested();
    void boardMetricsChanged();
    void boardHistoryChanged();
    // Any of the above, the snapshot, the palette or the banners changed.
    void changed();
    void metricsChanged();

  private:
    void forgetConnection();
    struct HistoryJob;
    bool drivenSessionsOnly() const;
    // What the store tells the slice.
    void followStore();
    void followSection(AppSection previous, AppSection now);
    void openArchive();
    void rebuildCatalog();
    void updateCatalog(const BoardSnapshot& old, const BoardSnapshot& latest);
    // A reply typed into a mention's notification; the notice is acknowledged once it posted.
    QCoro::Task<void> replyToMention(std::string notificationId, std::string text);
    void carryOutPaletteAction(const CommandPaletteAction& action);
    void selectPaletteBoardTask(const std::string& id);
    static QCoro::Task<void> loadHistoryChannel(QPointer<BoardStore> self, std::shared_ptr<HistoryJob> job,
                                                std::string channel);
    void startNextHistoryLoad(const std::shared_ptr<HistoryJob>& job);
    void takeHistoryResult(const std::shared_ptr<HistoryJob>& job, const std::string& channel,
                           std::optional<BoardChannelHistory> history, const std::exception_ptr& failure);
    template <class Value, class Reply>
    static QCoro::Task<void> loadBoardMetrics(QPointer<BoardStore> self, BoardMetricsCache<Value>* cache,
                                              std::shared_ptr<typename BoardMetricsCache<Value>::Job> job,
                                              std::optional<std::string> file,
                                              std::function<QCoro::Task<Reply>()> loader,
                                              std::function<Value(const Reply&)> build);
    template <class Value, class Reply>
    void refreshMetricsCache(BoardMetricsCache<Value>& cache, const BoardInsightScope& scope,
                             std::optional<std::string> file, std::function<QCoro::Task<Reply>()> loader,
                             std::function<Value(const Reply&)> build);

    void followScope(const BoardInsightScope& scope);
    void readClaims() const;
    bool isCurrentThreadRead(const std::string& id, std::uint64_t token, const BoardInsightScope& scope) const;

    QuorAppStore& store_;
    Observable<std::optional<std::string>> boardActivity_;
    Observable<std::optional<std::string>> boardTaskToClaim_;
    bool catalogNeedsSnapshot_ = true;
    // The board and the local device's registered id the catalog was last brought up to.
    BoardSnapshot indexedBoard_;
    std::optional<std::string> indexedBoardHost_;
    bool catalogIndexed_ = false;
    Observable<BoardCatalog> storedBoardCatalog_;
    std::map<std::string, BoardChannelHistory> boardHistory_;
    std::shared_ptr<HistoryJob> boardHistoryJob_;
    Observable<bool> loadingHistory_{false};
    Observable<std::optional<std::string>> historyError_;
    std::uint64_t historyGeneration_ = 0;
    Observable<std::optional<std::string>> selectedChannel_;
    BoardMetricsCache<BoardTaskReadings> taskMetrics_;
    BoardMetricsCache<BoardUsageReply> activityMetrics_;
    std::unique_ptr<BoardMetricsDisk> metricsDisk_;
    MetricsClock metricsClock_ = systemSeconds;
    BoardTaskStates boardTaskStates_;
    Observable<BoardFeedFilter> filter_{BoardFeedFilter::projects};
    Observable<std::optional<std::string>> project_;
    Observable<std::string> searchText_;
    Observable<std::optional<std::string>> selectedThreadId_;
    Observable<std::optional<BoardThreadReadResult>> inspectedThread_;
    Observable<std::optional<std::string>> threadReadError_;
    std::uint64_t threadReadID_ = 0;
    std::unique_ptr<OwnerBoardQuestions> ownerBoardQuestions_;
    std::set<std::string> selectedStates_;
    bool usesLegacyState_ = true;
    bool dayCollapseDefault_ = true;
    std::set<std::string> flippedDays_;
    // The board the folds were made on.
    std::optional<BoardInsightScope> shownScope_;
    mutable std::optional<BoardTaskClaims> claims_;
    struct LabelInputs {
        std::vector<DeviceSummary> devices;
        std::map<std::string, std::string> overrides, registeredNames;
        bool streamSteer = false;
    };
    mutable std::optional<std::pair<LabelInputs, DeviceLabelDirectory>> deviceLabels_;
    mutable std::uint64_t claimsRevision_ = 0;
    mutable bool claimsStale_ = true;
    mutable std::shared_ptr<const std::vector<BoardEntry>> sharedEntries_;
    mutable std::uint64_t sharedRevision_ = 0;
};

}  // namespace quorlex::store
