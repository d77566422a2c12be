// A 128-bit identifier exchanged as its 36-character hyphenated hexadecimal text; equal when
// all bits are equal, so texts that differ only in letter case name the same one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorlex {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // 8-4-4-4-12 hexadecimal digits in either letter case; absent for anything else.
    static std::optional<Uuid> parse(std::string_view text);
    // Upper-case canonical text.
    std::string text() const;

    bool operator==(const Uuid&) const = default;
};

}  // namespace quorlex
