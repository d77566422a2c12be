/*
 * Presents the router's profiles as a table that can be searched, filtered, sorted and trimmed of
 * columns, and signals when a row is to be inspected, signed in or opened in Chrome. A store
 * change or a new moment runs rebuild, which fetches the rows and their colour slots. A new query,
 * filter, sort or column choice runs only reorder, which selects from those rows, hands the model
 * their indices, then updates the menus and the layout. The model points at the widget's own row
 * vector instead of copying it, so new rows must be followed by setRows before the view reads
 * again. The delegate paints from the model's roles, as one or two lines of text or a button.
 */
#include "router/RadozuProfileTable.hpp"

#include <QActionGroup>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "accounts/AccountProviderGlyph.hpp"
#include "accounts/ProfileCapacityBar.hpp"
#include "store/QuorAppStore.hpp"
#include "store/palette/PaletteStore.hpp"
#include "store/router/RouterStore.hpp"
#include "ui/FontSizes.hpp"
#include "ui/QuorTheme.hpp"
#include "ui/Symbols.hpp"
#include "ui/WorkspaceSearchField.hpp"

namespace quorlex::router {

using store::FleetProfileState;
using store::RadozuProfileColumn;
using store::RadozuProfileRow;
using store::RadozuWindowReadout;

namespace {

constexpr const char* dash = "\u2014";

// The length is passed along because a string_view need not end in a null character.
QString qstr(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Only a missing value becomes the dash; a value that is present but empty stays empty.
QString optionalText(const std::optional<std::string>& text) {
    return text ? qstr(*text) : QString::fromUtf8(dash);
}

// A table section is a position in allProfileColumns. There is no range check, so callers deal
// with the actions column, which has no entry of its own, before they come here.
RadozuProfileColumn columnAt(int index) {
    return store::allProfileColumns[static_cast<std::size_t>(index)];
}

// The countdown needs a known reset time, still ahead of the row's moment, from a reading that is
// not stale. With resetAt 1000 it shows at now 999 and is gone at now 1000.
bool resetLineShows(const RadozuWindowReadout& r) {
    return r.resetAt && r.now < *r.resetAt && !r.isStale;
}

QString windowHelp(const RadozuWindowReadout& r) { return qstr(r.help()); }

// Earned resets stand out only when they were observed, the observation is still fresh and the
// count is not zero.
bool resetsEmphasised(const RadozuProfileRow& row) {
    const auto observation = row.resetObservation();
    return observation && row.resetObservationIsFresh() && observation->availableCount != 0;
}

// Lightness runs from 0 to 255, so a window colour in the lower half counts as dark.
bool darkAppearance(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

}  // namespace

// ---- Model ---------------------------------------------------------------------------------

void ProfileTableModel::setRows(const std::vector<RadozuProfileRow>* rows,
                                std::vector<std::size_t> order, std::vector<int> colorSlots,
                                bool showsNames) {
    // The reset makes attached views drop what they hold about the old rows, including the current
    // cell and selection. The row vector is borrowed, so it must outlive its use here. Both the
    // entries of order and the positions in colorSlots refer to that vector, not to lines of the
    // table.
    beginResetModel();
    rows_ = rows;
    order_ = std::move(order);
    colorSlots_ = std::move(colorSlots);
    showsNames_ = showsNames;
    endResetModel();
}

int ProfileTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent would ask for children of a cell, and a flat table has none. The count is
    // that of the ordered selection, so rows filtered out are not in it.
    return parent.isValid() ? 0 : static_cast<int>(order_.size());
}

int ProfileTableModel::columnCount(const QModelIndex& parent) const {
    // The actions column comes last, so its index plus one is the number of columns.
    return parent.isValid() ? 0 : actionsColumn + 1;
}

QString ProfileTableModel::chromeHelp(bool available) {
    return available ? QStringLiteral("Open the ChatGPT usage overview in this profile\u2019s Chrome window")
                     : QStringLiteral("Requires a mapped Chrome profile on this computer and a live local connection");
}

QString ProfileTableModel::chromeAccessibleName(const ProfileSummary& profile) {
    return QStringLiteral("Open Chrome for ") + qstr(profile.provider) + QStringLiteral(" profile ") + qstr(profile.label);
}

QString ProfileTableModel::actionTitle(const RadozuProfileRow& row) {
    // Sign-in is offered only when the state is signIn and personalSignedIn equals false; a row in
    // that state without the second condition keeps Open. data() compares this title to tell the
    // two actions apart, so the wording is part of the logic.
    if (row.state == FleetProfileState::signIn && row.profile.personalSignedIn == false)
        return QStringLiteral("Sign in\u2026");
    return QStringLiteral("Open");
}

QVariant ProfileTableModel::cellText(const RadozuProfileRow& row, RadozuProfileColumn column) const {
    switch (column) {
        case RadozuProfileColumn::name:
            // With names switched off, the title falls back to the provider's display name. The
            // tooltip and accessible text still carry the full identity, so rows of one provider
            // can be told apart.
            return showsNames_ ? qstr(row.name)
                               : qstr(store::providerDisplayName(row.profile.provider));
        case RadozuProfileColumn::provider: return qstr(row.providerName);
        case RadozuProfileColumn::email: return optionalText(row.profile.email);
        case RadozuProfileColumn::state: return qstr(row.stateLabel());
        case RadozuProfileColumn::fiveHours: return qstr(row.fiveHours.currentRemainingText());
        case RadozuProfileColumn::week: return qstr(row.week.currentRemainingText());
        case RadozuProfileColumn::resets: return qstr(row.earnedResetsText());
        case RadozuProfileColumn::output: {
            const auto& v = row.profile.tokenVelocity;
            if (!v) return QString::fromUtf8(dash);
            return qstr(store::outputPerMinuteText(v->observedAt, v->intervalSeconds, v->outputTokens));
        }
        // The age is measured against the row's own moment, not the clock, so the ages in the
        // table agree with each other until the next refresh.
        case RadozuProfileColumn::observed: {
            const auto at = row.latestObservedAt();
            return at ? ui::QuorTheme::formatRelativeAge(*at, row.now) : QString::fromUtf8(dash);
        }
        case RadozuProfileColumn::chromeFolder: return optionalText(row.profile.chromeProfileDirectory);
    }
    return {};
}

QVariant ProfileTableModel::secondLine(const RadozuProfileRow& row,
                                       RadozuProfileColumn column) const {
    // An empty answer means the cell has a single line, which the delegate then centres on its
    // own.
    switch (column) {
        case RadozuProfileColumn::name:
            // The first match wins: an action that blocks the profile comes before its state, so a
            // held row with such an action shows the action and not its allowance.
            if (const auto title = row.blockingActionTitle()) return qstr(*title) + QStringLiteral("\u2026");
            if (row.state == FleetProfileState::assigned || row.state == FleetProfileState::busy)
                return qstr(row.stateLabel());
            if (row.state == FleetProfileState::held || row.state == FleetProfileState::quota)
                return qstr(row.allowanceText());
            return {};
        case RadozuProfileColumn::fiveHours:
        case RadozuProfileColumn::week: {
            // Both windows share this branch and differ only in the readout they take.
            const auto& r = column == RadozuProfileColumn::week ? row.week : row.fiveHours;
            if (!resetLineShows(r)) return {};
            return QStringLiteral("Reset in ") + ui::QuorTheme::formatCountdown(r.resetAt, row.now);
        }
        case RadozuProfileColumn::output: {
            const auto& v = row.profile.tokenVelocity;
            // A sample with a zero interval or a time below 1 gets no age line, just as a missing
            // sample does.
            if (!v || v->intervalSeconds == 0 || v->observedAt < 1) return {};
            return QStringLiteral("Sample ") + ui::QuorTheme::formatRelativeAge(v->observedAt, row.now);
        }
        default: return {};
    }
}

// The provider, name and address of the row's account: what tells rows apart when the title
// shows only the provider.
QString ProfileTableModel::identityLabel(const store::RadozuProfileRow& row) {
    const store::ProfileIdentity identity{row.name, row.profile.provider,
                                          store::normalisedEmail(row.profile.email), 0};
    return accounts::identityAccessibilityLabel(identity);
}

QVariant ProfileTableModel::toolTip(const RadozuProfileRow& row, RadozuProfileColumn column) const {
    switch (column) {
        case RadozuProfileColumn::name:
            // The identity comes first because the cell itself may show only the provider.
            return identityLabel(row) + QStringLiteral("\n") + qstr(row.statusHelp());
        case RadozuProfileColumn::state: return qstr(row.statusHelp());
        case RadozuProfileColumn::fiveHours: return windowHelp(row.fiveHours);
        case RadozuProfileColumn::week: return windowHelp(row.week);
        case RadozuProfileColumn::resets: return qstr(row.resetsHelp());
        case RadozuProfileColumn::output: {
            const auto& v = row.profile.tokenVelocity;
            if (!v) return QStringLiteral("No recent output sample");
            // The default locale groups the digits, so 12345 reads 12,345 in US English. The cast
            // picks the unsigned overload of toString.
            return QLocale().toString(static_cast<qulonglong>(v->outputTokens)) +
                   QStringLiteral(" output tokens over ") +
                   qstr(store::shortDurationText(v->intervalSeconds)) +
                   QStringLiteral(" in one session \u00b7 ") +
                   ui::QuorTheme::formatRelativeAge(v->observedAt, row.now);
        }
        default: return {};
    }
}

QVariant ProfileTableModel::data(const QModelIndex& index, int role) const {
    // Rejects indices past the current selection, which keeps row() and the lookup in order_
    // within range.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const RadozuProfileRow& r = row(index.row());
    // Answered before columnAt is reached, because this column is not a profile column.
    if (index.column() == actionsColumn) {
        if (role == Qt::DisplayRole) return actionTitle(r);
        // Depends on the exact text from actionTitle: if "Open" is reworded there but not here,
        // the Chrome buttons turn into sign-in buttons.
        const bool chrome = actionTitle(r) == QStringLiteral("Open");
        if (role == actionRole) return chrome ? QStringLiteral("chrome") : QStringLiteral("signIn");
        // Sign-in can be pressed whatever the Chrome mapping; Open needs a profile whose Chrome is
        // available.
        if (role == actionEnabledRole) return !chrome || chromeAvailable(r.profile);
        if (role == Qt::ToolTipRole && chrome) return chromeHelp(chromeAvailable(r.profile));
        if (role == Qt::AccessibleTextRole && chrome) return chromeAccessibleName(r.profile);
        if (role == Qt::DecorationRole && chrome) return ui::symbolIcon(QStringLiteral("arrow.up.forward.app"));
        return {};
    }
    const RadozuProfileColumn column = columnAt(index.column());
    switch (role) {
        case Qt::DisplayRole: return cellText(r, column);
        case secondLineRole: return secondLine(r, column);
        case Qt::ToolTipRole: return toolTip(r, column);
        // The slots lie in the order of the unsorted rows, so the table row is first mapped
        // through order_. With order_ holding 2, 0, table row 0 takes slot entry 2; indexing by
        // table row would change an account's colour with each sort.
        case colorSlotRole: return colorSlots_[order_[static_cast<std::size_t>(index.row())]];
        case providerRole: return qstr(r.profile.provider);
        case Qt::AccessibleDescriptionRole: return QStringLiteral("Open profile details");
        case Qt::FontRole:
            if (column == RadozuProfileColumn::resets && resetsEmphasised(r)) {
                QFont font;
                font.setWeight(QFont::DemiBold);
                return font;
            }
            if (column == RadozuProfileColumn::name) {
                QFont font;
                font.setPixelSize(14);
                font.setWeight(QFont::DemiBold);
                return font;
            }
            return {};
        // The title cell speaks the whole identity and the two window cells name their window. For
        // the other columns the empty answer lets Qt's accessibility support use the displayed
        // text.
        case Qt::AccessibleTextRole:
            if (column == RadozuProfileColumn::name) return identityLabel(r);
            if (column == RadozuProfileColumn::fiveHours) return QStringLiteral("Five-hour remaining");
            if (column == RadozuProfileColumn::week) return QStringLiteral("Seven-day remaining");
            return {};
        default: return {};
    }
}

QVariant ProfileTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    // Handled before columnAt, and without the "Sort by" texts, since a press on this header does
    // not sort.
    if (section == actionsColumn) return role == Qt::DisplayRole ? QVariant(QStringLiteral("Actions")) : QVariant();
    const QString title = qstr(store::columnTitle(columnAt(section)));
    if (role == Qt::DisplayRole) return title;
    if (role == Qt::ToolTipRole) return QStringLiteral("Sort by ") + title.toLower();
    if (role == Qt::AccessibleTextRole) return QStringLiteral("Sort by ") + title;
    if (role == Qt::AccessibleDescriptionRole) {
        // Only the sorted column describes a direction; the others answer with an empty string.
        if (columnAt(section) != sort_.column) return QString();
        return sort_.ascending ? QStringLiteral("Ascending") : QStringLiteral("Descending");
    }
    return {};
}

// reorder calls this on each pass, so an unchanged sort returns early and spares the header a
// needless update. After a change all sections are announced, because both the old and the new
// sorted column now describe themselves differently.
void ProfileTableModel::setSort(const store::RadozuProfileSort& sort) {
    if (sort.column == sort_.column && sort.ascending == sort_.ascending) return;
    sort_ = sort;
    emit headerDataChanged(Qt::Horizontal, 0, actionsColumn);
}

// ---- Delegate ------------------------------------------------------------------------------

QStyleOptionButton ProfileCellDelegate::actionButton(const QStyleOptionViewItem& option,
                                                     const QModelIndex& index) {
    // Builds the button from the model's roles, so its text, icon and enabled state follow the
    // row.
    QStyleOptionButton button;
    button.text = index.data(Qt::DisplayRole).toString();
    button.icon = index.data(Qt::DecorationRole).value<QIcon>();
    button.fontMetrics = QFontMetrics(ui::smallControlFont(option.font));
    // The padding is 20 across and 10 down, and an icon adds its width plus 4. A text of 40 by 14
    // gives 60 by 24; with an icon 12 wide and 12 high it gives 76 by 24, as the icon's 12 plus 6
    // stays below 24.
    QSize size = button.fontMetrics.size(Qt::TextSingleLine, button.text) + QSize(20, 10);
    if (!button.icon.isNull()) {
        button.iconSize = ui::smallControlIconSize;
        size.rwidth() += button.iconSize.width() + 4;
        size.setHeight(std::max(size.height(), button.iconSize.height() + 6));
    }
    // These margins match those in paint, which lines the button up with the text of other cells.
    // It sits at the left and is centred in height.
    const QRect area = option.rect.adjusted(3, 8, -3, -8);
    button.rect = QRect(area.left(), area.center().y() - size.height() / 2, size.width(), size.height());
    button.state = QStyle::State_Raised;
    if (index.data(ProfileTableModel::actionEnabledRole).toBool()) button.state |= QStyle::State_Enabled;
    button.palette = option.palette;
    return button;
}

void ProfileCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    // Works on a copy because the option arrives const. initStyleOption fills in the cell's data,
    // including the font from the model. The base class's paint is not called, so background, text
    // and button are all drawn here.
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    painter->save();
    // One tint serves focus and selection. It is the text colour at nine percent, so it darkens a
    // light table and lightens a dark one.
    if (opt.state & QStyle::State_HasFocus || opt.state & QStyle::State_Selected) {
        QColor focus = opt.palette.color(QPalette::Text);
        focus.setAlphaF(0.09f);
        painter->setPen(Qt::NoPen);
        painter->setBrush(focus);
        painter->drawRect(opt.rect);
    }
    QRect area = opt.rect.adjusted(3, 8, -3, -8);
    if (index.column() == ProfileTableModel::actionsColumn) {
        QStyleOptionButton button = actionButton(opt, index);
        painter->setFont(ui::smallControlFont(opt.font));
        style->drawControl(QStyle::CE_PushButton, &button, painter, opt.widget);
        // This early way out has to undo the save above, or the painter's font and brush would
        // leak into the next cell.
        painter->restore();
        return;
    }
    if (index.column() == 0) {
        const int glyph = 27;
        // The glyph stands at the left edge of the padded area, centred in height. In a cell
        // starting at x 0 the area starts at 3, the circle covers 3 to 29, and the text begins at
        // 38.
        const QRect circle(area.left(), area.center().y() - glyph / 2, glyph, glyph);
        store::ProfileIdentity identity;
        identity.provider = index.data(ProfileTableModel::providerRole).toString().toStdString();
        identity.colorSlot = index.data(ProfileTableModel::colorSlotRole).toInt();
        accounts::paintAccountGlyph(*painter, circle.topLeft(), glyph, identity,
                                    darkAppearance(opt.palette), opt.palette.color(QPalette::Base));
        area.setLeft(circle.right() + 9);
    }
    const QString first = index.data(Qt::DisplayRole).toString();
    const QString second = index.data(ProfileTableModel::secondLineRole).toString();
    QFont firstFont = opt.font;
    // The model's font is taken whole, not merged with the cell's font, so whatever it leaves
    // unset comes from the application font.
    if (const QVariant f = index.data(Qt::FontRole); f.isValid()) firstFont = f.value<QFont>();
    // Starts from the widget's font because opt.font already carries the model's font, and the
    // second line would otherwise inherit the title's weight.
    QFont secondFont = opt.widget ? opt.widget->font() : QApplication::font();
    secondFont.setPixelSize(11);
    const QFontMetrics firstMetrics(firstFont);
    const QFontMetrics secondMetrics(secondFont);
    // The lines are centred as one block. With heights of 17 and 14 the block is 17 + 3 + 14 = 34,
    // so it starts 17 above the middle; without a second line it is 17 and starts 8 above.
    const int height = firstMetrics.height() + (second.isEmpty() ? 0 : 3 + secondMetrics.height());
    int top = area.center().y() - height / 2;
    painter->setFont(firstFont);
    painter->setPen(opt.palette.color(QPalette::Text));
    // Cutting in the middle keeps both ends of a long name or address readable, while the second
    // line loses its tail.
    painter->drawText(QRect(area.left(), top, area.width(), firstMetrics.height()), Qt::AlignLeft,
                      firstMetrics.elidedText(first, Qt::ElideMiddle, area.width()));
    if (!second.isEmpty()) {
        top += firstMetrics.height() + 3;
        painter->setFont(secondFont);
        painter->setPen(opt.palette.color(QPalette::PlaceholderText));
        painter->drawText(QRect(area.left(), top, area.width(), secondMetrics.height()), Qt::AlignLeft,
                          secondMetrics.elidedText(second, Qt::ElideRight, area.width()));
    }
    painter->restore();
}

