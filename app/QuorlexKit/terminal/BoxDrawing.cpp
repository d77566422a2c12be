// Rules, corners and blocks from rectangles in whole device pixels, so that neighbouring cells
// join; arcs and diagonals as antialiased paths.
#include "terminal/BoxDrawing.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace quorlex::terminal {
namespace {

enum Weight : int { none = 0, light = 1, heavy = 2, twin = 3 };

// The arms of the rules U+2500..U+257F, up, right, down and left, each none (0), light (1),
// heavy (2) or double (3); empty for the dashes, arcs and diagonals.
constexpr std::array<const char*, 0x80> kArms = {
    "0101", "0202", "1010", "2020", "",     "",     "",     "",      // 2500
    "",     "",     "",     "",     "0110", "0210", "0120", "0220",  // 2508
    "0011", "0012", "0021", "0022", "1100", "1200", "2100", "2200",  // 2510
    "1001", "1002", "2001", "2002", "1110", "1210", "2110", "1120",  // 2518
    "2120", "2210", "1220", "2220", "1011", "1012", "2011", "1021",  // 2520
    "2021", "2012", "1022", "2022", "0111", "0112", "0211", "0212",  // 2528
    "0121", "0122", "0221", "0222", "1101", "1102", "1201", "1202",  // 2530
    "2101", "2102", "2201", "2202", "1111", "1112", "1211", "1212",  // 2538
    "2111", "1121", "2121", "2112", "2211", "1122", "1221", "2212",  // 2540
    "1222", "2122", "2221", "2222", "",     "",     "",     "",      // 2548
    "0303", "3030", "0310", "0130", "0330", "0013", "0031", "0033",  // 2550
    "1300", "3100", "3300", "1003", "3001", "3003", "1310", "3130",  // 2558
    "3330", "1013", "3031", "3033", "0313", "0131", "0333", "1303",  // 2560
    "3101", "3303", "1313", "3131", "3333", "",     "",     "",      // 2568
    "",     "",     "",     "",     "0001", "1000", "0100", "0010",  // 2570
    "0002", "2000", "0200", "0020", "0201", "1020", "0102", "2010",  // 2578
};

struct Strokes {
    int light, heavy, spread;  // spread: how far a heavy rule reaches past a light one's edge
    explicit Strokes(int t) : light(t), heavy(t + 2 * std::max(1, t / 2)), spread(std::max(1, t / 2)) {}
};

// One direction of the cell: along it runs an arm, across it the other two.
struct Axis {
    bool horizontal;
    int along, across;  // the cell's length along the axis and across it
};

class Painter {
  public:
    Painter(QImage& image, int t) : image_(image), s_(t), w_(image.width()), h_(image.height()) {}

    void fill(const Axis& axis, int a0, int a1, int b0, int b1) {
        a0 = std::max(a0, 0), b0 = std::max(b0, 0);
        a1 = std::min(a1, axis.along), b1 = std::min(b1, axis.across);
        if (a0 >= a1 || b0 >= b1) return;
        const int x0 = axis.horizontal ? a0 : b0, x1 = axis.horizontal ? a1 : b1;
        const int y0 = axis.horizontal ? b0 : a0, y1 = axis.horizontal ? b1 : a1;
        for (int y = y0; y < y1; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image_.scanLine(y));
            std::fill(line + x0, line + x1, qRgb(255, 255, 255));
        }
    }

    // Where a light rule starts along an axis of this length.
    int centre(int length) const { return (length - s_.light) / 2; }

