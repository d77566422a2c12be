/*
 * Builds vector marks in a 24-unit square and paints them, alone or on a tile in the account's
 * colour, onto a given painter or into a pixmap. Provider and maker marks are built on first use
 * and kept in function-local statics, so later calls hand out the finished path. The pixmap
 * functions start from a transparent pixmap and, like the painter functions, end in one step that
 * scales the 24 units to the frame asked for.
 */
#include "accounts/AccountProviderGlyph.hpp"

#include <cmath>

#include <QPainter>
#include <QPalette>
#include <QTransform>

#include "accounts/ProfileCapacityBar.hpp"
#include "ui/Painting.hpp"
#include "ui/Theme.hpp"

namespace quorlex::accounts {

namespace {

QPainterPath makeMark(const std::string& provider) {
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    if (provider == "claude") {
        for (int i = 0; i < 8; ++i) {
            QPainterPath ray;
            ray.addRoundedRect(QRectF(10.6, 1.5, 2.8, 10.5), 1.4, 1.4);
            QTransform turn;
            turn.translate(12, 12).rotate(i * 45.0).translate(-12, -12);
            // The rays overlap around the centre. United, they form one outline; merely added to
            // the path, the overlaps would cancel out in patches under the even-odd rule.
            path = path.united(turn.map(ray));
        }
    } else if (provider == "codex") {
        QPolygonF outer, inner;
        for (int i = 0; i < 6; ++i) {
            // Taking off 90 degrees puts the first corner at the top: i = 0 gives (12, 1) outside
            // and (12, 6) inside.
            const double a = (60.0 * i - 90.0) * M_PI / 180.0;
            outer << QPointF(12 + 11 * std::cos(a), 12 + 11 * std::sin(a));
            inner << QPointF(12 + 6 * std::cos(a), 12 + 6 * std::sin(a));
        }
        path.addPolygon(outer);
        path.closeSubpath();
        path.addPolygon(inner);
        path.closeSubpath();
    } else {
        path.addEllipse(QPointF(12, 12), 11, 11);
        path.addEllipse(QPointF(12, 12), 9.4, 9.4);
        // The head lies inside both circles, so three outlines surround it and the even-odd rule
        // fills it. Head and shoulders must not overlap, or the shared part would turn clear.
        path.addEllipse(QPointF(12, 9.5), 3.6, 3.6);
        QPainterPath shoulders;
        shoulders.moveTo(5.6, 18.4);
        shoulders.cubicTo(7, 14.8, 17, 14.8, 18.4, 18.4);
        shoulders.closeSubpath();
        path.addPath(shoulders);
    }
    return path;
}

// The ring is cut open at the top right, where the dot's orbit would leave it.
QPainterPath makeOpenAIMark() {
    QPainterPath ring;
    ring.setFillRule(Qt::OddEvenFill);
    ring.addEllipse(QPointF(12, 12), 11, 11);
    ring.addEllipse(QPointF(12, 12), 7.6, 7.6);
    QPainterPath gap;
    // The cut spans 14.2 to 24 across and 0 to 9.8 down. The satellite, 17.4 to 21.8 by 2.2 to
    // 6.6, fits inside it without touching the ring.
    gap.addRect(QRectF(14.2, 0, 9.8, 9.8));
    QPainterPath mark = ring.subtracted(gap);
    QPainterPath dot;
    dot.addEllipse(QPointF(12, 12), 3.2, 3.2);
    QPainterPath satellite;
    satellite.addEllipse(QPointF(19.6, 4.4), 2.2, 2.2);
    return mark.united(dot).united(satellite);
}

QPainterPath makeAnthropicMark() {
    const auto diamond = [](double r) {
        QPolygonF shape;
        shape << QPointF(12, 12 - r) << QPointF(12 + r, 12) << QPointF(12, 12 + r) << QPointF(12 - r, 12);
        return shape;
    };
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addPolygon(diamond(11.5));
    path.closeSubpath();
    path.addPolygon(diamond(8));
    path.closeSubpath();
    path.addPolygon(diamond(4));
    path.closeSubpath();
    return path;
}

QPixmap blankPixmap(QSizeF size, qreal ratio) {
    // The size is in logical units: 19 × 18 at ratio 2 gives 38 × 36 pixels, and painters still
    // draw in 19 × 18. A new QPixmap holds undefined pixels, hence the transparent fill.
    QPixmap pixmap(ui::ceilSize(size * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

}  // namespace

QPainterPath providerMark(const std::string& provider) {
    // The burst is a union of eight paths: made once per provider word that draws it.
    static const QPainterPath claude = makeMark("claude");
    static const QPainterPath codex = makeMark("codex");
    static const QPainterPath other = makeMark("");
    if (provider == "claude") return claude;
    if (provider == "codex") return codex;
    return other;
}

QPainterPath openAIMark() {
    static const QPainterPath mark = makeOpenAIMark();
    return mark;
}

QPainterPath anthropicMark() {
    static const QPainterPath mark = makeAnthropicMark();
    return mark;
}

QPainterPath makerMark(const std::string& provider) {
    if (provider == "codex") return openAIMark();
    if (provider == "claude") return anthropicMark();
    return {};
}

namespace {

void paintMark(QPainter& p, const QPainterPath& mark, const QRectF& frame, const QColor& color) {
    p.save();
    // Translating before scaling keeps the frame's corner unscaled: in a 13-wide frame at x = 3,
    // the mark's centre 12 lands at 3 + 12 × 13 / 24 = 9.5. Antialiasing is left to the caller's
    // painter.
    p.translate(frame.topLeft());
    p.scale(frame.width() / 24.0, frame.height() / 24.0);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(mark);
    p.restore();
}

}  // namespace

void paintProviderMark(QPainter& p, const std::string& provider, const QRectF& frame,
                       const QColor& color) {
    paintMark(p, providerMark(provider), frame, color);
}

QPixmap markPixmap(const QPainterPath& mark, double size, const QColor& color, qreal ratio) {
    QPixmap pixmap = blankPixmap({size, size}, ratio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paintMark(p, mark, QRectF(0, 0, size, size), color);
    return pixmap;
}

QSizeF accountGlyphSize(double size) { return {size, size - 1}; }

void paintAccountGlyph(QPainter& p, QPointF origin, double size, const store::ProfileIdentity& identity,
                       bool dark, const QColor& background) {
    const QRectF tile(origin, accountGlyphSize(size));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(profileColor(identity.colorSlot, dark));
    p.drawPath(ui::continuousRoundedRect(tile, 0.22 * size));
    p.restore();
    // At size 20 the tile is 20 × 19 and the mark 13.6 square, starting at (3.2, 2.7).
    const double mark = 0.68 * size;
    paintProviderMark(p, identity.provider,
                      QRectF(tile.center() - QPointF(mark / 2, mark / 2), QSizeF(mark, mark)), background);
}

QPixmap accountGlyphPixmap(const store::ProfileIdentity& identity, double size, qreal ratio) {
    QPixmap pixmap = blankPixmap(accountGlyphSize(size), ratio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // A default QPalette takes the application's current colours. They are fixed into the pixmap,
    // so a theme change needs a new one.
    const QPalette palette;
    paintAccountGlyph(p, {0, 0}, size, identity, ui::Theme::shared().appearance().dark,
                      palette.color(QPalette::Window));
    return pixmap;
}

QPixmap unconfirmedProviderPixmap(const std::string& provider, const QColor& color, qreal ratio) {
    QPixmap pixmap = blankPixmap({19, 18}, ratio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paintProviderMark(p, provider, QRectF(3, 2.5, 13, 13), color);
    return pixmap;
}

}  // namespace quorlex::accounts
