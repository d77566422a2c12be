// The board section: the archive toolbar (view, search, record count), the state and project
// chips, the grid of records and, when a record is open, its pane beside the grid (or over it
// in a narrow window). Ctrl+F and Edit > "Find in Board Archive…" focus the search; Down and
// Return in the search hand over to the grid. Every action goes through the board slice.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "board/BoardArchiveSearch.hpp"
#include "board/BoardFocus.hpp"
#include "board/BoardMetricsRefresh.hpp"
#include "board/BoardGridModel.hpp"
#include "board/BoardSearchSlices.hpp"
#include "board/BoardTimeline.hpp"
#include "client/Cancellation.hpp"

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QStackedWidget;

namespace quorlex::store {
class BoardStore;
struct BoardTaskReadings;
}

namespace quorlex::ui {
class WorkspaceSearchField;
}

namespace quorlex::board {

class BoardGridView;
class BoardProjectFilters;
class BoardProjectsView;
class BoardRecordDetail;
class BoardStateFilters;

// The completion date of each completed task of the catalog, by id, the first entry of an id
// winning: the measured end (completed, else terminal) when the readings hold the record's
// figures, else, without figures for it, its recorded outcome date. None when nothing
// contributed and there are no readings at all.
std::optional<std::map<std::string, std::int64_t>> boardCompletionDates(const std::vector<BoardEntry>& catalog,
                                                                        const store::BoardTaskReadings* readings);

class BoardWorkspaceView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int narrowWidth = 680;

    explicit BoardWorkspaceView(store::BoardStore& board, QWidget* parent = nullptr);
    ~BoardWorkspaceView() override;

    // Reveals and focuses the search field, its text selected; nothing while a sheet is up.
    void focusSearch();
    void focusGrid();
    bool narrow() const { return width() < narrowWidth; }
    BoardFocus& focus() { return focus_; }
    // Whether the record pane's way back ("Back to list" / "Close details") holds the keyboard;
    // set, it takes the keyboard.
    bool backFocused() const;
    void setBackFocused(bool focused);

