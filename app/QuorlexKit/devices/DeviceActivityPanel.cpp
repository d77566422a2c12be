#include "devices/DeviceActivityPanel.hpp"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>

#include "devices/DevicesViewStyle.hpp"
#include "store/QuorAppStore.hpp"
#include "store/devices/DevicesStore.hpp"
#include "ui/Symbols.hpp"

namespace quorlex::devices {

namespace {

enum Column { timeColumn, eventColumn, outcomeColumn, deviceColumn, accountColumn };
constexpr int stackedBelow = 540;
constexpr int rowHeight = 42;

void clear(QLayout* layout) {
    while (auto* item = layout->takeAt(0)) {
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
}

QString timeText(std::int64_t at) {
    if (at < 1) return QStringLiteral("Unknown");
    const QDateTime when = QDateTime::fromSecsSinceEpoch(at);
    const QLocale locale;
    if (when.date() == QDate::currentDate()) return locale.toString(when.time(), QLocale::ShortFormat);
    return locale.toString(when, QStringLiteral("MMM d, h:mm AP"));
}

QString fullDateText(std::int64_t at) {
    if (at < 1) return QStringLiteral("Unknown");
    return QLocale().toString(QDateTime::fromSecsSinceEpoch(at), QLocale::ShortFormat);
}

// Sorts by its sort value (the time's seconds) where it has one, else by its text.
class SortItem : public QTableWidgetItem {
  public:
    using QTableWidgetItem::QTableWidgetItem;
    bool operator<(const QTableWidgetItem& other) const override {
        const QVariant mine = data(Qt::UserRole), theirs = other.data(Qt::UserRole);
        if (mine.isValid() && theirs.isValid()) return mine.toLongLong() < theirs.toLongLong();
        return QString::localeAwareCompare(text(), other.text()) < 0;
    }
};

QTableWidgetItem* cell(const QString& text, const QString& help) {
    auto* item = new SortItem(text);
    item->setToolTip(help);
    return item;
}

QString accountHelp(const DeviceActivityRow& row) {
    QString help = qt(row.accountSummary());
    if (row.model) help += QStringLiteral(" \u00b7 ") + qt(*row.model);
    return help;
}

}  // namespace

const std::vector<QString>& activityEventTypes() {
    static const std::vector<QString> types{QStringLiteral("Session"),        QStringLiteral("Prompt"),
                                            QStringLiteral("Routing"),        QStringLiteral("Account switch"),
                                            QStringLiteral("Reset claim"),    QStringLiteral("Automation")};
    return types;
}

std::vector<DeviceActivityRow> filterActivityRows(std::vector<DeviceActivityRow> rows,
                                                  const std::optional<std::string>& type,
                                                  const std::string& query, bool actionableOnly) {
    std::erase_if(rows, [&](const DeviceActivityRow& r) {
        return (type && r.type != *type) || !r.matches(query, actionableOnly);
    });
    return rows;
}

int activityTableHeight(std::size_t rows) { return static_cast<int>(std::min<std::size_t>(rows, 8)) * rowHeight + 36; }

DeviceActivityPanel::DeviceActivityPanel(store::DevicesStore& store, QWidget* parent)
    : QWidget(parent), store_(store) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->addWidget(plainLabel(QStringLiteral("Activity"), title2Pixels, this, QFont::DemiBold));
    count_ = secondaryLabel(QString(), calloutPixels, this);
    header->addWidget(count_);
    header->addStretch(1);
    archived_ = new QPushButton(QStringLiteral("Archived items"), this);
    archived_->setFlat(true);
    connect(archived_, &QPushButton::clicked, this,
            [this] { store_.app().setActiveSheet(std::string("archivedItems")); });
    connect(&store_.app(), &store::QuorAppStore::archiveChanged, this, &DeviceActivityPanel::showArchivedButton);
    header->addWidget(archived_);
    showArchivedButton();
    source_ = new QComboBox(this);
    source_->setAccessibleName(QStringLiteral("Activity source"));
    connect(source_, &QComboBox::currentIndexChanged, this, &DeviceActivityPanel::rebuild);
    header->addWidget(source_);
    auto* refresh = new QPushButton(ui::symbolIcon(QStringLiteral("arrow.clockwise")), QString(), this);
    refresh->setAccessibleName(QStringLiteral("Refresh activity"));
    refresh->setToolTip(QStringLiteral("Refresh device activity"));
    connect(refresh, &QPushButton::clicked, &store_, &store::DevicesStore::reloadActivity);
    header->addWidget(refresh);
    column->addLayout(header);

