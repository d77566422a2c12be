// One project of the projects list: a header button (name, one-line summary, throughput) with
// the current work and the latest outcome beside or below it, or one featured record when the
// project has nothing recent; expanded, the project's work sections: other active work, "Up
// next", queued and waiting work, the outcome history, the backlog and the other records.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "board/BoardProjectSummary.hpp"

class QVBoxLayout;

namespace quorlex::board {

class BoardProjectsView;
class ProjectClickArea;

// What a record row reads: its title; its work status, else its own status, else its kind;
// once its own status ended, its completion date; tinted while its thread is the one selected.
QWidget* recordRowLabel(const BoardEntry& entry, const BoardWorkStatus& workStatus, BoardProjectsView& list,
                        QWidget* parent);
// A record's row: its label as a button that opens the record through the list.
QWidget* recordRow(const BoardEntry& entry, const BoardWorkStatus& workStatus,
                   BoardProjectsView& list, QWidget* parent);
// The card's one-line summary ("3 open tasks", "2 in backlog", ...), or none.
std::optional<std::string> projectSummaryLine(const BoardProjectSummary& project, bool hasCompanion);

class BoardProjectCard : public QWidget {
    Q_OBJECT
  public:
    static constexpr int wideWidth = 780, rowWidth = 660, workLimit = 4, recordLimit = 6;

    BoardProjectCard(BoardProjectSummaryRef project, bool expanded, const BoardWorkStatus& workStatus,
                     int width, BoardProjectsView& list, QWidget* parent = nullptr);

    const std::string& projectID() const { return id_; }
    bool expanded() const { return expanded_; }
    // What the card derives from its summary, as of now.
    const std::optional<BoardProjectWork>& currentWork() const { return current_; }
    const std::optional<BoardProjectWork>& latestOutcome() const { return outcome_; }
    bool showsWork() const { return showsWork_; }
    const std::optional<BoardEntry>& featuredRecord() const { return featured_; }
    // The records that are neither tasks nor in the backlog, in their stored order.
    std::vector<BoardEntryRef> projectRecords() const;
    void toggleProject();

  private:
    ProjectClickArea* header(bool hasCompanion, std::optional<int> fixedWidth);
    QWidget* workCards(bool horizontal, bool fill);
    void addSections(QVBoxLayout* column);
    QWidget* workSection(const QString& title, const std::vector<BoardProjectWork>& work, const std::string& id);
    QWidget* outcomeHistory();
    QWidget* recordGroup(const QString& title, const std::vector<BoardEntryRef>& entries,
                         const std::string& id);
    QWidget* recordList(const std::vector<BoardEntryRef>& entries, const std::string& id,
                        QWidget* parent);
    QWidget* featuredRecordRow();
    QWidget* moreButton(const std::string& id, std::size_t count, int margin, QWidget* parent);

    // The listing's own summary, shared: a redraw copies none of its rows.
    BoardProjectSummaryRef project_;
    std::string id_;
    bool expanded_;
    BoardWorkStatus workStatus_;
    BoardProjectsView& list_;
    std::optional<BoardProjectWork> current_, outcome_;
    bool showsWork_ = false;
    std::optional<BoardEntry> featured_;
};

}  // namespace quorlex::board
