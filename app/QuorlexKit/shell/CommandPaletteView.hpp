// The window-wide search panel: a query field over the palette's ordered entries. The arrows
// move the selection, Return or a click hands the chosen entry to the store, and Escape, the
// close button or a click beside the panel closes it.
//
// The root window lays one view over its content for each showing of the palette. The view
// keeps presentation state only: what is listed comes from the palette engine for the store's
// current request, and what a choice does belongs to the store. A list is shown only for the
// request it was computed for, so a stale row can never be confirmed. Searches of a typed
// query run on a worker; the board entries are indexed once per (client, board revision).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "store/CommandPalette.hpp"

class QAbstractButton;
class QLabel;
class QListView;
class QStackedWidget;

namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::shell {

class PaletteInputFocus;
class PaletteSearchField;
class PaletteResultModel;

class CommandPaletteView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int panelMaxWidth = 580;
    static constexpr int panelSideMargin = 20;
    static constexpr int panelTop = 48;
    static constexpr int listHeight = 325;

    explicit CommandPaletteView(store::QuorAppStore& store, QWidget* parent = nullptr);
    ~CommandPaletteView() override;

    // The entries on screen: the installed results while they belong to the current request.
    const std::vector<store::CommandPaletteItem>& shownItems() const { return shown_; }
    const std::optional<std::string>& selectedID() const { return selectedID_; }
    // The text last handed to assistive technology for a moved selection.
    const QString& lastAnnouncement() const { return announcement_; }

    PaletteSearchField* searchField() const { return field_; }
    QWidget* panel() const { return panel_; }
    QAbstractButton* closeButton() const { return closeButton_; }
    QListView* resultList() const { return list_; }
    QLabel* placeholder() const { return placeholder_; }
    QLabel* statusLine() const { return status_; }

    // Searches still running on a worker, across all views (tests wait for none).
    static int runningSearches();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Search;
    void buildPanel();
    void layoutPanel();
    // Re-reads the store: the field's text, the current request (a new one starts a search),
    // the rows, the placeholder and the status line.
    void storeChanged();
    void render();
    void moveSelection(int step);
    void submit();
    void choose(const store::CommandPaletteItem& item);
    void dismiss();
    void refresh(const store::PaletteSearchRequest& request);
    void finishSearch(const std::shared_ptr<Search>& search, std::vector<store::CommandPaletteItem> index,
                      std::vector<store::CommandPaletteItem> results);
    void install(std::vector<store::CommandPaletteItem> results, const store::PaletteSearchRequest& request);
    bool confirm(const store::CommandPaletteAction& action, const store::PaletteSearchRequest& request);
    void handleDisappear();
    bool isCurrent(const store::PaletteSearchRequest& request) const;

    store::QuorAppStore& store_;
    // The request the content on screen was built with.
    store::PaletteSearchRequest current_;
    std::optional<store::PaletteSearchRequest> rendered_;
    std::vector<store::CommandPaletteItem> matches_;
    std::vector<store::CommandPaletteItem> shown_;
    std::optional<std::string> selectedID_;
    std::vector<store::CommandPaletteItem> boardIndex_;
    std::optional<std::uint64_t> indexedRevision_;
    std::shared_ptr<client::QuorRadozuClient> indexedClient_;
    std::optional<std::string> lastQuery_;
    std::optional<store::PaletteSearchRequest> pendingReturn_;
    std::shared_ptr<PaletteInputFocus> focus_;
    bool restoreOnDismiss_ = true;
    bool disappeared_ = false;
    std::shared_ptr<Search> search_;
    QString announcement_;

    QWidget* panel_ = nullptr;
    PaletteSearchField* field_ = nullptr;
    QAbstractButton* closeButton_ = nullptr;
    QStackedWidget* listArea_ = nullptr;
    QListView* list_ = nullptr;
    PaletteResultModel* model_ = nullptr;
    QLabel* placeholder_ = nullptr;
    QWidget* statusRow_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace quorlex::shell