    auto* filters = new QHBoxLayout;
    filters->setSpacing(12);
    type_ = new QComboBox(this);
    type_->setAccessibleName(QStringLiteral("Event type"));
    type_->setToolTip(QStringLiteral("Filter activity by event type"));
    type_->addItem(QStringLiteral("All events"), QString());
    for (const QString& t : activityEventTypes()) type_->addItem(t, t);
    connect(type_, &QComboBox::currentIndexChanged, this, &DeviceActivityPanel::rebuild);
    filters->addWidget(type_);
    attention_ = new QCheckBox(QStringLiteral("Needs attention"), this);
    attention_->setToolTip(QStringLiteral("Show failures, routing holds, and missing confirmations"));
    connect(attention_, &QCheckBox::toggled, this, &DeviceActivityPanel::rebuild);
    filters->addWidget(attention_);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("Search activity"));
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, &DeviceActivityPanel::rebuild);
    filterBar_ = new QBoxLayout(QBoxLayout::LeftToRight);
    filterBar_->addLayout(filters);
    filterBar_->addStretch(1);
    filterBar_->addWidget(search_);
    column->addLayout(filterBar_);
    setAvailableWidth(stackedBelow);

    notices_ = new QVBoxLayout;
    column->addLayout(notices_);
    table_ = new QTableWidget(0, 5, this);
    table_->setAccessibleName(QStringLiteral("Device activity"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Time"), QStringLiteral("Event"), QStringLiteral("Outcome"),
                                       QStringLiteral("Device"), QStringLiteral("Account")});
    const int widths[] = {112, 230, 115, 72, 240};
    for (int c = 0; c < 5; ++c) table_->setColumnWidth(c, widths[c]);
    table_->horizontalHeader()->setMinimumSectionSize(58);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(rowHeight);
    table_->setWordWrap(false);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setSortingEnabled(true);
    table_->sortItems(timeColumn, Qt::DescendingOrder);
    connect(table_, &QTableWidget::itemSelectionChanged, this, &DeviceActivityPanel::followSelection);
    column->addWidget(table_);
    empty_ = secondaryLabel(QStringLiteral("No matching activity"), calloutPixels, this);
    empty_->setMinimumHeight(40);
    column->addWidget(empty_);

    inspector_ = new QWidget(this);
    auto* inspect = new QVBoxLayout(inspector_);
    inspect->setContentsMargins(16, 0, 16, 0);
    inspect->setSpacing(5);
    summary_ = secondaryLabel(QString(), captionPixels + 1, inspector_);
    preview_ = plainLabel(QString(), calloutPixels, inspector_);
    preview_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    openSession_ = new QPushButton(QStringLiteral("Open session"), inspector_);
    inspect->addWidget(summary_);
    inspect->addWidget(preview_);
    inspect->addWidget(openSession_, 0, Qt::AlignLeft);
    connect(openSession_, &QPushButton::clicked, this, [this] {
        const auto row = std::find_if(rows_.begin(), rows_.end(),
                                      [&](const auto& r) { return r.id == selectedRow_; });
        if (row == rows_.end()) return;
        if (store_.canOpenLocalSession(*row)) return store_.openLocalSession(*row);
        const auto source = store_.connectedClient();
        if (const auto target = store_.pairedSessionTarget(*row); target && source)
            store_.openFleetSession(*target, *source);
    });
    column->addWidget(inspector_);
    inspector_->hide();

    earlier_ = new QPushButton(QStringLiteral("Load earlier events"), this);
    earlier_->setFlat(true);
    connect(earlier_, &QPushButton::clicked, &store_, &store::DevicesStore::loadEarlierActivity);
    column->addWidget(earlier_, 0, Qt::AlignLeft);
    earlier_->hide();
}

void DeviceActivityPanel::showArchivedButton() {
    const auto& app = store_.app();
    archived_->setVisible(!app.archivedSessions().empty() || !app.archivedGroups().empty());
}

bool DeviceActivityPanel::filtersStacked() const { return filterBar_->direction() == QBoxLayout::TopToBottom; }

void DeviceActivityPanel::setAvailableWidth(int width) {
    const bool stacked = width < stackedBelow;
    filterBar_->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    filterBar_->setSpacing(stacked ? 8 : 10);
    if (stacked) search_->setMaximumWidth(QWIDGETSIZE_MAX);
    else search_->setFixedWidth(190);
}

