/*
 * Turns a clock time into a pulsing status icon, and a turn's time and tokens into a row of small
 * text pieces. For the icon, a style picks its period and opacity tracks, the clock becomes a
 * phase within that period, and each track gives the opacity of one painted layer. For the text,
 * pieces are built first, then shortened or dropped to fit a width, then painted from the right.
 * Measuring and painting must agree on padding and gaps, and on the font. No state is kept between
 * calls, so the caller supplies the clock and decides when to repaint.
 */
#include "agents/SidebarPulse.hpp"

#include <QFontMetrics>
#include <QObject>
#include <QPainterPath>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

#include "ui/Theme.hpp"

namespace quorlex::agents {

namespace {

// One layer's opacity over a cycle: values[i] is reached at times[i], with times rising from 0 to
// 1. Both lists need the same length, and the first and last values match so that the cycle
// restarts without a jump.
struct Track {
    std::vector<double> values;
    std::vector<double> times;
};

// The number of tracks per style is what paintPulseIcon indexes: two for working and attention,
// one for ready. Dropping a track would make it read past the end of the opacities.
const std::vector<Track>& tracks(PulseStyle style) {
    static const std::vector<Track> working = {{{0.5, 1.0, 0.5, 0.5}, {0, 0.35, 0.65, 1}},
                                               {{0.25, 0.4, 1.0, 0.25}, {0, 0.35, 0.65, 1}}};
    static const std::vector<Track> ready = {{{0.42, 1.0, 0.42}, {0, 0.5, 1}}};
    static const std::vector<Track> attention = {{{0.5, 1.0, 0.5}, {0, 0.5, 1}},
                                                 {{0.8, 1.0, 0.8}, {0, 0.5, 1}}};
    switch (style) {
        case PulseStyle::working: return working;
        case PulseStyle::ready: return ready;
        case PulseStyle::attention: return attention;
    }
    return ready;
}

double at(const Track& t, double phase) {
    for (std::size_t i = 1; i < t.times.size(); ++i) {
        if (phase > t.times[i]) continue;
        const double span = t.times[i] - t.times[i - 1];
        const double u = span > 0 ? (phase - t.times[i - 1]) / span : 1;
        // Eased between the keys, as a cubic keyframe curve is.
        const double eased = u * u * (3 - 2 * u);
        return t.values[i - 1] + (t.values[i] - t.values[i - 1]) * eased;
    }
    return t.values.back();
}

// The icon is drawn in a space whose origin is its bottom-left corner.
QPointF up(QPointF origin, double x, double y) { return origin + QPointF(x, 11 - y); }

}  // namespace

// The length of one cycle in milliseconds. It is used as a divisor, so it must stay above zero.
qint64 pulsePeriod(PulseStyle style) {
    switch (style) {
        case PulseStyle::working: return 2150;
        case PulseStyle::ready: return 2800;
        case PulseStyle::attention: return 2400;
    }
    return 2800;
}

std::vector<double> pulseOpacities(PulseStyle style, std::optional<qint64> ms) {
    const auto& list = tracks(style);
    std::vector<double> out(list.size(), 1.0);
    // Without a clock every layer stays fully opaque, so the icon is still drawn, just without
    // motion.
    if (!ms) return out;
    const qint64 period = pulsePeriod(style);
    // The second modulo keeps the phase in [0, 1) for a negative clock too: -100 ms with a period
    // of 2150 becomes 2050, not a negative phase.
    const double phase = double(((*ms % period) + period) % period) / double(period);
    for (std::size_t i = 0; i < list.size(); ++i) out[i] = at(list[i], phase);
    return out;
}

void paintPulseIcon(QPainter& p, QPointF o, PulseStyle style, std::optional<qint64> ms) {
    const auto opacity = pulseOpacities(style, ms);
    // setOpacity replaces the painter's opacity instead of scaling it, so each layer multiplies by
    // this value to keep a fade the caller has already set.
    const double before = p.opacity();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    switch (style) {
        case PulseStyle::working: {
            const QColor blue = ui::Theme::color(ui::SystemColor::blue);
            // Each ring is eight spokes, 45 degrees apart, running from radius r1 to r2 around the
            // centre (5.5, 5.5). The outer ring is turned by 22.5 degrees, so its spokes fall
            // between the inner ones.
            const struct { double base, r1, r2, width; } rings[] = {{0, 1.2, 2.55, 1.0},
                                                                    {std::numbers::pi / 8, 3.65, 4.9, 1.15}};
            for (int layer = 0; layer < 2; ++layer) {
                const auto& ring = rings[layer];
                p.setOpacity(before * opacity[static_cast<std::size_t>(layer)]);
                QPen pen(blue, ring.width);
                pen.setCapStyle(Qt::RoundCap);
                p.setPen(pen);
                for (int k = 0; k < 8; ++k) {
                    const double a = ring.base + k * std::numbers::pi / 4;
                    p.drawLine(up(o, 5.5 + ring.r1 * std::cos(a), 5.5 + ring.r1 * std::sin(a)),
                               up(o, 5.5 + ring.r2 * std::cos(a), 5.5 + ring.r2 * std::sin(a)));
                }
            }
            break;
        }
        case PulseStyle::ready:
            p.setOpacity(before * opacity[0]);
            p.setPen(Qt::NoPen);
            p.setBrush(ui::Theme::color(ui::SystemColor::green));
            // Since y points up in icon space, a rectangle's top left corner takes its highest y:
            // from 7.25 the 3.5 high dot reaches down to 3.75, centred on 5.5.
            p.drawEllipse(QRectF(up(o, 3.75, 7.25), QSizeF(3.5, 3.5)));
            break;
        case PulseStyle::attention: {
            const QColor orange = ui::Theme::color(ui::SystemColor::orange);
            QPainterPath triangle;
            triangle.moveTo(up(o, 5.5, 10));
            triangle.lineTo(up(o, 10.25, 1.5));
            triangle.quadTo(up(o, 10.55, 0.8), up(o, 9.55, 0.8));
            triangle.lineTo(up(o, 1.45, 0.8));
            triangle.quadTo(up(o, 0.45, 0.8), up(o, 0.75, 1.5));
            triangle.closeSubpath();
            p.setOpacity(before * opacity[0]);
            QPen pen(orange, 1);
            pen.setJoinStyle(Qt::RoundJoin);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawPath(triangle);
            // The outline pulses with the first track and the exclamation mark with the second,
            // which never falls below 0.8.
            p.setOpacity(before * opacity[1]);
            p.setPen(Qt::NoPen);
            p.setBrush(orange);
            p.drawRoundedRect(QRectF(up(o, 4.95, 6.6), QSizeF(1.1, 2.6)), 0.55, 0.55);
            p.drawEllipse(QRectF(up(o, 4.95, 3.25), QSizeF(1.1, 1.1)));
            break;
        }
    }
    p.restore();
}

QString tokenCountText(std::uint64_t tokens) {
    // The compact notation's unit letters are capitals here, unlike the turn's summary.
    std::string text = compactTokens(tokens);
    const auto unit = text.find(' ');
    // Raises the character just before the first space; a digit there is unchanged, and so is a
    // text without a space. The cast to unsigned char is needed because toupper is undefined for
    // negative values.
    if (unit != std::string::npos && unit > 0)
        text[unit - 1] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[unit - 1])));
    return QString::fromStdString(text);
}