    // Where a stroke of an arm pointing to the axis's far end starts, against the rules across
    // it (`minus` on the near side of the cross axis, `plus` on the far side). `side` tells
    // which stroke of a double arm: -1 the one on the minus side, +1 the other.
    int strokeStart(int c, Weight arm, int side, Weight minus, Weight plus, bool opposite) const {
        const int t = s_.light;
        if (minus == twin || plus == twin) {
            if (arm != twin) {
                // A single rule through a double one crosses it; one ending at it meets the
                // near stroke, or at a corner the far one.
                if (minus && plus) return opposite ? c : c + t;
                return c - t;
            }
            const Weight same = side < 0 ? minus : plus, other = side < 0 ? plus : minus;
            if (same) return c + t;   // the inner stroke of a corner or tee
            if (other) return c - t;  // the outer stroke of a corner
            return c;
        }
        if (minus == heavy || plus == heavy) return c - s_.spread;
        return c;
    }

    // An arm of `weight` along `axis`, towards its far end when `far`, else its near end.
    void arm(const Axis& axis, bool far, Weight weight, Weight minus, Weight plus, bool opposite) {
        if (weight == none) return;
        const int t = s_.light;
        const int ca = centre(axis.across);
        // The near end is the far end of the mirrored cell.
        const int c = far ? centre(axis.along) : axis.along - centre(axis.along) - t;
        auto run = [&](int side, int b0, int b1) {
            const int start = strokeStart(c, weight, side, minus, plus, opposite);
            if (far) fill(axis, start, axis.along, b0, b1);
            else fill(axis, 0, axis.along - start, b0, b1);
        };
        if (weight == light) run(0, ca, ca + t);
        else if (weight == heavy) run(0, ca - s_.spread, ca - s_.spread + s_.heavy);
        else {
            run(-1, ca - t, ca);
            run(+1, ca + t, ca + 2 * t);
        }
    }

    void rules(const char* arms) {
        const auto up = Weight(arms[0] - '0'), right = Weight(arms[1] - '0'),
                   down = Weight(arms[2] - '0'), left = Weight(arms[3] - '0');
        const Axis across{true, w_, h_}, upright{false, h_, w_};
        arm(across, true, right, up, down, left != none);
        arm(across, false, left, up, down, right != none);
        arm(upright, true, down, left, right, up != none);
        arm(upright, false, up, left, right, down != none);
    }

    // `count` dashes of a rule across the cell, the gaps split at the cell's edges so that a
    // row of them keeps one rhythm.
    void dashes(bool horizontal, int count, Weight weight) {
        const Axis axis{horizontal, horizontal ? w_ : h_, horizontal ? h_ : w_};
        const int ca = centre(axis.across);
        const int b0 = weight == heavy ? ca - s_.spread : ca;
        const int b1 = b0 + (weight == heavy ? s_.heavy : s_.light);
        const double piece = double(axis.along) / count;
        const int gap = std::max(1, static_cast<int>(std::lround(piece / 4)));
        for (int i = 0; i < count; ++i) {
            const int a0 = static_cast<int>(std::lround(i * piece)) + gap / 2;
            const int a1 = static_cast<int>(std::lround((i + 1) * piece)) - (gap - gap / 2);
            fill(axis, a0, a1, b0, b1);
        }
    }

    void arc(char32_t ch) {
        // 256D down and right, 256E down and left, 256F up and left, 2570 up and right.
        const int sx = ch == 0x256D || ch == 0x2570 ? 1 : -1;
        const int sy = ch == 0x256D || ch == 0x256E ? 1 : -1;
        const qreal t = s_.light;
        const qreal cx = centre(w_) + t / 2, cy = centre(h_) + t / 2;
        const qreal ex = sx > 0 ? w_ : 0, ey = sy > 0 ? h_ : 0;
        const qreal r = std::min(std::abs(ex - cx), std::abs(ey - cy));
        constexpr qreal k = 0.5523;  // a quarter circle as one cubic
        QPainterPath path(QPointF(cx, ey));
        path.lineTo(cx, cy + sy * r);
        path.cubicTo(cx, cy + sy * r * (1 - k), cx + sx * r * (1 - k), cy, cx + sx * r, cy);
        path.lineTo(ex, cy);
        stroke(path);
    }

