// Glyph indexes of the terminal font per character and style, looked up once: painting a row
// then needs no text shaping, only glyph runs at the cell positions.
#pragma once

#include <QFont>
#include <QRawFont>

#include <array>
#include <cstdint>
#include <unordered_map>

#include "terminal/BoxDrawing.hpp"

namespace quorlex::terminal {

class GlyphCache {
  public:
    enum Style : std::uint8_t { Regular, Bold, Italic, BoldItalic };
    static constexpr std::size_t kLimit = 65536;  // non-ASCII entries before the cache restarts

    void setFont(const QFont& font);
    const QFont& font(Style style) const { return fonts_[style]; }
    const QRawFont& rawFont(Style style) const { return raw_[style]; }
    // The glyph of `ch` in the style's font; 0 when the font has none (Qt's fallback fonts
    // draw those). Box-drawing and block characters get a drawn glyph of their own, the same
    // in every style.
    quint32 glyph(char32_t ch, Style style);
    static bool isDrawn(quint32 glyph) { return (glyph & kDrawn) != 0; }
    static char32_t drawnCharacter(quint32 glyph) { return glyph & ~kDrawn; }

  private:
    // Above every glyph index a font has (they are 16-bit).
    static constexpr quint32 kDrawn = 0x40000000u;

    std::array<QFont, 4> fonts_;
    std::array<QRawFont, 4> raw_;
    std::array<std::array<quint32, 128>, 4> ascii_{};
    std::unordered_map<std::uint64_t, quint32> others_;
};

}  // namespace quorlex::terminal
