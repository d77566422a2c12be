// Paints rows of a terminal with Qt. Cells are sized in whole device pixels, and a cell's
// picture (glyph, style and both colours) is rasterised once and kept: a row is composed by
// copying those pictures into one row image, drawn in one call. Glyphs the font lacks,
// decorations, the cursor and the input method's preedit text are painted over the rows.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QSizeF>
#include <QString>

#include <functional>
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
    // Pixels of cell pictures kept before the cache starts over (16 MB).
    static constexpr std::size_t kPicturePixelBudget = std::size_t{4} << 20;

    struct PictureKey {
        std::uint64_t glyph;   // glyph index, style and width
        std::uint64_t colors;  // foreground and background
        bool operator==(const PictureKey&) const = default;
    };
    struct PictureKeyHash {
        std::size_t operator()(const PictureKey& k) const {
            return std::hash<std::uint64_t>()(k.glyph * 0x9E3779B97F4A7C15ull ^ k.colors);
        }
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
    // The coverage of a glyph in a cell (per colour channel), drawn once per glyph.
    const QRgb* glyphMask(quint32 glyph, GlyphCache::Style style, unsigned width);
    // The pixels of one cell picture, rows of `width` cells; valid until the next call.
    const QRgb* cellPicture(quint32 glyph, GlyphCache::Style style, unsigned width, QRgb foreground,
                            QRgb background);
    void composeCell(const term::Terminal& terminal, const term::Cell& cell, unsigned col,
                     unsigned width, QPointF at, const Colors& colors);
    void drawDecoration(QPainter& painter, const Decoration& d) const;
    void drawCursor(QPainter& painter, const term::Terminal& terminal, CursorLook cursor,
                    QRgb color) const;

    QFont font_;
    qreal dpr_ = 1.0;
    QSizeF cell_;
    qreal ascent_ = 0;
    qreal line_ = 1;  // decoration thickness
    int cellWidthPx_ = 1, cellHeightPx_ = 1;
    GlyphCache glyphs_;
    std::unordered_map<PictureKey, std::size_t, PictureKeyHash> pictureIndex_;  // into pixels
    std::vector<QRgb> picturePixels_;
    std::unordered_map<std::uint64_t, std::size_t> maskIndex_;  // into maskPixels_
    std::vector<QRgb> maskPixels_;
    std::vector<QRgb> scratch_;  // a picture that did not fit in the pool
    QImage row_;
    std::vector<Fallback> fallbacks_;
    std::vector<Decoration> decorations_;
};

}  // namespace quorlex::terminal
