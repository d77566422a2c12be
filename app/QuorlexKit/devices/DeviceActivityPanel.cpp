/*
 * Shows the activity feed of the known devices as a sortable table with filters above it and an
 * inspector below. rebuild() collects the store's rows by source, filters them into rows_ and has
 * fillTable() write the cells; followSelection() then updates the inspector. The delegates paint
 * from rows_ through an index stored in the cell, so rows_ and the table must be replaced
 * together. The selection is kept as an event id in selectedRow_, which lets it survive refills,
 * sorting and filters that hide the row for a while.
 */
#include "devices/DeviceActivityPanel.hpp"

#include "diagnostics/ScopedTiming.hpp"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QHelpEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolTip>

#include "accounts/AccountProviderGlyph.hpp"
#include "devices/DevicesViewStyle.hpp"
#include "store/QuorAppStore.hpp"
#include "store/SessionArchive.hpp"
#include "store/devices/DevicesStore.hpp"
#include "store/palette/PaletteStore.hpp"
#include "ui/DeviceBadge.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"

namespace quorlex::devices {

namespace {

// These values are column positions: the header labels and the widths in the constructor follow
// the same order and have to change with them.
enum Column { timeColumn, eventColumn, outcomeColumn, deviceColumn, accountColumn };
constexpr int stackedBelow = 540;
// Also used by activityTableHeight(), so the minimum height matches the rows as drawn.
constexpr int rowHeight = 42;

// Deletes the widgets directly in the layout and their items. It doesn't go into nested layouts,
// which suits notices_, where rebuild() puts labels alone.
void clear(QLayout* layout) {
    while (auto* item = layout->takeAt(0)) {
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
}

// Today's events show the time alone and others add month and day, judged by the local date. The
// text is fixed when the cell is filled, so it changes with the next rebuild and not at midnight.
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
    // Cells with a number in Qt::UserRole compare as numbers, which keeps times in true order: as
    // text "10:05 AM" would come before "9:40 AM", and a row from last month could land among
    // today's. If either cell lacks the number, the comparison falls back to locale-aware text.
    bool operator<(const QTableWidgetItem& other) const override {
        const QVariant mine = data(Qt::UserRole), theirs = other.data(Qt::UserRole);
        if (mine.isValid() && theirs.isValid()) return mine.toLongLong() < theirs.toLongLong();
        return QString::localeAwareCompare(text(), other.text()) < 0;
    }
};

QTableWidgetItem* cell(const QString& text, const QString& help) {
    // The item has no owner until setItem() gives it to the table.
    auto* item = new SortItem(text);
    item->setToolTip(help);
    return item;
}

QString accountHelp(const DeviceActivityRow& row) {
    QString help = qt(row.accountSummary());
    if (row.model) help += QStringLiteral(" \u00b7 ") + qt(*row.model);
    return help;
}

// Holds a position in rows_, not a table row, because sorting moves the cells while rows_ keeps
// its order. Roles UserRole and UserRole + 1 are taken by the time cell for its seconds and event
// id.
constexpr int rowIndexRole = Qt::UserRole + 2;
constexpr double glyphSize = 19;
constexpr double markSize = 15;
constexpr int chipGap = 4;
constexpr int chipSpacing = 5;

// The account cell's first line: each chip's mark and label, "→" between chips; paints when
// given a painter and answers where each chip stands.
std::vector<QRect> layOutChips(const std::vector<ActivityAccountChip>& chips, const QRect& line, QPainter* p,
                               const QColor& secondary) {
    const QFont font = sized(QFont(), calloutPixels);
    const QFontMetrics metrics(font);
    const QString arrow = QStringLiteral("\u2192");
    std::vector<QRect> out;
    int x = line.left();
    for (std::size_t i = 0; i < chips.size() && x < line.right(); ++i) {
        const auto& chip = chips[i];
        if (i > 0) {
            if (p) {
                p->setPen(secondary);
                p->setFont(sized(QFont(), captionPixels));
                p->drawText(QRect(x, line.top(), line.right() - x, line.height()), Qt::AlignVCenter, arrow);
            }
            // The step is taken with or without a painter; otherwise the measured rects would sit
            // left of the painted chips. The arrow lies outside both neighbours' rects.
            x += QFontMetrics(sized(QFont(), captionPixels)).horizontalAdvance(arrow) + chipSpacing;
        }
        const int start = x;
        // An identity gets the account glyph, a bare provider its smaller mark, and a chip with
        // neither starts directly with its label.
        const double markWidth = chip.identity ? glyphSize : chip.provider.empty() ? 0 : markSize;
        if (p && chip.identity)
            accounts::paintAccountGlyph(*p, QPointF(x, line.center().y() - (glyphSize - 1) / 2.0), glyphSize,
                                        *chip.identity, ui::Theme::shared().appearance().dark,
                                        QPalette().color(QPalette::Window));
        else if (p && markWidth > 0)
            accounts::paintProviderMark(*p, chip.provider,
                                        QRectF(x, line.center().y() - markSize / 2.0, markSize, markSize), secondary);
        if (markWidth > 0) x += static_cast<int>(markWidth) + chipGap;
        // A label may use all the room left, so a long first name is cut in the middle and can
        // leave later chips undrawn. The floor of zero covers a mark that already reaches the
        // edge.
        const int room = std::max(0, line.right() - x);
        const QString label = metrics.elidedText(chip.label, Qt::ElideMiddle, room);
        if (p) {
            p->setFont(font);
            p->setPen(QPalette().color(QPalette::Text));
            p->drawText(QRect(x, line.top(), room, line.height()), Qt::AlignVCenter, label);
        }
        x += metrics.horizontalAdvance(label);
        out.emplace_back(start, line.top(), x - start, line.height());
        x += chipSpacing;
    }
    return out;
}

// Paints the account column: the chips over the cell's background, the model below them.
class AccountCellDelegate : public QStyledItemDelegate {
  public:
    // Keeps a reference to the panel and copies no rows, so a repaint picks up the panel's present
    // rows and name setting.
    AccountCellDelegate(const DeviceActivityPanel& panel, QObject* parent)
        : QStyledItemDelegate(parent), panel_(panel) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // With the text removed, the style draws just the background, selection and focus, and the
        // chips go on top. The item itself keeps its text, which sorting relies on.
        background.text.clear();
        QStyle* style = background.widget ? background.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, p, background.widget);
        const DeviceActivityRow* row = rowOf(index);
        if (!row) return;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QColor secondary = QPalette().color(QPalette::PlaceholderText);
        const QRect cell = option.rect.adjusted(6, 3, -6, -3);
        // With a model the cell splits into two lines. A rect 42 high leaves 36 after the insets;
        // the first line drops 19 from the bottom and the second 19 from the top, giving two lines
        // of 17 with 2 pixels between. helpEvent() must use the same numbers.
        const QRect first = row->model ? cell.adjusted(0, 0, 0, -cell.height() / 2 - 1) : cell;
        if (row->accounts.empty()) {
            p->setPen(secondary);
            p->setFont(sized(QFont(), calloutPixels));
            p->drawText(first, Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Unreported"));
        } else {
            layOutChips(panel_.chips(*row), first, p, secondary);
        }
        if (row->model) {
            p->setPen(secondary);
            p->setFont(sized(QFont(), captionPixels + 1));
            p->drawText(cell.adjusted(0, cell.height() / 2 + 1, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                        qt(*row->model));
        }
        // The view paints its cells with one painter, so the pen, font and antialiasing set here
        // must not carry over to the next cell.
        p->restore();
    }

    // Resting on a chip tells its account's label; elsewhere the cell's help.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (const DeviceActivityRow* row = rowOf(index); row && event->type() == QEvent::ToolTip) {
            const QRect cell = option.rect.adjusted(6, 3, -6, -3);
            const QRect first = row->model ? cell.adjusted(0, 0, 0, -cell.height() / 2 - 1) : cell;
            const auto chips = panel_.chips(*row);
            // A null painter makes this a pure measurement, with the chips and line that paint()
            // uses. Rows without accounts yield no rects and fall through to the cell's own
            // tooltip.
            const auto rects = layOutChips(chips, first, nullptr, {});
            for (std::size_t i = 0; i < rects.size(); ++i)
                if (rects[i].contains(event->pos())) {
                    // Passing the chip's rect makes the tip disappear when the pointer leaves that
                    // chip, so a neighbour can show its own.
                    QToolTip::showText(event->globalPos(), chips[i].help, view, rects[i]);
                    return true;
                }
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

  private:
    // Maps a cell back to its event through the stored index, whatever the sort order. A cell
    // without the role, or an index outside rows_ (3 when there are three rows), gives null, and
    // the callers then leave out the chips.
    const DeviceActivityRow* rowOf(const QModelIndex& index) const {
        const QVariant at = index.data(rowIndexRole);
        const auto& rows = panel_.rows();
        if (!at.isValid() || at.toInt() < 0 || at.toInt() >= static_cast<int>(rows.size())) return nullptr;
        return &rows[static_cast<std::size_t>(at.toInt())];
    }

    const DeviceActivityPanel& panel_;
};

// Paints the device column's short name as the device badge over the cell's background.
class DeviceBadgeDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // The badge text is read before it is cleared for the background; after that the option no
        // longer has it.
        const QString shortName = background.text;
        background.text.clear();
        QStyle* style = background.widget ? background.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, p, background.widget);
        if (shortName.isEmpty()) return;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QSizeF size = ui::DeviceBadge::sizeFor(shortName);
        const QRect cell = option.rect.adjusted(6, 0, -6, 0);
        ui::DeviceBadge::paint(*p, QPointF(cell.left(), cell.center().y() - size.height() / 2.0 + 0.5), shortName,
                               ui::Theme::shared().appearance());
        p->restore();
    }
};

}  // namespace

