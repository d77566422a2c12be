// The board section's slice of the store: the archive's catalog and selection as the section's
// views read them, the picked states, the record open in the detail pane with its thread, the
// measured figures of the board shown, kept fresh while the section is on screen, and the
// section's actions (open and close a record, claim a task, connect a board). It reaches the
// client, the snapshot and the shared board state through the app store.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include "client/Cancellation.hpp"
#include "model/BoardMethods.hpp"
#include "model/BoardSnapshot.hpp"
#include "store/BoardCatalog.hpp"
#include "store/BoardMetrics.hpp"
#include "store/BoardTaskStates.hpp"
#include "store/Observable.hpp"
#include "store/OwnerBoardQuestions.hpp"
#include "store/board/BoardTaskClaims.hpp"

namespace quorlex::client {
class QuorRadozuClient;
}

namespace quorlex::store {

class QuorAppStore;

class BoardStore : public QObject {
    Q_OBJECT
  public:
    // How often the figures are asked for while the section is shown; the caches decide
    // whether a read is due.
    static constexpr int metricsPollMs = 15000;

    explicit BoardStore(QuorAppStore& store, QObject* parent = nullptr);

    QuorAppStore& app() const { return store_; }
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
    // only when a claim, its session's phase or its account changed (not with every output).
    const BoardTaskClaims& taskClaims() const;
    std::uint64_t claimsRevision() const;

    // ---- What the archive shows ------------------------------------------------------------
    BoardFeedFilter filter() const;
    void setFilter(BoardFeedFilter filter);
    const std::string& searchText() const;
    void setSearchText(std::string text);
    const std::optional<std::string>& project() const;
    void setProject(std::optional<std::string> project);
    const std::set<std::string>& states() const { return states_; }
    void toggleState(const std::string& state);
    // The timeline's folded days: every day folded unless flipped, or the reverse once the
    // user unfolds all. An empty id flips them all.
    bool daysCollapsedByDefault() const { return dayCollapseDefault_; }
    const std::set<std::string>& flippedDays() const { return flippedDays_; }
    void toggleDay(const std::string& dayID, bool allFolded);
    // Where a record chosen elsewhere (the palette) is shown: its filter and project, no search.
    void placeChosenRecord(BoardFeedFilter filter, std::optional<std::string> project);

    // ---- The record pane ---------------------------------------------------------------------
    const std::optional<std::string>& selectedRecordID() const;
    const BoardEntry* selectedEntry() const;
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
    // Keeps an open task thread fresh while it is on screen.
    QCoro::Task<void> pollBoardThread(std::string id, std::string channel, BoardInsightScope scope,
                                      std::chrono::milliseconds interval, client::CancellationToken cancel = {});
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
    // While shown the figures are refreshed at once and then on the caches' schedule.
    void setShown(bool shown);
    bool shown() const { return shown_; }
    void refreshMetrics(bool force);

    // ---- The app's own tasks -------------------------------------------------------------------
    // What was observed of the app's own board tasks, laid over their records.
    const BoardTaskStates& taskStates() const;
    // One load of a task's managed record (none when it said nothing) for the board in `scope`.
    void observeManagedAttempt(const std::optional<BoardManagedAttempt>& record, const BoardEntry& entry,
                               const BoardInsightScope& scope, std::int64_t now);

    // ---- Owner questions ---------------------------------------------------------------------
    OwnerBoardQuestions& ownerBoardQuestions() { return *ownerBoardQuestions_; }
    const OwnerBoardQuestions& ownerBoardQuestions() const { return *ownerBoardQuestions_; }
    std::optional<OwnerQuestionScope> ownerQuestionScope() const;
    std::vector<OwnerBoardQuestion> ownerQuestionRows() const;
    // Reads the questions at once and every 30 s while `scope` stays the board shown.
    QCoro::Task<void> followOwnerQuestions(std::optional<OwnerQuestionScope> scope,
                                           client::CancellationToken cancel = {});

    // ---- Actions -----------------------------------------------------------------------------
    // The task the claim sheet is for (set by the store's claim request), and the sheet's claim:
    // the task routed to a new session in `folder` on the daemon's host.
    const std::optional<std::string>& taskToClaim() const;
    bool claimRunning() const;
    const std::optional<std::string>& errorMessage() const;
    QCoro::Task<bool> claim(std::string id, std::string folder);
    QCoro::Task<bool> connect(BoardConnectParams params);
    bool remoteConnection() const;

  signals:
    void changed();
    void metricsChanged();

  private:
    void readClaims() const;
    bool isCurrentThreadRead(const std::string& id, std::uint64_t token, const BoardInsightScope& scope) const;

    QuorAppStore& store_;
    Observable<BoardFeedFilter> filter_{BoardFeedFilter::tasks};
    Observable<std::optional<std::string>> project_;
    Observable<std::string> searchText_;
    Observable<std::optional<std::string>> selectedThreadId_;
    Observable<std::optional<BoardThreadReadResult>> inspectedThread_;
    Observable<std::optional<std::string>> threadReadError_;
    std::uint64_t threadReadID_ = 0;
    std::unique_ptr<OwnerBoardQuestions> ownerBoardQuestions_;
    std::set<std::string> states_;
    bool dayCollapseDefault_ = true;
    std::set<std::string> flippedDays_;
    bool shown_ = false;
    QTimer metricsTimer_;
    mutable std::optional<BoardTaskClaims> claims_;
    mutable std::uint64_t claimsRevision_ = 0;
    mutable bool claimsStale_ = true;
    mutable std::shared_ptr<const std::vector<BoardEntry>> sharedEntries_;
    mutable std::uint64_t sharedRevision_ = 0;
};

}  // namespace quorlex::store
