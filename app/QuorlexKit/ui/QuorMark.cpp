/*
 * Builds the mark as one path and paints it in a single resolved colour. The widget keeps a size
 * and a theme colour, and its paint event hands a centred square to the static painter, which
 * fills the path after saving the painter's state. The path function works from the rectangle
 * alone, so it needs no widget.
 */
#include "ui/QuorMark.hpp"

#include <cmath>

#include <QPainter>

#include "ui/Painting.hpp"
#include "ui/Theme.hpp"

namespace quorlex::ui {

QPainterPath QuorMarkShape::path(const QRectF& rect) {
    // The shorter side sets the scale and the offsets centre the square: in a 1024 by 512
    // rectangle s is 1, x0 is 256 and y0 is 0.
    const qreal s = std::min(rect.width(), rect.height()) / 512.0;
    const qreal x0 = rect.left() + (rect.width() - 512 * s) / 2;
    const qreal y0 = rect.top() + (rect.height() - 512 * s) / 2;
    auto at = [&](qreal x, qreal y) { return QPointF(x0 + x * s, y0 + y * s); };
    auto box = [&](qreal cx, qreal cy, qreal r) {
        return QRectF(at(cx - r, cy - r), at(cx + r, cy + r));
    };

    QPainterPath mark;
    mark.setFillRule(Qt::OddEvenFill);
    // The radius of 136 is half the band's width of 272, so the ends are circular. The two
    // subpaths below lie inside it and become holes under the odd-even rule.
    mark.addPath(continuousRoundedRect(QRectF(at(120, 40), at(392, 472)), 136 * s));

    // Qt's arc angles grow anticlockwise on screen; y grows downwards here.
    mark.moveTo(at(184, 228));
    mark.lineTo(at(184, 176));
    // Sweeps from the left point over the top to the right one. The hole's top is at 104, 64 units
    // below the band's top, matching the 64-unit sides.
    mark.arcTo(box(256, 176, 72), 180, -180);
    mark.lineTo(at(328, 228));
    mark.closeSubpath();

    mark.moveTo(at(184, 284));
    mark.lineTo(at(328, 284));
    mark.lineTo(at(328, 336));
    // Starts at the right and sweeps under the bottom to the left. The gap between the holes, from
    // 228 to 284, remains filled as the cross bar.
    mark.arcTo(box(256, 336, 72), 0, -180);
    mark.closeSubpath();
    return mark;
}

QuorMarkIcon::QuorMarkIcon(qreal size, ThemeColor color, QWidget* parent)
    : QWidget(parent), size_(size), color_(color) {
    setFixedSize(sizeHint());
    repaintOnAppearanceChange(this);
}

void QuorMarkIcon::setMarkSize(qreal size) {
    size_ = size;
    setFixedSize(sizeHint());
    update();
}

void QuorMarkIcon::setColor(ThemeColor color) {
    color_ = color;
    update();
}

QSize QuorMarkIcon::sizeHint() const {
    const int side = int(std::ceil(size_));
    return {side, side};
}

void QuorMarkIcon::paint(QPainter& painter, const QRectF& rect, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(QuorMarkShape::path(rect));
    painter.restore();
}

void QuorMarkIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF frame((width() - size_) / 2, (height() - size_) / 2, size_, size_);
    paint(painter, frame, color_.resolve(Theme::shared().appearance()));
}

}  // namespace quorlex::ui
