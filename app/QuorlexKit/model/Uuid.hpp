// A 128-bit identifier exchanged as its 36-character hyphenated hexadecimal text; equal when
// all bits are equal, so texts that differ only in letter case name the same one. The text
// forms are the protocol's (protocol/uuid.hpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "protocol/uuid.hpp"

namespace quorlex {

struct Uuid {
    quor_protocol::Uuid bytes{};

    // 8-4-4-4-12 hexadecimal digits in either letter case; absent for anything else.
    static std::optional<Uuid> parse(std::string_view text) {
        auto bytes = quor_protocol::parse_hyphenated_uuid(text);
        if (!bytes) return std::nullopt;
        return Uuid{*bytes};
    }
    // Upper-case canonical text.
    std::string text() const {
        return quor_protocol::uuid_to_string(bytes, quor_protocol::HexCase::upper);
    }

    bool operator==(const Uuid&) const = default;
};

}  // namespace quorlex
