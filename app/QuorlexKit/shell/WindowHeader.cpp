/*
 * Builds the header's widgets once, then keeps them in step with the workspace model and the
 * available width. refresh() copies the model's state into the widgets and, when something that
 * affects the widths has changed, calls chooseRow(), which applies each row style in turn,
 * measures it and keeps the first that fits. A resize and a new capacity bar lead to chooseRow()
 * as well. Clicks go the other way, from the buttons and the switcher into the model; these
 * handlers do not call refresh() themselves.
 */
#include "shell/WindowHeader.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QSpacerItem>

#include "shell/WorkspaceActionButton.hpp"
#include "shell/WorkspaceSwitcherGlyph.hpp"
#include "ui/CompactSessionListButton.hpp"
#include "ui/QuorMark.hpp"
#include "ui/ShortcutText.hpp"
#include "ui/Symbols.hpp"
#include "ui/FontSizes.hpp"

namespace quorlex::shell {

namespace {

// The sections that have a segment, in the order shown. The other two are handled in refresh():
// devices is shown under the radozu segment, and board hides the switcher.
constexpr AppSection switcherSections[] = {AppSection::agents, AppSection::schedules,
                                           AppSection::radozu};

// The length is passed along because a string_view need not end in a null character.
QString sectionId(AppSection section) {
    const std::string_view raw = rawValue(section);
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

// Searches only the switcher's own sections, so the id of devices or board gives nullopt just like
// an unknown one.
std::optional<AppSection> sectionFromId(const QString& id) {
    for (AppSection section : switcherSections)
        if (sectionId(section) == id) return section;
    return std::nullopt;
}

// The digit that switcherItem() puts after "Ctrl+", so schedules reads as Ctrl+2. Board has no
// digit and gives 0.
int sectionDigit(AppSection section) {
    switch (section) {
        case AppSection::agents: return 1;
        case AppSection::schedules: return 2;
        case AppSection::radozu: return 3;
        case AppSection::devices: return 4;
        case AppSection::board: return 0;
    }
    return 0;
}

QString shortcut(const char* keys) { return ui::shortcutText(QKeySequence(QString::fromLatin1(keys))); }

}  // namespace

// Fields in order: spacing, compact actions, compact capacity bar, least spacer width, icons only,
// drawn glyph fallbacks. The order is the order of preference, since rowFor() stops at the first
// fit. Row 2 still has titles but tightens the gaps and drops the fallbacks; row 3 gives up the
// titles and gets the wider gaps back.
const std::array<WindowHeader::RowStyle, 4>& WindowHeader::rowStyles() {
    static const std::array<RowStyle, 4> rows{{
        {10, false, false, 12, false, true},
        {10, true, true, 12, false, true},
        {5, true, true, 2, false, false},
        {10, true, true, 12, true, true},
    }};
    return rows;
}

// An exact fit counts. With ideal widths {900, 760, 690, 400}, 700 available gives row 2, and 300
// gives row 3 although even that one is too wide.
int WindowHeader::rowFor(int available, const std::array<int, 4>& idealWidths) {
    for (int row = 0; row < 4; ++row)
        if (idealWidths[row] <= available) return row;
    return 3;
}

// The readout's text is used both in the help and as the accessibility value, so a new readout
// changes the item and makes refreshSwitcher() hand new items to the selector.
ui::SelectorItem WindowHeader::switcherItem(AppSection section,
                                            const WorkspaceSwitcherReadout& readout) {
    const QString title = sectionTitle(section);
    const QString text = readoutText(section, readout);
    const QString keys =
        ui::shortcutText(QKeySequence(QStringLiteral("Ctrl+%1").arg(sectionDigit(section))));
    return {sectionId(section), title,
            title + QStringLiteral(" (") + keys + QStringLiteral(") \u00B7 ") + text, text};
}

// The glyphs must exist before the icon provider looks them up, and every widget and nested layout
// before the closing applyRow(), which uses them without null checks.
WindowHeader::WindowHeader(WorkspaceShellModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    setFixedHeight(height);
    // The header fits itself to the window, never the window to the header.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    QFont font = this->font();
    ui::setFontPixels(font, 13);
    font.setWeight(QFont::Medium);
    setFont(font);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    rowLayout_ = new QHBoxLayout(this);
    rowLayout_->setContentsMargins(6, 0, 6, 0);
    mark_ = new ui::QuorMarkIcon(20, ui::ThemeColor::named(ui::SystemColor::primary), this);
    mark_->setAccessibleName(QStringLiteral("QUOR"));
    mark_->setContentsMargins(0, 0, 5, 0);
    rowLayout_->addWidget(mark_);
    sessionListButton_ = new ui::CompactSessionListButton(this);
    connect(sessionListButton_, &ui::CompactSessionListButton::presentedChanged, this,
            [this](bool shows) { model_.setShowsCompactSessionList(shows); });
    rowLayout_->addWidget(sessionListButton_);

    backButton_ = new QPushButton(this);
    backButton_->setIcon(ui::symbolIcon(QStringLiteral("chevron.left")));
    connect(backButton_, &QPushButton::clicked, this,
            [this] { model_.selectWorkspace(model_.archiveReturnSection()); });
    rowLayout_->addWidget(backButton_);
    archiveTitle_ = new QLabel(QStringLiteral("Board Archive"), this);
    rowLayout_->addWidget(archiveTitle_);

    QList<ui::SelectorItem> items;
    for (AppSection section : switcherSections) {
        items.push_back(switcherItem(section, readout_));
        auto* glyph = new WorkspaceSwitcherGlyph(section, this);
        glyphs_[section] = glyph;
        // The glyphs are not in the layout: the segments show their icons, so a changed glyph must
        // repaint the selector's children. The handler reads switcher_ when it runs, because the
        // selector is created only after this loop.
        connect(glyph, &WorkspaceSwitcherGlyph::changed, this, [this] {
            for (auto* segment : switcher_->findChildren<QWidget*>()) segment->update();
        });
    }
    switcher_ = new ui::SegmentedSelector(QStringLiteral("Workspace"), items, this);
    switcher_->setFillsWidth(false);
    switcher_->setAccessibilityStyle(ui::SelectorAccessibilityStyle::buttons);
    switcher_->setFixedHeight(height);
    switcher_->setIconProvider([this](const QString& id) {
        const auto section = sectionFromId(id);
        // at() would throw for a section without a glyph, but sectionFromId() yields only sections
        // that got one in the loop above.
        return section ? glyphs_.at(*section)->icon() : QIcon();
    });
    connect(switcher_, &ui::SegmentedSelector::selectionChanged, this, [this](const QString& id) {
        // refresh() sets the selection from the model, and that must not come back as a user's
        // choice. Without this guard, showing devices, which highlights radozu, could move the
        // model to radozu.
        if (refreshing_) return;
        if (const auto section = sectionFromId(id)) model_.selectWorkspace(*section);
    });
    rowLayout_->addWidget(switcher_);

    // Takes up the free width, which pushes the capacity bar and the actions to the right edge.
    spacer_ = new QSpacerItem(12, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    rowLayout_->addItem(spacer_);
    // An empty nested row that holds the bar's place, so a bar set later still lands between the
    // spacer and the actions.
    capacitySlot_ = new QHBoxLayout;
    capacitySlot_->setContentsMargins(0, 0, 0, 0);
    rowLayout_->addLayout(capacitySlot_);

    actions_ = new QHBoxLayout;
    actions_->setSpacing(6);
    search_ = new WorkspaceActionButton(
        {QStringLiteral("magnifyingglass"), QStringLiteral("Search"), shortcut("Ctrl+K"), false}, this);
    search_->setAccessibleName(QStringLiteral("Search workspace"));
    search_->setToolTip(QStringLiteral("Search workspace (") + shortcut("Ctrl+K") + QLatin1Char(')'));
    // Opening the palette by hand also ends the first landing (the model's own rule).
    connect(search_, &QPushButton::clicked, this,
            [this] { model_.setCommandPalettePresented(!model_.isCommandPalettePresented()); });
    actions_->addWidget(search_);
    newSession_ = new WorkspaceActionButton(
        {QStringLiteral("plus"), QStringLiteral("New session"), shortcut("Ctrl+N"), false}, this);
    newSession_->setAccessibleName(QStringLiteral("New session"));
    newSession_->setToolTip(QStringLiteral("Start a supervised session (") + shortcut("Ctrl+N") +
                            QLatin1Char(')'));
    connect(newSession_, &QPushButton::clicked, this, [this] {
        // The command is asked for at the click, not when the button is built, so it fits the
        // model's current state. Without a command the click does nothing.
        const auto command = model_.primaryItemCommand();
        if (!command) return;
        if (command->sheet == QStringLiteral("newSession")) model_.startFirstSession();
        else model_.setActiveSheet(command->sheet);
    });
    actions_->addWidget(newSession_);
    rowLayout_->addLayout(actions_);
    applyRow(0);
}

WorkspaceSwitcherGlyph* WindowHeader::glyph(AppSection section) const {
    const auto it = glyphs_.find(section);
    return it == glyphs_.end() ? nullptr : it->second;
}

// The header owns the bar: the previous one is deleted once control returns to the event loop, so
// `bar` must not be the one already set. A null bar leaves the slot empty. The callback is stored
// before chooseRow(), which needs it to measure the bar in each style.
void WindowHeader::setCapacityBar(QWidget* bar, std::function<void(bool compact)> setCompact) {
    if (capacityBar_) capacityBar_->deleteLater();
    capacityBar_ = bar;
    setCapacityCompact_ = std::move(setCompact);
    if (bar) capacitySlot_->addWidget(bar);
    // RowChoice does not include the bar, so the remembered choice is dropped to make the next
    // refresh() choose again.
    rowChosenFor_.reset();
    chooseRow();
}

void WindowHeader::refresh(int windowWidth) {
    refreshing_ = true;
    const AppSection section = model_.selectedSection();
    // Tests the window's width, not the header's own. At 600 the agents section swaps the mark for
    // the list toggle, while schedules keeps the mark.
    compact_ = windowWidth < compactWidth && section == AppSection::agents;
    mark_->setVisible(!compact_);
    sessionListButton_->setVisible(compact_);
    sessionListButton_->setPresented(model_.showsCompactSessionList());

    const bool board = section == AppSection::board;
    backButton_->setVisible(board);
    archiveTitle_->setVisible(board);
    switcher_->setVisible(!board);
    const QString returnTitle = sectionTitle(model_.archiveReturnSection());
    backButton_->setText(returnTitle);
    backButton_->setToolTip(QStringLiteral("Return to ") + returnTitle + QStringLiteral(" (") +
                            shortcut("Ctrl+[") + QLatin1Char(')'));
    newSession_->setVisible(section == AppSection::agents);
    readout_ = model_.switcherReadout();
    refreshSwitcher();
    // Comes after refreshSwitcher(), so the selection applies to the segments as they now stand.
    switcher_->setSelection(sectionId(section == AppSection::devices ? AppSection::radozu : section));
    // Anything else refresh() sets that alters an element's visibility or width belongs in this
    // tuple too; otherwise the old row stays until the next resize.
    RowChoice choice{section,     compact_, model_.showsCompactSessionList(),
                     returnTitle, readout_, width()};
    if (rowChosenFor_ != choice) {
        rowChosenFor_ = std::move(choice);
        chooseRow();
    }
    refreshing_ = false;
}

void WindowHeader::refreshSwitcher() {
    QList<ui::SelectorItem> items;
    for (AppSection section : switcherSections) items.push_back(switcherItem(section, readout_));
    for (auto& [section, glyph] : glyphs_) glyph->update(readout_, rowStyles()[row_].showsGlyphFallback);
    const auto& shown = switcher_->items();
    // With both end iterators given, lists of different lengths also compare as unequal.
    const bool same = std::equal(items.begin(), items.end(), shown.begin(), shown.end(),
                                 [](const ui::SelectorItem& a, const ui::SelectorItem& b) {
                                     return a.id == b.id && a.title == b.title && a.help == b.help &&
                                            a.accessibilityValue == b.accessibilityValue;
                                 });
    // New texts (and with them glyphs of another width) lay the segments out again.
    if (!same) switcher_->setItems(items);
}

// Puts a row's style on the live widgets, whether as a trial for measuring or as the final choice.
void WindowHeader::applyRow(int row) {
    const RowStyle& style = rowStyles()[row];
    row_ = row;
    rowLayout_->setSpacing(style.spacing);
    search_->setCompact(style.compactActions);
    newSession_->setCompact(style.compactActions);
    if (setCapacityCompact_) setCapacityCompact_(style.compactCapacityBar);
    // A spacer's changed size takes effect only after its layout is invalidated, which happens at
    // the end of this method.
    spacer_->changeSize(style.spacerMinimum, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    for (auto& [section, glyph] : glyphs_) glyph->update(readout_, style.showsGlyphFallback);
    // Going from row 0 through row 3 changes this pair only twice, at rows 2 and 3, so rows 0 and
    // 1 share one layout of the segments.
    const std::pair<bool, bool> switcherStyle{style.iconsOnly, style.showsGlyphFallback};
    if (switcherStyle_ != switcherStyle) {
        // Rebuilds the segments at their new widths.
        switcher_->setIconsOnly(style.iconsOnly);
        switcherStyle_ = switcherStyle;
    }
    // A widget's new size invalidates only the top layout of its parent: the nested rows would
    // keep the widths of the previous style until the next layout pass, so the header would
    // be laid out (and measured) wider than the row chosen for it.
    actions_->invalidate();
    capacitySlot_->invalidate();
    rowLayout_->invalidate();
}

// The row's ideal width from the elements' own ideal widths, never from a cached layout.
int WindowHeader::idealWidth(int row) const {
    // Valid only right after applyRow(row): the size hints come from the widgets as they are now
    // styled, and `row` itself supplies just the spacing and the spacer width.
    const RowStyle& style = rowStyles()[row];
    std::vector<int> widths;
    for (QWidget* w : {static_cast<QWidget*>(mark_), static_cast<QWidget*>(sessionListButton_),
                       static_cast<QWidget*>(backButton_), static_cast<QWidget*>(archiveTitle_),
                       static_cast<QWidget*>(switcher_), capacityBar_})
        if (w && !w->isHidden()) widths.push_back(w->sizeHint().width());
    widths.push_back(style.spacerMinimum);
    // The two buttons count as one element, because the gap between them is the nested row's own
    // spacing, not the style's.
    int actions = search_->sizeHint().width();
    if (!newSession_->isHidden()) actions += actions_->spacing() + newSession_->sizeHint().width();
    widths.push_back(actions);
    int total = 0;
    for (int w : widths) total += w;
    const QMargins margins = rowLayout_->contentsMargins();
    // For row 0 with a mark of 25, a switcher of 300, the spacer's 12 and actions of 200, the
    // total is 537; three gaps of 10 and margins of 6 + 6 make 579.
    return total + style.spacing * int(widths.size() - 1) + margins.left() + margins.right();
}

void WindowHeader::chooseRow() {
    std::array<int, 4> ideal{};
    for (int row = 0; row < 4; ++row) {
        applyRow(row);
        ideal[row] = idealWidth(row);
    }
    // The loop leaves row 3 applied, so the chosen row must be applied again even if it was the
    // one shown before.
    applyRow(rowFor(width(), ideal));
}

void WindowHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->size().width() != event->oldSize().width()) chooseRow();
}

}  // namespace quorlex::shell
