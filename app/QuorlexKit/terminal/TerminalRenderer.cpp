// Row painting.
#include "terminal/TerminalRenderer.hpp"

#include "terminal/CoverageBlend.hpp"
#include "terminal/RowComposers.hpp"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPaintEngine>
#include <QPainterPath>

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace quorlex::terminal {
namespace {

QRgb rgbOf(term::Rgb c) {
    return qRgb(c.r, c.g, c.b);
}

QRgb blend(QRgb a, QRgb b, double t) {
    auto mix = [t](int x, int y) { return static_cast<int>(std::lround(x * (1 - t) + y * t)); };
    return qRgb(mix(qRed(a), qRed(b)), mix(qGreen(a), qGreen(b)), mix(qBlue(a), qBlue(b)));
}

// A cell's row of pixels is a few dozen bytes: copied and filled inline, not by a library call
// per row.
void copyPixels(QRgb* out, const QRgb* in, int count) {
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        std::uint32_t four[4];
        std::memcpy(four, in + i, sizeof four);
        std::memcpy(out + i, four, sizeof four);
    }
    for (; i < count; ++i) out[i] = in[i];
}

void fillPixels(QRgb* out, QRgb color, int count) {
    int i = 0;
    const std::uint32_t four[4] = {color, color, color, color};
    for (; i + 4 <= count; i += 4) std::memcpy(out + i, four, sizeof four);
    for (; i < count; ++i) out[i] = color;
}

// Within the device's clip, or there is none.
bool inside(const QRect& rect, const QRegion& clip) {
    if (clip.isEmpty()) return true;
    if (clip.rectCount() == 1) return clip.boundingRect().contains(rect);
    return QRegion(rect).subtracted(clip).isEmpty();
}

// The picture pool: allocated once (growing it by reallocation would copy it into fresh pages),
// in huge pages where the system offers them, and touched here: a page fault is dear on a loaded
// machine, and a huge page's first fault takes milliseconds, which no paint or idle slice
// should wait for.
std::unique_ptr<QRgb[], void (*)(QRgb*)> allocatePool(std::size_t pixels) {
    constexpr std::size_t hugePage = std::size_t{2} << 20;
    const std::size_t bytes = (pixels * sizeof(QRgb) + hugePage - 1) / hugePage * hugePage;
    auto* memory = static_cast<QRgb*>(std::aligned_alloc(hugePage, bytes));
    if (!memory) throw std::bad_alloc();
    ::madvise(memory, bytes, MADV_HUGEPAGE);
    std::memset(memory, 0, bytes);
    return {memory, [](QRgb* p) { std::free(p); }};
}

// A cell that shows a character: not a wide one's filler, a blank or hidden text.
bool inked(const term::Cell& cell) {
    return !cell.isFiller() && cell.ch != U' ' && !cell.attributes.has(term::Attributes::Invisible);
}

// The character or cluster of a cell, as a fallback font draws it.
QString textOf(const term::Terminal& terminal, const term::Cell& cell) {
    const std::u32string_view cps = terminal.graphemes().codePoints(cell.ch);
    return QString::fromUcs4(cps.data(), static_cast<qsizetype>(cps.size()));
}

GlyphCache::Style styleOf(const term::Attributes& a) {
    return static_cast<GlyphCache::Style>((a.has(term::Attributes::Bold) ? 1 : 0) +
                                          (a.has(term::Attributes::Italic) ? 2 : 0));
}

qreal snap(qreal value, qreal dpr) {
    return std::round(value * dpr) / dpr;
}

// Characters shown as emoji (in colour, where a colour font is installed): those asked for with
// the emoji variation selector, the pictographs, and the symbols the width table makes wide.
bool prefersEmoji(const QString& text, bool wide) {
    const QList<uint> cps = text.toUcs4();
    if (cps.isEmpty()) return false;
    if (cps.contains(0xFE0F)) return true;
    const uint first = cps.front();
    if (first >= 0x1F000 && first <= 0x1FAFF) return true;
    return wide && first >= 0x2300 && first <= 0x2BFF;
}

// The first colour emoji font installed, none when there is none.
const QString& colourEmojiFamily() {
    static const QString family = [] {
        for (const char* name : {"Noto Color Emoji", "Twemoji", "JoyPixels", "EmojiOne Color"}) {
            if (QFontDatabase::hasFamily(QString::fromLatin1(name))) return QString::fromLatin1(name);
        }
        return QString();
    }();
    return family;
}

}  // namespace