    void diagonals(char32_t ch) {
        QPainterPath path;
        if (ch != 0x2572) {  // upper right to lower left
            path.moveTo(w_, 0);
            path.lineTo(0, h_);
        }
        if (ch != 0x2571) {  // upper left to lower right
            path.moveTo(0, 0);
            path.lineTo(w_, h_);
        }
        stroke(path);
    }

    void block(char32_t ch) {
        const Axis across{true, w_, h_};
        auto rect = [&](int x0, int x1, int y0, int y1) { fill(across, x0, x1, y0, y1); };
        auto eighthsDown = [&](int k) { return static_cast<int>(std::lround(h_ * k / 8.0)); };
        auto eighthsAcross = [&](int k) { return static_cast<int>(std::lround(w_ * k / 8.0)); };
        const int mx = eighthsAcross(4), my = eighthsDown(4);
        if (ch == 0x2580) return rect(0, w_, 0, my);
        if (ch >= 0x2581 && ch <= 0x2588) return rect(0, w_, h_ - eighthsDown(int(ch - 0x2580)), h_);
        if (ch >= 0x2589 && ch <= 0x258F) return rect(0, eighthsAcross(int(0x2590 - ch)), 0, h_);
        if (ch == 0x2590) return rect(mx, w_, 0, h_);
        if (ch >= 0x2591 && ch <= 0x2593) {
            const int v = 64 * int(ch - 0x2590);
            image_.fill(qRgb(v, v, v));
            return;
        }
        if (ch == 0x2594) return rect(0, w_, 0, eighthsDown(1));
        if (ch == 0x2595) return rect(w_ - eighthsAcross(1), w_, 0, h_);
        // Quadrants 2596..259F: upper left, upper right, lower left, lower right.
        static constexpr std::array<const char*, 10> kQuadrants = {
            "0010", "0001", "1000", "1011", "1001", "1110", "1101", "0100", "0110", "0111"};
        const char* q = kQuadrants[ch - 0x2596];
        if (q[0] == '1') rect(0, mx, 0, my);
        if (q[1] == '1') rect(mx, w_, 0, my);
        if (q[2] == '1') rect(0, mx, my, h_);
        if (q[3] == '1') rect(mx, w_, my, h_);
    }

  private:
    void stroke(const QPainterPath& path) {
        QPainter painter(&image_);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, s_.light, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
        painter.drawPath(path);
    }

    QImage& image_;
    Strokes s_;
    int w_, h_;
};

}  // namespace

int lightStrokeFor(qreal pixelSize) {
    return std::max(1, static_cast<int>(std::lround(pixelSize / 13)));
}

void drawBoxCharacter(QImage& image, char32_t ch, int light) {
    if (!isDrawnCharacter(ch) || image.isNull()) return;
    // Drawn in device pixels, whatever ratio the image carries.
    const qreal ratio = image.devicePixelRatio();
    image.setDevicePixelRatio(1);
    Painter painter(image, std::max(1, light));
    if (ch >= 0x2580) {
        painter.block(ch);
    } else if (const char* arms = kArms[ch - 0x2500]; *arms) {
        painter.rules(arms);
    } else if (ch >= 0x256D && ch <= 0x2570) {
        painter.arc(ch);
    } else if (ch >= 0x2571 && ch <= 0x2573) {
        painter.diagonals(ch);
    } else {
        // 2504..250B: triple and quadruple dashes; 254C..254F: double dashes. Light then
        // heavy, horizontal then vertical.
        const bool doubleDash = ch >= 0x254C;
        const unsigned i = doubleDash ? ch - 0x254C : ch - 0x2504;
        const int count = doubleDash ? 2 : i < 4 ? 3 : 4;
        const unsigned inGroup = doubleDash ? i : i % 4;
        painter.dashes(inGroup < 2, count, inGroup % 2 ? Weight::heavy : Weight::light);
    }
    image.setDevicePixelRatio(ratio);
}

}  // namespace quorlex::terminal