const std::vector<QString>& activityEventTypes() {
    // These words are both the menu labels and the filter values, compared exactly with a row's
    // type. Rewording or translating one here would make its filter match nothing.
    static const std::vector<QString> types{QStringLiteral("Session"),        QStringLiteral("Prompt"),
                                            QStringLiteral("Routing"),        QStringLiteral("Account switch"),
                                            QStringLiteral("Reset claim"),    QStringLiteral("Automation")};
    return types;
}

// Takes the rows by value and removes in place, keeping their order. No type means all types; the
// search text and the attention flag are judged together by the row's matches().
std::vector<DeviceActivityRow> filterActivityRows(std::vector<DeviceActivityRow> rows,
                                                  const std::optional<std::string>& type,
                                                  const std::string& query, bool actionableOnly) {
    std::erase_if(rows, [&](const DeviceActivityRow& r) {
        return (type && r.type != *type) || !r.matches(query, actionableOnly);
    });
    return rows;
}

std::vector<ActivityAccountChip> activityAccountChips(const DeviceActivityRow& row, bool showsNames) {
    std::vector<ActivityAccountChip> chips;
    for (const auto& a : row.accounts) {
        ActivityAccountChip chip;
        const QString provider = qt(store::providerDisplayName(a.provider));
        // With names hidden the chip shows its provider's display name, and plain "Account" if
        // that is empty, so a label is still there to point at.
        chip.label = showsNames ? qt(a.name) : provider.isEmpty() ? QStringLiteral("Account") : provider;
        chip.help = qt(a.label());
        chip.provider = a.provider;
        // An account without a colour slot gets no identity, and layOutChips() then draws the
        // provider's mark in place of the coloured glyph.
        if (a.colorSlot) chip.identity = store::ProfileIdentity{a.name, a.provider, std::nullopt, *a.colorSlot};
        chips.push_back(std::move(chip));
    }
    return chips;
}

