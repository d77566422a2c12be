// A quick reader of the plain JSON most replies are: it feeds a handler the same events, in the
// same order and with the same values, as nlohmann's event parser would, several times faster.
// Whatever it is not sure to read exactly as nlohmann does (a fraction or an exponent, an
// integer of 19 digits or more, a byte order mark, and any text that is not JSON at all) it
// leaves to nlohmann's parser, which then reads the whole text afresh, into a new handler, and
// is the one to refuse what is not JSON.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/JsonFields.hpp"
#include "protocol/utf8.hpp"

namespace quorlex {

enum class PlainJsonRead {
    read,             // the whole text, every event taken
    stopped,          // the handler refused an event, as it would under nlohmann's parser
    leftToFullParser  // nothing to conclude: the handler has seen part of the text only
};

namespace plain_json_detail {

inline bool isSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// The bytes a string holds as they are: not a quote, a backslash, a control character or
// part of a multi-byte character.
inline constexpr auto plainBytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

inline int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class Cursor {
  public:
    explicit Cursor(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool atEnd() const { return p_ == end_; }
    char peek() const { return *p_; }
    void skipSpace() {
        while (p_ != end_ && isSpace(*p_)) ++p_;
    }

    // The string whose opening quote is behind the cursor, unescaped into `out`; false where
    // nlohmann would refuse it or read it otherwise.
    bool string(std::string& out) {
        out.clear();
        for (;;) {
            const char* run = p_;
            while (p_ != end_ && plainBytes[static_cast<unsigned char>(*p_)]) ++p_;
            out.append(run, static_cast<std::size_t>(p_ - run));
            if (p_ == end_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c == '\\') {
                if (!escape(out)) return false;
            } else if (c >= 0x80) {
                if (!utf8(out)) return false;
            } else {
                return false;  // a control character
            }
        }
    }

    // A number; false for anything but an integer of at most 18 digits.
    template <class Handler>
    bool number(Handler& handler, bool& taken) {
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        const char* digits = p_;
        std::uint64_t value = 0;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
            value = value * 10 + static_cast<std::uint64_t>(*p_ - '0');
            ++p_;
        }
        const auto count = static_cast<std::size_t>(p_ - digits);
        if (count == 0 || count > 18 || (count > 1 && *digits == '0')) return false;
        if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
        taken = negative ? handler.number_integer(-static_cast<Json::number_integer_t>(value))
                         : handler.number_unsigned(value);
        return true;
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() ||
            std::string_view(p_, word.size()) != word)
            return false;
        p_ += word.size();
        return true;
    }

    void advance() { ++p_; }

  private:
    bool escape(std::string& out) {
        ++p_;
        if (p_ == end_) return false;
        const char c = *p_++;
        switch (c) {
            case '"':
                out.push_back('"');
                return true;
            case '\\':
                out.push_back('\\');
                return true;
            case '/':
                out.push_back('/');
                return true;
            case 'b':
                out.push_back('\b');
                return true;
            case 'f':
                out.push_back('\f');
                return true;
            case 'n':
                out.push_back('\n');
                return true;
            case 'r':
                out.push_back('\r');
                return true;
            case 't':
                out.push_back('\t');
                return true;
            case 'u':
                break;
            default:
                return false;
        }
        int code = codeUnit();
        if (code < 0 || (code >= 0xDC00 && code <= 0xDFFF)) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            const int low = codeUnit();
            if (low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        quor_protocol::utf8::utf8_encode(out, static_cast<char32_t>(code));
        return true;
    }

    // Four hex digits; -1 when they are not.
    int codeUnit() {
        if (end_ - p_ < 4) return -1;
        int code = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(*p_++);
            if (digit < 0) return -1;
            code = code * 16 + digit;
        }
        return code;
    }

    // One well-formed UTF-8 sequence (no overlong form, no surrogate, nothing past U+10FFFF),
    // as nlohmann accepts them.
    bool utf8(std::string& out) {
        using namespace quor_protocol::utf8;
        const auto r = utf8_step(reinterpret_cast<const unsigned char*>(p_), static_cast<std::size_t>(end_ - p_));
        if (r.step != Utf8Step::valid) return false;
        out.append(p_, r.length);
        p_ += r.length;
        return true;
    }

