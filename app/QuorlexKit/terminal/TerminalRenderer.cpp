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
    cellWidthPx_ = std::max(1, static_cast<int>(std::lround(cell_.width() * dpr_)));
    cellHeightPx_ = std::max(1, static_cast<int>(std::lround(cell_.height() * dpr_)));
    pictureIndex_.clear();
    picturePixels_.clear();
    // Reserved once: growing by reallocation would touch every page again (each a fault).
    picturePixels_.reserve(kPicturePixelBudget + (std::size_t{1} << 16));
    maskIndex_.clear();
    maskPixels_.clear();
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

const QRgb* TerminalRenderer::glyphMask(quint32 glyph, GlyphCache::Style style, unsigned width) {
    const std::uint64_t key = (std::uint64_t{glyph} << 3) | (std::uint64_t{style} << 1) | (width - 1);
    if (auto it = maskIndex_.find(key); it != maskIndex_.end()) return maskPixels_.data() + it->second;
    const int w = static_cast<int>(width) * cellWidthPx_;
    QImage mask(w, cellHeightPx_, QImage::Format_RGB32);
    mask.fill(Qt::black);
    mask.setDevicePixelRatio(dpr_);
    {
        QPainter painter(&mask);
        QGlyphRun run;
        run.setRawFont(glyphs_.rawFont(style));
        run.setGlyphIndexes({glyph});
        run.setPositions({QPointF(0, ascent_)});
        painter.setPen(Qt::white);
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    const std::size_t at = maskPixels_.size();
    maskPixels_.resize(at + static_cast<std::size_t>(w) * cellHeightPx_);
    for (int y = 0; y < cellHeightPx_; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        std::copy(line, line + w, maskPixels_.begin() + at + static_cast<std::size_t>(y) * w);
    }
    maskIndex_.emplace(key, at);
    return maskPixels_.data() + at;
}

const QRgb* TerminalRenderer::cellPicture(quint32 glyph, GlyphCache::Style style, unsigned width,
                                          QRgb foreground, QRgb background) {
    const PictureKey key{(std::uint64_t{glyph} << 3) | (std::uint64_t{style} << 1) | (width - 1),
                         (std::uint64_t{foreground & 0xFFFFFFu} << 24) | (background & 0xFFFFFFu)};
    if (auto it = pictureIndex_.find(key); it != pictureIndex_.end()) {
        return picturePixels_.data() + it->second;
    }
    // A new colour pair costs a blend of the glyph's coverage, never a rasterisation: screens
    // of true colour (pictures drawn with half blocks) paint as fast the first time.
    const QRgb* mask = glyphMask(glyph, style, width);
    const std::size_t count = static_cast<std::size_t>(width) * cellWidthPx_ * cellHeightPx_;
    // A full pool is never grown within a paint (the paint after starts it over): this
    // picture is blended for once.
    const bool keep = picturePixels_.size() + count <= picturePixels_.capacity();
    if (!keep) scratch_.resize(count);
    const std::size_t at = picturePixels_.size();
    if (keep) picturePixels_.resize(at + count);
    QRgb* out = keep ? picturePixels_.data() + at : scratch_.data();
    auto mix = [](int bg, int fg, int coverage) { return bg + ((fg - bg) * coverage + 127) / 255; };
    const int fr = qRed(foreground), fg = qGreen(foreground), fb = qBlue(foreground);
    const int br = qRed(background), bgg = qGreen(background), bb = qBlue(background);
    for (std::size_t i = 0; i < count; ++i) {
        const QRgb m = mask[i] & 0xFFFFFFu;
        // Most of a glyph is either untouched or fully covered.
        if (m == 0) {
            out[i] = background;
            continue;
        }
        if (m == 0xFFFFFFu) {
            out[i] = foreground;
            continue;
        }
        out[i] = qRgb(mix(br, fr, qRed(m)), mix(bgg, fg, qGreen(m)), mix(bb, fb, qBlue(m)));
    }
    if (keep) pictureIndex_.emplace(key, at);
    return out;
}

void TerminalRenderer::composeCell(const term::Terminal& terminal, const term::Cell& cell,
                                   unsigned col, unsigned width, QPointF at, const Colors& colors) {
    const auto& a = cell.attributes;
    quint32 glyph = 0;
    auto style = GlyphCache::Regular;
    if (!cell.isFiller() && cell.ch != U' ' && !a.has(term::Attributes::Invisible)) {
        style = static_cast<GlyphCache::Style>((a.has(term::Attributes::Bold) ? 1 : 0) +
                                               (a.has(term::Attributes::Italic) ? 2 : 0));
        glyph = cell.isCluster() ? 0 : glyphs_.glyph(cell.ch, style);
        if (glyph == 0) {
            // Qt's font fallback draws what our font lacks, over the cell's background.
            std::u32string_view cps = terminal.graphemes().codePoints(cell.ch);
            fallbacks_.push_back(Fallback{
                at, QString::fromUcs4(cps.data(), static_cast<qsizetype>(cps.size())),
                colors.foreground, style});
        }
    }
    const int w = static_cast<int>(width) * cellWidthPx_;
    const auto stride = static_cast<std::size_t>(row_.bytesPerLine() / 4);
    QRgb* out = reinterpret_cast<QRgb*>(row_.bits()) + static_cast<std::size_t>(col) * cellWidthPx_;
    if (glyph == 0) {
        for (int y = 0; y < cellHeightPx_; ++y) std::fill_n(out + y * stride, w, colors.background);
        return;
    }
    const QRgb* picture = cellPicture(glyph, style, width, colors.foreground, colors.background);
    for (int y = 0; y < cellHeightPx_; ++y) std::copy_n(picture + y * w, w, out + y * stride);
}

void TerminalRenderer::paintRows(QPainter& painter, const term::Terminal& terminal, unsigned first,
                                 unsigned last, const std::optional<SelectionSpan>& selection,
                                 CursorLook cursor, const QString& preedit) {
    if (terminal.rows() == 0) return;
    last = std::min(last, terminal.rows() - 1);
    if (first > last) return;
    // Many colours seen: start over rather than grow without end. Only here, so no picture
    // moves while a row is composed.
    if (picturePixels_.size() + (std::size_t{1} << 16) > picturePixels_.capacity()) {
        pictureIndex_.clear();
        picturePixels_.clear();
    }
    if (maskPixels_.size() > kPicturePixelBudget) {
        maskIndex_.clear();
        maskPixels_.clear();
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

    const QSize rowSize(static_cast<int>(cols) * cellWidthPx_, cellHeightPx_);
    if (row_.size() != rowSize) {
        row_ = QImage(rowSize, QImage::Format_RGB32);
        row_.setDevicePixelRatio(dpr_);
    }
    for (unsigned r = first; r <= last; ++r) {
        const term::Line* line = terminal.visibleLine(r);
        if (!line) continue;
        const qreal y = r * ch;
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
            composeCell(terminal, cell, c, w, QPointF(x, y + ascent_), colors);
            const auto& a = cell.attributes;
            if (a.underline != term::Underline::None ||
                (a.flags & (term::Attributes::Strike | term::Attributes::Overline))) {
                decorations_.push_back(Decoration{
                    QRectF(x, y, w * cw, ch), a.underline, a.flags,
                    a.underline != term::Underline::None ? colors.underline : colors.foreground});
            }
            c += w;
        }
        painter.drawImage(QPointF(0, y), row_);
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