TerminalRenderer::TerminalRenderer() : TerminalRenderer(defaultFont()) {}

TerminalRenderer::TerminalRenderer(const QFont& font) {
    idle_.setSingleShot(true);
    idle_.setInterval(0);
    QObject::connect(&idle_, &QTimer::timeout, &idle_, [this] { workIdle(); });
    // Room for the coverage of a few thousand glyphs, reserved once and filled as they come: a
    // copy into fresh pages as the buffers grow would stall a paint (or an idle slice) for
    // milliseconds.
    maskPixels_.reserve(kMaskPixelReserve);
    maskLines_.reserve(kMaskPixelReserve / 8);
    maskIndex_.reserve(kMaskPixelReserve / 256);
    setFont(font);
}

QFont TerminalRenderer::defaultFont(int pixelSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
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
    // A cell as xterm sizes it: the font's advance rounded to whole device pixels, and its
    // ascent and descent each raised to whole device pixels, the baseline below the ascent.
    auto whole = [this](qreal v) { return std::ceil(v * dpr_ - 1e-3) / dpr_; };
    ascent_ = whole(metrics.ascent());
    cell_ = QSizeF(snap(metrics.horizontalAdvance(QLatin1Char('M')), dpr_),
                   ascent_ + whole(metrics.descent()));
    cell_ = cell_.expandedTo(QSizeF(1 / dpr_, 1 / dpr_));
    lightStroke_ = lightStrokeFor(QFontInfo(font_).pixelSize() * dpr_);
    chooseEmojiFonts();
    line_ = std::max(1.0, std::round(cell_.height() * dpr_ / 16)) / dpr_;
    cellWidthPx_ = std::max(1, static_cast<int>(std::lround(cell_.width() * dpr_)));
    cellHeightPx_ = std::max(1, static_cast<int>(std::lround(cell_.height() * dpr_)));
    if (!pool_) pool_ = allocatePool(kPicturePixelBudget);
    startOver(true);
    painted_.clear();
    widestReach_ = 0;
    for (auto& known : fallbackReach_) known.clear();
    // The coverage a first screen most likely needs, ready before it comes: printable ASCII in
    // every style, then the lines and blocks programs draw frames with.
    warming_.clear();
    auto warm = [&](char32_t from, char32_t to, GlyphCache::Style style) {
        for (char32_t ch = from; ch <= to; ++ch) {
            if (const quint32 glyph = glyphs_.glyph(ch, style)) warming_.push_back({glyph, style});
        }
    };
    for (auto style : {GlyphCache::Regular, GlyphCache::Bold, GlyphCache::Italic,
                       GlyphCache::BoldItalic})
        warm(0x21, 0x7E, style);
    warm(0x2500, 0x259F, GlyphCache::Regular);
    std::reverse(warming_.begin(), warming_.end());  // taken from the back
    idle_.start();
}

// Qt's own fallback takes the first font that has a character, mostly a monochrome symbol
// font: emoji name the colour font first, sized so that a pictograph fits its two cells.
void TerminalRenderer::chooseEmojiFonts() {
    const QString& family = colourEmojiFamily();
    for (int s = GlyphCache::Regular; s <= GlyphCache::BoldItalic; ++s) {
        QFont font = glyphs_.font(static_cast<GlyphCache::Style>(s));
        if (!family.isEmpty()) {
            const int pixels = QFontInfo(font).pixelSize();
            font.setFamilies({family, font.family()});
            font.setPixelSize(pixels);
            const qreal advance =
                QFontMetricsF(font).horizontalAdvance(QString::fromUcs4(U"\U0001F600", 1));
            if (advance > 2 * cell_.width()) {
                font.setPixelSize(std::max(
                    1, static_cast<int>(std::floor(pixels * 2 * cell_.width() / advance))));
            }
        }
        emoji_[s] = font;
    }
}

const QFont& TerminalRenderer::fallbackFont(const QString& text, GlyphCache::Style style,
                                            bool wide) const {
    return prefersEmoji(text, wide) ? emoji_[style] : glyphs_.font(style);
}

