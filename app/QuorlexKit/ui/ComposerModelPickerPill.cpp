/*
 * Draws and runs a pill-shaped button whose text, colour and menu derive from selection_, the two
 * automatic tiers and two flags. The setters store a value and call refresh(), which updates the
 * texts and asks for a new size and repaint. A click rebuilds the menu from the current state and
 * pops it up; a triggered entry goes to choose(), which stores the choice and emits the signals.
 * layoutPill() works out positions for both sizeHint() and paintEvent(), so what is measured
 * matches what is drawn.
 */
#include "ui/ComposerModelPickerPill.hpp"

#include <cmath>

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>

#include "ui/Painting.hpp"
#include "ui/QuorTheme.hpp"
#include "ui/Strings.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"
#include "ui/ToolTips.hpp"

namespace quorlex::ui {
namespace {

constexpr qreal dot = 6.5;
constexpr qreal spacing = 5;
constexpr qreal padX = 8;
constexpr qreal padY = 4;
constexpr qreal chevron = 8.5;

QFont nameFont() {
    return uiFont(11, QFont::DemiBold, FontDesign::monospaced);
}
QFont recommendationFont() {
    return uiFont(9.5, QFont::DemiBold);
}
QFont modelIdFont() {
    return uiFont(9.5, QFont::Normal, FontDesign::monospaced);
}

// The order here is the order of the pinned entries in the menu; a tier left out cannot be chosen
// there.
constexpr ModelTier allTiers[] = {ModelTier::opus,  ModelTier::sol,   ModelTier::fable,
                                  ModelTier::astra, ModelTier::sonnet, ModelTier::terra,
                                  ModelTier::luna};

}  // namespace

// Rectangles are relative to the pill's own top-left corner, not the widget's. detail stays empty
// when there is no detail text.
struct ComposerModelPickerPill::Geometry {
    QSizeF size;
    QRectF dot, name, detail, chevron;
    bool detailCapsule = false;
};

ComposerModelPickerPill::ComposerModelPickerPill(QWidget* parent) : QAbstractButton(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, &ComposerModelPickerPill::showMenu);
    repaintOnAppearanceChange(this);
    refresh();
}

void ComposerModelPickerPill::setSelection(const ComposerModelSelection& selection) {
    selection_ = selection;
    refresh();
}

void ComposerModelPickerPill::setAutomaticTiers(ModelTier bestDefault, ModelTier bestFrontier) {
    bestDefault_ = bestDefault;
    bestFrontier_ = bestFrontier;
    refresh();
}

void ComposerModelPickerPill::setPreferFrontierAuto(bool prefer) {
    preferFrontierAuto_ = prefer;
    refresh();
}

void ComposerModelPickerPill::setShowsAutomaticRecommendation(bool shows) {
    showsRecommendation_ = shows;
    refresh();
}

ModelTier ComposerModelPickerPill::resolvedTier() const {
    return selection_.resolvedTier(bestDefault_, bestFrontier_);
}

// Automatic selection turns neutral only when the recommendation is hidden too, since no tier is
// then named in the pill.
ThemeColor ComposerModelPickerPill::tint() const {
    if (!selection_.isAutoSelection() || showsRecommendation_)
        return QuorTheme::providerColor(providerHint(resolvedTier()));
    return ThemeColor::named(SystemColor::secondary);
}

QString ComposerModelPickerPill::nameText() const {
    return selection_.isAutoSelection() ? QStringLiteral("Automatic")
                                        : qtText(displayName(resolvedTier()));
}

// Empty for automatic selection without a recommendation; layoutPill() then leaves out the gap as
// well as the text.
QString ComposerModelPickerPill::detailText() const {
    if (!selection_.isAutoSelection()) return qtText(defaultModelId(resolvedTier()));
    return showsRecommendation_ ? qtText(displayName(resolvedTier())) : QString();
}

QString ComposerModelPickerPill::hintText() const {
    return selection_.isAutoSelection()
               ? QStringLiteral("Radozu selects the model on the destination when work starts.")
               : qtText(menuSubtitle(resolvedTier()));
}

ComposerModelSelection ComposerModelPickerPill::automaticChoice() const {
    return preferFrontierAuto_ ? ComposerModelSelection::bestAvailableFrontier()
                               : ComposerModelSelection::bestAvailableDefault();
}

// Builds the automatic entry first, then one per tier in allTiers. The tier of an entry is what
// resolvedTierChanged will carry: for automatic it is bestFrontier_ or bestDefault_ as they stand
// at this moment.
QList<ComposerModelPickerPill::MenuEntry> ComposerModelPickerPill::menuEntries() const {
    QList<MenuEntry> entries;
    const ComposerModelSelection automatic = automaticChoice();
    entries.append({preferFrontierAuto_ ? QStringLiteral("Automatic \u00B7 Frontier")
                                        : QStringLiteral("Automatic"),
                    selection_ == automatic, false, automatic,
                    preferFrontierAuto_ ? bestFrontier_ : bestDefault_});
    bool first = true;
    for (ModelTier tier : allTiers) {
        const QString label =
            qtText(displayName(tier)) + QStringLiteral(" (") + qtText(menuSubtitle(tier)) + ')';
        const auto pinned = ComposerModelSelection::pinned(tier);
        entries.append({label, selection_ == pinned, first, pinned, tier});
        first = false;
    }
    return entries;
}

