/*
 * Shows the remaining capacity of account profiles as a row of filled chips, or as a menu when the
 * bar is compact or has more entries than fit inline. New entries or a change of compactness
 * rebuild the row from scratch, unless nothing has changed. A click on a chip and a choice in the
 * menu end in the same palette action, which selects the profile. The free functions supply the
 * labels, colours and fill level, and chips and menus work out their size hints from the same
 * fonts and spacings that they paint with.
 */
#include "accounts/ProfileCapacityBar.hpp"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include "accounts/AccountProviderGlyph.hpp"
#include "store/QuorAppStore.hpp"
#include "store/palette/PaletteStore.hpp"
#include "ui/Theme.hpp"
#include "ui/ToolTips.hpp"
#include "ui/FontSizes.hpp"
#include "store/router/RouterStore.hpp"

namespace quorlex::accounts {

namespace {

constexpr int spacing = 4;
constexpr int chipPadding = 6;
constexpr int markSize = 13;
constexpr int chipRadius = 5;
constexpr int menuPadding = 4;
constexpr int gaugeSize = 13;
constexpr int menuSpacing = 3;

QString qstr(const std::string& s) { return QString::fromStdString(s); }

bool darkAppearance() { return ui::Theme::shared().appearance().dark; }

// Scales the widget's font to 85 percent but not below 9 pixels: 13 becomes 11.05, while 10 would
// give 8.5 and becomes 9. Size hints and painting both call this, which keeps the measured and
// drawn text equal.
QFont captionFont(const QWidget* widget, QFont::Weight weight) {
    QFont font = widget->font();
    ui::setFontPixels(font, std::max(9.0, ui::fontPixels(font) * 0.85));
    font.setWeight(weight);
    return font;
}

void drawGauge(QPainter& p, const QRectF& frame, const QColor& color) {
    p.save();
    QPen pen(color, 1.4, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    // The rectangle reaches below the frame because only its upper half is drawn. For a 13-pixel
    // frame at the origin it runs from y = 2 to 19.5, so its centre, where the needle starts, lies
    // at 10.75 and inside the frame.
    const QRectF dial = frame.adjusted(1, 2, -1, frame.height() * 0.5);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so this is
    // the upper half circle.
    p.drawArc(dial, 0, 180 * 16);
    const QPointF centre = dial.center();
    p.drawLine(centre, centre + QPointF(frame.width() * 0.22, -frame.height() * 0.28));
    p.setBrush(color);
    p.drawEllipse(centre, 1.2, 1.2);
    p.restore();
}

}  // namespace

QString providerDisplayName(const std::string& provider) {
    return qstr(store::providerDisplayName(provider));
}

// Joins provider, name and e-mail with commas. An empty name is left out, as is an e-mail equal to
// the name, so that it is not read twice.
QString identityAccessibilityLabel(const store::ProfileIdentity& identity) {
    QStringList parts{providerDisplayName(identity.provider)};
    if (!identity.name.empty()) parts << qstr(identity.name);
    if (identity.email && *identity.email != identity.name) parts << qstr(*identity.email);
    return parts.join(QStringLiteral(", "));
}

// The first twelve slots take evenly spaced hues, and each further dozen is shifted by a fraction
// of a step so that colours do not repeat exactly. Slot 14 has round 0.618 and hue (2 + 0.618) /
// 12 = 0.218, just beyond slot 2 at 0.167. The division slot / 12 must stay an integer one, or the
// first dozen would be shifted too. Negative slots count as 0.
QColor profileColor(int colorSlot, bool dark) {
    const int slot = std::max(colorSlot, 0);
    const double round = (slot / 12) * 0.61803398875;
    const double hue = (slot % 12 + (round - std::floor(round))) / 12.0;
    return dark ? QColor::fromHsvF(float(hue), 0.40f, 0.97f)
                : QColor::fromHsvF(float(hue), 0.82f, 0.40f);
}

// Each full reset counts as another 100 points, in both the amount left and the total. With 50
// remaining the fraction is 0.5 without resets, and (50 + 100) / 200 = 0.75 with one. An unknown
// remainder gives an empty chip.
double capacityFillFraction(const store::ProfileCapacity& capacity) {
    if (!capacity.remaining) return 0;
    const double full = static_cast<double>(capacity.fullResets);
    const double fraction = (*capacity.remaining + 100 * full) / (100 * (full + 1));
    // A reading outside 0..100 must not draw outside the chip or upside down.
    return std::clamp(fraction, 0.0, 1.0);
}

QString meterMenuTitle(const store::ProfileMeterEntry& entry) {
    return providerDisplayName(entry.identity.provider) + QStringLiteral(" \u00b7 ") +
           qstr(entry.identity.name) + QStringLiteral("   ") +
           qstr(entry.capacity.percentText());
}

// ---- Chip ----------------------------------------------------------------------------------

ProfileCapacityChip::ProfileCapacityChip(store::ProfileMeterEntry entry, QWidget* parent)
    : QAbstractButton(parent), entry_(std::move(entry)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const QString label = identityAccessibilityLabel(entry_.identity);
    const QString summary = qstr(entry_.capacity.summaryText());
    setAccessibleName(label);
    ui::setHelpText(this, label + QLatin1Char('\n') + summary,
                    summary + QLatin1Char('\n') + QStringLiteral("Open profile details"));
    ui::repaintOnAppearanceChange(this);
}

QString ProfileCapacityChip::percentText() const { return qstr(entry_.capacity.percentText()); }

// Adds up the same pieces that paintEvent() steps through. Text 30 pixels wide gives 6 + 13 + 4 +
// 30 + 6 = 59, and the reset sign adds 4 + 9 for a total of 72.
QSize ProfileCapacityChip::sizeHint() const {
    const QFontMetrics metrics(captionFont(this, QFont::DemiBold));
    int wide = chipPadding + markSize + spacing + metrics.horizontalAdvance(percentText());
    if (showsScopedResets()) wide += spacing + 9;
    return {wide + chipPadding, chipHeight};
}

void ProfileCapacityChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = profileColor(entry_.identity.colorSlot, darkAppearance());
    // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside the
    // widget.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(bounds, chipRadius, chipRadius);
    p.save();
    // The clip gives the square fills their rounded corners. It is dropped again by restore()
    // before the outline is drawn, which would otherwise lose its outer half.
    p.setClipPath(shape);
    p.fillRect(rect(), ui::withOpacity(colour, 0.08));
    const double filled = chipHeight * capacityFillFraction(entry_.capacity);
    // The fill rises from the bottom edge, over the faint tint that covers the whole chip.
    p.fillRect(QRectF(0, chipHeight - filled, width(), filled), ui::withOpacity(colour, 0.48));
    p.restore();
    p.setPen(QPen(ui::withOpacity(colour, 0.62), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);

    const QColor foreground = palette().color(QPalette::WindowText);
    double x = chipPadding;
    paintProviderMark(p, entry_.identity.provider,
                     QRectF(x, (chipHeight - markSize) / 2.0, markSize, markSize), foreground);
    x += markSize + spacing;
    const QFont font = captionFont(this, QFont::DemiBold);
    p.setFont(font);
    p.setPen(foreground);
    const int textWidth = QFontMetrics(font).horizontalAdvance(percentText());
    p.drawText(QRectF(x, 0, textWidth, chipHeight), Qt::AlignVCenter | Qt::AlignLeft, percentText());
    if (showsScopedResets()) {
        QFont small = font;
        ui::setFontPixels(small, std::max(8.0, ui::fontPixels(font) * 0.8));
        p.setFont(small);
        p.drawText(QRectF(x + textWidth + spacing, 0, 9, chipHeight), Qt::AlignCenter,
                   QStringLiteral("\u21ba"));
    }
    if (hasFocus()) {
        p.setPen(QPen(ui::Theme::color(ui::SystemColor::accent), 1.5));
        p.drawPath(shape);
    }
}

// ---- Meter menu ----------------------------------------------------------------------------

ProfileMeterMenu::ProfileMeterMenu(std::vector<store::ProfileMeterEntry> entries, bool overflow,
                                   QWidget* parent)
    : QToolButton(parent), entries_(std::move(entries)), overflow_(overflow) {
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(overflow_ ? QStringLiteral("More profile meters")
                                : QStringLiteral("Profile meters"));
    ui::setHelpText(this, QStringLiteral("Remaining capacity by profile"));
    // The menu is a child of the button, which frees it: setMenu() does not take ownership.
    auto* menu = new QMenu(this);
    for (const auto& entry : entries_) {
        QAction* item = menu->addAction(meterMenuTitle(entry));
        // Each action holds its own copy of the entry, so the signal does not depend on a position
        // in the list.
        connect(item, &QAction::triggered, this, [this, entry] { emit chosen(entry); });
    }
    setMenu(menu);
}

// Three entries read "3" when the menu stands for the whole bar, and "+3" when it follows inline
// chips.
QString ProfileMeterMenu::countText() const {
    const QString count = QString::number(entries_.size());
    return overflow_ ? QStringLiteral("+") + count : count;
}

QSize ProfileMeterMenu::sizeHint() const {
    const QFontMetrics metrics(captionFont(this, QFont::Medium));
    return {menuPadding + gaugeSize + menuSpacing + metrics.horizontalAdvance(countText()) +
                menuPadding,
            ProfileCapacityChip::chipHeight};
}

void ProfileMeterMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(ui::Theme::color(ui::SystemColor::quaternary));
        p.drawRoundedRect(QRectF(rect()), chipRadius, chipRadius);
    }
    const QColor foreground = palette().color(QPalette::WindowText);
    drawGauge(p, QRectF(menuPadding, (height() - gaugeSize) / 2.0, gaugeSize, gaugeSize),
              foreground);
    p.setFont(captionFont(this, QFont::Medium));
    p.setPen(foreground);
    p.drawText(QRectF(menuPadding + gaugeSize + menuSpacing, 0, width(), height()),
               Qt::AlignVCenter | Qt::AlignLeft, countText());
}