QSize ProfileCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // rowHeight is the floor, the same height that applyColumns counts with when it sizes the
    // table.
    size.setHeight(std::max(size.height(), RadozuProfileTable::rowHeight));
    return size;
}

// ---- Table ---------------------------------------------------------------------------------

RadozuProfileTable::RadozuProfileTable(store::QuorAppStore& store, QWidget* parent)
    : QWidget(parent), store_(store), router_(store.router()) {
    // Creates all the child widgets first and fills them once at the end. reorder touches the
    // count label, the menus, the table and the empty panel, so each must exist before the first
    // refresh.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(16, 0, 16, 8);
    controls->setSpacing(10);
    // Kept so that applyColumns can turn this row into a column when space is short.
    controls_ = controls;
    search_ = new ui::WorkspaceSearchField(QStringLiteral("Search profiles"), this);
    search_->setFocusOnOpen(false);
    search_->setMinimumWidth(105);
    search_->setMaximumWidth(260);
    connect(search_, &ui::WorkspaceSearchField::searchTextChanged, this,
            [this](const QString& text) { setQuery(text); });
    controls->addWidget(search_, 1);
    auto* menus = new QHBoxLayout;
    menus->setSpacing(10);
    filter_ = new QToolButton(this);
    filter_->setPopupMode(QToolButton::InstantPopup);
    // The button keeps this one menu for good; rebuildMenus clears and refills it. The View button
    // works the same way.
    filter_->setMenu(new QMenu(filter_));
    menus->addWidget(filter_);
    menus->addSpacing(6);
    menus->addStretch(0);
    count_ = new QLabel(this);
    count_->setForegroundRole(QPalette::PlaceholderText);
    menus->addWidget(count_);
    view_ = new QToolButton(this);
    view_->setText(QStringLiteral("View"));
    view_->setIcon(ui::symbolIcon(QStringLiteral("slider.horizontal.3")));
    view_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    view_->setToolTip(QStringLiteral("Choose profile names and visible columns"));
    view_->setPopupMode(QToolButton::InstantPopup);
    view_->setMenu(new QMenu(view_));
    menus->addWidget(view_);
    controls->addLayout(menus);
    column->addLayout(controls);

    model_ = new ProfileTableModel(this);
    table_ = new QTableView(this);
    table_->setModel(model_);
    table_->setItemDelegate(new ProfileCellDelegate(table_));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(rowHeight);
    table_->horizontalHeader()->setSectionsClickable(true);
    table_->horizontalHeader()->setHighlightSections(false);
    table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The view's own sorting is not switched on. The indicator is only a picture, set by reorder,
    // and the sorting happens in the store's functions.
    table_->horizontalHeader()->setSortIndicatorShown(true);
    // applyColumns makes the table tall enough for all its rows, so it has nothing to scroll
    // vertically.
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    // Lets eventFilter see the Return key before the table does.
    table_->installEventFilter(this);
    connect(table_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        // The actions header has no profile column behind it, so its press is dropped before
        // columnAt.
        if (section < ProfileTableModel::actionsColumn) pressHeader(columnAt(section));
    });
    connect(table_, &QTableView::clicked, this, &RadozuProfileTable::activate);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QTableView::customContextMenuRequested, this, &RadozuProfileTable::showRowMenu);
    // The model asks through this callback and needs no router of its own. A profile is available
    // when the router finds a Chrome folder for it.
    model_->setChromeAvailability(
        [this](const ProfileSummary& p) { return router_.chromeProfileFolder(p, std::nullopt).has_value(); });
    // Has to come before the first refresh, which already lays out the columns from these choices.
    loadColumns();
    column->addWidget(table_);

    empty_ = new QStackedWidget(this);
    // No profiles at all: the panel's image above its title.
    auto* noProfiles = new QWidget(empty_);
    auto* noProfilesColumn = new QVBoxLayout(noProfiles);
    noProfilesColumn->addStretch(1);
    auto* image = new QLabel(noProfiles);
    image->setObjectName(QStringLiteral("noProfilesImage"));
    image->setAlignment(Qt::AlignCenter);
    image->setPixmap(ui::symbolPixmap(QStringLiteral("person.crop.circle"), 40,
                                      palette().color(QPalette::PlaceholderText), devicePixelRatioF()));
    noProfilesColumn->addWidget(image);
    emptyTitle_ = new QLabel(noProfiles);
    emptyTitle_->setAlignment(Qt::AlignCenter);
    emptyTitle_->setForegroundRole(QPalette::PlaceholderText);
    noProfilesColumn->addWidget(emptyTitle_);
    noProfilesColumn->addStretch(1);
    auto* noMatch = new QWidget(empty_);
    auto* noMatchColumn = new QVBoxLayout(noMatch);
    auto* noMatchTitle = new QLabel(QStringLiteral("No matching profiles"), noMatch);
    noMatchTitle->setAlignment(Qt::AlignCenter);
    noMatchColumn->addWidget(noMatchTitle);
    clearAll_ = new QPushButton(QStringLiteral("Clear search and filters"), noMatch);
    connect(clearAll_, &QPushButton::clicked, this, &RadozuProfileTable::clearSearchAndFilters);
    noMatchColumn->addWidget(clearAll_, 0, Qt::AlignHCenter);
    // The order of these two pages matters: reorder and emptyPanelTitle take page 0 as no profiles
    // and page 1 as no match.
    empty_->addWidget(noProfiles);
    empty_->addWidget(noMatch);
    empty_->setMinimumHeight(120);
    column->addWidget(empty_);
    // A store change rebuilds with the moment of the last refresh, so it does not move the ages
    // and countdowns forward by itself.
    connect(&router_, &store::RouterStore::changed, this, &RadozuProfileTable::rebuild);
    refresh(router_.now());
}

