// The activity feed of this machine and its paired computers: "<n> events" with the source
// picker and refresh, the event-type and "Needs attention" filters beside the search (stacked
// below 540 points), one line per source that cannot be read in full, the table of five
// sortable columns (eight rows tall, then it scrolls), the inspector of the selected event with
// "Open session", and "Load earlier events" while a source has more.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "model/DeviceActivityRows.hpp"
#include "store/router/ProfileReadings.hpp"

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QVBoxLayout;

namespace quorlex::store {
class DevicesStore;
}

namespace quorlex::devices {

// The event-type filter's choices after "All events", each the row type it keeps.
const std::vector<QString>& activityEventTypes();
// The rows of the chosen sources that pass the type filter, the search and "Needs attention".
std::vector<DeviceActivityRow> filterActivityRows(std::vector<DeviceActivityRow> rows,
                                                  const std::optional<std::string>& type,
                                                  const std::string& query, bool actionableOnly);
// The table's least height for a number of rows: 42 a row up to eight, and the header.
int activityTableHeight(std::size_t rows);

// One account of the account cell: the glyph of an account the router knows (else the
// provider's mark, else none) beside its name, or beside the provider's name while names are
// hidden; its help is the account's label.
struct ActivityAccountChip {
    QString label;
    QString help;
    std::string provider;
    std::optional<store::ProfileIdentity> identity;
    bool operator==(const ActivityAccountChip&) const = default;
};
std::vector<ActivityAccountChip> activityAccountChips(const DeviceActivityRow& row, bool showsNames);

class DeviceActivityPanel : public QWidget {
    Q_OBJECT
  public:
    explicit DeviceActivityPanel(store::DevicesStore& store, QWidget* parent = nullptr);

    void rebuild();
    // Below 540 the filters stand above the search.
    void setAvailableWidth(int width);

    QTableWidget* table() const { return table_; }
    QComboBox* sourcePicker() const { return source_; }
    QComboBox* typePicker() const { return type_; }
    QLineEdit* search() const { return search_; }
    QPushButton* archivedItemsButton() const { return archived_; }
    QPushButton* loadEarlierButton() const { return earlier_; }
    QWidget* inspector() const { return inspector_; }
    QPushButton* openSessionButton() const { return openSession_; }
    const std::vector<DeviceActivityRow>& rows() const { return rows_; }
    // The short name of the device a displayed row belongs to, as its badge shows it.
    QString badgeOf(const DeviceActivityRow& row) const;
    // The chips the account cell of a displayed row paints.
    std::vector<ActivityAccountChip> chips(const DeviceActivityRow& row) const;
    bool filtersStacked() const;

  private:
    void showArchivedButton();
    void followSelection();
    void fillTable();

    store::DevicesStore& store_;
    std::vector<DeviceActivityRow> rows_;
    std::map<std::string, QString> badges_;
    std::optional<std::string> selectedRow_;
    QLabel* count_;
    QPushButton* archived_;
    QComboBox* source_;
    QComboBox* type_;
    QCheckBox* attention_;
    QLineEdit* search_;
    QBoxLayout* filterBar_;
    QVBoxLayout* notices_;
    QTableWidget* table_;
    QLabel* empty_;
    QWidget* inspector_;
    QLabel* summary_;
    QLabel* preview_;
    QPushButton* openSession_;
    QPushButton* earlier_;
};

}  // namespace quorlex::devices
