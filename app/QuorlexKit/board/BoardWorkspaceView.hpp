// The board section: the archive toolbar (view, search, record count), the state and project
// chips, the grid of records and, when a record is open, its pane beside the grid (or over it
// in a narrow window). Ctrl+F and Edit > "Find in Board Archive…" focus the search; Down and
// Return in the search hand over to the grid. Every action goes through the board slice.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "board/BoardGridModel.hpp"

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace quorlex::store {
class BoardStore;
}

namespace quorlex::ui {
class WorkspaceSearchField;
}

namespace quorlex::board {

class BoardGridView;
class BoardProjectFilters;
class BoardRecordDetail;
class BoardStateFilters;

class BoardWorkspaceView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int narrowWidth = 680;

    explicit BoardWorkspaceView(store::BoardStore& board, QWidget* parent = nullptr);
    ~BoardWorkspaceView() override;

    // Reveals and focuses the search field, its text selected.
    void focusSearch();
    void focusGrid();
    bool narrow() const { return width() < narrowWidth; }

    BoardGridView& grid() const { return *grid_; }
    ui::WorkspaceSearchField& search() const { return *search_; }
    BoardRecordDetail& detail() const { return *detail_; }
    BoardStateFilters& stateFilters() const { return *states_; }
    BoardProjectFilters& projectFilters() const { return *projects_; }
    // The query the grid shows now.
    ArchiveQuery query() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    bool takesFind(QObject* watched, QEvent* event) const;
    void rebuild();
    void placeDetail();
    void openRecord(const QString& id);
    void closeRecord();

    store::BoardStore& board_;
    QStackedWidget* pages_;
    QWidget* archive_;
    QComboBox* view_;
    ui::WorkspaceSearchField* search_;
    QLabel* count_;
    QLabel* status_;
    QPushButton* retry_;
    BoardStateFilters* states_;
    BoardProjectFilters* projects_;
    BoardGridView* grid_;
    BoardRecordDetail* detail_;
    QTimer minute_;
};

}  // namespace quorlex::board
