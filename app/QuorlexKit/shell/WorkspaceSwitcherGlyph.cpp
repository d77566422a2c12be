/*
 * Paints the icon of a switcher item and cross-fades it when the content changes. update() derives
 * the new content from a readout, keeps the old content and readout as the outgoing pair, and
 * starts an animation on the fade property. Each step reaches setFade(), which emits changed, so
 * the owner asks icon() again. icon() paints the outgoing and the current content into one pixmap,
 * and caches the result while nothing is fading.
 */
#include "shell/WorkspaceSwitcherGlyph.hpp"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QPropertyAnimation>

#include "agents/SidebarPulse.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"
#include "ui/FontSizes.hpp"

namespace quorlex::shell {

namespace {

using Kind = SwitcherGlyphContent::Kind;
constexpr qreal circleSide = 17;
constexpr qreal circleTextWidth = 13;
constexpr qreal pairSymbol = 12;
constexpr qreal pairInnerGap = 2;
constexpr qreal pairGap = 6;
// Pixmaps are drawn at two device pixels per point, whatever the screen's own ratio.
constexpr qreal pixelRatio = 2;

QFont pairFont() {
    QFont f;
    ui::setFontPixels(f, 11);
    f.setWeight(QFont::Medium);
    return f;
}

QString number(std::int64_t n) { return QLocale().toString(static_cast<qlonglong>(n)); }

qreal pairItemWidth(std::int64_t n) {
    return pairSymbol + pairInnerGap + QFontMetricsF(pairFont()).horizontalAdvance(number(n));
}

agents::PulseStyle pulseFor(SessionActivity::Phase phase) {
    switch (phase) {
        case SessionActivity::Phase::working: return agents::PulseStyle::working;
        case SessionActivity::Phase::ready: return agents::PulseStyle::ready;
        // Input, and any other phase without its own case, pulses as attention.
        default: return agents::PulseStyle::attention;
    }
}

void paintCountCircle(QPainter& p, QPointF origin, std::int64_t count, const ui::Appearance& a) {
    // The 17-point circle is centred on the 16-point height, so its top lies at (16 - 17) / 2 =
    // -0.5, half a point above the origin.
    const QRectF circle(origin.x(), origin.y() + (WorkspaceSwitcherGlyph::height - circleSide) / 2,
                        circleSide, circleSide);
    p.setPen(Qt::NoPen);
    p.setBrush(ui::systemColor(ui::SystemColor::primary, a));
    p.drawEllipse(circle);
    // Long numbers shrink to fit, down to half the size.
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setBold(true);
    const QString text = countCircleText(count);
    qreal size = 10;
    ui::setFontPixels(font, size);
    // At most ten steps, from 10 down to 5; a number still wider than 13 points at size 5 is drawn
    // at that size.
    while (size > 5 && QFontMetricsF(font).horizontalAdvance(text) > circleTextWidth) {
        size -= 0.5;
        ui::setFontPixels(font, size);
    }
    p.setFont(font);
    p.setPen(countCircleTextColor(a));
    p.drawText(circle, Qt::AlignCenter | Qt::TextSingleLine, text);
}

void paintCountsPair(QPainter& p, QPointF origin, const WorkspaceSwitcherReadout& r,
                     const ui::Appearance& a) {
    const QColor color = ui::systemColor(ui::SystemColor::primary, a);
    p.setFont(pairFont());
    p.setPen(color);
    qreal x = origin.x();
    const qreal symbolTop = origin.y() + (WorkspaceSwitcherGlyph::height - pairSymbol) / 2;
    // Profiles come first, then devices; switcherGlyphWidth() adds up the same two items and the
    // gap, so a change to this layout must be made there too.
    const std::pair<const char*, std::int64_t> items[] = {{"person.crop.circle", r.profiles},
                                                          {"desktopcomputer", r.devices}};
    for (const auto& [symbol, n] : items) {
        p.drawPixmap(QPointF(x, symbolTop),
                     ui::symbolPixmap(QString::fromLatin1(symbol), pairSymbol, color, pixelRatio));
        const qreal textX = x + pairSymbol + pairInnerGap;
        // The rectangle is as wide as the whole item, 14 points more than the number needs, so the
        // text has room to spare.
        p.drawText(QRectF(textX, origin.y(), pairItemWidth(n), WorkspaceSwitcherGlyph::height),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, number(n));
        x += pairItemWidth(n) + pairGap;
    }
}

}  // namespace

QPainterPath drawnGlyphPath(DrawnGlyph glyph) {
    QPainterPath path;
    // Each call starts a new subpath, so separate strokes are not joined to each other.
    const auto line = [&path](QPointF from, QPointF to) {
        path.moveTo(from);
        path.lineTo(to);
    };
    switch (glyph) {
        case DrawnGlyph::agents:
            for (qreal y : {3.0, 8.0, 13.0}) line({1.5, y}, {14.5, y});
            break;
        case DrawnGlyph::schedules:
            path.addRoundedRect(QRectF(1.5, 3, 13, 11), 2, 2);
            line({2, 6}, {14, 6});
            line({5, 1.5}, {5, 4.5});
            line({11, 1.5}, {11, 4.5});
            break;
        case DrawnGlyph::board:
            // Squares of 5.25 points from 1.5 and 9.25 end at 6.75 and 14.5, which leaves a
            // 2.5-point gap and equal 1.5-point margins.
            for (QPointF at : {QPointF(1.5, 1.5), QPointF(1.5, 9.25), QPointF(9.25, 1.5),
                               QPointF(9.25, 9.25)})
                path.addRoundedRect(QRectF(at, QSizeF(5.25, 5.25)), 0.6, 0.6);
            break;
        case DrawnGlyph::router:
            line({8, 1.5}, {8, 14.5});
            // Two arms come down from the top corners and curve in to meet the vertical line at
            // (8, 10).
            path.moveTo(1.8, 2);
            path.lineTo(1.8, 5);
            path.quadTo(QPointF(1.8, 10), QPointF(8, 10));
            path.quadTo(QPointF(14.2, 10), QPointF(14.2, 5));
            path.lineTo(14.2, 2);
            break;
    }
    return path;
}

QString countCircleText(std::int64_t count) { return number(count); }

QColor countCircleTextColor(const ui::Appearance& appearance) {
    return appearance.dark ? QColor(Qt::black) : QColor(Qt::white);
}

qreal switcherGlyphWidth(const SwitcherGlyphContent& c, const WorkspaceSwitcherReadout& r) {
    switch (c.kind) {
        case Kind::statusIcon:
        case Kind::drawn: return 16;
        case Kind::countCircle: return circleSide;
        // With numbers 7 points wide, each item takes 12 + 2 + 7 = 21 and the pair 21 + 6 + 21 =
        // 48 points.
        case Kind::countsPair: return pairItemWidth(r.profiles) + pairGap + pairItemWidth(r.devices);
        case Kind::nothing: return 0;
    }
    return 0;
}

void paintSwitcherGlyph(QPainter& p, QPointF origin, const SwitcherGlyphContent& c,
                        const WorkspaceSwitcherReadout& r, const ui::Appearance& a) {
    // The painters below change pen, brush and font; restoring them lets icon() paint twice with
    // one painter, setting just the opacity in between.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    switch (c.kind) {
        case Kind::statusIcon:
            // The 11-point mark centred in its 16-point frame.
            agents::paintPulseIcon(p, origin + QPointF(2.5, 2.5), pulseFor(c.phase), std::nullopt);
            break;
        case Kind::drawn: {
            QPen pen(ui::systemColor(ui::SystemColor::primary, a), 1.6, Qt::SolidLine, Qt::RoundCap,
                     Qt::RoundJoin);
            pen.setMiterLimit(10);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawPath(drawnGlyphPath(c.glyph).translated(origin));
            break;
        }
        case Kind::countCircle: paintCountCircle(p, origin, c.count, a); break;
        case Kind::countsPair: paintCountsPair(p, origin, r, a); break;
        case Kind::nothing: break;
    }
    p.restore();
}

