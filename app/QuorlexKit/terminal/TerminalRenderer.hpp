// Paints rows of a terminal with Qt. Cells are sized in whole device pixels. A glyph's coverage
// is rasterised once; a cell's picture (glyph, style and both colours) is blended from it and
// kept once the pair is painted a second time, and a pair without a picture, or a glyph of plain
// fills, is blended from the coverage as its row is written. Pictures are made, and the coverage
// of printable ASCII and of frame glyphs is rasterised ahead, in short slices of idle time after
// a paint or a font change, never within a paint. A row is composed into the painter's image where
// it can take the pixels as they are, else into one row image, drawn in one call. Glyphs the font
// lacks, decorations, the cursor and the input method's preedit text are painted over the rows;
// the renderer keeps how far each row's painting reached, so a view repaints a changed row with
// only the neighbours that reach into it or that it reaches.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QSizeF>
#include <QString>
#include <QTimer>
#include <QTransform>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "term/Terminal.hpp"
#include "terminal/CoverageBlend.hpp"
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

// Rows above and below its own that the painting of a row may touch.
struct RowReach {
    unsigned above = 0, below = 0;
    bool operator==(const RowReach&) const = default;
};

struct CursorLook {
    bool shown = true;    // the view shows the bottom and the program keeps the cursor visible
    bool focused = true;  // a filled block; otherwise an outline
};

class TerminalRenderer {
  public:
    TerminalRenderer();
    explicit TerminalRenderer(const QFont& font);
    // Its idle timer calls back into it.
    TerminalRenderer(const TerminalRenderer&) = delete;
    TerminalRenderer& operator=(const TerminalRenderer&) = delete;

    // The system's monospaced font at that size, regular weight.
    static QFont defaultFont(int pixelSize = 19);

    void setFont(const QFont& font, qreal devicePixelRatio = 1.0);
    const QFont& font() const { return font_; }
    QSizeF cellSize() const { return cell_; }
    QRectF cellRect(unsigned col, unsigned row, unsigned width = 1) const;
    static QColor toColor(term::Rgb rgb) { return QColor(rgb.r, rgb.g, rgb.b); }

    // Paints rows [first, last] of the terminal's displayed area.
    void paintRows(QPainter& painter, const term::Terminal& terminal, unsigned first, unsigned last,
                   const std::optional<SelectionSpan>& selection, CursorLook cursor,
                   const QString& preedit = {});

    // The rows a row's painting reaches as the terminal stands: glyphs drawn by a fallback font
    // (characters the font lacks, combining clusters) keep their own height, a curly underline
    // swings below its cell, and so may `preedit`, shown at the cursor. Cell pictures are cut to
    // their cells and reach nothing.
    RowReach reachOf(const term::Terminal& terminal, unsigned row, const QString& preedit = {});
    // The reach of a visible row when it was last painted; none for one not painted since the
    // grid or the font changed.
    RowReach paintedReach(unsigned row) const;
    // [first, last] widened to the rows whose last painting reached into it.
    std::pair<unsigned, unsigned> rowsReaching(unsigned first, unsigned last) const;

    // Pictures or glyph coverage wait to be made in idle time (the event loop's next turns).
    bool hasIdleWork() const { return wantedNext_ < wanted_.size() || !warming_.empty(); }

  private:
    // Pixels of cell pictures kept (2 MB, a huge page). A picture is copied faster than its
    // coverage is blended only while it is in the processor's cache: pictures of more pairs
    // than that are read from memory, and a screen of them paints slower than blending it.
    static constexpr std::size_t kPicturePixelBudget = std::size_t{1} << 19;
    // Pixels of glyph coverage kept before it starts over (16 MB), and reserved at the start.
    static constexpr std::size_t kMaskPixelBudget = std::size_t{4} << 20;
    static constexpr std::size_t kMaskPixelReserve = std::size_t{1} << 20;
    // Cell pictures kept before the cache starts over: more than a screen of 200x60 cells in
    // colours never seen.
    static constexpr std::size_t kMaxPictures = std::size_t{1} << 15;
    // The longest a slice of idle work keeps the event loop (and a key press) waiting.
    static constexpr std::chrono::microseconds kIdleSlice{1000};
    // Rows of a paint from which they are put beside the painting thread too: waking another
    // thread costs about what putting a row does.
    static constexpr std::size_t kRowsComposedApart = 8;

