// Compact JSON text written member by member, as the tree's compact dump writes it.
#include "protocol/json_writer.hpp"

#include "protocol/json_plain.hpp"

#include <charconv>

namespace quor_protocol {

namespace {

// Length of the well-formed UTF-8 sequence at `i`, or 0 (the Unicode standard's table of
// well-formed byte sequences: no overlong forms, no surrogates, nothing above U+10FFFF).
size_t sequence_length(std::string_view s, size_t i) {
    auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    // Tests the bound before reading, so a sequence cut short by the end of the text gives 0
    // instead of reading past it.
    auto cont = [&](size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
        return k < s.size() && at(k) >= lo && at(k) <= hi;
    };
    unsigned char b = at(i);
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return cont(i + 1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        // The second byte's range narrows after two lead bytes: E0 80 would be an overlong form,
        // so E0 needs A0 or more, and ED A0 would begin a surrogate, so ED stops at 9F.
        unsigned lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
        return cont(i + 1, lo, hi) && cont(i + 2) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        unsigned lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
        return cont(i + 1, lo, hi) && cont(i + 2) && cont(i + 3) ? 4 : 0;
    }
    return 0;
}

}  // namespace

std::size_t json_escaped_size(std::string_view s) {
    std::size_t size = 0;
    for (size_t i = 0; i < s.size();) {
        const size_t plain = json_plain_end(s, i);
        size += plain - i;
        i = plain;
        if (i == s.size()) break;
        const unsigned char b = static_cast<unsigned char>(s[i]);
        if (b >= 0x80) {
            const size_t n = sequence_length(s, i);
            // A malformed byte counts three, the UTF-8 length of U+FFFD, and the scan moves on by
            // that one byte.
            size += n == 0 ? 3 : n;
            i += n == 0 ? 1 : n;
            continue;
        }
        switch (b) {
            case '"':
            case '\\':
            case '\b':
            case '\f':
            case '\n':
            case '\r':
            case '\t':
                size += 2;
                break;
            default:
                size += 6;
        }
        ++i;
    }
    return size;
}

// Comes before each member's value, so the comma depends on first_ alone; object() and objects()
// set it true after an opening brace and false once the container is closed.
void JsonTextWriter::name(std::string_view key) {
    if (!first_) out_ += ',';
    first_ = false;
    text(key);
    out_ += ':';
}

void JsonTextWriter::member(std::string_view key, std::string_view s) {
    name(key);
    text(s);
}

void JsonTextWriter::member(std::string_view key, const std::vector<std::string>& texts) {
    name(key);
    out_ += '[';
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out_ += ',';
        text(texts[i]);
    }
    out_ += ']';
}

void JsonTextWriter::member(std::string_view key, const std::vector<uint8_t>& bytes) {
    name(key);
    out_ += '[';
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out_ += ',';
        // The cast picks the unsigned overload; a bare uint8_t would be ambiguous between the two.
        number(static_cast<uint64_t>(bytes[i]));
    }
    out_ += ']';
}

// Bytes that need no escape, well-formed multibyte sequences included, wait and are appended
// together when an escape or the end comes up.
void JsonTextWriter::text(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out_ += '"';
    size_t plain = 0;  // start of the bytes not yet copied
    for (size_t i = 0; i < s.size();) {
        i = json_plain_end(s, i);
        if (i == s.size()) break;
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b >= 0x80) {
            size_t n = sequence_length(s, i);
            // Malformed bytes still go out as they stand; the cleared flag is what makes json_text
            // drop the result and return none.
            if (n == 0) exact_ = false;
            i += n == 0 ? 1 : n;
            continue;
        }
        out_.append(s.data() + plain, i - plain);
        switch (b) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '\b':
                out_ += "\\b";
                break;
            case '\f':
                out_ += "\\f";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\r':
                out_ += "\\r";
                break;
            case '\t':
                out_ += "\\t";
                break;
            default:
                out_ += "\\u00";
                out_ += kHex[b >> 4];
                out_ += kHex[b & 0xF];
        }
        plain = ++i;
    }
    out_.append(s.data() + plain, s.size() - plain);
    out_ += '"';
}

void JsonTextWriter::number(uint64_t n) {
    // The longest 64-bit number takes 20 characters. to_chars writes no terminator, so r.ptr marks
    // the end.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out_.append(buf, r.ptr);
}

void JsonTextWriter::number(int64_t n) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out_.append(buf, r.ptr);
}

}  // namespace quor_protocol
