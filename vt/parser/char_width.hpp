// Display width of a character in terminal cells: the one table that the holder's screen model
// and the app's terminal both use, inline because it runs for every character written. The
// table follows the C library's wcwidth, which is what programs lay their output out with.
#pragma once

#include "vt/parser/char_width_table.hpp"

namespace quor_vt {

// 0 (combining or invisible), 1 or 2.
constexpr unsigned char_width(char32_t ch) {
    if (ch < 0x300) return 1;
    const auto& table = width_detail::kWidthRanges;
    std::size_t lo = 0, hi = table.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (ch < table[mid].lo) {
            hi = mid;
        } else if (ch > table[mid].hi) {
            lo = mid + 1;
        } else {
            return table[mid].width;
        }
    }
    return 1;
}

}  // namespace quor_vt