// Three rows give 3 × 42 + 36 = 162; twenty are capped at eight and give 372. It is set as a
// minimum, so a longer feed scrolls or uses spare height.
int activityTableHeight(std::size_t rows) { return static_cast<int>(std::min<std::size_t>(rows, 8)) * rowHeight + 36; }

// Builds the widgets from top to bottom and wires them, but loads nothing: the table stays empty
// until rebuild() is called. Order matters where a signal or helper touches a member that is
// created later.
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
            [this] { store_.app().palette().setActiveSheet(std::string("archivedItems")); });
    connect(&store_.app(), &store::QuorAppStore::archiveChanged, this, &DeviceActivityPanel::showArchivedButton);
    header->addWidget(archived_);
    showArchivedButton();
    source_ = new QComboBox(this);
    source_->setAccessibleName(QStringLiteral("Activity source"));
    // The box is still empty here; rebuild() fills it with signals blocked, so this connection
    // answers a person's choice and not a refill.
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
    // Items go in before the signal is connected. The first one moves the current index from -1 to
    // 0, which would otherwise call rebuild() while notices_ and table_ don't exist yet.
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
    // Needs filterBar_ and search_, hence its place here. 540 is not below the limit, so the panel
    // starts with the filters in one row and the search box 190 wide.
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
    // Newest first to begin with. fillTable() later reads the column and direction back from the
    // header, so a person's own choice of sort replaces this one for good.
    table_->sortItems(timeColumn, Qt::DescendingOrder);
    table_->setItemDelegateForColumn(accountColumn, new AccountCellDelegate(*this, table_));
    table_->setItemDelegateForColumn(deviceColumn, new DeviceBadgeDelegate(table_));
    // Names shown or hidden in the router section relabel every chip at once.
    connect(&store_, &store::DevicesStore::accountNamesChanged, table_->viewport(),
            qOverload<>(&QWidget::update));
    connect(table_, &QTableWidget::itemSelectionChanged, this, &DeviceActivityPanel::followSelection);
    // The table takes the height the section leaves; eight rows at least while it has them.
    table_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    column->addWidget(table_, 1);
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
        // Looks the event up again by id at the click, since rows_ may have been replaced since
        // the inspector was filled. If the event has gone, nothing opens.
        const auto row = std::find_if(rows_.begin(), rows_.end(),
                                      [&](const auto& r) { return r.id == selectedRow_; });
        if (row == rows_.end()) return;
        // A session that can be opened here is preferred. Otherwise it takes both a paired target
        // and a connected client to open it through the other device.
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
    // Without a table the rest of the height stays empty below the feed.
    column->addStretch(0);
}