WorkspaceSwitcherGlyph::WorkspaceSwitcherGlyph(AppSection section, QObject* parent)
    : QObject(parent), section_(section) {
    // Starts from the default readout, so the first update() is compared with empty counts and can
    // itself fade.
    content_ = switcherGlyphContent(section_, readout_, showsFallback_);
    // The animation finds the property by its name, so "fade" must match the Q_PROPERTY
    // declaration.
    animation_ = new QPropertyAnimation(this, "fade", this);
    animation_->setDuration(fadeMilliseconds);
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
}

void WorkspaceSwitcherGlyph::update(const WorkspaceSwitcherReadout& readout, bool showsFallback) {
    const SwitcherGlyphContent next = switcherGlyphContent(section_, readout, showsFallback);
    // Compared before readout_ is overwritten. Going from 0 to 1 schedules changes the key and
    // fades; going from 3 to 4 leaves it alone, so the new number shows at once.
    const bool keyChanged =
        switcherGlyphFadeKey(section_, readout) != switcherGlyphFadeKey(section_, readout_);
    // The pair's numbers cross-fade when they change.
    const bool numbersChanged = next.kind == Kind::countsPair && content_.kind == Kind::countsPair &&
                                (readout.profiles != readout_.profiles ||
                                 readout.devices != readout_.devices);
    // Nothing visible changed, so no signal is sent and a running fade goes on. Agents going from
    // empty to unconfirmed end here: the key differs, but both draw the same glyph. The readout is
    // still stored, as the next call compares against it.
    if (next == content_ && !numbersChanged) {
        readout_ = readout;
        showsFallback_ = showsFallback;
        return;
    }
    const Shown before{content_, readout_};
    content_ = next;
    readout_ = readout;
    showsFallback_ = showsFallback;
    // A change in the middle of a fade starts over: the content that was coming in becomes the
    // outgoing one, and the older one is dropped.
    animation_->stop();
    if ((keyChanged || numbersChanged) && !ui::Theme::shared().appearance().reduceMotion) {
        outgoing_ = before;
        fade_ = 0;
        animation_->start();
    } else {
        outgoing_.reset();
        fade_ = 1;
    }
    emit changed();
}