std::vector<ReadoutPiece> turnReadout(const AgentTurnTime& time) {
    std::vector<ReadoutPiece> pieces;
    const auto seconds = static_cast<double>(time.seconds);
    // Reads time.tokens unchecked, so call it only once tokens are known to be present.
    const auto tokenBadge = [&] {
        return ReadoutPiece{tokenCountText(*time.tokens), HeatMeasure::tokens,
                            static_cast<double>(*time.tokens)};
    };
    if (time.style == AgentTurnTime::Style::finished && time.tokens) {
        pieces.push_back(tokenBadge());
        pieces.push_back({QObject::tr("in"), std::nullopt, 0});
        pieces.push_back({QString::fromStdString(compactAge(time.seconds)), HeatMeasure::duration,
                          seconds});
        return pieces;
    }
    // Only a running turn's duration gets a heat badge here; a waiting turn, or a finished one
    // without tokens, shows plain text.
    const bool working = time.style == AgentTurnTime::Style::working;
    std::string summary = compactAge(time.seconds);
    if (time.style == AgentTurnTime::Style::waiting) summary = "Since prompt " + summary;
    if (time.style == AgentTurnTime::Style::finished) summary = "Worked for " + summary;
    pieces.push_back({QString::fromStdString(summary),
                      working ? std::optional(HeatMeasure::duration) : std::nullopt,
                      working ? seconds : 0});
    if (time.tokens) pieces.push_back(tokenBadge());
    return pieces;
}

