// Glyph indexes of the terminal font per character and style, looked up once: painting a row
// then needs no text shaping, only glyph runs at the cell positions.
#pragma once

#include <QFont>
#include <QRawFont>

#include <array>
#include <cstdint>
#include <unordered_map>

namespace quorlex::terminal {

class GlyphCache {
  public:
    enum Style : std::uint8_t { Regular, Bold, Italic, BoldItalic };
    static constexpr std::size_t kLimit = 65536;  // non-ASCII entries before the cache restarts

    void setFont(const QFont& font);
    const QFont& font(Style style) const { return fonts_[style]; }
    const QRawFont& rawFont(Style style) const { return raw_[style]; }
    // The glyph of `ch` in the style's font; 0 when the font has none (Qt's fallback fonts
    // draw those).
    quint32 glyph(char32_t ch, Style style);

  private:
    std::array<QFont, 4> fonts_;
    std::array<QRawFont, 4> raw_;
    std::array<std::array<quint32, 128>, 4> ascii_{};
    std::unordered_map<std::uint64_t, quint32> others_;
};

}  // namespace quorlex::terminal
