// Four-character device short names: the code space, the seed hash, and the name a device gets
// from its own name when nobody chose one. The daemon reports it for devices it names itself;
// the app derives the same one, so both ends agree on a device that was never named.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorlex {

inline constexpr std::uint32_t shortNameCodeSpace = 1'679'616;  // 36 to the 4th

// Four upper-case letters or digits.
bool isShortName(std::string_view name);
// Four base-36 digits of x modulo the code space, most significant first.
std::string shortNameCode(std::uint32_t x);
// The 32-bit FNV-1a hash of the seed's bytes.
std::uint32_t shortNameHash(std::string_view seed);
// The letters and digits of `name` in upper case, cut to four (a trailing digit kept) or
// filled up from the code of `hash`: "Studio Mac 2" gives STU2, "Office laptop" OFFI.
std::string shortNameFromName(std::string_view name, std::uint32_t hash);

}  // namespace quorlex
