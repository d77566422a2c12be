/*
 * Draws a small pill with a dot and the name of an agent state, tinted by that state. The
 * measuring and painting work from a given state alone, and the widget wraps them with its own
 * state. Both use the same font and insets, which must stay in step or the word no longer fits its
 * frame.
 */
#include "ui/AgentStateBadge.hpp"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "ui/Painting.hpp"
#include "ui/QuorTheme.hpp"
#include "ui/Strings.hpp"
#include "ui/Theme.hpp"

namespace quorlex::ui {
namespace {

constexpr qreal dot = 6.5;
constexpr qreal spacing = 5;
constexpr qreal insetX = 7;
constexpr qreal insetY = 2.5;

QFont badgeFont() {
    return uiFont(10.5, QFont::DemiBold);
}

QString word(AgentState state) {
    return qtText(displayName(state));
}

}  // namespace

AgentStateBadge::AgentStateBadge(AgentState state, QWidget* parent)
    : QWidget(parent), state_(state) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text());
    repaintOnAppearanceChange(this);
}

void AgentStateBadge::setState(AgentState state) {
    // Setting the same state again causes no new layout or paint.
    if (state == state_) return;
    state_ = state;
    setAccessibleName(text());
    updateGeometry();
    update();
}

QString AgentStateBadge::text() const {
    return word(state_);
}

QSizeF AgentStateBadge::sizeFor(AgentState state) {
    const QFontMetricsF fm(badgeFont());
    const qreal content = std::max(fm.height(), dot);
    // For a word 40 wide this gives 7 + 6.5 + 5 + 40 + 7 = 65.5.
    return {insetX + dot + spacing + fm.horizontalAdvance(word(state)) + insetX,
            content + 2 * insetY};
}

QSize AgentStateBadge::sizeHint() const {
    const QSizeF s = sizeFor(state_);
    // Rounded up, since a widget has whole pixels and rounding down would cut the pill.
    return ceilSize(s);
}

void AgentStateBadge::paint(QPainter& painter, QPointF origin, AgentState state,
                            const Appearance& appearance) {
    const ThemeColor tint = QuorTheme::stateColor(state);
    const QSizeF size = sizeFor(state);
    const QRectF frame(origin, size);
    // A radius of half the height makes the ends full half circles.
    paintTintedShape(painter, frame, size.height() / 2, tint.resolve(appearance, 0.12),
                     tint.resolve(appearance, 0.26), 0.5);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor c = tint.resolve(appearance);
    painter.setPen(Qt::NoPen);
    painter.setBrush(c);
    const qreal midY = frame.center().y();
    painter.drawEllipse(QRectF(frame.left() + insetX, midY - dot / 2, dot, dot));
    painter.setPen(c);
    painter.setFont(badgeFont());
    const QRectF textRect(frame.left() + insetX + dot + spacing, frame.top(),
                          frame.width() - 2 * insetX - dot - spacing, frame.height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, word(state));
    painter.restore();
}

void AgentStateBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QSizeF s = sizeFor(state_);
    // Centres the pill vertically when the widget is taller than it.
    paint(painter, QPointF(0, (height() - s.height()) / 2), state_, Theme::shared().appearance());
}

}  // namespace quorlex::ui
