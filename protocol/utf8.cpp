// UTF-8 stepping and lossy decoding.
#include "protocol/code_points.hpp"
#include "protocol/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace quor_protocol::utf8 {

Utf8Result utf8_step(const unsigned char* data, std::size_t size) {
    unsigned char b0 = data[0];
    if (b0 < 0x80) return {Utf8Step::valid, 1, b0};
    std::uint8_t need = 0;
    char32_t value = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
        value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        value = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        value = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {Utf8Step::invalid, 1, 0};
    }
    for (std::uint8_t i = 1; i < need; ++i) {
        if (i >= size) return {Utf8Step::incomplete, i, 0};
        unsigned char b = data[i];
        if (b < lo || b > hi) return {Utf8Step::invalid, i, 0};
        lo = 0x80;
        hi = 0xBF;
        value = (value << 6) | (b & 0x3F);
    }
    return {Utf8Step::valid, need, value};
}

void utf8_encode(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool is_valid_utf8(std::string_view text) {
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t pos = 0; pos < text.size();) {
        // Runs of ASCII, most of any terminal's output, are passed eight bytes at a time.
        std::uint64_t word = 0;
        if (text.size() - pos >= sizeof word) {
            std::memcpy(&word, data + pos, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                pos += sizeof word;
                continue;
            }
        }
        if (data[pos] < 0x80) {
            ++pos;
            continue;
        }
        Utf8Result r = utf8_step(data + pos, text.size() - pos);
        if (r.step != Utf8Step::valid) return false;
        pos += r.length;
    }
    return true;
}

std::string utf8_replace_each_bad_byte(std::string_view text) {
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        Utf8Result r = utf8_step(data + pos, text.size() - pos);
        if (r.step == Utf8Step::valid) {
            out.append(text.substr(pos, r.length));
            pos += r.length;
        } else {
            out += "\xEF\xBF\xBD";
            ++pos;
        }
    }
    return out;
}

std::string utf8_lossy(const unsigned char* data, std::size_t size) {
    std::string out;
    out.reserve(size);
    std::size_t pos = 0;
    while (pos < size) {
        // Copy runs of ASCII directly.
        std::size_t run = pos;
        while (run < size && data[run] < 0x80) ++run;
        out.append(reinterpret_cast<const char*>(data + pos), run - pos);
        pos = run;
        if (pos >= size) break;
        Utf8Result r = utf8_step(data + pos, size - pos);
        if (r.step == Utf8Step::valid) {
            out.append(reinterpret_cast<const char*>(data + pos), r.length);
        } else {
            out += "\xEF\xBF\xBD";
        }
        pos += r.length;
    }
    return out;
}

std::u32string utf8_code_points(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Result r = utf8_step(data + pos, text.size() - pos);
        out.push_back(r.step == Utf8Step::valid ? r.cp : U'\uFFFD');
        pos += r.length > 0 ? r.length : 1;
    }
    return out;
}

}  // namespace quor_protocol::utf8
