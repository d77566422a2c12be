// Where a run of bytes that JSON carries as they stand ends: printable ASCII other than `"`
// and `\`. Screens of text are mostly such runs, so they are passed eight bytes at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quor_protocol {

inline bool json_plain_byte(unsigned char b) {
    return b >= 0x20 && b < 0x80 && b != '"' && b != '\\';
}

// The first index at or after `from` whose byte is not plain, or the text's size.
inline std::size_t json_plain_end(std::string_view s, std::size_t from) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    // Whether any byte of `v` is zero, or below `n` (n at most 0x80): exact for the word.
    auto below = [](std::uint64_t v, std::uint64_t n) { return (v - kOnes * n) & ~v & kHighs; };
    std::size_t i = from;
    for (; s.size() - i >= sizeof(std::uint64_t); i += sizeof(std::uint64_t)) {
        std::uint64_t x = 0;
        std::memcpy(&x, s.data() + i, sizeof x);
        const std::uint64_t stop = (x & kHighs) | below(x, 0x20) | below(x ^ (kOnes * '"'), 1) |
                                   below(x ^ (kOnes * '\\'), 1);
        if (stop != 0) break;
    }
    while (i < s.size() && json_plain_byte(static_cast<unsigned char>(s[i]))) ++i;
    return i;
}

}  // namespace quor_protocol
