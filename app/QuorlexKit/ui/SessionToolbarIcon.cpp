/*
 * Paints a symbol centred in a cell whose size depends on prominence. The widget stores the symbol
 * and two flags and passes them, with the current appearance, to a static paint function that can
 * also draw the same cell through another painter.
 */
#include "ui/SessionToolbarIcon.hpp"

#include <QPainter>

#include "ui/Painting.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"

namespace quorlex::ui {

SessionToolbarIcon::SessionToolbarIcon(const QString& symbol, bool prominent, bool selected,
                                       QWidget* parent)
    : QWidget(parent), symbol_(symbol), prominent_(prominent), selected_(selected) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Prominence has no setter, so the size is fixed once here and a later change of selection
    // needs just a repaint.
    setFixedSize(cellSize(prominent));
    repaintOnAppearanceChange(this);
}

void SessionToolbarIcon::setSelected(bool selected) {
    selected_ = selected;
    update();
}

QSize SessionToolbarIcon::cellSize(bool prominent) {
    return {prominent ? 36 : 30, 32};
}

QSize SessionToolbarIcon::sizeHint() const {
    return cellSize(prominent_);
}

QColor SessionToolbarIcon::backgroundColor(bool selected, const Appearance& a) {
    return selected ? withOpacity(systemColor(SystemColor::accent, a), 0.16)
                    : withOpacity(systemColor(SystemColor::primary, a), 0.07);
}

void SessionToolbarIcon::paint(QPainter& painter, const QRectF& cell, const QString& symbol,
                               bool prominent, bool selected, const Appearance& a) {
    // The outline is transparent with zero width, leaving the tinted fill alone. A cell that is
    // not prominent gets no background, even when selected.
    if (prominent) paintTintedShape(painter, cell, 7, backgroundColor(selected, a), Qt::transparent, 0);
    const qreal glyph = prominent ? 16 : 14;
    const QColor ink = systemColor(selected ? SystemColor::accent : SystemColor::primary, a);
    // The device's pixel ratio is passed along so the symbol can be rendered for the screen's real
    // density, while the placement below stays in logical pixels: a 16-pixel glyph in a 36 by 32
    // cell starts at (10, 8).
    const QPixmap pixmap = symbolPixmap(symbol, glyph, ink, painter.device()->devicePixelRatioF());
    painter.drawPixmap(QPointF(cell.center().x() - glyph / 2, cell.center().y() - glyph / 2), pixmap);
}

void SessionToolbarIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), symbol_, prominent_, selected_, Theme::shared().appearance());
}

}  // namespace quorlex::ui
