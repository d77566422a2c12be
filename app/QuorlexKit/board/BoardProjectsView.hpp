// The projects list of the board section (filters Projects, Backlog and All Threads): a search
// field over a scrolling list of the query's records and one card per project, with rows for
// the loading of the board history and its failure. Which projects are open and which sections
// show all their rows is this view's own state, forgotten when the board scope changes.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <QTimer>
#include <QWidget>

#include "board/BoardProjectSummary.hpp"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quorlex::store {
class BoardStore;
}

namespace quorlex::ui {
class WorkspaceSearchField;
}

namespace quorlex::board {

class BoardLazyRow;
class BoardProjectCard;
class BoardRoadmapNext;

class BoardProjectsView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int hitLimit = 6;

    explicit BoardProjectsView(store::BoardStore& board, QWidget* parent = nullptr);

    // The daemon's ranked hits of the current query, or none.
    void setRankedHits(std::optional<std::vector<store::BoardRankedHits::Hit>> hits);
    // The board's completion dates, given by the workspace and passed on as they are.
    void setCompletionDates(const std::optional<std::map<std::string, std::int64_t>>& dates);
    // Builds the listing and the rows again (coalesced with other requests of this turn).
    void refresh();
    void rebuildNow();
    // The next build starts as a list made anew: nothing opened or shown in full, and the first
    // showing's scroll to the selected project. For a list that gives way to the archive or
    // leaves the screen with its section.
    void startAfresh();

    store::BoardStore& board() const { return board_; }
    const BoardProjectListing& listing() const { return listing_; }
    ui::WorkspaceSearchField& search() const { return *search_; }
    // The cards drawn so far, in list order: a card is made as its row first comes into view.
    std::vector<BoardProjectCard*> cards() const;

    bool isOpen(const std::string& project) const;
    bool showsAll(const std::string& sectionID) const { return more_.count(sectionID) > 0; }
    void toggleMore(const std::string& sectionID);
    // Folded groups (outcome history, backlog, records, a day's runs) stay as the user left them
    // while the list redraws.
    bool isDisclosed(const std::string& groupID) const { return disclosed_.count(groupID) > 0; }
    void setDisclosed(const std::string& groupID, bool open);
    void openProject(const std::string& project);
    void closeProject(const std::string& project);
    void openEntry(const BoardEntry& entry);
    void submitSearch();
    // The completion date a record row shows: the measured end when the board has readings for
    // the record, else its recorded outcome date.
    std::optional<std::int64_t> recordCompletionDate(const BoardEntry& entry) const;
    // A project's card for the list's width.
    BoardProjectCard* projectCard(BoardProjectSummaryRef summary, bool isExpanded, const BoardWorkStatus& workStatus,
                                  int width, QWidget* parent = nullptr);
    // The project's "Up next", kept across rebuilds so its reads are not started anew.
    BoardRoadmapNext* roadmap(const BoardProjectSummary& project);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void readInputs();
    const store::BoardTaskReadings* shownReadings() const;
    // The rows of a titled, capped list of records, in order, for the list's stack.
    std::vector<QWidget*> hitSection(const QString& title,
                                     const std::vector<BoardEntryRef>& entries,
                                     const std::string& id);
    BoardLazyRow* row(const std::string& key, int estimate, bool divided);
    // A project's row: its card, drawn as it comes into view, and the divider after it.
    BoardLazyRow* projectRow(const BoardProjectSummaryRef& summary);
    // The width offered to the list, which decides the cards' forms.
    int listWidth() const;
    void forgetRows();
    void placeRows();
    // Draws the rows that lie in view, as many as come into view while drawing them.
    void buildVisible();
    void scrollToSelected();

    store::BoardStore& board_;
    ui::WorkspaceSearchField* search_;
    QScrollArea* scroll_;
    QWidget* rows_;
    QVBoxLayout* rowsLayout_;
    QWidget* loading_;
    QWidget* error_;
    QLabel* errorText_;
    QWidget* shelf_;
    // The list's rows by key ("project-" and the project's id, ".search/" and a record's channel and id),
    // kept across rebuilds so a row whose content stayed the same is not drawn again; and the
    // plain rows of this rebuild (titles, buttons, placeholders).
    std::map<std::string, BoardLazyRow*> lazyRows_;
    std::vector<QWidget*> plain_;
    QTimer coalesce_;
    bool stale_ = false;  // a refresh came while the list was hidden

    std::optional<store::BoardInsightScope> scope_;
    std::set<std::string> expanded_, more_, disclosed_;
    std::map<std::string, BoardRoadmapNext*> roadmaps_;
    std::optional<std::vector<store::BoardRankedHits::Hit>> ranked_;
    std::map<store::BoardMetricKey, BoardMeasurements> measurements_;
    std::optional<std::map<std::string, std::int64_t>> completionDates_;
    // The board shown, the cache's board and its revision the figures above were read for, and
    // a count that moves on with every new reading of them.
    std::optional<std::tuple<store::BoardInsightScope, std::optional<store::BoardInsightScope>, std::uint64_t>>
        readFor_;
    std::uint64_t figuresRevision_ = 0;
    BoardProjectListing listing_;
    // The catalog's own readings, kept while the catalog stays the same.
    BoardListingReadings readings_;
    std::optional<std::optional<std::string>> scrolledFor_;
    // The start of the "recent" days as of this rebuild.
    std::int64_t cutoff_ = 0;
};

}  // namespace quorlex::board