bool TerminalRenderer::manyPairsSeen() const {
    return pictureIndex_.size() + pictureIndex_.capacity() / 8 > pictureIndex_.capacity();
}

void TerminalRenderer::startOver(bool masks) {
    pictureIndex_.clear();
    poolUsed_ = 0;
    wanted_.clear();
    wantedNext_ = 0;
    wantedPixels_ = 0;
    if (!masks) return;
    maskIndex_.clear();
    std::fill(listedMasks_.begin(), listedMasks_.end(), nullptr);
    maskPixels_.clear();
    maskLines_.clear();
}

std::size_t TerminalRenderer::PictureIndex::hash(const PictureKey& key) {
    std::uint64_t h = key.glyph * 0x9E3779B97F4A7C15ull ^ key.colors * 0xC2B2AE3D27D4EB4Full;
    return static_cast<std::size_t>(h ^ (h >> 29));
}

TerminalRenderer::PictureIndex::PictureIndex(std::size_t capacity) {
    std::size_t size = 1;
    while (size < capacity * 2) size *= 2;
    slots_.assign(size, Slot{});
}

TerminalRenderer::PictureIndex::Entry* TerminalRenderer::PictureIndex::find(
    const PictureKey& key) {
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (slot.entry.at == none) return nullptr;
        if (slot.key == key) return &slot.entry;
    }
}

TerminalRenderer::PictureIndex::Entry* TerminalRenderer::PictureIndex::findOrAdd(
    const PictureKey& key, Entry entry, bool& added) {
    added = false;
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash(key) & mask;
    while (slots_[i].entry.at != none) {
        if (slots_[i].key == key) return &slots_[i].entry;
        i = (i + 1) & mask;
    }
    // At most half full, so every probe ends at an empty slot soon.
    if (used_ >= capacity()) return nullptr;
    ++used_;
    slots_[i] = Slot{key, entry};
    added = true;
    return &slots_[i].entry;
}

