/*
 * Draws a compact icon button as a rounded fill with a centred glyph. Hover, focus, press and the
 * background option feed one opacity calculation that paintEvent() applies to the primary colour.
 * Setters that affect the look ask for a repaint, while setLabelSize() asks for a new layout.
 */
#include "ui/WorkspaceToolButton.hpp"

#include <QPainter>

#include "ui/Painting.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"

namespace quorlex::ui {
namespace {

constexpr int minimumSide = 28;

}  // namespace

WorkspaceToolButton::WorkspaceToolButton(const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol) {
    // Tab reaches the button but a click does not focus it, so clicking leaves the keyboard focus
    // where it was.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    repaintOnAppearanceChange(this);
}

void WorkspaceToolButton::setShowsBackground(bool shows) {
    showsBackground_ = shows;
    update();
}

void WorkspaceToolButton::setSymbol(const QString& symbol, qreal glyphPixels) {
    symbol_ = symbol;
    glyphPixels_ = glyphPixels;
    update();
}

void WorkspaceToolButton::setLabelSize(QSize size) {
    labelSize_ = size;
    updateGeometry();
}

float WorkspaceToolButton::fillOpacity(bool showsBackground, bool pressed, bool focused,
                                       bool hovered) {
    const double resting = showsBackground ? 0.08 : 0;
    // The states do not add up; press wins over focus, and focus over hover. Pressed while hovered
    // with a background gives 0.08 + 0.14 = 0.22, and hover alone without one gives 0.07.
    const double state = pressed ? 0.14 : focused ? 0.11 : hovered ? 0.07 : 0;
    return float(resting + state);
}

float WorkspaceToolButton::currentFillOpacity() const {
    return fillOpacity(showsBackground_, isDown(), hasFocus(), hovered_);
}

QSize WorkspaceToolButton::sizeHint() const {
    // Each dimension is raised separately: a 40 × 20 label gives 40 × 28.
    return labelSize_.expandedTo(QSize(minimumSide, minimumSide));
}

QSize WorkspaceToolButton::minimumSizeHint() const {
    return sizeHint();
}

void WorkspaceToolButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void WorkspaceToolButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void WorkspaceToolButton::paintEvent(QPaintEvent*) {
    const Appearance a = Theme::shared().appearance();
    QPainter painter(this);
    const QColor primary = systemColor(SystemColor::primary, a);
    paintTintedShape(painter, QRectF(rect()), 5, withOpacity(primary, currentFillOpacity()),
                     Qt::transparent, 0);
    // Disabling changes the glyph's colour; the fill stays based on primary.
    const QColor ink = isEnabled() ? primary : systemColor(SystemColor::secondary, a);
    const QPixmap glyph = symbolPixmap(symbol_, glyphPixels_, ink, devicePixelRatioF());
    // A symbol without an icon leaves just the fill.
    if (!glyph.isNull()) {
        // Logical size is needed for centring: a 30-pixel glyph at ratio 2 measures 15, which puts
        // it 6.5 px into a 28 px button.
        const QSizeF g = glyph.deviceIndependentSize();
        painter.drawPixmap(QPointF((width() - g.width()) / 2, (height() - g.height()) / 2), glyph);
    }
}

}  // namespace quorlex::ui