// The only place that moves the table's moment. The rows are fetched again because their texts are
// worked out for that moment.
void RadozuProfileTable::refresh(std::int64_t now) {
    now_ = now;
    rebuild();
}

void RadozuProfileTable::setAvailableWidth(double width) {
    // applyColumns sets the table's height, which can bring another resize at the same width;
    // stopping here avoids a second layout.
    if (width == availableWidth_) return;
    availableWidth_ = width;
    applyColumns();
}

void RadozuProfileTable::setQuery(const QString& query) {
    // Typing arrives here from the search field, and the text is written back to the field below.
    // As query_ is set before that, an echo of the same text ends at this line instead of going
    // round again.
    if (query.toStdString() == query_) return;
    query_ = query.toStdString();
    search_->setSearchText(query);
    reorder();
}

void RadozuProfileTable::setProviderFilter(std::optional<std::string> provider) {
    // No value means all providers. The rows stay as they are; only the selection from them is
    // made anew.
    provider_ = std::move(provider);
    reorder();
}

void RadozuProfileTable::setStateFilter(std::optional<FleetProfileState> state) {
    stateFilter_ = state;
    reorder();
}

void RadozuProfileTable::clearFilters() {
    // Both filters are dropped before the single reorder. The search text is left alone.
    provider_.reset();
    stateFilter_.reset();
    reorder();
}

