/*
 * Derives four-character short names from a device's own name and a hash, and checks and encodes
 * such names. shortNameFromName uses the name's characters first and fills gaps from
 * shortNameCode.
 */
#include "model/DeviceShortName.hpp"

#include <algorithm>
#include <cctype>

namespace quorlex {

bool isShortName(std::string_view name) {
    return name.size() == 4 && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

std::string shortNameCode(std::uint32_t x) {
    static constexpr char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    x %= shortNameCodeSpace;
    std::string out(4, '0');
    // Fills from the right, so small values keep leading zeros: 37 gives "0011".
    for (int i = 3; i >= 0; --i, x /= 36) out[static_cast<std::size_t>(i)] = digits[x % 36];
    return out;
}

std::uint32_t shortNameHash(std::string_view seed) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : seed) {
        h ^= c;
        // Unsigned overflow wraps modulo 2 to the 32nd, as the hash requires.
        h *= 16777619u;
    }
    return h;
}

std::string shortNameFromName(std::string_view name, std::uint32_t hash) {
    std::string candidate;
    for (unsigned char c : name)
        if (c < 0x80 && std::isalnum(c)) candidate += static_cast<char>(std::toupper(c));
    if (candidate.size() > 4)
        return std::isdigit(static_cast<unsigned char>(candidate.back())) ? candidate.substr(0, 3) + candidate.back()
                                                                          : candidate.substr(0, 4);
    // The code's tail fills the gap: "AB" with hash 37 gives "AB11", and four characters add
    // nothing.
    return candidate + shortNameCode(hash).substr(candidate.size());
}

}  // namespace quorlex