// Offers the button while there is something archived, sessions or groups, and is called again
// when the archive changes.
void DeviceActivityPanel::showArchivedButton() {
    const auto& app = store_.app();
    archived_->setVisible(!app.archive().archivedSessions().empty() || !app.archive().archivedGroups().empty());
}

bool DeviceActivityPanel::filtersStacked() const { return filterBar_->direction() == QBoxLayout::TopToBottom; }

// Sets the filter layout for a given width: 540 keeps one row, 539 stacks the search box under the
// other filters.
void DeviceActivityPanel::setAvailableWidth(int width) {
    const bool stacked = width < stackedBelow;
    filterBar_->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    filterBar_->setSpacing(stacked ? 8 : 10);
    // Lifts the upper limit that setFixedWidth() set, so the stacked box can fill the line. The
    // lower limit of 190 from the earlier call remains.
    if (stacked) search_->setMaximumWidth(QWIDGETSIZE_MAX);
    else search_->setFixedWidth(190);
}

// Recomputes the whole feed from the store and the present filters. The order is fixed: sources
// first, as they settle which device is picked, then the rows and badges, then the table, and the
// inspector last.
void DeviceActivityPanel::rebuild() {
    const diagnostics::ScopedTiming building(diagnostics::InteractionMetric::feedBuild);
    const auto sources = store_.activitySources();
    // Read before the box is cleared, so the same device can be found again by id in the new list.
    const QString chosen = source_->currentData().toString();
    {
        // Clearing and refilling changes the current index several times, and without the block
        // each change would call rebuild() again from inside itself. The block ends with these
        // braces.
        const QSignalBlocker quiet(source_);
        source_->clear();
        source_->addItem(QStringLiteral("All devices"), QString());
        for (const auto& s : sources) source_->addItem(qt(s.label), qt(s.id));
        const int at = source_->findData(chosen);
        // A device that has left the list isn't found, and the choice falls back to "All devices".
        // That is why `picked` is read from the box again below instead of reusing `chosen`.
        source_->setCurrentIndex(at < 0 ? 0 : at);
    }
    const std::string picked = source_->currentData().toString().toStdString();
    clear(notices_);
    std::vector<DeviceActivityRow> rows;
    bool more = false;
    const auto labels = store_.deviceLabels();
    badges_.clear();
    for (const auto& s : sources) {
        if (!picked.empty() && s.id != picked) continue;
        const auto found = store_.activity().find(s.id);
        // Sources with nothing loaded are passed over, and so is activity stored under this id for
        // a source that no longer equals the current one, so old rows aren't shown under a changed
        // device.
        if (found == store_.activity().end() || !(found->second.source == s)) continue;
        // Notices are added before any filtering, so a device's message still shows when the
        // filters leave none of its rows.
        if (found->second.notice)
            notices_->addWidget(secondaryLabel(qt(s.label + " \u00b7 " + *found->second.notice), captionPixels + 1, this));
        // One source with more history is enough to offer the button for earlier events.
        more = more || found->second.more;
        const QString badge = qt(labels.label(s.id).value_or(s.label));
        for (auto& r : store_.shownRows(found->second)) {
            // The badge is stored before the row is moved, because the move may empty r.id.
            // Recording it here also covers rows that the filter then removes.
            badges_[r.id] = badge;
            rows.push_back(std::move(r));
        }
    }
    const QString type = type_->currentData().toString();
    // From here until fillTable() has run, the indexes held by the account cells belong to the old
    // rows, so nothing that paints should come between.
    rows_ = filterActivityRows(std::move(rows), type.isEmpty() ? std::nullopt : std::optional(type.toStdString()),
                               search_->text().toStdString(), attention_->isChecked());
    fillTable();
    count_->setText(QStringLiteral("%1 events").arg(rows_.size()));
    table_->setVisible(!rows_.empty());
    table_->setMinimumHeight(activityTableHeight(rows_.size()));
    auto* column = static_cast<QVBoxLayout*>(layout());
    // Addresses the stretch that the constructor added last. It takes the spare height when there
    // is no table to fill it; an item added after it would receive the stretch instead.
    column->setStretch(column->count() - 1, rows_.empty() ? 1 : 0);
    empty_->setVisible(rows_.empty());
    earlier_->setVisible(more);
    // Called by hand because fillTable() blocks the table's signals, so its change of selection
    // isn't announced.
    followSelection();
}