void WorkspaceSwitcherGlyph::setFade(qreal fade) {
    fade_ = fade;
    // Dropping the outgoing content at the end also lets icon() use its cache again.
    if (fade_ >= 1) outgoing_.reset();
    emit changed();
}

bool WorkspaceSwitcherGlyph::isFading() const {
    return animation_->state() == QAbstractAnimation::Running;
}

QIcon WorkspaceSwitcherGlyph::icon() const {
    // While fading, the wider of the two contents sets the width, so neither is cut off; both are
    // painted from the left edge.
    const qreal width = std::max(switcherGlyphWidth(content_, readout_),
                                 outgoing_ ? switcherGlyphWidth(outgoing_->content, outgoing_->readout) : 0);
    if (width <= 0) return {};
    const ui::Appearance a = ui::Theme::shared().appearance();
    // The readout is compared as well as the content because the pair's numbers live there; a
    // change of appearance also misses the cache.
    if (!outgoing_ && drawn_ && drawn_->shown.content == content_ &&
        drawn_->shown.readout == readout_ && drawn_->appearance == a)
        return drawn_->icon;
    // A width of 21.3 points gives 42.6, rounded up to 43 pixels; the height is always 32.
    QPixmap pixmap(QSize(int(std::ceil(width * pixelRatio)), int(height * pixelRatio)));
    // Set before the painter opens, so that the painting code can work in points.
    pixmap.setDevicePixelRatio(pixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    if (outgoing_) {
        // The two opacities add up to one: at a fade of 0.25 the old content is painted at 0.75
        // and the new at 0.25.
        p.setOpacity(1 - fade_);
        paintSwitcherGlyph(p, {}, outgoing_->content, outgoing_->readout, a);
    }
    p.setOpacity(fade_);
    paintSwitcherGlyph(p, {}, content_, readout_, a);
    p.end();
    const QIcon icon(pixmap);
    // Frames of a fade are not kept, since each is a blend that the cache's key does not describe.
    if (!outgoing_) drawn_ = Drawn{{content_, readout_}, a, icon};
    return icon;
}

}  // namespace quorlex::shell
