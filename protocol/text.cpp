// Credential masking, clipping and the Unicode helpers behind them.
#include "protocol/text.hpp"

#include "protocol/utf8.hpp"

#include <array>

namespace quor_protocol {
namespace {

struct TokenPrefix {
    std::string_view text;
    std::size_t min_after;
};

// Searched in this order: a longer vendor prefix consumes tokens a shorter one would also see.
constexpr std::array<TokenPrefix, 10> kTokenPrefixes{{
    {"sk-ant-", 6},
    {"sk-proj-", 6},
    {"sk-", 8},
    {kLegacyTokenPrefix, 8},
    {kDaemonTokenPrefix, 8},
    {"ghp_", 8},
    {"gho_", 8},
    {"ghs_", 8},
    {"github_pat_", 8},
    {"npm_", 8},
}};

constexpr std::array<std::string_view, 3> kBearerMarkers{"Bearer ", "bearer ", "BEARER "};

bool is_token_end_ascii(unsigned char c) {
    switch (c) {
        case '"':
        case '\'':
        case ')':
        case ',':
        case ';':
        case '>':
        case ']':
        case '`':
        case '}':
            return true;
        default:
            return false;
    }
}

// Byte offset of the first token-ending character at or after start.
std::size_t token_end(std::string_view text, std::size_t start) {
    std::size_t pos = start;
    while (pos < text.size()) {
        auto c = static_cast<unsigned char>(text[pos]);
        if (c < 0x80) {
            if (is_token_end_ascii(c) || is_unicode_whitespace(c)) return pos;
            ++pos;
            continue;
        }
        char32_t cp = 0;
        std::size_t len = utf8_decode_at(text, pos, cp);
        if (len > 1 && is_unicode_whitespace(cp)) return pos;
        pos += len;
    }
    return pos;
}

std::size_t char_length_at(std::string_view text, std::size_t pos) {
    char32_t cp = 0;
    return utf8_decode_at(text, pos, cp);
}

void bearer_pass(std::string& work, std::string_view marker) {
    std::size_t search = 0;
    while (search < work.size()) {
        std::size_t found = work.find(marker, search);
        if (found == std::string::npos) return;
        std::size_t value = found + marker.size();
        if (value >= work.size()) return;
        std::size_t end = token_end(work, value);
        std::size_t length = end - value;
        // The marker's own ']' ends a token, so a masked value measures "[REDACTED" and would
        // be masked again on every pass; a value that starts with the marker is left alone.
        bool masked = std::string_view(work).substr(value).starts_with(kRedactedMarker);
        if (length < 8 || masked) {
            search = value + char_length_at(work, value);
        } else {
            work.replace(value, length, kRedactedMarker);
            search = value + kRedactedMarker.size();
        }
    }
}

void prefix_pass(std::string& work, const TokenPrefix& prefix) {
    std::size_t search = 0;
    while (search < work.size()) {
        std::size_t found = work.find(prefix.text, search);
        if (found == std::string::npos) return;
        std::size_t end = token_end(work, found);
        if (end < found + prefix.text.size()) end = found + prefix.text.size();
        std::size_t length = end - found;
        if (length < prefix.text.size() + prefix.min_after) {
            search = end < work.size() ? end : work.size();
        } else {
            work.replace(found, length, kRedactedMarker);
            search = found + kRedactedMarker.size();
        }
    }
}

}  // namespace

bool is_unicode_whitespace(char32_t cp) {
    switch (cp) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::size_t utf8_decode_at(std::string_view text, std::size_t pos, char32_t& cp) {
    if (pos >= text.size()) {
        cp = 0xFFFD;
        return 0;
    }
    const auto r = utf8::utf8_step(reinterpret_cast<const unsigned char*>(text.data()) + pos,
                                   text.size() - pos);
    if (r.step != utf8::Utf8Step::valid) {
        cp = 0xFFFD;
        return 1;
    }
    cp = r.cp;
    return r.length;
}

std::string_view trim_unicode_whitespace_start(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = 0;
        std::size_t len = utf8_decode_at(text, pos, cp);
        bool valid = !(cp == 0xFFFD && len == 1 && static_cast<unsigned char>(text[pos]) >= 0x80);
        if (!valid || !is_unicode_whitespace(cp)) break;
        pos += len;
    }
    return text.substr(pos);
}

std::string_view trim_unicode_whitespace_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        // Step back to the start of the last character.
        std::size_t start = end - 1;
        while (start > 0 && end - start < 4 &&
               (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        char32_t cp = 0;
        std::size_t len = utf8_decode_at(text, start, cp);
        if (start + len != end || !is_unicode_whitespace(cp)) break;
        if (len == 1 && static_cast<unsigned char>(text[start]) >= 0x80) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim_unicode_whitespace(std::string_view text) {
    return trim_unicode_whitespace_end(trim_unicode_whitespace_start(text));
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower_char(c);
    return out;
}

bool json_nesting_within(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

std::string fold_case(std::string_view text) {
    static constexpr std::string_view kKelvinSign = "\xE2\x84\xAA";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            out += ascii_lower_char(c);
        } else if (text.substr(i, kKelvinSign.size()) == kKelvinSign) {
            out += 'k';
            i += kKelvinSign.size() - 1;
        } else {
            out += c;
        }
    }
    return out;
}

std::string redact_secrets(std::string_view text) {
    std::string work(text);
    for (auto marker : kBearerMarkers) bearer_pass(work, marker);
    for (const auto& prefix : kTokenPrefixes) prefix_pass(work, prefix);
    return work;
}

std::string clip_text(std::string_view text, std::size_t max_chars) {
    std::string_view trimmed = trim_unicode_whitespace(text);
    // Count characters, remembering where character number max_chars - 1 ends.
    std::size_t count = 0;
    std::size_t keep_end = 0;
    std::size_t pos = 0;
    while (pos < trimmed.size()) {
        std::size_t len = char_length_at(trimmed, pos);
        pos += len;
        ++count;
        if (max_chars > 0 && count == max_chars - 1) keep_end = pos;
    }
    if (count <= max_chars) return std::string(trimmed);
    std::string out(trimmed.substr(0, keep_end));
    out += "\u2026";
    return out;
}

void clip_to_bytes(std::string& text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return;
    std::size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
}

}  // namespace quor_protocol
