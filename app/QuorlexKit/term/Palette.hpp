// The terminal's colours: the default foreground and background and the 256-colour palette
// (the 16 named colours, the 6x6x6 cube and the grey ramp), used to answer colour queries and
// by the view to paint.
#pragma once

#include <array>
#include <cstdint>

#include "term/Attributes.hpp"

namespace quorlex::term {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    constexpr bool operator==(const Rgb&) const = default;
};

struct Palette {
    Rgb foreground{230, 230, 230};  // white at 0.9
    Rgb background{22, 23, 24};     // sRGB 0.086, 0.09, 0.094
    std::array<Rgb, 256> colors = standardColors();

    static std::array<Rgb, 256> standardColors();
    // The colour of a cell colour in the given role (foreground or background).
    Rgb resolve(Color color, bool foreground) const;
};

}  // namespace quorlex::term
