/*
 * Provides the fonts and shapes the kit's widgets draw with. A font size is stored as pixels when
 * whole and as points otherwise, and fontPixels undoes either form, so scaling and resizing work
 * in pixels throughout. Outlines come from continuousRoundedRect: capsule calls it with the
 * largest radius that fits, and paintTintedShape uses it once for the fill and once, slightly
 * smaller, for the line.
 */
#include "ui/Painting.hpp"

#include "ui/FontSizes.hpp"

#include <algorithm>
#include <cmath>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QThreadPool>

namespace quorlex::ui {

void fillOnOneHelperThread() {
    // The global pool is shared by the whole process, so the limit also holds for other work
    // started on it.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
}

QSize ceilSize(const QSizeF& size) {
    return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}

QFont uiFont(qreal pixels, QFont::Weight weight, FontDesign design) {
    QFont font = design == FontDesign::monospaced
                     ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                     : QGuiApplication::font();
    setFontPixels(font, pixels);
    font.setWeight(weight);
    return font;
}

namespace {

// Falls back to 96 without a screen or with a useless value, since setFontPixels divides by the
// result.
qreal logicalDpi() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return dpi > 0 ? dpi : 96.0;
}

}  // namespace

void setFontPixels(QFont& font, qreal pixels) {
    if (pixels >= 1 && pixels == std::round(pixels)) {
        font.setPixelSize(int(pixels));
        return;
    }
    // At 96 dpi, 10.5 pixels become 7.875 points. Sizes below 1 are raised to 1, as Qt rejects a
    // point size of zero or less.
    font.setPointSizeF(std::max(pixels, qreal(1)) * 72.0 / logicalDpi());
}

qreal fontPixels(const QFont& font) {
    // Qt reports a pixel size of -1 for a font set in points.
    if (font.pixelSize() > 0) return font.pixelSize();
    return font.pointSizeF() * logicalDpi() / 72.0;
}

QFont scaledFont(QFont font, qreal factor) {
    // Rounds to half pixels: 13 * 1.15 = 14.95 becomes 15.
    setFontPixels(font, std::round(fontPixels(font) * factor * 2) / 2);
    return font;
}

QFont resizedFont(QFont font, qreal delta) {
    setFontPixels(font, fontPixels(font) + delta);
    return font;
}

namespace {

// Distance from the corner at which a circular arc of radius r reaches the diagonal.
constexpr qreal arcDepth = 0.29289321881;
constexpr qreal circleControl = 0.44771525;

// k is the share of the way each handle stays short of the corner; at 0 both handles lie on it.
void addCorner(QPainterPath& path, QPointF from, QPointF corner, QPointF to, qreal k) {
    path.lineTo(from);
    path.cubicTo(from + (corner - from) * (1 - k), to + (corner - to) * (1 - k), to);
}

}  // namespace

QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius) {
    QPainterPath path;
    const qreal half = std::min(rect.width(), rect.height()) / 2;
    radius = std::clamp(radius, qreal(0), half);
    if (radius <= 0) {
        path.addRect(rect);
        return path;
    }
    // The curve starts further along each edge than a circular arc and meets the diagonal at
    // the same depth; with no room to start further it is the circular arc.
    const qreal a = std::min(radius * 1.28, half);
    // Solves for the curve's midpoint on the diagonal. Radius 10 in a 100 by 40 rectangle gives a
    // = 12.8 and k of about 0.277; radius 20 leaves a = 20, and k comes out as circleControl.
    const qreal k = std::clamp((8 * arcDepth * radius / a - 1) / 3, qreal(0), circleControl);
    const qreal l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    path.moveTo(l + a, t);
    addCorner(path, {r - a, t}, {r, t}, {r, t + a}, k);
    addCorner(path, {r, b - a}, {r, b}, {r - a, b}, k);
    addCorner(path, {l + a, b}, {l, b}, {l, b - a}, k);
    addCorner(path, {l, t + a}, {l, t}, {l + a, t}, k);
    path.closeSubpath();
    return path;
}

QPainterPath capsule(const QRectF& rect) {
    return continuousRoundedRect(rect, std::min(rect.width(), rect.height()) / 2);
}

void paintTintedShape(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill,
                      const QColor& outline, qreal lineWidth) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(continuousRoundedRect(rect, radius));
    if (lineWidth > 0 && outline.alpha() > 0) {
        // Half the line lies on each side of its path, so the path moves in by that half to keep
        // the line inside rect. The radius shrinks equally, from 5 to 4.75 for a line of 0.5, and
        // the corners stay parallel.
        const qreal inset = lineWidth / 2;
        const QRectF inner = rect.adjusted(inset, inset, -inset, -inset);
        QPen pen(outline, lineWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(continuousRoundedRect(inner, std::max<qreal>(radius - inset, 0)));
    }
    painter.restore();
}

}  // namespace quorlex::ui
