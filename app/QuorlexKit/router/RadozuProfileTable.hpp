// The router section's profile table: a control row (search, the provider and status filter
// menu, the count of shown profiles, the View menu with names and columns), then one row per
// profile with its glyph, name or provider, what blocks it and the chosen columns, and an
// actions cell ("Sign in…" or the Chrome button). Rows, order, visible columns and widths are
// derived again on every refresh from the store's profiles and the view's own state; a click or
// Return opens the profile's details.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QWidget>

#include "store/router/ProfileRows.hpp"

class QBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTableView;
class QToolButton;

namespace quorlex::ui {
class WorkspaceSearchField;
}

namespace quorlex::store {
class QuorAppStore;
class RouterStore;
}  // namespace quorlex::store

namespace quorlex::router {

enum class ColumnVisibility { automatic, visible, hidden };

// One row per shown profile; the columns are every profile column and then the actions.
class ProfileTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    static constexpr int actionsColumn = static_cast<int>(store::allProfileColumns.size());
    // The second line of a cell, the identity's colour slot and the provider word; the
    // actions cell's kind ("signIn" or "chrome") and whether it can be pressed.
    enum Role { secondLineRole = Qt::UserRole + 1, colorSlotRole, providerRole, actionRole, actionEnabledRole };

    using QAbstractTableModel::QAbstractTableModel;

    // The rows stay the caller's; `order` picks the shown ones.
    void setRows(const std::vector<store::RadozuProfileRow>* rows, std::vector<std::size_t> order,
                 std::vector<int> colorSlots, bool showsNames);
    // Whether a profile's browser profile can be opened from here.
    void setChromeAvailability(std::function<bool(const ProfileSummary&)> available) {
        chromeAvailable_ = std::move(available);
    }
    bool chromeAvailable(const ProfileSummary& profile) const { return chromeAvailable_ && chromeAvailable_(profile); }
    // The order the headers tell assistive technology: "Ascending" or "Descending" on the
    // sorted column's header, nothing on the others.
    void setSort(const store::RadozuProfileSort& sort);
    static QString chromeHelp(bool available);
    static QString identityLabel(const store::RadozuProfileRow& row);
    static QString chromeAccessibleName(const ProfileSummary& profile);
    const store::RadozuProfileRow& row(int index) const {
        return (*rows_)[order_[static_cast<std::size_t>(index)]];
    }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // "Sign in…" where the profile's sign-in is reported missing, else "Open".
    static QString actionTitle(const store::RadozuProfileRow& row);

  private:
    QVariant cellText(const store::RadozuProfileRow& row, store::RadozuProfileColumn column) const;
    QVariant secondLine(const store::RadozuProfileRow& row, store::RadozuProfileColumn column) const;
    QVariant toolTip(const store::RadozuProfileRow& row, store::RadozuProfileColumn column) const;

    const std::vector<store::RadozuProfileRow>* rows_ = nullptr;
    std::vector<std::size_t> order_;
    std::vector<int> colorSlots_;
    bool showsNames_ = false;
    std::function<bool(const ProfileSummary&)> chromeAvailable_;
    store::RadozuProfileSort sort_;
};

// Two lines per cell, the provider glyph in the profile cell, a button in the actions cell.
class ProfileCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The actions cell's button, drawn at the small control size.
    static QStyleOptionButton actionButton(const QStyleOptionViewItem& option, const QModelIndex& index);
};

class RadozuProfileTable : public QWidget {
    Q_OBJECT
  public:
    static constexpr int rowHeight = 54;
    // Where the column choices are kept between launches.
    static constexpr const char* columnsKey = "radozu.profileTable.columns";

    explicit RadozuProfileTable(store::QuorAppStore& store, QWidget* parent = nullptr);

    // Derives the rows at `now` from the store's profiles.
    void refresh(std::int64_t now);
    void setAvailableWidth(double width);

    void setQuery(const QString& query);
    void setProviderFilter(std::optional<std::string> provider);
    void setStateFilter(std::optional<store::FleetProfileState> state);
    void clearFilters();
    void clearSearchAndFilters();
    void pressHeader(store::RadozuProfileColumn column);
    void setColumnVisibility(store::RadozuProfileColumn column, ColumnVisibility visibility);
    void restoreDefaultColumns();

    const store::RadozuProfileSort& sort() const { return sort_; }
    bool filtersActive() const { return provider_ || stateFilter_; }
    std::vector<store::RadozuProfileColumn> visibleColumns() const;
    const store::RadozuProfileWidths& widths() const { return widths_; }
    ProfileTableModel* model() const { return model_; }
    QTableView* tableView() const { return table_; }
    ui::WorkspaceSearchField* searchField() const { return search_; }
    QToolButton* filterButton() const { return filter_; }
    QToolButton* viewButton() const { return view_; }
    QLabel* countLabel() const { return count_; }
    // "No profiles configured", the no-match panel, or none shown.
    QString emptyPanelTitle() const;
    QPushButton* clearAllButton() const { return clearAll_; }
    const std::vector<store::RadozuProfileRow>& rows() const { return rows_; }

    // The row's context menu: "Profile details" and "Open Chrome".
    QMenu* rowMenu(int row);

  signals:
    void inspectRequested(ProfileSummary profile);
    void signInRequested(ProfileSummary profile);
    // The row's "Open" button: the account's browser profile.
    void chromeRequested(ProfileSummary profile);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Rows again from the store, then the order.
    void rebuild();
    // The order, count and panels for the view's search, filters and sort.
    void reorder();
    void rebuildMenus();
    void applyColumns();
    void activate(const QModelIndex& index);
    void showRowMenu(const QPoint& at);
    void loadColumns();
    void saveColumns() const;

    store::QuorAppStore& store_;
    store::RouterStore& router_;
    std::int64_t now_ = 0;
    double availableWidth_ = 900;
    std::string query_;
    std::optional<std::string> provider_;
    std::optional<store::FleetProfileState> stateFilter_;
    store::RadozuProfileSort sort_;
    std::map<store::RadozuProfileColumn, ColumnVisibility> columns_;
    std::vector<store::RadozuProfileRow> rows_;
    std::vector<int> colorSlots_;
    // What the filter and view menus offer: they are made again only when it changes, not on
    // every change of the store.
    struct MenuChoices {
        std::optional<std::string> provider;
        std::optional<store::FleetProfileState> state;
        std::vector<std::pair<std::string, std::string>> providers;
        bool names = false;
        std::vector<store::RadozuProfileColumn> visible;
        bool operator==(const MenuChoices&) const = default;
    };
    std::optional<MenuChoices> menuChoices_;
    store::RadozuProfileWidths widths_;
    QBoxLayout* controls_ = nullptr;
    ui::WorkspaceSearchField* search_;
    QToolButton* filter_;
    QToolButton* view_;
    QLabel* count_;
    ProfileTableModel* model_;
    QTableView* table_;
    QStackedWidget* empty_;
    QLabel* emptyTitle_;
    QPushButton* clearAll_;
};

}  // namespace quorlex::router