void TerminalRenderer::PictureIndex::clear() {
    if (used_ == 0) return;
    std::fill(slots_.begin(), slots_.end(), Slot{});
    used_ = 0;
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

const TerminalRenderer::Mask& TerminalRenderer::glyphMask(quint32 glyph, GlyphCache::Style style,
                                                         unsigned width) {
    const std::uint64_t key = (std::uint64_t{glyph} << 3) | (std::uint64_t{style} << 1) | (width - 1);
    const Mask** listed = glyph < kListedGlyphs && width <= 2 ? &listedMasks_[key] : nullptr;
    if (listed && *listed) return **listed;
    if (auto it = maskIndex_.find(key); it != maskIndex_.end()) {
        if (listed) *listed = &it->second;
        return it->second;
    }
    const int w = static_cast<int>(width) * cellWidthPx_;
    QImage image(w, cellHeightPx_, QImage::Format_RGB32);
    image.fill(Qt::black);
    image.setDevicePixelRatio(dpr_);
    if (GlyphCache::isDrawn(glyph)) {
        drawBoxCharacter(image, GlyphCache::drawnCharacter(glyph), lightStroke_);
    } else {
        QPainter painter(&image);
        QGlyphRun run;
        run.setRawFont(glyphs_.rawFont(style));
        run.setGlyphIndexes({glyph});
        run.setPositions({QPointF(0, ascent_)});
        painter.setPen(Qt::white);
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    Mask mask{maskPixels_.size(), maskLines_.size(), Ink{cellHeightPx_, 0}, false};
    maskPixels_.resize(mask.at + static_cast<std::size_t>(w) * cellHeightPx_);
    auto coverOf = [](QRgb m) {
        m &= 0xFFFFFFu;
        return m == 0 ? Cover::None : m == 0xFFFFFFu ? Cover::Full : Cover::Partial;
    };
    int edged = 0;  // lines with more than two fills and an edge pixel
    for (int y = 0; y < cellHeightPx_; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        std::copy(line, line + w,
                  maskPixels_.begin() + static_cast<std::ptrdiff_t>(mask.at) +
                      static_cast<std::ptrdiff_t>(y) * w);
        int runs = 0, partial = 0;
        bool none = true, full = true;
        for (int x = 0; x < w; ++x) {
            const Cover cover = coverOf(line[x]);
            if (x == 0 || cover != coverOf(line[x - 1])) ++runs;
            partial += cover == Cover::Partial;
            none = none && cover == Cover::None;
            full = full && cover == Cover::Full;
        }
        maskLines_.push_back(none ? Cover::None : full ? Cover::Full : Cover::Partial);
        if (partial > 1 || runs > 3) ++edged;
        if (!none) {
            mask.ink.top = std::min(mask.ink.top, y);
            mask.ink.bottom = y + 1;
        }
    }
    // Lines of fills cost no more than copying a picture of them: a block element or a rule,
    // whose edges may fall between pixels.
    mask.direct = edged <= 2;
    if (mask.ink.bottom == 0) mask.ink = Ink{};
    const Mask& kept = maskIndex_.emplace(key, mask).first->second;
    if (listed) *listed = &kept;
    return kept;
}

void TerminalRenderer::coverLines(QRgb* out, std::size_t stride, const Mask& mask, int first,
                                  int last, int width, QRgb foreground, QRgb background) const {
    const CoverageBlender blender(foreground, background);
    const auto w = static_cast<std::size_t>(width);
    const QRgb* coverage = maskPixels_.data() + mask.at + static_cast<std::size_t>(first) * w;
    const Cover* cover = maskLines_.data() + mask.lines + first;
    for (int y = first; y < last; ++y, out += stride, coverage += w, ++cover) {
        if (*cover == Cover::Partial)
            blender.line(out, coverage, width);
        else
            fillPixels(out, *cover == Cover::Full ? foreground : background, width);
    }
}

TerminalRenderer::Span TerminalRenderer::cellPicture(quint32 glyph, GlyphCache::Style style,
                                                    unsigned width, QRgb foreground,
                                                    QRgb background) {
    const int w = static_cast<int>(width) * cellWidthPx_;
    const Mask& mask = glyphMask(glyph, style, width);
    const Span direct{nullptr, &mask, background, foreground, w, mask.ink.top, mask.ink.bottom};
    // True-colour pictures drawn in block elements never fill the pool.
    if (mask.direct) return direct;
    const PictureKey key{(std::uint64_t{glyph} << 3) | (std::uint64_t{style} << 1) | (width - 1),
                         (std::uint64_t{foreground & 0xFFFFFFu} << 24) | (background & 0xFFFFFFu)};
    // A pair seen for the first time is blended as the row is written: colours that change
    // every frame (an animation) never cost a picture. Seen again, its picture is made in idle
    // time; making it now would cost the paint more than blending it.
    bool added = false;
    PictureIndex::Entry* kept =
        pictureIndex_.findOrAdd(key, PictureIndex::Entry{PictureIndex::seenOnce, mask.ink}, added);
    if (!kept || added) return direct;
    if (kept->at < PictureIndex::wanted)
        return Span{pool_.get() + kept->at, nullptr, background, foreground, w,
                    kept->ink.top, kept->ink.bottom};
    if (kept->at == PictureIndex::seenOnce) {
        // Past the pool's room the pair stays blended, which costs no more than a picture
        // read from memory.
        const std::size_t count = static_cast<std::size_t>(w) * (mask.ink.bottom - mask.ink.top);
        if (poolUsed_ + wantedPixels_ + count <= kPicturePixelBudget) {
            kept->at = PictureIndex::wanted;
            wanted_.push_back(Wanted{key, &mask, foreground, background, w});
            wantedPixels_ += count;
        }
    }
    return direct;
}

void TerminalRenderer::workIdle() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + kIdleSlice;
    // Many colours seen: start over here rather than within a paint.
    if (manyPairsSeen()) startOver(false);
    // In the order the paint met them, so a screen's pictures lie in the pool as its rows read
    // them. A picture takes a fraction of a microsecond: the clock is read every so many.
    for (std::size_t made = 1; wantedNext_ < wanted_.size(); ++made) {
        if (made % 64 == 0 && Clock::now() >= end) break;
        const Wanted pair = wanted_[wantedNext_++];
        // Only the lines with ink are kept: the rest of the cell is its background, filled.
        const Ink ink = pair.mask->ink;
        const std::size_t count = static_cast<std::size_t>(pair.width) * (ink.bottom - ink.top);
        wantedPixels_ -= count;
        PictureIndex::Entry* entry = pictureIndex_.find(pair.key);
        if (!entry || entry->at != PictureIndex::wanted) continue;
        coverLines(pool_.get() + poolUsed_, static_cast<std::size_t>(pair.width), *pair.mask,
                   ink.top, ink.bottom, pair.width, pair.foreground, pair.background);
        *entry = PictureIndex::Entry{poolUsed_, ink};
        poolUsed_ += count;
    }
    if (wantedNext_ == wanted_.size()) {
        wanted_.clear();
        wantedNext_ = 0;
    }
    while (!warming_.empty() && Clock::now() < end) {
        glyphMask(warming_.back().glyph, warming_.back().style, 1);
        warming_.pop_back();
    }
    if (hasIdleWork()) idle_.start();
}

std::optional<QString> TerminalRenderer::fallbackText(const term::Terminal& terminal,
                                                      const term::Cell& cell,
                                                      GlyphCache::Style style) {
    if (!inked(cell)) return std::nullopt;
    if (!cell.isCluster() && glyphs_.glyph(cell.ch, style) != 0) return std::nullopt;
    return textOf(terminal, cell);
}

TerminalRenderer::Span TerminalRenderer::cellSpan(const term::Terminal& terminal,
                                                 const term::Cell& cell, unsigned width,
                                                 QPointF at, const Colors& colors) {
    const auto style = styleOf(cell.attributes);
    const bool ink = inked(cell);
    const quint32 glyph = ink && !cell.isCluster() ? glyphs_.glyph(cell.ch, style) : 0;
    // Qt's font fallback draws what our font lacks, over the cell's background.
    if (ink && glyph == 0)
        fallbacks_.push_back(
            Fallback{at, textOf(terminal, cell), colors.foreground, style, width > 1});
    if (glyph == 0)
        return Span{nullptr, nullptr, colors.background, colors.foreground,
                    static_cast<int>(width) * cellWidthPx_, 0, 0};
    return cellPicture(glyph, style, width, colors.foreground, colors.background);
}

qreal TerminalRenderer::underlineTop() const {
    return std::min(ascent_ + 2 * line_, cell_.height() - line_);
}

RowReach TerminalRenderer::rowsTouched(qreal top, qreal bottom) const {
    // A pixel of slack each side for antialiased edges.
    const qreal h = cell_.height(), slack = 1.0;
    RowReach reach;
    if (top - slack < 0) reach.above = static_cast<unsigned>(std::ceil((slack - top) / h));
    if (bottom + slack > h)
        reach.below = static_cast<unsigned>(std::ceil((bottom + slack - h) / h));
    return reach;
}

RowReach TerminalRenderer::fallbackReach(const QString& text, GlyphCache::Style style,
                                         bool wide) {
    auto& known = fallbackReach_[style];
    if (const auto it = known.find(text); it != known.end()) return it->second;
    // Measured with the font the text is drawn in, from its baseline.
    const QRectF ink = QFontMetricsF(fallbackFont(text, style, wide)).boundingRect(text);
    const RowReach reach = rowsTouched(ascent_ + ink.top(), ascent_ + ink.bottom());
    if (known.size() >= 4096) known.clear();
    return known.emplace(text, reach).first->second;
}

RowReach TerminalRenderer::reachOf(const term::Terminal& terminal, unsigned row,
                                   const QString& preedit) {
    RowReach reach;
    auto widen = [&reach](RowReach r) {
        reach.above = std::max(reach.above, r.above);
        reach.below = std::max(reach.below, r.below);
    };
    if (const term::Line* line = terminal.visibleLine(row)) {
        const unsigned cols =
            std::min<unsigned>(terminal.cols(), static_cast<unsigned>(line->size()));
        for (unsigned c = 0; c < cols; ++c) {
            const term::Cell& cell = line->cell(c);
            if (cell.attributes.underline == term::Underline::Curly) {
                // The wave of drawDecoration, its pen's width around it.
                const qreal swing = line_ * 1.5 + line_ / 2;
                widen(rowsTouched(underlineTop() - swing, underlineTop() + swing));
            }
            const auto style = styleOf(cell.attributes);
            if (const auto text = fallbackText(terminal, cell, style))
                widen(fallbackReach(*text, style, cell.width > 1));
        }
    }
    if (!preedit.isEmpty()) {
        QFont underlined = font_;
        underlined.setUnderline(true);
        const QRectF ink = QFontMetricsF(underlined).boundingRect(preedit);
        widen(rowsTouched(std::min(0.0, ascent_ + ink.top()),
                          std::max(ascent_ + ink.bottom(), underlineTop() + line_)));
    }
    return reach;
}

void TerminalRenderer::notePaintedReach(const term::Terminal& terminal, unsigned first,
                                        unsigned last, const QString& preedit) {
    if (painted_.size() != terminal.rows()) {
        painted_.assign(terminal.rows(), RowReach{});
        widestReach_ = 0;
    }
    for (unsigned r = first; r <= last; ++r) {
        painted_[r] = reachOf(terminal, r, r == terminal.cursorRow() ? preedit : QString());
        widestReach_ = std::max({widestReach_, painted_[r].above, painted_[r].below});
    }
}

RowReach TerminalRenderer::paintedReach(unsigned row) const {
    return row < painted_.size() ? painted_[row] : RowReach{};
}

std::pair<unsigned, unsigned> TerminalRenderer::rowsReaching(unsigned first, unsigned last) const {
    const unsigned rows = static_cast<unsigned>(painted_.size());
    unsigned from = first, to = last;
    for (unsigned r = first > widestReach_ ? first - widestReach_ : 0; r < first; ++r) {
        if (r + painted_[r].below >= first) {
            from = r;
            break;
        }
    }
    for (unsigned r = last + 1; r < rows && r <= last + widestReach_; ++r)
        if (r < painted_[r].above + last + 1) to = r;
    return {from, to};
}

// Cell by cell across the row, all of a cell's lines at once: a cell in colours of its own sets
// its blend up once.
void TerminalRenderer::putRow(const Span* begin, const Span* end, QRgb* out,
                              std::size_t stride) const {
    // The copies and fills are in SSE's encoding too.
    clearUpperVectorHalves();
    for (const Span* s = begin; s != end; ++s) {
        const Span& span = *s;
        if (span.mask) {
            coverLines(out, stride, *span.mask, 0, cellHeightPx_, span.width, span.foreground,
                       span.fill);
        } else {
            QRgb* to = out;
            const QRgb* picture = span.picture;
            for (int py = 0; py < cellHeightPx_; ++py, to += stride) {
                if (picture && py >= span.inkTop && py < span.inkBottom) {
                    copyPixels(to, picture, span.width);
                    picture += span.width;
                } else {
                    fillPixels(to, span.fill, span.width);
                }
            }
        }
        out += span.width;
    }
}

std::optional<TerminalRenderer::DirectTarget> TerminalRenderer::directTarget(
    QPainter& painter) const {
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster) return std::nullopt;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image) return std::nullopt;
    auto* image = static_cast<QImage*>(device);
    const auto format = image->format();
    // Cell pictures are opaque: as they are in any of these formats.
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied)
        return std::nullopt;
    // Taking the bits of a shared image would copy it away from the painter.
    if (!image->isDetached() || painter.hasClipping() || painter.opacity() < 1.0) return std::nullopt;
    const auto mode = painter.compositionMode();
    if (mode != QPainter::CompositionMode_SourceOver && mode != QPainter::CompositionMode_Source)
        return std::nullopt;
    const QTransform toDevice = painter.deviceTransform();
    auto whole = [](qreal v) { return std::abs(v - std::round(v)) < 1e-6; };
    if (toDevice.type() > QTransform::TxScale || std::abs(toDevice.m11() - dpr_) > 1e-9 ||
        std::abs(toDevice.m22() - dpr_) > 1e-9 || !whole(toDevice.dx()) || !whole(toDevice.dy()))
        return std::nullopt;
    DirectTarget target;
    target.bits = reinterpret_cast<QRgb*>(image->bits());
    target.stride = static_cast<std::size_t>(image->bytesPerLine() / 4);
    target.bounds = image->rect();
    target.clip = engine->systemClip();
    target.toDevice = toDevice;
    return target;
}

