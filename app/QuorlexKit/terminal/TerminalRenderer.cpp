// Row painting.
#include "terminal/TerminalRenderer.hpp"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainterPath>

#include <cmath>

namespace quorlex::terminal {
namespace {

QRgb rgbOf(term::Rgb c) {
    return qRgb(c.r, c.g, c.b);
}

QRgb blend(QRgb a, QRgb b, double t) {
    auto mix = [t](int x, int y) { return static_cast<int>(std::lround(x * (1 - t) + y * t)); };
    return qRgb(mix(qRed(a), qRed(b)), mix(qGreen(a), qGreen(b)), mix(qBlue(a), qBlue(b)));
}

qreal snap(qreal value, qreal dpr, bool up) {
    qreal device = value * dpr;
    return (up ? std::ceil(device - 1e-6) : std::round(device)) / dpr;
}

}  // namespace

TerminalRenderer::TerminalRenderer() : TerminalRenderer(defaultFont()) {}

TerminalRenderer::TerminalRenderer(const QFont& font) {
    setFont(font);
}

QFont TerminalRenderer::defaultFont(int pointSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(pointSize);
    font.setWeight(QFont::Normal);
    font.setStyleHint(QFont::Monospace);
    return font;
}

void TerminalRenderer::setFont(const QFont& font, qreal devicePixelRatio) {
    font_ = font;
    font_.setKerning(false);
    dpr_ = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    glyphs_.setFont(font_);
    QFontMetricsF metrics(font_);
    cell_ = QSizeF(snap(metrics.horizontalAdvance(QLatin1Char('M')), dpr_, true),
                   snap(metrics.height(), dpr_, true));
    ascent_ = snap(metrics.ascent(), dpr_, false);
    line_ = std::max(1.0, std::round(cell_.height() * dpr_ / 16)) / dpr_;
}

QRectF TerminalRenderer::cellRect(unsigned col, unsigned row, unsigned width) const {
    return QRectF(col * cell_.width(), row * cell_.height(), width * cell_.width(), cell_.height());
}

TerminalRenderer::Colors TerminalRenderer::colorsOf(const term::Attributes& a,
                                                    const term::Palette& palette,
                                                    bool reverse) const {
    auto resolve = [&](term::Color c, bool foreground) {
        bool asForeground = foreground != reverse;
        if (c.kind() == term::Color::Kind::Default) {
            return rgbOf(asForeground ? palette.foreground : palette.background);
        }
        if (c.kind() == term::Color::Kind::DefaultInverted) {
            return rgbOf(asForeground ? palette.background : palette.foreground);
        }
        return rgbOf(palette.resolve(c, foreground));
    };
    Colors colors{resolve(a.foreground, true), resolve(a.background, false), 0};
    if (a.has(term::Attributes::Inverse)) std::swap(colors.foreground, colors.background);
    if (a.has(term::Attributes::Faint)) {
        colors.foreground = blend(colors.foreground, colors.background, 0.5);
    }
    colors.underline =
        a.underlineColor.isDefault() ? colors.foreground : resolve(a.underlineColor, true);
    return colors;
}

void TerminalRenderer::addGlyph(const term::Terminal& terminal, const term::Cell& cell, QPointF at,
                                QRgb color) {
    const bool bold = cell.attributes.has(term::Attributes::Bold);
    const bool italic = cell.attributes.has(term::Attributes::Italic);
    const auto style = static_cast<GlyphCache::Style>((bold ? 1 : 0) + (italic ? 2 : 0));
    const quint32 glyph = cell.isCluster() ? 0 : glyphs_.glyph(cell.ch, style);
    if (glyph == 0) {
        std::u32string_view cps = terminal.graphemes().codePoints(cell.ch);
        fallbacks_.push_back(Fallback{
            at, QString::fromUcs4(cps.data(), static_cast<qsizetype>(cps.size())), color, style});
        return;
    }
    const std::uint32_t key = (color & 0xFFFFFF) | (std::uint32_t{style} << 24);
    auto [it, fresh] = bucketIndex_.try_emplace(key, buckets_.size());
    if (fresh) buckets_.push_back(Bucket{color, style, {}, {}});
    Bucket& bucket = buckets_[it->second];
    bucket.glyphs.push_back(glyph);
    bucket.positions.push_back(at);
}

void TerminalRenderer::paintRows(QPainter& painter, const term::Terminal& terminal, unsigned first,
                                 unsigned last, const std::optional<SelectionSpan>& selection,
                                 CursorLook cursor, const QString& preedit) {
    if (terminal.rows() == 0) return;
    last = std::min(last, terminal.rows() - 1);
    if (first > last) return;
    if (buckets_.size() > 4096) {
        // Many true colours seen: start over rather than keep every empty bucket.
        buckets_.clear();
        bucketIndex_.clear();
    }
    for (Bucket& b : buckets_) {
        b.glyphs.clear();
        b.positions.clear();
    }
    fallbacks_.clear();
    decorations_.clear();

    const term::Palette& palette = terminal.palette();
    const bool reverse = terminal.modes().reverseVideo;
    const QRgb defaultBg = rgbOf(reverse ? palette.foreground : palette.background);
    const QRgb cursorColor = rgbOf(reverse ? palette.background : palette.foreground);
    const QRgb selectionBg = blend(defaultBg, cursorColor, 0.35);
    const qreal cw = cell_.width(), ch = cell_.height();
    const unsigned cols = terminal.cols();
    const std::size_t top = terminal.topVisibleRow();
    const bool block = cursor.shown && cursor.focused && terminal.cursorStyle() <= 2;
    const unsigned cursorCol = std::min(terminal.cursorColumn(), cols - 1);

    painter.fillRect(QRectF(0, first * ch, cols * cw, (last - first + 1) * ch), QColor(defaultBg));
    for (unsigned r = first; r <= last; ++r) {
        const term::Line* line = terminal.visibleLine(r);
        if (!line) continue;
        const qreal y = r * ch;
        qreal runStart = 0, runEnd = 0;
        QRgb runColor = defaultBg;
        auto flushRun = [&] {
            if (runEnd > runStart && runColor != defaultBg) {
                painter.fillRect(QRectF(runStart, y, runEnd - runStart, ch), QColor(runColor));
            }
        };
        for (unsigned c = 0; c < cols;) {
            const term::Cell& cell = line->cell(c);
            const unsigned w = std::min<unsigned>(std::max<unsigned>(cell.width, 1), cols - c);
            Colors colors = colorsOf(cell.attributes, palette, reverse);
            if (selection && selection->contains(top + r, c)) colors.background = selectionBg;
            if (block && r == terminal.cursorRow() && c == cursorCol) {
                colors.foreground = colors.background;
                colors.background = cursorColor;
            }
            const qreal x = c * cw;
            if (colors.background != runColor || x != runEnd) {
                flushRun();
                runStart = x;
                runColor = colors.background;
            }
            runEnd = x + w * cw;
            const auto& a = cell.attributes;
            if (!cell.isFiller() && cell.ch != U' ' && !a.has(term::Attributes::Invisible)) {
                addGlyph(terminal, cell, QPointF(x, y + ascent_), colors.foreground);
            }
            if (a.underline != term::Underline::None ||
                (a.flags & (term::Attributes::Strike | term::Attributes::Overline))) {
                decorations_.push_back(Decoration{
                    QRectF(x, y, w * cw, ch), a.underline, a.flags,
                    a.underline != term::Underline::None ? colors.underline : colors.foreground});
            }
            c += w;
        }
        flushRun();
    }

    for (const Bucket& b : buckets_) {
        if (b.glyphs.isEmpty()) continue;
        QGlyphRun run;
        run.setRawFont(glyphs_.rawFont(b.style));
        run.setGlyphIndexes(b.glyphs);
        run.setPositions(b.positions);
        painter.setPen(QColor(b.color));
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    for (const Fallback& f : fallbacks_) {
        painter.setFont(glyphs_.font(f.style));
        painter.setPen(QColor(f.color));
        painter.drawText(f.baseline, f.text);
    }
    for (const Decoration& d : decorations_) drawDecoration(painter, d);
    const unsigned cursorRow = terminal.cursorRow();
    if (cursor.shown && cursorRow >= first && cursorRow <= last) {
        if (!block) drawCursor(painter, terminal, cursor, cursorColor);
        if (!preedit.isEmpty()) {
            QRectF at = cellRect(cursorCol, cursorRow, static_cast<unsigned>(preedit.size()));
            painter.fillRect(at, QColor(defaultBg));
            QFont underlined = font_;
            underlined.setUnderline(true);
            painter.setFont(underlined);
            painter.setPen(QColor(cursorColor));
            painter.drawText(QPointF(at.left(), at.top() + ascent_), preedit);
        }
    }
}

void TerminalRenderer::drawDecoration(QPainter& painter, const Decoration& d) const {
    const QColor color(d.color);
    const qreal baseline = d.cell.top() + ascent_;
    const qreal under = std::min(baseline + 2 * line_, d.cell.bottom() - line_);
    auto bar = [&](qreal y) {
        painter.fillRect(QRectF(d.cell.left(), y, d.cell.width(), line_), color);
    };
    switch (d.underline) {
        case term::Underline::None:
            break;
        case term::Underline::Single:
            bar(under);
            break;
        case term::Underline::Double:
            bar(under);
            bar(std::max(baseline + line_ / 2, under - 2 * line_));
            break;
        case term::Underline::Curly: {
            QPainterPath wave;
            const qreal step = d.cell.width() / 4, amplitude = line_ * 1.5;
            wave.moveTo(d.cell.left(), under);
            for (int i = 1; i <= 4; ++i) {
                wave.lineTo(d.cell.left() + i * step, under + (i % 2 ? -amplitude : amplitude));
            }
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(color, line_));
            painter.drawPath(wave);
            painter.restore();
            break;
        }
        case term::Underline::Dotted:
        case term::Underline::Dashed: {
            const qreal piece = d.underline == term::Underline::Dotted ? line_ : 3 * line_;
            for (qreal x = d.cell.left(); x < d.cell.right(); x += 2 * piece) {
                painter.fillRect(QRectF(x, under, std::min(piece, d.cell.right() - x), line_),
                                 color);
            }
            break;
        }
    }
    if (d.flags & term::Attributes::Strike) bar(d.cell.top() + d.cell.height() * 0.55);
    if (d.flags & term::Attributes::Overline) bar(d.cell.top());
}

void TerminalRenderer::drawCursor(QPainter& painter, const term::Terminal& terminal,
                                  CursorLook cursor, QRgb color) const {
    const unsigned col = std::min(terminal.cursorColumn(), terminal.cols() - 1);
    const QRectF cell = cellRect(col, terminal.cursorRow());
    const QColor c(color);
    if (!cursor.focused) {
        painter.save();
        painter.setPen(QPen(c, line_));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(cell.adjusted(line_ / 2, line_ / 2, -line_ / 2, -line_ / 2));
        painter.restore();
        return;
    }
    const unsigned style = terminal.cursorStyle();
    if (style == 3 || style == 4) {
        painter.fillRect(QRectF(cell.left(), cell.bottom() - 2 * line_, cell.width(), 2 * line_),
                         c);
    } else {
        painter.fillRect(QRectF(cell.left(), cell.top(), 2 * line_, cell.height()), c);
    }
}

}  // namespace quorlex::terminal