    BoardGridView& grid() const { return *grid_; }
    ui::WorkspaceSearchField& search() const { return *search_; }
    BoardRecordDetail& detail() const { return *detail_; }
    BoardStateFilters& stateFilters() const { return *states_; }
    BoardProjectFilters& projectFilters() const { return *projects_; }
    // The query the grid shows now.
    ArchiveQuery query() const;
    BoardArchiveSearch& rankedSearch() const { return *ranked_; }
    BoardMetricsRefresh& metricsRefresh() const { return *metrics_; }
    // What the figures' refresh is for now: the board shown, with the usage runs under the
    // outcome views.
    AnalyticsRequest analyticsRequest() const;
    BoardProjectsView& projectsList() const { return *projectsList_; }
    // The completion dates of the board shown, read again only when its catalog or readings change.
    const std::optional<std::map<std::string, std::int64_t>>& completionDates();
    QToolButton& optionsButton() const { return *options_; }
    QToolButton& projectsButton() const { return *back_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    // What the grid was last built from; a rebuild for the same inputs only follows the
    // selection.
    struct ListKey {
        std::uint64_t catalogRevision = 0, metricsRevision = 0, rankedRevision = 0, usageRevision = 0;
        std::uint64_t claimsRevision = 0;
        std::int64_t now = 0;
        ArchiveQuery query;
        bool collapseDefault = true;
        std::set<std::string> flippedDays;
        std::optional<std::string> foldingSelection;
        // The empty list's title tells a loading history apart.
        bool loadingHistory = false;
        bool operator==(const ListKey&) const = default;
    };

  public:
    // The minute's tick, with the clock at `now` (seconds since 1970).
    void tick(std::int64_t now);
    // How often an open task's thread is read again while its record is shown.
    void setFollowInterval(std::chrono::milliseconds interval) { followInterval_ = interval; }

  private:
    bool takesFind(QObject* watched, QEvent* event) const;
    bool retimeShown(std::int64_t now);
    const BoardGridItem& gridItem(const BoardEntry& entry);
    SearchRequest searchRequest(const ArchiveQuery& q, std::uint64_t revision);
    void rebuild();
    std::vector<BoardGridSection> timelineSections(const std::vector<const BoardEntry*>& visible,
                                                   const DayFolding& folding);
    void placeDetail();
    void showReadouts(std::size_t records, std::size_t schedules, bool queryActive, const ArchiveQuery& q,
                      const BoardArchiveSearch::Ranked* ranked);
    void showHistoryState(const ArchiveQuery& q);
    void reconcileSelection(const std::vector<const BoardEntry*>& records,
                            const std::vector<const BoardEntry*>& schedules);
    // Keeps the shown record's thread fresh while it is an open task of a live board.
    void followRecord();
    void stopFollowing();
    void openRecord(const QString& id);
    void showFilter(store::BoardFeedFilter filter);
    void closeRecord();
    void narrowPaneFocus(bool narrowPane, QWidget* holder);

    store::BoardStore& board_;
    BoardFocus focus_;
    QStackedWidget* pages_;
    QWidget* archive_;
    QWidget* listArea_;
    QLabel* heading_;
    QToolButton* back_;
    QLabel* listTitle_;
    QProgressBar* busy_;
    QToolButton* options_;
    ui::WorkspaceSearchField* search_;
    QLabel* count_;
    QLabel* schedules_;
    QLabel* mode_;
    QLabel* partial_;
    QProgressBar* historyBusy_;
    QLabel* history_;
    QPushButton* historyRetry_;
    QLabel* boardName_;
    QWidget* empty_;
    QLabel* status_;
    QPushButton* retry_;
    BoardStateFilters* states_;
    BoardProjectFilters* projects_;
    BoardGridView* grid_;
    QWidget* chips_;
    QWidget* gridHolder_;
    // The archive list's status row and the rules over its chips and its status row; the
    // projects list has none of them.
    QWidget* footer_;
    QWidget* chipsRule_;
    QWidget* footerRule_;
    BoardProjectsView* projectsList_;
    BoardRecordDetail* detail_;
    QWidget* paneRule_;
    QTimer minute_;
    // The clock the tiles' ages are read at: set at each minute's tick, so typing reuses tiles.
    std::int64_t now_ = 0;
    std::uint64_t rankedRevision_ = 0;
    BoardArchiveSearch* ranked_;
    BoardMetricsRefresh* metrics_;
    // The entry slices of the last search terms: typing words does not change them.
    struct SlicesKey {
        std::uint64_t revision = 0, claimsRevision = 0;
        SliceEntries entries{};
        std::optional<std::string> project;
        std::set<std::string> states;
        std::map<BoardSearchTerms::Field, std::string> fields;
        bool conflicting = false;
        bool operator==(const SlicesKey&) const = default;
    };
    std::optional<std::pair<SlicesKey, std::vector<BoardSearchSlice>>> slices_;
    std::optional<ListKey> shownKey_;
    // The list's title, search, project and states last shown.
    std::optional<std::vector<std::string>> listKey_;
    // The timeline's days, built again only when the outcomes, the usage or the zone change.
    BoardTimelineProjection timeline_;
    // Tiles by catalog entry, valid for one catalog revision, figures, claims and clock.
    std::unordered_map<const BoardEntry*, BoardGridItem> items_;
    std::optional<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::int64_t>> itemsKey_;
    std::optional<std::map<std::string, std::int64_t>> completionDates_;
    std::optional<std::tuple<std::uint64_t, store::BoardInsightScope, std::optional<store::BoardInsightScope>,
                             std::uint64_t>>
        completionDatesKey_;
    // The record followed and the read loop that follows it.
    struct FollowedThread {
        std::string id, channel;
        store::BoardInsightScope scope;
        bool operator==(const FollowedThread&) const = default;
    };
    std::optional<FollowedThread> followed_;
    // The record the pane shows and whether it covers the list.
    std::optional<std::pair<std::string, bool>> paneShown_;
    std::unique_ptr<client::CancellationSource> follow_;
    std::chrono::milliseconds followInterval_{8000};
};

}  // namespace quorlex::board