void TerminalRenderer::paintRows(QPainter& painter, const term::Terminal& terminal, unsigned first,
                                 unsigned last, const std::optional<SelectionSpan>& selection,
                                 CursorLook cursor, const QString& preedit) {
    if (terminal.rows() == 0) return;
    last = std::min(last, terminal.rows() - 1);
    if (first > last) return;
    // Many colours or glyphs seen and no idle time since: start over rather than grow without
    // end. Only here, so nothing moves while a row is composed.
    if (manyPairsSeen()) startOver(false);
    if (maskPixels_.size() > kMaskPixelBudget) startOver(true);
    fallbacks_.clear();
    decorations_.clear();
    notePaintedReach(terminal, first, last, cursor.shown ? preedit : QString());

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
    const std::optional<DirectTarget> direct = directTarget(painter);
    const auto rowStride = static_cast<std::size_t>(row_.bytesPerLine() / 4);
    QRgb* const rowBits = reinterpret_cast<QRgb*>(row_.bits());
    spans_.clear();
    rowJobs_.clear();
    for (unsigned r = first; r <= last; ++r) {
        const term::Line* line = terminal.visibleLine(r);
        if (!line) continue;
        const qreal y = r * ch;
        const std::size_t rowBegin = spans_.size();
        const term::Attributes* resolved = nullptr;
        Colors runColors{};
        for (unsigned c = 0; c < cols;) {
            const term::Cell& cell = line->cell(c);
            const unsigned w = std::min<unsigned>(std::max<unsigned>(cell.width, 1), cols - c);
            // A run of text shares its attributes: resolved once per run.
            if (!resolved || !(cell.attributes == *resolved)) {
                resolved = &cell.attributes;
                runColors = colorsOf(cell.attributes, palette, reverse);
            }
            Colors colors = runColors;
            if (selection && selection->contains(top + r, c)) colors.background = selectionBg;
            if (block && r == terminal.cursorRow() && c == cursorCol) {
                colors.foreground = colors.background;
                colors.background = cursorColor;
            }
            const qreal x = c * cw;
            spans_.push_back(cellSpan(terminal, cell, w, QPointF(x, y + ascent_), colors));
            // The row's pictures are fetched from memory side by side, not one after another.
            if (spans_.back().picture) __builtin_prefetch(spans_.back().picture);
            const auto& a = cell.attributes;
            if (a.underline != term::Underline::None ||
                (a.flags & (term::Attributes::Strike | term::Attributes::Overline))) {
                decorations_.push_back(Decoration{
                    QRectF(x, y, w * cw, ch), a.underline, a.flags,
                    a.underline != term::Underline::None ? colors.underline : colors.foreground});
            }
            c += w;
        }
        // Straight into the painter's image where the row lies within it and its clip, once
        // every row is composed; else into the row image, which is then drawn.
        if (direct) {
            const QPointF origin = direct->toDevice.map(QPointF(0, y));
            const QRect rect(QPoint(static_cast<int>(std::lround(origin.x())),
                                    static_cast<int>(std::lround(origin.y()))),
                             rowSize);
            if (direct->bounds.contains(rect) && inside(rect, direct->clip)) {
                rowJobs_.push_back(RowJob{
                    rowBegin, spans_.size(),
                    direct->bits + static_cast<std::size_t>(rect.top()) * direct->stride +
                        static_cast<std::size_t>(rect.left()),
                    direct->stride});
                continue;
            }
        }
        putRow(spans_.data() + rowBegin, spans_.data() + spans_.size(), rowBits, rowStride);
        painter.drawImage(QPointF(0, y), row_);
    }
    // Nothing the rows read moves from here on (the coverage buffers grow only while spans are
    // made). A few rows are put here; a screen of them beside this thread as well.
    auto put = [this](std::size_t i) {
        const RowJob& job = rowJobs_[i];
        putRow(spans_.data() + job.begin, spans_.data() + job.end, job.out, job.stride);
    };
    if (rowJobs_.size() >= kRowsComposedApart) {
        RowComposers::shared().run(rowJobs_.size(), put);
    } else {
        for (std::size_t i = 0; i < rowJobs_.size(); ++i) put(i);
    }

    for (const Fallback& f : fallbacks_) {
        painter.setFont(fallbackFont(f.text, f.style, f.wide));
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
    if (hasIdleWork() && !idle_.isActive()) idle_.start();
}

void TerminalRenderer::drawDecoration(QPainter& painter, const Decoration& d) const {
    const QColor color(d.color);
    const qreal baseline = d.cell.top() + ascent_;
    const qreal under = d.cell.top() + underlineTop();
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