void RadozuProfileTable::clearSearchAndFilters() {
    // The query is emptied before the field, so if the field reports its change, setQuery finds
    // nothing new. The one reorder then comes from clearFilters.
    query_.clear();
    search_->setSearchText(QString());
    clearFilters();
}

void RadozuProfileTable::pressHeader(RadozuProfileColumn column) {
    // The next sort follows from the current one and the pressed column; reorder then passes it to
    // the model and the header.
    sort_ = store::pressedSort(sort_, column);
    reorder();
}

void RadozuProfileTable::setColumnVisibility(RadozuProfileColumn column, ColumnVisibility visibility) {
    // The name column cannot be hidden. visibleColumns leaves it out and applyColumns adds it
    // back, so a choice stored for it would have no effect.
    if (column == RadozuProfileColumn::name) return;
    // From here on the choice overrides the automatic rule for this column until the defaults are
    // restored.
    columns_[column] = visibility;
    saveColumns();
    reorder();
}

void RadozuProfileTable::restoreDefaultColumns() {
    // A column without an entry counts as automatic, so emptying the map restores the defaults,
    // and saving an empty map removes the stored setting.
    columns_.clear();
    saveColumns();
    reorder();
}

// The choices live with the window: Linux keeps no window state of its own, so the store's
// settings keep them under the window's key, as column identifier to "visible" or "hidden".
void RadozuProfileTable::loadColumns() {
    QSettings* settings = store_.selectionDefaults();
    // Without settings the columns stay automatic, and choices last only as long as this widget.
    if (!settings) return;
    const QVariantMap stored = settings->value(QString::fromUtf8(columnsKey)).toMap();
    for (const auto column : store::allProfileColumns) {
        if (column == RadozuProfileColumn::name) continue;
        const QString value = stored.value(qstr(store::columnRawValue(column))).toString();
        // Any other stored text is ignored and leaves the column automatic.
        if (value == QStringLiteral("visible")) columns_[column] = ColumnVisibility::visible;
        if (value == QStringLiteral("hidden")) columns_[column] = ColumnVisibility::hidden;
    }
}