// Writes rows_ into the table and puts the sort and the selection back. Signals stay blocked
// throughout, so emptying the table doesn't reach followSelection() halfway.
void DeviceActivityPanel::fillTable() {
    const QSignalBlocker quiet(table_);
    const int sortColumn = table_->horizontalHeader()->sortIndicatorSection();
    const Qt::SortOrder order = table_->horizontalHeader()->sortIndicatorOrder();
    // With sorting on, setting a cell in the sorted column moves its row at once, and the
    // remaining cells for `i` would land in another event's row. The sort settings are read first
    // and applied again after the loop.
    table_->setSortingEnabled(false);
    table_->clearContents();
    table_->setRowCount(static_cast<int>(rows_.size()));
    const QIcon attention = ui::symbolIcon(QStringLiteral("exclamationmark.triangle.fill"));
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        const auto& r = rows_[static_cast<std::size_t>(i)];
        auto* time = cell(timeText(r.timestamp), fullDateText(r.timestamp));
        time->setData(Qt::UserRole, static_cast<qlonglong>(r.timestamp));
        // The event id travels with the time cell through sorting; the selection code below and
        // followSelection() read it from there.
        time->setData(Qt::UserRole + 1, qt(r.id));
        table_->setItem(i, timeColumn, time);
        // The second line is the preview if there is one, else the reason. An event without a
        // reason gets no second line here even if it has a preview, which the inspector still
        // shows.
        const QString detail = r.reason.empty() ? QString() : qt(r.preview.value_or(r.reason));
        table_->setItem(i, eventColumn, cell(detail.isEmpty() ? qt(r.type) : qt(r.type) + QLatin1Char('\n') + detail,
                                             detail));
        auto* outcome = cell(qt(r.result), qt(r.reason));
        if (r.needsAttention) {
            outcome->setIcon(attention);
            outcome->setForeground(ui::Theme::color(ui::SystemColor::orange));
        }
        table_->setItem(i, outcomeColumn, outcome);
        const QString badge = badgeOf(r);
        table_->setItem(i, deviceColumn, cell(badge, ui::DeviceBadge::defaultHelp(badge)));
        const QString accounts = r.accounts.empty() ? QStringLiteral("Unreported") : qt(r.accountSummary());
        // Sorted and read by its text; the delegate paints its chips.
        auto* account = cell(r.model ? accounts + QLatin1Char('\n') + qt(*r.model) : accounts, accountHelp(r));
        // The index into rows_ that the delegate reads back. It stays right after sorting because
        // the cell takes it along.
        account->setData(rowIndexRole, i);
        table_->setItem(i, accountColumn, account);
    }
    table_->setSortingEnabled(true);
    table_->sortItems(sortColumn, order);
    // The selection follows its event wherever the sort put it.
    for (int i = 0; i < table_->rowCount(); ++i)
        if (selectedRow_ && table_->item(i, timeColumn)->data(Qt::UserRole + 1).toString() == qt(*selectedRow_))
            table_->selectRow(i);
}

