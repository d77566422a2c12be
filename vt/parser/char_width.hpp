// Display width of a character in terminal cells: the one table that the holder's screen model
// and the app's terminal both use, inline because it runs for every character written.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

namespace quor_vt {
namespace width_detail {

inline constexpr std::array<std::pair<char32_t, char32_t>, 8> kZeroWidth{{
    {0x0300, 0x036F},
    {0x1AB0, 0x1AFF},
    {0x1DC0, 0x1DFF},
    {0x200B, 0x200D},
    {0x20D0, 0x20FF},
    {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F},
    {0xFEFF, 0xFEFF},
}};

inline constexpr std::array<std::pair<char32_t, char32_t>, 12> kDoubleWidth{{
    {0x1100, 0x115F},
    {0x2E80, 0x303E},
    {0x3040, 0x33BF},
    {0x3400, 0x4DBF},
    {0x4E00, 0xA4CF},
    {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},
    {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},
    {0xFF01, 0xFF60},
    {0xFFE0, 0xFFE6},
    {0x1F300, 0x1FAFF},
}};

template <std::size_t N>
constexpr bool in_ranges(const std::array<std::pair<char32_t, char32_t>, N>& ranges, char32_t ch) {
    for (const auto& [lo, hi] : ranges) {
        if (ch < lo) return false;
        if (ch <= hi) return true;
    }
    return false;
}

}  // namespace width_detail

// 0 (combining or invisible), 1 or 2.
constexpr unsigned char_width(char32_t ch) {
    if (ch < 0x300) return 1;
    if (width_detail::in_ranges(width_detail::kZeroWidth, ch)) return 0;
    if (width_detail::in_ranges(width_detail::kDoubleWidth, ch)) return 2;
    return 1;
}

}  // namespace quor_vt
