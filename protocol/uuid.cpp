// UUID text forms and random version-4 UUIDs.
#include "protocol/uuid.hpp"

#include <sys/random.h>

#include <cerrno>
#include <random>

#include "protocol/text.hpp"

namespace quor_protocol {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 32 hexadecimal digits into 16 bytes.
std::optional<Uuid> from_digits(std::string_view digits, std::string* why) {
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

bool is_hyphen_position(size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

// The 36-character form; t.size() is 36.
std::optional<Uuid> parse_hyphenated(std::string_view t, std::string* why) {
    for (size_t pos = 0; pos < t.size(); ++pos) {
        if (is_hyphen_position(pos) && t[pos] != '-') {
            if (why) *why = "invalid group separator at position " + std::to_string(pos + 1);
            return std::nullopt;
        }
    }
    std::string digits;
    for (size_t i = 0; i < t.size(); ++i)
        if (!is_hyphen_position(i)) digits.push_back(t[i]);
    return from_digits(digits, why);
}

}  // namespace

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
    if (t.size() == 32) return from_digits(t, why);
    if (why)
        *why = "invalid length: expected length 32 for simple format, found " +
               std::to_string(text.size());
    return std::nullopt;
}

std::optional<Uuid> parse_hyphenated_uuid(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    return parse_hyphenated(text, nullptr);
}

std::optional<std::string> canonical_uuid(std::string_view text) {
    auto uuid = parse_uuid(text);
    if (!uuid) return std::nullopt;
    return uuid_to_string(*uuid);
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

std::string uuid_to_string(const Uuid& u, HexCase letters) {
    std::string simple = uuid_to_simple(u);
    if (letters == HexCase::upper)
        for (char& c : simple)
            if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return simple.substr(0, 8) + "-" + simple.substr(8, 4) + "-" + simple.substr(12, 4) + "-" +
           simple.substr(16, 4) + "-" + simple.substr(20);
}

Uuid random_uuid_v4() {
    Uuid u{};
    size_t got = 0;
    while (got < u.size()) {
        ssize_t n = ::getrandom(u.data() + got, u.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::random_device rd;
            for (auto& b : u) b = static_cast<uint8_t>(rd());
            break;
        }
        got += static_cast<size_t>(n);
    }
    u[6] = static_cast<uint8_t>((u[6] & 0x0F) | 0x40);
    u[8] = static_cast<uint8_t>((u[8] & 0x3F) | 0x80);
    return u;
}

std::string random_uuid_text(HexCase letters) {
    return uuid_to_string(random_uuid_v4(), letters);
}

}  // namespace quor_protocol
