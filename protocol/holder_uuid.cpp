// UUID text forms read and written by the holder protocol, and random version-4 UUIDs.
#include <sys/random.h>

#include <cerrno>
#include <random>

#include "protocol/holder_request.hpp"
#include "protocol/text.hpp"

namespace quor_protocol {

namespace {

// Takes letters of either case; -1 marks a character that is no hex digit, so callers test for a
// negative value before joining two digits into a byte.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Needs exactly 36 characters, which parse_uuid ensures before the call: the separators are read
// by fixed index, and dropping the four leaves 32 digits for the 16 pairs below. `why` may be
// null.
std::optional<Uuid> parse_hyphenated(std::string_view t, std::string* why) {
    static constexpr size_t group_ends[] = {8, 13, 18, 23};
    for (size_t pos : group_ends) {
        if (t[pos] != '-') {
            // The message counts from one: a wrong character at index 8 is reported as position 9.
            if (why) *why = "invalid group separator at position " + std::to_string(pos + 1);
            return std::nullopt;
        }
    }
    std::string digits;
    for (size_t i = 0; i < t.size(); ++i)
        if (i != 8 && i != 13 && i != 18 && i != 23) digits.push_back(t[i]);
    Uuid out{};
    for (size_t i = 0; i < 16; ++i) {
        int hi = hex_value(digits[2 * i]);
        int lo = hex_value(digits[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            if (why) *why = "invalid character: expected a hexadecimal digit";
            return std::nullopt;
        }
        out[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return out;
}

}  // namespace

// Settles the form by length: 45 is `urn:uuid:` (9 characters, any case) plus 36, 38 is braces
// around 36, and both shrink to the hyphenated form; 32 is bare digits. Other lengths, the empty
// text included, are refused with the length of the text as given.
std::optional<Uuid> parse_uuid(std::string_view text, std::string* why) {
    std::string_view t = text;
    if (t.size() == 45) {
        std::string prefix = ascii_lower(t.substr(0, 9));
        if (prefix != "urn:uuid:") {
            if (why) *why = "invalid URN prefix: expected `urn:uuid:`";
            return std::nullopt;
        }
        t = t.substr(9);
    } else if (t.size() == 38) {
        if (t.front() != '{' || t.back() != '}') {
            if (why) *why = "invalid braces: expected `{` and `}` around the UUID";
            return std::nullopt;
        }
        t = t.substr(1, 36);
    }
    if (t.size() == 36) return parse_hyphenated(t, why);
    if (t.size() == 32) {
        Uuid out{};
        for (size_t i = 0; i < 16; ++i) {
            int hi = hex_value(t[2 * i]);
            int lo = hex_value(t[2 * i + 1]);
            if (hi < 0 || lo < 0) {
                if (why) *why = "invalid character: expected a hexadecimal digit";
                return std::nullopt;
            }
            out[i] = static_cast<uint8_t>(hi * 16 + lo);
        }
        return out;
    }
    if (why)
        *why = "invalid length: expected length 32 for simple format, found " +
               std::to_string(text.size());
    return std::nullopt;
}

std::string uuid_to_simple(const Uuid& u) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string s;
    s.reserve(32);
    for (uint8_t b : u) {
        s.push_back(hex[b >> 4]);
        s.push_back(hex[b & 0xF]);
    }
    return s;
}

std::string uuid_to_string(const Uuid& u) {
    std::string simple = uuid_to_simple(u);
    return simple.substr(0, 8) + "-" + simple.substr(8, 4) + "-" + simple.substr(12, 4) + "-" +
           simple.substr(16, 4) + "-" + simple.substr(20);
}

Uuid random_uuid_v4() {
    Uuid u{};
    size_t got = 0;
    while (got < u.size()) {
        // getrandom may fill just part of the buffer, so the loop asks for the rest until 16 bytes
        // are there; EINTR simply retries.
        ssize_t n = ::getrandom(u.data() + got, u.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Other failures refill the whole array from random_device, and the break still
            // reaches the version and variant bits below.
            std::random_device rd;
            for (auto& b : u) b = static_cast<uint8_t>(rd());
            break;
        }
        got += static_cast<size_t>(n);
    }
    // Version 4 goes in the high half of byte 6 and variant 10 in the top two bits of byte 8: 0xAB
    // becomes 0x4B there, and 0xFF becomes 0xBF.
    u[6] = static_cast<uint8_t>((u[6] & 0x0F) | 0x40);
    u[8] = static_cast<uint8_t>((u[8] & 0x3F) | 0x80);
    return u;
}

}  // namespace quor_protocol
