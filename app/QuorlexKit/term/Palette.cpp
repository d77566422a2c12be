// The standard 256 colours.
#include "term/Palette.hpp"

namespace quorlex::term {

// Builds the default colour table and turns a cell's colour into RGB. The table is filled by index
// range, 0 to 15, 16 to 231 and 232 to 255, and resolve reads it for palette colours alone.
std::array<Rgb, 256> Palette::standardColors() {
    static constexpr Rgb kNamed[16] = {
        {0, 0, 0},       {205, 0, 0},   {0, 205, 0},   {205, 205, 0},
        {0, 0, 238},     {205, 0, 205}, {0, 205, 205}, {229, 229, 229},
        {127, 127, 127}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
        {92, 92, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
    };
    std::array<Rgb, 256> colors{};
    for (int i = 0; i < 16; ++i) colors[i] = kNamed[i];
    auto level = [](int v) { return static_cast<std::uint8_t>(v == 0 ? 0 : 55 + 40 * v); };
    for (int i = 0; i < 216; ++i) {
        // Red changes slowest: index 208 gives i = 192, so the levels are 5, 2 and 0 and the
        // colour is 255, 135, 0.
        colors[16 + i] = Rgb{level(i / 36), level((i / 6) % 6), level(i % 6)};
    }
    for (int i = 0; i < 24; ++i) {
        auto grey = static_cast<std::uint8_t>(8 + 10 * i);
        colors[232 + i] = Rgb{grey, grey, grey};
    }
    return colors;
}

Rgb Palette::resolve(Color color, bool asForeground) const {
    switch (color.kind()) {
        case Color::Kind::Palette:
            return colors[color.index()];
        case Color::Kind::Rgb:
            return Rgb{color.red(), color.green(), color.blue()};
        case Color::Kind::DefaultInverted:
            // The two defaults trade places, so text drawn as foreground takes the background
            // colour.
            return asForeground ? background : foreground;
        case Color::Kind::Default:
            break;
    }
    return asForeground ? foreground : background;
}

}  // namespace quorlex::term