// ---- Bar -----------------------------------------------------------------------------------

ProfileCapacityBar::ProfileCapacityBar(store::QuorAppStore& store, QWidget* parent)
    : QWidget(parent), store_(store), row_(new QHBoxLayout(this)) {
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(spacing);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    rebuild();
}

ProfileCapacityBar* ProfileCapacityBar::followingStore(store::QuorAppStore& store,
                                                       QWidget* parent) {
    auto* bar = new ProfileCapacityBar(store, parent);
    // The bar is the context object of the connection, so this function, which captures the bar as
    // a plain pointer, is not called after the bar is gone. The direct call below fills in the
    // readings that are already there, as the signal reports later changes only.
    const auto follow = [bar, &store] {
        bar->setEntries(store.router().profileMeters());
        bar->setVisible(!store.router().profileMeters().empty());
    };
    connect(&store.router(), &store::RouterStore::profileReadingsChanged, bar, follow);
    follow();
    return bar;
}

void ProfileCapacityBar::setEntries(std::vector<store::ProfileMeterEntry> entries) {
    // Equal readings leave the row alone, so a chip keeps its focus and hover state when the store
    // reports without a change.
    if (built_ && entries == entries_) return;
    entries_ = std::move(entries);
    rebuild();
}

void ProfileCapacityBar::setCompact(bool compact) {
    if (compact == compact_) return;
    compact_ = compact;
    rebuild();
}

