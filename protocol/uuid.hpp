// UUIDs as every program writes and reads them: the 16 bytes, their text forms, and random
// version-4 values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quor_protocol {

using Uuid = std::array<uint8_t, 16>;

// UUID text in the hyphenated, 32-digit, braced or URN form (prefix in any case), hexadecimal
// digits in either case. `why` receives the refusal's reason.
std::optional<Uuid> parse_uuid(std::string_view text, std::string* why = nullptr);
// Only the 36-character hyphenated form, digits in either case.
std::optional<Uuid> parse_hyphenated_uuid(std::string_view text);
// Any form parse_uuid accepts, as 36-character hyphenated lower-case text.
std::optional<std::string> canonical_uuid(std::string_view text);

enum class HexCase { lower, upper };
// 36-character hyphenated text.
std::string uuid_to_string(const Uuid& uuid, HexCase letters = HexCase::lower);
// 32 lower-case hexadecimal digits.
std::string uuid_to_simple(const Uuid& uuid);

// A random version-4 UUID from the system's random source.
Uuid random_uuid_v4();
// A fresh random version-4 UUID as hyphenated text, lower-case unless asked otherwise.
std::string random_uuid_text(HexCase letters = HexCase::lower);

}  // namespace quor_protocol