void RadozuProfileTable::saveColumns() const {
    QSettings* settings = store_.selectionDefaults();
    if (!settings) return;
    // Automatic columns are not written, so they go on following the automatic rule after a
    // restart.
    QVariantMap stored;
    for (const auto& [column, visibility] : columns_)
        if (visibility != ColumnVisibility::automatic)
            stored.insert(qstr(store::columnRawValue(column)),
                          visibility == ColumnVisibility::visible ? QStringLiteral("visible") : QStringLiteral("hidden"));
    // With no choice left the key is removed, not stored as an empty map.
    if (stored.isEmpty())
        settings->remove(QString::fromUtf8(columnsKey));
    else
        settings->setValue(QString::fromUtf8(columnsKey), stored);
}

QMenu* RadozuProfileTable::rowMenu(int row) {
    auto* menu = new QMenu(this);
    // popup returns at once, so nobody waits for the menu to finish; it deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // A copy, because a store change can replace the rows while the menu is open. The actions then
    // still speak of the profile that was clicked.
    const ProfileSummary profile = model_->row(row).profile;
    connect(menu->addAction(QStringLiteral("Profile details")), &QAction::triggered, this,
            [this, profile] { emit inspectRequested(profile); });
    const bool available = model_->chromeAvailable(profile);
    QAction* chrome = menu->addAction(ui::symbolIcon(QStringLiteral("arrow.up.forward.app")), QStringLiteral("Open Chrome"));
    chrome->setEnabled(available);
    chrome->setToolTip(ProfileTableModel::chromeHelp(available));
    menu->setToolTipsVisible(true);
    connect(chrome, &QAction::triggered, this, [this, profile] { emit chromeRequested(profile); });
    return menu;
}

