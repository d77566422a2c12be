// Box-drawing characters (U+2500..U+257F) and block elements (U+2580..U+259F) drawn to the
// edges of their cells, as terminals draw them: a font's own glyphs leave gaps between cells
// whenever its advance or line height is not exactly the cell's, and a frame of rules then
// reads as dashes.
#pragma once

#include <QImage>

namespace quorlex::terminal {

// Characters this draws in place of the font.
constexpr bool isDrawnCharacter(char32_t ch) {
    return ch >= 0x2500 && ch <= 0x259F;
}

// The stroke of a light rule for a font of this pixel size (a heavy one is about twice it),
// close to the rules of common monospaced fonts.
int lightStrokeFor(qreal pixelSize);

// Draws `ch` in white on the black image, which is its cell (or cells) in device pixels;
// `light` is the light stroke in device pixels.
void drawBoxCharacter(QImage& image, char32_t ch, int light);

}  // namespace quorlex::terminal
