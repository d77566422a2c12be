// One grid position: a character (or a cluster of a base and its combining marks), its
// attributes, its hyperlink and its width (1; 2 for the first half of a wide character, 0 for
// the filler after it).
#pragma once

#include <cstdint>

#include "term/Attributes.hpp"

namespace quorlex::term {

struct Cell {
    // A character with this bit set is an index into the terminal's cluster table.
    static constexpr char32_t kClusterBit = 0x80000000u;

    char32_t ch = U' ';
    Attributes attributes;
    std::uint16_t link = 0;  // 0: none, else an id of the terminal's hyperlink table
    std::uint8_t width = 1;

    constexpr bool isCluster() const { return ch & kClusterBit; }
    constexpr bool isFiller() const { return width == 0; }
    // A blank cell in the given background (erasing keeps the current background colour).
    static constexpr Cell blank(Color background = {}) {
        Cell cell;
        cell.attributes.background = background;
        return cell;
    }
    constexpr bool operator==(const Cell&) const = default;
};

}  // namespace quorlex::term