// Chips removed by rebuild() lose their parent at once, so those still waiting to be freed are not
// found here.
QList<ProfileCapacityChip*> ProfileCapacityBar::chips() const {
    return findChildren<ProfileCapacityChip*>(QString(), Qt::FindDirectChildrenOnly);
}

// Null when the bar is not compact and all its entries fit inline.
ProfileMeterMenu* ProfileCapacityBar::menu() const {
    return findChild<ProfileMeterMenu*>(QString(), Qt::FindDirectChildrenOnly);
}

void ProfileCapacityBar::select(const store::ProfileMeterEntry& entry) {
    store_.palette().executePaletteAction(
        store::CommandPaletteAction::selectProfile(entry.identity.provider, entry.profileID));
}

// The new chips are shown at once, not on the layout's later turn: until then the bar's size
// hint leaves them out, and the header would choose its row for a bar without them.
void ProfileCapacityBar::rebuild() {
    built_ = true;
    while (QLayoutItem* item = row_->takeAt(0)) {
        // Out of the bar at once, freed later: a chip may be inside its own click.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt() hands the layout item to the caller. Deleting it does not delete the widget,
        // which is dealt with separately above.
        delete item;
    }
    const auto addMenu = [this](std::vector<store::ProfileMeterEntry> listed, bool overflow) {
        auto* menu = new ProfileMeterMenu(std::move(listed), overflow, this);
        connect(menu, &ProfileMeterMenu::chosen, this,
                [this](const store::ProfileMeterEntry& e) { select(e); });
        row_->addWidget(menu, 0, Qt::AlignVCenter);
        menu->show();
    };
    // The compact menu lists every entry and so shows a plain count, even when there are none.
    if (compact_) {
        addMenu(entries_, false);
    } else {
        const std::size_t shown = std::min(entries_.size(), inlineLimit);
        for (std::size_t i = 0; i < shown; ++i) {
            auto* chip = new ProfileCapacityChip(entries_[i], this);
            connect(chip, &QAbstractButton::clicked, this,
                    [this, entry = entries_[i]] { select(entry); });
            row_->addWidget(chip, 0, Qt::AlignVCenter);
            chip->show();
        }
        // The iterator sum is valid only because of this test. With two entries beyond
        // inlineLimit, the menu holds those two and reads "+2".
        if (entries_.size() > inlineLimit)
            addMenu({entries_.begin() + inlineLimit, entries_.end()}, true);
    }
    updateGeometry();
}

}  // namespace quorlex::accounts
