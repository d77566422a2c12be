// UTF-8 stepping with the error lengths of a strict decoder: an invalid sequence covers the
// longest prefix that could have started a valid character (at least one byte).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quor_protocol::utf8 {

enum class Utf8Step : std::uint8_t { valid, invalid, incomplete };

struct Utf8Result {
    Utf8Step step;
    std::uint8_t length;  // bytes consumed (valid or invalid); bytes seen when incomplete
    char32_t cp;          // the character when valid
};

// Reads one character at data[0..size); size must be at least 1.
Utf8Result utf8_step(const unsigned char* data, std::size_t size);

// True when every byte belongs to a valid character.
bool is_valid_utf8(std::string_view text);

// Decodes with every invalid or cut-off sequence replaced by U+FFFD.
std::string utf8_lossy(const unsigned char* data, std::size_t size);
inline std::string utf8_lossy(std::string_view text) {
    return utf8_lossy(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// Decodes with every byte that does not start a valid character replaced by U+FFFD (one
// replacement per byte, where utf8_lossy gives one per sequence).
std::string utf8_replace_each_bad_byte(std::string_view text);

void utf8_encode(std::string& out, char32_t cp);

// Length of the valid sequence starting at text[pos], or 0 when it is invalid.
inline std::size_t utf8_sequence(std::string_view text, std::size_t pos) {
    const auto r = utf8_step(reinterpret_cast<const unsigned char*>(text.data()) + pos,
                             text.size() - pos);
    return r.step == Utf8Step::valid ? r.length : 0;
}

}  // namespace quor_protocol::utf8