void RadozuProfileTable::showRowMenu(const QPoint& at) {
    // The position is relative to the viewport, which is what indexAt expects; it is turned into a
    // screen position only for the popup. A click below the last row opens no menu.
    const QModelIndex index = table_->indexAt(at);
    if (!index.isValid()) return;
    rowMenu(index.row())->popup(table_->viewport()->mapToGlobal(at));
}

std::vector<RadozuProfileColumn> RadozuProfileTable::visibleColumns() const {
    std::vector<RadozuProfileColumn> out;
    for (const auto column : store::allProfileColumns) {
        if (column == RadozuProfileColumn::name) continue;
        const auto chosen = columns_.find(column);
        // An explicit choice wins. Otherwise the store's rule decides from all the rows, not just
        // the filtered ones, so columns do not come and go while someone searches. The result
        // keeps the order of allProfileColumns.
        const ColumnVisibility v = chosen == columns_.end() ? ColumnVisibility::automatic : chosen->second;
        if (v == ColumnVisibility::visible ||
            (v == ColumnVisibility::automatic && store::showsAutomatically(column, rows_)))
            out.push_back(column);
    }
    return out;
}

QString RadozuProfileTable::emptyPanelTitle() const {
    // isHidden reports whether the panel itself was hidden, so the answer is right even before the
    // window is on screen.
    if (empty_->isHidden()) return {};
    return empty_->currentIndex() == 0 ? emptyTitle_->text()
                                                  : QStringLiteral("No matching profiles");
}