void DeviceActivityPanel::rebuild() {
    const auto sources = store_.activitySources();
    const QString chosen = source_->currentData().toString();
    {
        const QSignalBlocker quiet(source_);
        source_->clear();
        source_->addItem(QStringLiteral("All devices"), QString());
        for (const auto& s : sources) source_->addItem(qt(s.label), qt(s.id));
        const int at = source_->findData(chosen);
        source_->setCurrentIndex(at < 0 ? 0 : at);
    }
    const std::string picked = source_->currentData().toString().toStdString();
    clear(notices_);
    std::vector<DeviceActivityRow> rows;
    bool more = false;
    for (const auto& s : sources) {
        if (!picked.empty() && s.id != picked) continue;
        const auto found = store_.activity().find(s.id);
        if (found == store_.activity().end() || !(found->second.source == s)) continue;
        if (found->second.notice)
            notices_->addWidget(secondaryLabel(qt(s.label + " \u00b7 " + *found->second.notice), captionPixels + 1, this));
        more = more || found->second.more;
        rows.insert(rows.end(), found->second.rows.begin(), found->second.rows.end());
    }
    const QString type = type_->currentData().toString();
    rows_ = filterActivityRows(std::move(rows), type.isEmpty() ? std::nullopt : std::optional(type.toStdString()),
                               search_->text().toStdString(), attention_->isChecked());
    fillTable();
    count_->setText(QStringLiteral("%1 events").arg(rows_.size()));
    table_->setVisible(!rows_.empty());
    table_->setFixedHeight(activityTableHeight(rows_.size()));
    empty_->setVisible(rows_.empty());
    earlier_->setVisible(more);
    followSelection();
}

void DeviceActivityPanel::fillTable() {
    const QSignalBlocker quiet(table_);
    const int sortColumn = table_->horizontalHeader()->sortIndicatorSection();
    const Qt::SortOrder order = table_->horizontalHeader()->sortIndicatorOrder();
    table_->setSortingEnabled(false);
    table_->clearContents();
    table_->setRowCount(static_cast<int>(rows_.size()));
    const QIcon attention = ui::symbolIcon(QStringLiteral("exclamationmark.triangle.fill"));
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        const auto& r = rows_[static_cast<std::size_t>(i)];
        auto* time = cell(timeText(r.timestamp), fullDateText(r.timestamp));
        time->setData(Qt::UserRole, static_cast<qlonglong>(r.timestamp));
        time->setData(Qt::UserRole + 1, qt(r.id));
        table_->setItem(i, timeColumn, time);
        const QString detail = r.reason.empty() ? QString() : qt(r.preview.value_or(r.reason));
        table_->setItem(i, eventColumn, cell(detail.isEmpty() ? qt(r.type) : qt(r.type) + QLatin1Char('\n') + detail,
                                             detail));
        auto* outcome = cell(qt(r.result), qt(r.reason));
        if (r.needsAttention) {
            outcome->setIcon(attention);
            outcome->setForeground(ui::Theme::color(ui::SystemColor::orange));
        }
        table_->setItem(i, outcomeColumn, outcome);
        table_->setItem(i, deviceColumn, cell(qt(r.device), qt(r.device)));
        const QString accounts = r.accounts.empty() ? QStringLiteral("Unreported") : qt(r.accountSummary());
        table_->setItem(i, accountColumn,
                        cell(r.model ? accounts + QLatin1Char('\n') + qt(*r.model) : accounts, accountHelp(r)));
    }
    table_->setSortingEnabled(true);
    table_->sortItems(sortColumn, order);
    // The selection follows its event wherever the sort put it.
    for (int i = 0; i < table_->rowCount(); ++i)
        if (selectedRow_ && table_->item(i, timeColumn)->data(Qt::UserRole + 1).toString() == qt(*selectedRow_))
            table_->selectRow(i);
}

void DeviceActivityPanel::followSelection() {
    const auto items = table_->selectedItems();
    if (!items.isEmpty()) {
        const int row = items.first()->row();
        selectedRow_ = table_->item(row, timeColumn)->data(Qt::UserRole + 1).toString().toStdString();
    }
    const auto row = std::find_if(rows_.begin(), rows_.end(), [&](const auto& r) { return r.id == selectedRow_; });
    inspector_->setVisible(row != rows_.end());
    if (row == rows_.end()) return;
    QStringList parts{fullDateText(row->timestamp), qt(row->device), qt(row->accountSummary())};
    if (row->model) parts << qt(*row->model);
    if (!row->reason.empty()) parts << qt(row->reason);
    summary_->setText(parts.join(QStringLiteral(" \u00b7 ")));
    preview_->setText(row->preview ? qt(*row->preview) : QString());
    preview_->setVisible(row->preview.has_value());
    openSession_->setVisible(store_.canOpenLocalSession(*row) || store_.pairedSessionTarget(*row));
}

}  // namespace quorlex::devices