std::optional<UpdateAge> updateAge(std::int64_t stamp, std::int64_t now) {
    // A stamp below 1 means unknown, and one later than now has no meaningful age; both give no
    // result.
    if (stamp < 1 || now < stamp) return std::nullopt;
    const std::int64_t age = now - stamp;
    // At 59 seconds the text is still "now", and from 60 it is the compact age. The measure keeps
    // the real seconds either way.
    const QString text = age < 60 ? QStringLiteral("now") : QString::fromStdString(compactAge(age));
    return UpdateAge{{text, HeatMeasure::age, static_cast<double>(age)},
                     age < 60 ? QStringLiteral("Updated just now")
                              : QStringLiteral("Updated ") + text + QStringLiteral(" ago")};
}

// A badge adds 4 pixels of padding on each side, and pieces stand 3 apart with no gap after the
// last. A 20 wide badge and a 10 wide plain text take 28 + 3 + 10 = 41.
int readoutWidth(const std::vector<ReadoutPiece>& pieces, const QFontMetrics& metrics) {
    int width = 0;
    for (const ReadoutPiece& piece : pieces)
        width += metrics.horizontalAdvance(piece.text) + (piece.badge ? 8 : 0) + 3;
    return pieces.empty() ? 0 : width - 3;
}

// Shortens the first plain piece by the overshoot, cutting from the left so that its end, where
// the time stands, survives. If that is not enough, whole pieces go from the front, so the last
// one stays longest; the result can be empty.
std::vector<ReadoutPiece> fitReadout(std::vector<ReadoutPiece> pieces, const QFontMetrics& metrics,
                                     int room) {
    const auto plain = std::find_if(pieces.begin(), pieces.end(),
                                    [](const ReadoutPiece& piece) { return !piece.badge; });
    const int over = readoutWidth(pieces, metrics) - room;
    if (over > 0 && plain != pieces.end()) {
        const int keep = metrics.horizontalAdvance(plain->text) - over;
        const QString cut = metrics.elidedText(plain->text, Qt::ElideLeft, keep);
        // Less than the ellipsis and a figure says nothing: the piece goes.
        if (cut.size() > 3) plain->text = cut;
        else pieces.erase(plain);
    }
    while (!pieces.empty() && readoutWidth(pieces, metrics) > room) pieces.erase(pieces.begin());
    return pieces;
}

// Places the pieces from the right edge leftwards and returns the left edge of the leftmost, where
// other text has to stop. The painter's pen and brush are left changed.
int paintReadout(QPainter& p, const QRect& line, const std::vector<ReadoutPiece>& pieces,
                 const QColor& plain, const QColor& onBadge, bool increasedContrast) {
    const QFontMetrics fm(p.font());
    // QRect::right() is the last pixel inside the rectangle, so one more gives the edge that
    // widths are subtracted from.
    int right = line.right() + 1;
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        const int width = fm.horizontalAdvance(it->text);
        const int pad = it->badge ? 4 : 0;
        const QRect box(right - width - 2 * pad, line.top(), width + 2 * pad, line.height());
        if (it->badge) {
            p.setPen(Qt::NoPen);
            p.setBrush(heatColor(*it->badge, it->measure, increasedContrast));
            p.drawRoundedRect(QRectF(box).adjusted(0, 1, 0, -1), 3, 3);
        }
        p.setPen(it->badge ? onBadge : plain);
        p.drawText(box, Qt::AlignCenter, it->text);
        right = box.left() - 3;
    }
    // Takes back the gap reserved after the last piece painted.
    return right + 3;
}

}  // namespace quorlex::agents