    struct PictureKey {
        std::uint64_t glyph;   // glyph index, style and width
        std::uint64_t colors;  // foreground and background
        bool operator==(const PictureKey&) const = default;
    };
    // The lines of a glyph's cell with any coverage, [top, bottom).
    struct Ink {
        int top = 0, bottom = 0;
    };
    // What a line of a glyph's coverage holds: nothing, full cover, or edges to blend.
    enum class Cover : std::uint8_t { None, Full, Partial };
    // A glyph's coverage by offsets into maskPixels_ and maskLines_ (which may grow while a row
    // is composed).
    struct Mask {
        std::size_t at = 0;     // its pixels, a line of `width` cells per cell line
        std::size_t lines = 0;  // its lines' Cover
        Ink ink;
        // Mostly plain fills (block elements, rules): composed from the coverage as fast as a
        // picture is copied.
        bool direct = false;
    };
    // Offsets of cell pictures by key, open addressing over a power-of-two table: a lookup is
    // mostly one probe into one array, which a screen of 12000 cells does every paint.
    class PictureIndex {
      public:
        static constexpr std::size_t none = ~std::size_t{0};
        // The key was painted once, without a picture.
        static constexpr std::size_t seenOnce = none - 1;
        // Painted again: its picture waits for idle time.
        static constexpr std::size_t wanted = none - 2;
        struct Entry {
            std::size_t at = none;
            Ink ink;
        };
        // A table for `capacity` entries, allocated and touched here, never grown: a paint
        // never waits for memory.
        explicit PictureIndex(std::size_t capacity);
        Entry* find(const PictureKey& key);
        // The key's entry; a key not there is added with `entry` in the same probe (none when
        // the table is full), and `added` says so.
        Entry* findOrAdd(const PictureKey& key, Entry entry, bool& added);
        // Keeps the table's memory.
        void clear();
        std::size_t size() const { return used_; }
        std::size_t capacity() const { return slots_.size() / 2; }

      private:
        struct Slot {
            PictureKey key{};
            Entry entry;
        };
        static std::size_t hash(const PictureKey& key);
        std::vector<Slot> slots_;
        std::size_t used_ = 0;
    };
    // Where a row's pixels go: straight into the painter's own image when nothing stands
    // between (no clip cutting the row, no scaling but the pixel ratio, an opaque copy), else
    // into `row_`, which is then drawn.
    struct DirectTarget {
        QRgb* bits = nullptr;
        std::size_t stride = 0;  // in pixels
        QRect bounds;            // of the image, in device pixels
        QRegion clip;            // the device's clip; empty when there is none
        QTransform toDevice;
    };
    struct Fallback {
        QPointF baseline;
        QString text;
        QRgb color;
        GlyphCache::Style style;
        bool wide;
    };
    struct Decoration {
        QRectF cell;
        term::Underline underline;
        std::uint8_t flags;  // Strike and Overline of Attributes
        QRgb color;
    };
    // A cell's pixels in a row being composed: a kept picture, its glyph's coverage blended
    // with its colours as the row is written, or a plain fill of the background.
    struct Span {
        const QRgb* picture = nullptr;
        const Mask* mask = nullptr;  // in maskIndex_, which keeps it while a paint lasts
        QRgb fill = 0;        // the background
        QRgb foreground = 0;  // for a mask
        int width = 0;        // in device pixels
        // The picture holds only these lines of the cell; the rest are the fill.
        int inkTop = 0, inkBottom = 0;
    };
    struct Colors {
        QRgb foreground;
        QRgb background;
        QRgb underline;
    };
    // A pair whose picture idle time makes.
    struct Wanted {
        PictureKey key;
        const Mask* mask;  // in maskIndex_
        QRgb foreground, background;
        int width;
    };
    // A glyph whose coverage idle time rasterises.
    struct Warming {
        quint32 glyph;
        GlyphCache::Style style;
    };

