// Paints rows of a terminal with Qt: backgrounds first, then every glyph of one colour and
// style as one glyph run at the cell positions, then decorations, the cursor and the
// input method's preedit text. Cells are sized in device pixels so rows stay crisp.
#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QSizeF>
#include <QString>

#include <optional>
#include <unordered_map>
#include <vector>

#include "term/Terminal.hpp"
#include "terminal/GlyphCache.hpp"

namespace quorlex::terminal {

// Selected cells between two buffer positions (absolute rows), both ends included.
struct SelectionSpan {
    std::size_t startRow = 0;
    unsigned startCol = 0;
    std::size_t endRow = 0;
    unsigned endCol = 0;

    bool contains(std::size_t row, unsigned col) const {
        if (row < startRow || row > endRow) return false;
        if (row == startRow && col < startCol) return false;
        return !(row == endRow && col > endCol);
    }
};

struct CursorLook {
    bool shown = true;    // the view shows the bottom and the program keeps the cursor visible
    bool focused = true;  // a filled block; otherwise an outline
};

class TerminalRenderer {
  public:
    TerminalRenderer();
    explicit TerminalRenderer(const QFont& font);

    // The system's monospaced font at that size, regular weight.
    static QFont defaultFont(int pointSize = 19);

    void setFont(const QFont& font, qreal devicePixelRatio = 1.0);
    const QFont& font() const { return font_; }
    QSizeF cellSize() const { return cell_; }
    QRectF cellRect(unsigned col, unsigned row, unsigned width = 1) const;
    static QColor toColor(term::Rgb rgb) { return QColor(rgb.r, rgb.g, rgb.b); }

    // Paints rows [first, last] of the terminal's displayed area.
    void paintRows(QPainter& painter, const term::Terminal& terminal, unsigned first, unsigned last,
                   const std::optional<SelectionSpan>& selection, CursorLook cursor,
                   const QString& preedit = {});

  private:
    struct Bucket {
        QRgb color = 0;
        GlyphCache::Style style = GlyphCache::Regular;
        QList<quint32> glyphs;
        QList<QPointF> positions;
    };
    struct Fallback {
        QPointF baseline;
        QString text;
        QRgb color;
        GlyphCache::Style style;
    };
    struct Decoration {
        QRectF cell;
        term::Underline underline;
        std::uint8_t flags;  // Strike and Overline of Attributes
        QRgb color;
    };
    struct Colors {
        QRgb foreground;
        QRgb background;
        QRgb underline;
    };

    Colors colorsOf(const term::Attributes& a, const term::Palette& palette, bool reverse) const;
    void addGlyph(const term::Terminal& terminal, const term::Cell& cell, QPointF at, QRgb color);
    void drawDecoration(QPainter& painter, const Decoration& d) const;
    void drawCursor(QPainter& painter, const term::Terminal& terminal, CursorLook cursor,
                    QRgb color) const;

    QFont font_;
    qreal dpr_ = 1.0;
    QSizeF cell_;
    qreal ascent_ = 0;
    qreal line_ = 1;  // decoration thickness
    GlyphCache glyphs_;
    std::unordered_map<std::uint32_t, std::size_t> bucketIndex_;  // colour and style
    std::vector<Bucket> buckets_;
    std::vector<Fallback> fallbacks_;
    std::vector<Decoration> decorations_;
};

}  // namespace quorlex::terminal