void ComposerModelPickerPill::choose(const MenuEntry& entry) {
    selection_ = entry.choice;
    // Text and size are updated before the signals go out, so receivers find the pill in its new
    // state.
    refresh();
    emit selectionChanged(selection_);
    emit resolvedTierChanged(entry.tier);
}

QMenu* ComposerModelPickerPill::menu() {
    rebuildMenu();
    return menu_;
}

void ComposerModelPickerPill::rebuildMenu() {
    if (!menu_) menu_ = new QMenu(this);
    // Deletes the old actions and their connections with them, so a rebuild leaves no stale choice
    // behind.
    menu_->clear();
    for (const MenuEntry& entry : menuEntries()) {
        if (entry.separatorBefore) menu_->addSeparator();
        QAction* action = menu_->addAction(entry.label);
        action->setCheckable(true);
        action->setChecked(entry.checked);
        // The entry is captured by value, because the list from menuEntries() is gone by the time
        // the action fires.
        connect(action, &QAction::triggered, this, [this, entry] { choose(entry); });
    }
}

void ComposerModelPickerPill::showMenu() {
    rebuildMenu();
    // popup() returns at once, unlike exec(); the choice arrives later through the triggered
    // signal. The menu opens at the widget's lower left corner.
    menu_->popup(mapToGlobal(QPoint(0, height())));
}

void ComposerModelPickerPill::refresh() {
    setText(nameText());
    setAccessibleName(QStringLiteral("Model: ") + nameText());
    setHelpText(this, hintText());
    updateGeometry();
    update();
}

// Walks from left to right with x. With a name 60 wide and no detail, the name starts at 8 + 6.5 +
// 5 = 19.5, the chevron at 84.5, and the width is 101. A capsule around 30 of text is 40 wide and
// adds 45 with its gap, giving 146.
ComposerModelPickerPill::Geometry ComposerModelPickerPill::layoutPill() const {
    Geometry g;
    const QFontMetricsF nameMetrics(nameFont());
    const bool automatic = selection_.isAutoSelection();
    const QString detail = detailText();
    g.detailCapsule = automatic && !detail.isEmpty();
    const QFontMetricsF detailMetrics(g.detailCapsule ? recommendationFont() : modelIdFont());
    QSizeF detailSize(0, 0);
    if (!detail.isEmpty()) {
        detailSize = {detailMetrics.horizontalAdvance(detail), detailMetrics.height()};
        // Room for the capsule: 5 on the left and right, 1 above and below.
        if (g.detailCapsule) detailSize += QSizeF(10, 2);
    }
    const qreal rowHeight = std::max({nameMetrics.height(), detailSize.height(), dot, chevron});
    const qreal mid = padY + rowHeight / 2;
    qreal x = padX;
    g.dot = QRectF(x, mid - dot / 2, dot, dot);
    x += dot + spacing;
    const qreal nameWidth = nameMetrics.horizontalAdvance(nameText());
    g.name = QRectF(x, mid - nameMetrics.height() / 2, nameWidth, nameMetrics.height());
    x += nameWidth + spacing;
    if (!detail.isEmpty()) {
        g.detail = QRectF(QPointF(x, mid - detailSize.height() / 2), detailSize);
        x += detailSize.width() + spacing;
    }
    g.chevron = QRectF(x, mid - chevron / 2, chevron, chevron);
    x += chevron + padX;
    g.size = QSizeF(x, rowHeight + 2 * padY);
    return g;
}

QSize ComposerModelPickerPill::sizeHint() const {
    const QSizeF s = layoutPill().size;
    return ceilSize(s);
}

void ComposerModelPickerPill::paintEvent(QPaintEvent*) {
    const Appearance a = Theme::shared().appearance();
    const Geometry g = layoutPill();
    const ThemeColor t = tint();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The widget may be taller than the pill: at a height of 30 and a pill of 24 the drawing moves
    // down by 3. After the translation the rectangles of g fit as they are.
    const QRectF frame(QPointF(0, (height() - g.size.height()) / 2), g.size);
    painter.translate(frame.topLeft());
    paintTintedShape(painter, QRectF(QPointF(), g.size), g.size.height() / 2, t.resolve(a, 0.1),
                     t.resolve(a, 0.28), 0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(t.resolve(a));
    painter.drawEllipse(g.dot);

    painter.setFont(nameFont());
    painter.setPen(systemColor(SystemColor::primary, a));
    painter.drawText(g.name, Qt::AlignCenter, nameText());

    if (!g.detail.isEmpty()) {
        if (g.detailCapsule) {
            paintTintedShape(painter, g.detail, g.detail.height() / 2, t.resolve(a, 0.14),
                             Qt::transparent, 0);
            painter.setFont(recommendationFont());
            painter.setPen(t.resolve(a));
        } else {
            painter.setFont(modelIdFont());
            painter.setPen(systemColor(SystemColor::secondary, a));
        }
        painter.drawText(g.detail, Qt::AlignCenter, detailText());
    }
    const QPixmap glyph = symbolPixmap(QStringLiteral("chevron.up.chevron.down"), chevron,
                                       systemColor(SystemColor::secondary, a), devicePixelRatioF());
    painter.drawPixmap(g.chevron.topLeft(), glyph);
    if (hasFocus()) {
        painter.setPen(QPen(systemColor(SystemColor::accent, a), 1.5));
        painter.setBrush(Qt::NoBrush);
        // Inset by half the 1.5 pen, so the ring stays inside the pill.
        painter.drawPath(capsule(QRectF(QPointF(), g.size).adjusted(0.75, 0.75, -0.75, -0.75)));
    }
}

}  // namespace quorlex::ui