QString DeviceActivityPanel::badgeOf(const DeviceActivityRow& row) const {
    // Rows from the last rebuild have a prepared badge; for others the row's own device name
    // stands in.
    const auto found = badges_.find(row.id);
    return found != badges_.end() ? found->second : qt(row.device);
}

std::vector<ActivityAccountChip> DeviceActivityPanel::chips(const DeviceActivityRow& row) const {
    return activityAccountChips(row, store_.showsAccountNames());
}

// Turns the table's selection into selectedRow_ and fills the inspector from that event. An empty
// selection leaves selectedRow_ as it was, so an event hidden by a filter closes the inspector and
// is selected again once a rebuild brings it back.
void DeviceActivityPanel::followSelection() {
    const auto items = table_->selectedItems();
    if (!items.isEmpty()) {
        const int row = items.first()->row();
        // The table row is a sorted position and can't index rows_, so the id is taken from the
        // time cell of that row, whichever column was clicked.
        selectedRow_ = table_->item(row, timeColumn)->data(Qt::UserRole + 1).toString().toStdString();
    }
    const auto row = std::find_if(rows_.begin(), rows_.end(), [&](const auto& r) { return r.id == selectedRow_; });
    inspector_->setVisible(row != rows_.end());
    // Hiding comes before this return and filling after it, so the end iterator is never
    // dereferenced and the old texts stay unseen.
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