    Colors colorsOf(const term::Attributes& a, const term::Palette& palette, bool reverse) const;
    // The text of a cell when a fallback font draws it, else none.
    std::optional<QString> fallbackText(const term::Terminal& terminal, const term::Cell& cell,
                                        GlyphCache::Style style);
    // The line of an underline, from the top of its cell.
    qreal underlineTop() const;
    // The rows ink from `top` to `bottom` touches, both measured from the top of its row.
    RowReach rowsTouched(qreal top, qreal bottom) const;
    RowReach fallbackReach(const QString& text, GlyphCache::Style style, bool wide);
    void chooseEmojiFonts();
    // The font a fallback text is drawn in: the colour emoji font first for emoji.
    const QFont& fallbackFont(const QString& text, GlyphCache::Style style, bool wide) const;
    void notePaintedReach(const term::Terminal& terminal, unsigned first, unsigned last,
                          const QString& preedit);
    // The coverage of a glyph in a cell (per colour channel), drawn once per glyph.
    const Mask& glyphMask(quint32 glyph, GlyphCache::Style style, unsigned width);
    // Lines [first, last) of a glyph's coverage in its colours, `stride` pixels apart in `out`.
    void coverLines(QRgb* out, std::size_t stride, const Mask& mask, int first, int last, int width,
                    QRgb foreground, QRgb background) const;
#if defined(QUORLEX_WIDE_BLEND)
    // All of a cell's lines, in code built for AVX2.
    [[gnu::always_inline, gnu::target("avx2")]] inline void coverLinesWide(
        QRgb* out, std::size_t stride, const Mask& mask, int width, QRgb foreground,
        QRgb background) const;
#endif
    // A cell's glyph in its colours: a picture kept from an earlier paint, else the coverage
    // itself; a pair painted before is left for idle time to make its picture.
    Span cellPicture(quint32 glyph, GlyphCache::Style style, unsigned width, QRgb foreground,
                     QRgb background);
    // What a cell puts in its row; a glyph the font lacks is noted as a fallback.
    Span cellSpan(const term::Terminal& terminal, const term::Cell& cell, unsigned width,
                  QPointF at, const Colors& colors);
    // A composed row's spans into `out`, `stride` pixels a line. Reads only what no paint
    // changes once its rows are composed, so rows are put from several threads at once.
    void putRow(const Span* begin, const Span* end, QRgb* out, std::size_t stride) const;
    // A cell's kept picture, or its plain fill; in code built for AVX2 when `Wide`.
    template <bool Wide>
    [[gnu::always_inline]] inline void putPicture(const Span& span, QRgb* out,
                                                  std::size_t stride) const;
#if defined(QUORLEX_WIDE_BLEND)
    // putRow() where the processor has AVX2: eight pixels blended at a time.
    [[gnu::target("avx2")]] void putRowWide(const Span* begin, const Span* end, QRgb* out,
                                            std::size_t stride) const;
#endif
    std::optional<DirectTarget> directTarget(QPainter& painter) const;
    // The picture index is nearly full: time to start over.
    bool manyPairsSeen() const;
    // Drops every picture, and the coverage too when `masks`; what idle time was to make with
    // them goes as well.
    void startOver(bool masks);
    // One slice of idle work, then the next slice is asked for while work is left.
    void workIdle();
    void drawDecoration(QPainter& painter, const Decoration& d) const;
    void drawCursor(QPainter& painter, const term::Terminal& terminal, CursorLook cursor,
                    QRgb color) const;

    QFont font_;
    qreal dpr_ = 1.0;
    QSizeF cell_;
    qreal ascent_ = 0;
    qreal line_ = 1;  // decoration thickness
    int lightStroke_ = 1;  // of a drawn light rule, in device pixels
    std::array<QFont, 4> emoji_;  // by style
    int cellWidthPx_ = 1, cellHeightPx_ = 1;
    GlyphCache glyphs_;
    PictureIndex pictureIndex_{kMaxPictures};  // into pool_
    // Cell pictures, kPicturePixelBudget of them.
    std::unique_ptr<QRgb[], void (*)(QRgb*)> pool_{nullptr, nullptr};
    std::size_t poolUsed_ = 0;
    std::unordered_map<std::uint64_t, Mask> maskIndex_;
    // The masks of a font's first glyphs (most text), by glyph, style and width: found without
    // hashing, as every cell of a paint looks its mask up.
    static constexpr quint32 kListedGlyphs = 1024;
    std::vector<const Mask*> listedMasks_ = std::vector<const Mask*>(kListedGlyphs * 8, nullptr);
    std::vector<QRgb> maskPixels_;
    std::vector<Cover> maskLines_;
    std::vector<Span> spans_;    // the rows being composed, one after another
    // A row composed straight into the painter's image, put once every row is composed.
    struct RowJob {
        std::size_t begin, end;  // in spans_
        QRgb* out;
        std::size_t stride;
    };
    std::vector<RowJob> rowJobs_;
    QImage row_;
    std::vector<Fallback> fallbacks_;
    std::vector<Decoration> decorations_;
    std::vector<Wanted> wanted_;
    std::size_t wantedNext_ = 0;  // the first in wanted_ not made yet
    std::size_t wantedPixels_ = 0;  // the room wanted_ takes in the pool
    std::vector<Warming> warming_;
    std::vector<RowReach> painted_;  // by visible row
    unsigned widestReach_ = 0;       // the most rows any of painted_ reaches
    // The reach of fallback texts by style, measured once.
    std::array<std::unordered_map<QString, RowReach>, 4> fallbackReach_;
    QTimer idle_;
};

}  // namespace quorlex::terminal