    const char* p_;
    const char* end_;
};

}  // namespace plain_json_detail

// Reads `text` into `handler`, an nlohmann event handler. Containers are opened with an unknown
// size, as nlohmann's event parser opens them.
template <class Handler>
PlainJsonRead readPlainJson(std::string_view text, Handler& handler) {
    using plain_json_detail::Cursor;
    constexpr auto unknownSize = static_cast<std::size_t>(-1);
    Cursor in(text);
    // The open containers, innermost last: true for an object.
    std::vector<bool> open;
    std::string scratch;
    bool taken = true;
    for (;;) {
        // A value.
        in.skipSpace();
        if (in.atEnd()) return PlainJsonRead::leftToFullParser;
        switch (in.peek()) {
            case '{':
                in.advance();
                if (!handler.start_object(unknownSize)) return PlainJsonRead::stopped;
                in.skipSpace();
                if (in.atEnd()) return PlainJsonRead::leftToFullParser;
                if (in.peek() == '}') {
                    in.advance();
                    taken = handler.end_object();
                    break;
                }
                open.push_back(true);
                if (in.peek() != '"') return PlainJsonRead::leftToFullParser;
                in.advance();
                if (!in.string(scratch)) return PlainJsonRead::leftToFullParser;
                if (!handler.key(scratch)) return PlainJsonRead::stopped;
                in.skipSpace();
                if (in.atEnd() || in.peek() != ':') return PlainJsonRead::leftToFullParser;
                in.advance();
                continue;
            case '[':
                in.advance();
                if (!handler.start_array(unknownSize)) return PlainJsonRead::stopped;
                in.skipSpace();
                if (in.atEnd()) return PlainJsonRead::leftToFullParser;
                if (in.peek() == ']') {
                    in.advance();
                    taken = handler.end_array();
                    break;
                }
                open.push_back(false);
                continue;
            case '"':
                in.advance();
                if (!in.string(scratch)) return PlainJsonRead::leftToFullParser;
                taken = handler.string(scratch);
                break;
            case 't':
                if (!in.literal("true")) return PlainJsonRead::leftToFullParser;
                taken = handler.boolean(true);
                break;
            case 'f':
                if (!in.literal("false")) return PlainJsonRead::leftToFullParser;
                taken = handler.boolean(false);
                break;
            case 'n':
                if (!in.literal("null")) return PlainJsonRead::leftToFullParser;
                taken = handler.null();
                break;
            default: {
                const char c = in.peek();
                if (c != '-' && (c < '0' || c > '9')) return PlainJsonRead::leftToFullParser;
                if (!in.number(handler, taken)) return PlainJsonRead::leftToFullParser;
                break;
            }
        }
        if (!taken) return PlainJsonRead::stopped;
        // After a value: the next member or element, or the ends of containers.
        for (;;) {
            in.skipSpace();
            if (open.empty())
                return in.atEnd() ? PlainJsonRead::read : PlainJsonRead::leftToFullParser;
            if (in.atEnd()) return PlainJsonRead::leftToFullParser;
            const char c = in.peek();
            in.advance();
            if (c == ',') break;
            if (c != (open.back() ? '}' : ']')) return PlainJsonRead::leftToFullParser;
            if (!(open.back() ? handler.end_object() : handler.end_array()))
                return PlainJsonRead::stopped;
            open.pop_back();
        }
        if (!open.back()) continue;
        in.skipSpace();
        if (in.atEnd() || in.peek() != '"') return PlainJsonRead::leftToFullParser;
        in.advance();
        if (!in.string(scratch)) return PlainJsonRead::leftToFullParser;
        if (!handler.key(scratch)) return PlainJsonRead::stopped;
        in.skipSpace();
        if (in.atEnd() || in.peek() != ':') return PlainJsonRead::leftToFullParser;
        in.advance();
    }
}

}  // namespace quorlex
