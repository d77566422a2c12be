/*
 * Measures and paints a one-line chip from one set of constants, so the size a layout reserves
 * matches what is drawn. Sizing, eliding and painting are static and take the content as an
 * argument, so a chip can be painted without a widget; paintEvent is one caller of that path. In a
 * narrow frame the text gives way, while icon and insets keep their size.
 */
#include "ui/MonoChip.hpp"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "ui/Painting.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"

namespace quorlex::ui {
namespace {

constexpr qreal iconSize = 9.5;
constexpr qreal spacing = 4;
constexpr qreal insetX = 6.5;
constexpr qreal insetY = 2.5;
constexpr qreal radius = 5;

QFont chipFont() {
    return uiFont(10.5, QFont::Medium, FontDesign::monospaced);
}

// The gap belongs to the icon: 13.5 with one, 0 without.
qreal leadWidth(const MonoChipContent& c) {
    return c.icon ? iconSize + spacing : 0;
}

}  // namespace

MonoChip::MonoChip(MonoChipContent content, QWidget* parent)
    : QWidget(parent), content_(std::move(content)) {
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setAccessibleName(content_.text);
    repaintOnAppearanceChange(this);
}

void MonoChip::setContent(MonoChipContent content) {
    content_ = std::move(content);
    setAccessibleName(content_.text);
    updateGeometry();
    update();
}

// A text 40 wide gives 6.5 + 40 + 6.5 = 53, or 66.5 with an icon.
QSizeF MonoChip::sizeFor(const MonoChipContent& c) {
    const QFontMetricsF fm(chipFont());
    const qreal content = std::max(fm.height(), c.icon ? iconSize : 0.0);
    return {insetX + leadWidth(c) + fm.horizontalAdvance(c.text) + insetX, content + 2 * insetY};
}

QSize MonoChip::sizeHint() const {
    const QSizeF s = sizeFor(content_);
    return ceilSize(s);
}

// Leaves no room for text: 13 wide without an icon, 26.5 rounded up to 27 with one.
QSize MonoChip::minimumSizeHint() const {
    return {int(std::ceil(2 * insetX + leadWidth(content_))), sizeHint().height()};
}

QString MonoChip::shownText(const MonoChipContent& c, qreal width) {
    // A frame narrower than the insets and icon counts as no room, not as a negative width.
    const qreal room = std::max<qreal>(width - 2 * insetX - leadWidth(c), 0);
    return QFontMetricsF(chipFont()).elidedText(c.text, Qt::ElideRight, room);
}

void MonoChip::paint(QPainter& painter, const QRectF& frame, const MonoChipContent& c,
                     const Appearance& appearance) {
    paintTintedShape(painter, frame, radius, c.tint.resolve(appearance, 0.1),
                     c.tint.resolve(appearance, 0.22), 0.5);
    const QColor ink = c.tint.resolve(appearance);
    qreal x = frame.left() + insetX;
    painter.save();
    if (c.icon) {
        // Rendered at the device's pixel ratio to stay sharp on dense screens, but placed in
        // logical units.
        const QPixmap glyph = symbolPixmap(*c.icon, iconSize, ink, painter.device()->devicePixelRatioF());
        painter.drawPixmap(QPointF(x, frame.center().y() - iconSize / 2), glyph);
        x += iconSize + spacing;
    }
    const QRectF textRect(x, frame.top(), frame.right() - insetX - x, frame.height());
    const QString shown = shownText(c, frame.width());
    painter.setFont(chipFont());
    painter.setPen(ink);
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
    painter.restore();
}

void MonoChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QSizeF s = sizeFor(content_);
    // A wider widget does not stretch the chip: at 80 wide, a chip of 53 stays 53, at the left
    // edge and centred vertically.
    const qreal w = std::min<qreal>(s.width(), width());
    paint(painter, QRectF(0, (height() - s.height()) / 2, w, s.height()), content_,
          Theme::shared().appearance());
}

}  // namespace quorlex::ui
