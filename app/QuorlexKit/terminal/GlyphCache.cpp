// Glyph lookups.
#include "terminal/GlyphCache.hpp"

#include <QString>

namespace quorlex::terminal {
namespace {

quint32 lookup(const QRawFont& font, char32_t ch) {
    const QList<quint32> glyphs = font.glyphIndexesForString(QString::fromUcs4(&ch, 1));
    // Index 0 is the missing glyph, so a string that does not map to exactly one glyph counts as
    // missing too.
    return glyphs.size() == 1 ? glyphs.front() : 0;
}

}  // namespace

void GlyphCache::setFont(const QFont& font) {
    for (int s = Regular; s <= BoldItalic; ++s) {
        QFont styled = font;
        styled.setBold(s == Bold || s == BoldItalic);
        styled.setItalic(s == Italic || s == BoldItalic);
        fonts_[s] = styled;
        raw_[s] = QRawFont::fromFont(styled);
        for (char32_t ch = 0; ch < 128; ++ch) {
            ascii_[s][ch] = ch >= 0x20 && ch < 0x7F ? lookup(raw_[s], ch) : 0;
        }
    }
    // These indexes came from the previous raw fonts and would name other glyphs in the new ones.
    others_.clear();
}

quint32 GlyphCache::glyph(char32_t ch, Style style) {
    if (ch < 128) return ascii_[style][ch];
    if (isDrawnCharacter(ch)) return kDrawn | ch;
    // The style fills the two low bits: U+00E9 in Bold gives 0xE9 * 4 + 1 = 0x3A5.
    const std::uint64_t key = (std::uint64_t{ch} << 2) | style;
    if (auto it = others_.find(key); it != others_.end()) return it->second;
    if (others_.size() >= kLimit) others_.clear();
    quint32 glyph = lookup(raw_[style], ch);
    others_.emplace(key, glyph);
    return glyph;
}

}  // namespace quorlex::terminal