void RadozuProfileTable::rebuild() {
    // The model still holds indices for the previous rows until reorder calls setRows, so nothing
    // between here and there may make the view read.
    rows_ = router_.rows(now_);
    // Identities come from the router's whole list of profiles, so an account's colour does not
    // depend on the search or the filters.
    const auto identities = store::ProfileIdentities::of(router_.profiles());
    colorSlots_.clear();
    colorSlots_.reserve(rows_.size());
    for (const auto& row : rows_) colorSlots_.push_back(identities.identity(row.profile).colorSlot);
    reorder();
}

void RadozuProfileTable::reorder() {
    const auto ordered = store::orderedRows(rows_, query_, provider_, stateFilter_, sort_);
    std::vector<std::size_t> order;
    order.reserve(ordered.size());
    // The ordered rows are pointers into rows_, so subtracting its start gives the index: a
    // pointer to the fifth row becomes 4. This holds only while rows_ is not changed in between.
    for (const auto* row : ordered) order.push_back(static_cast<std::size_t>(row - rows_.data()));
    model_->setRows(&rows_, std::move(order), colorSlots_, router_.showsNames());

    const int shown = model_->rowCount();
    const int all = static_cast<int>(rows_.size());
    // The count appears only when some rows are left out, for example "3 of 12".
    count_->setVisible(shown != all);
    count_->setText(QStringLiteral("%1 of %2").arg(shown).arg(all));
    count_->setAccessibleName(count_->text() + QStringLiteral(" profiles"));
    const bool noProfiles = rows_.empty();
    emptyTitle_->setText(QStringLiteral("No profiles configured"));
    empty_->setCurrentIndex(noProfiles ? 0 : 1);
    // Without profiles the first page shows; with profiles but no match, the second, which offers
    // to clear the search and filters.
    empty_->setVisible(noProfiles || shown == 0);
    model_->setSort(sort_);
    // The column's enum value serves as the section number, so the enum and allProfileColumns must
    // keep the same order.
    table_->horizontalHeader()->setSortIndicator(static_cast<int>(sort_.column),
                                                 sort_.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    rebuildMenus();
    // Comes after setRows because the table's height is computed from the model's row count.
    applyColumns();
}

void RadozuProfileTable::rebuildMenus() {
    MenuChoices choices{provider_, stateFilter_, store::providerChoices(rows_),
                        router_.showsNames(), visibleColumns()};
    // Each refresh passes through here. Refilling the menus only when something they show has
    // changed keeps an open menu from losing its entries under the pointer.
    if (menuChoices_ == choices) return;
    menuChoices_ = std::move(choices);
    const bool active = filtersActive();
    filter_->setText(active ? QStringLiteral("Filtered") : QStringLiteral("Filter"));
    // Tells assistive tools which filters are on, provider first, since the button itself only
    // says "Filtered".
    QStringList value;
    if (provider_) value << qstr(*provider_);
    if (stateFilter_) value << qstr(store::fleetStateText(*stateFilter_));
    filter_->setAccessibleDescription(value.join(QStringLiteral(", ")));
    QMenu* menu = filter_->menu();
    menu->clear();
    menu->addSection(QStringLiteral("Provider"));
    auto* providers = new QActionGroup(menu);
    // Each group is exclusive, so its entries behave like radio buttons. triggered fires when an
    // entry is chosen, not when setChecked runs, so filling the menu does not set a filter.
    const auto addChoice = [menu](QActionGroup* group, const QString& title, bool checked, auto pick) {
        QAction* action = menu->addAction(title);
        action->setCheckable(true);
        action->setChecked(checked);
        group->addAction(action);
        QObject::connect(action, &QAction::triggered, menu, pick);
    };
    addChoice(providers, QStringLiteral("All providers"), !provider_, [this] { setProviderFilter({}); });
    // Read from menuChoices_ because choices was moved into it above. The id is copied into the
    // handler, which outlives this loop. An unset filter equals no id, so then only "All
    // providers" is ticked.
    for (const auto& [id, name] : menuChoices_->providers)
        addChoice(providers, qstr(name), provider_ == id, [this, id = id] { setProviderFilter(id); });
    menu->addSection(QStringLiteral("Status"));
    auto* states = new QActionGroup(menu);
    addChoice(states, QStringLiteral("All statuses"), !stateFilter_, [this] { setStateFilter({}); });
    for (const auto state : store::allFleetProfileStates)
        addChoice(states, qstr(store::fleetStateText(state)), stateFilter_ == state,
                  [this, state] { setStateFilter(state); });
    if (active) {
        menu->addSeparator();
        connect(menu->addAction(QStringLiteral("Clear filters")), &QAction::triggered, this,
                &RadozuProfileTable::clearFilters);
    }

    QMenu* viewMenu = view_->menu();
    viewMenu->clear();
    QAction* names = viewMenu->addAction(QStringLiteral("Show profile names"));
    names->setCheckable(true);
    names->setChecked(router_.showsNames());
    // Connected after setChecked; the other way round, filling the menu would itself call
    // setShowsNames.
    connect(names, &QAction::toggled, this, [this](bool on) { router_.setShowsNames(on); });
    viewMenu->addSeparator();
    const auto& visible = menuChoices_->visible;
    for (const auto column : store::allProfileColumns) {
        if (column == RadozuProfileColumn::name) continue;
        QAction* toggle = viewMenu->addAction(qstr(store::columnTitle(column)));
        toggle->setCheckable(true);
        toggle->setChecked(std::find(visible.begin(), visible.end(), column) != visible.end());
        // Here too the connection follows setChecked. Otherwise filling the menu would record each
        // ticked column as an explicit choice and end its automatic behaviour.
        connect(toggle, &QAction::toggled, this, [this, column](bool on) {
            setColumnVisibility(column, on ? ColumnVisibility::visible : ColumnVisibility::hidden);
        });
    }
    viewMenu->addSeparator();
    connect(viewMenu->addAction(QStringLiteral("Restore default columns")), &QAction::triggered, this,
            &RadozuProfileTable::restoreDefaultColumns);
    connect(viewMenu->addAction(QStringLiteral("Profile diagnostics\u2026")), &QAction::triggered,
            this, [this] { store_.palette().setActiveSheet(std::string("profileDiagnostics")); });
}

void RadozuProfileTable::applyColumns() {
    // Below 440 the search stands above the menus and may take the whole row.
    const bool stacked = availableWidth_ < 440;
    controls_->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    controls_->setSpacing(stacked ? 6 : 10);
    // QWIDGETSIZE_MAX lifts the cap, so the stacked search field can fill its row; side by side it
    // stops at 260.
    search_->setMaximumWidth(stacked ? QWIDGETSIZE_MAX : 260);
    const auto visible = visibleColumns();
    widths_ = store::RadozuProfileWidths::of(visible, availableWidth_);
    for (int i = 0; i < ProfileTableModel::actionsColumn; ++i) {
        const RadozuProfileColumn column = columnAt(i);
        // The name column is not in the visible list, so it is let through here by name.
        const bool shows = column == RadozuProfileColumn::name ||
                           std::find(visible.begin(), visible.end(), column) != visible.end();
        table_->setColumnHidden(i, !shows);
        // The fraction is cut off: a width of 120.7 becomes 120.
        if (shows) table_->setColumnWidth(i, static_cast<int>(widths_.width(column)));
    }
    table_->setColumnWidth(ProfileTableModel::actionsColumn, static_cast<int>(widths_.browser));
    const int rows = model_->rowCount();
    // Header, rows and 4 pixels to spare. With a rowHeight of 50 and a header of 28, six rows need
    // 28 + 300 + 4 = 332. A filter that drops rows shrinks the table, and with none left only the
    // header stands above the empty panel.
    table_->setFixedHeight(table_->horizontalHeader()->sizeHint().height() + rows * rowHeight + 4);
}

void RadozuProfileTable::activate(const QModelIndex& index) {
    if (!index.isValid()) return;
    // Copied so that the profile outlives a change of rows set off by whoever receives the signal.
    const ProfileSummary profile = model_->row(index.row()).profile;
    if (index.column() == ProfileTableModel::actionsColumn) {
        // The whole actions cell reacts, not just the painted button. Sign-in goes out directly,
        // while Open needs an available Chrome.
        if (index.data(ProfileTableModel::actionRole).toString() == QStringLiteral("signIn"))
            emit signInRequested(profile);
        else if (index.data(ProfileTableModel::actionEnabledRole).toBool())
            emit chromeRequested(profile);
        // A click on a disabled button ends here, without opening the details as other cells do.
        return;
    }
    emit inspectRequested(profile);
}

void RadozuProfileTable::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The widget's own width drives the layout, so each real change of width recomputes the
    // columns.
    setAvailableWidth(width());
}

bool RadozuProfileTable::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Covers the main Return key and the keypad's Enter. The current row's details open
        // whichever column is current, and returning true keeps the key from the table; other keys
        // pass through.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            const QModelIndex current = table_->currentIndex();
            if (current.isValid()) {
                emit inspectRequested(model_->row(current.row()).profile);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace quorlex::router
