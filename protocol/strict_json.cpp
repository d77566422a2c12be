// Strict JSON reader: lexer, typed reads and the value tree.
#include "protocol/strict_json.hpp"

#include "protocol/json_plain.hpp"
#include "protocol/utf8.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace quor_protocol {

namespace {

// The EOF texts name what was due or open when the input ended: after `[1` it is the list, after
// `[1,` a value.
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedListEnd = "expected `,` or `]`";
constexpr std::string_view kExpectedObjectEnd = "expected `,` or `}`";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kEndOfHexEscape = "unexpected end of hex escape";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

bool is_ws(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
// Takes an int so that peek()'s -1 for the end of the text can be passed straight in.
bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

int hex_digit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}


// `min` is compared with signed_value and `max` with unsigned_value, which is why their types
// differ: no single 64-bit type holds both the i64 minimum and the u64 maximum.
struct IntegerRange {
    std::string_view word;
    std::int64_t min;
    std::uint64_t max;
};

IntegerRange range_of(IntegerKind kind) {
    switch (kind) {
        case IntegerKind::u64:
            return {"u64", 0, std::numeric_limits<std::uint64_t>::max()};
        case IntegerKind::u32:
            return {"u32", 0, std::numeric_limits<std::uint32_t>::max()};
        case IntegerKind::u16:
            return {"u16", 0, std::numeric_limits<std::uint16_t>::max()};
        case IntegerKind::u8:
            return {"u8", 0, std::numeric_limits<std::uint8_t>::max()};
        case IntegerKind::i64:
            return {"i64", std::numeric_limits<std::int64_t>::min(),
                    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())};
        case IntegerKind::i32:
            return {"i32", std::numeric_limits<std::int32_t>::min(),
                    static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())};
    }
    return {"u64", 0, 0};
}

// Converts a number value to an integer of `kind`; the message on refusal, or empty.
std::string integer_refusal(const JsonValue& value, IntegerKind kind, std::uint64_t& out) {
    const IntegerRange range = range_of(kind);
    // parse_number gives this type to integers without a minus sign, so the upper bound is enough:
    // 255 fits u8, 256 is refused.
    if (value.type == JsonType::unsigned_integer) {
        if (value.unsigned_value <= range.max) {
            out = value.unsigned_value;
            return {};
        }
        return invalid_value_message(describe_value(value), range.word);
    }
    // parse_number gives this type to negative integers alone, so checking `min` is enough. For an
    // unsigned kind `min` is 0 and -1 is refused; for i32, -5 goes out as its 64-bit two's
    // complement, which converts back to -5.
    if (value.type == JsonType::signed_integer) {
        if (value.signed_value >= range.min) {
            out = static_cast<std::uint64_t>(value.signed_value);
            return {};
        }
        return invalid_value_message(describe_value(value), range.word);
    }
    // Floating values land here too, so 1.0 and -0 are a wrong type for an integer, not a value
    // out of range; so are integers too large for 64 bits.
    return invalid_type_message(describe_value(value), range.word);
}

std::size_t field_index(std::span<const FieldSpec> fields, std::string_view name) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name == name) return i;
    }
    return fields.size();
}

}  // namespace

// Scans to the end, so the last of several members with one name wins; null when there is none.
// The pointer refers into this value's `object` and is good only while that stays unchanged.
const JsonValue* JsonValue::find(std::string_view name) const {
    const JsonValue* found = nullptr;
    for (const auto& member : object) {
        if (member.name == name) found = &member.value;
    }
    return found;
}

std::string_view integer_word(IntegerKind kind) {
    return range_of(kind).word;
}

// ---- reader: positions and lexing ------------------------------------------------------

JsonReader::JsonReader(std::string_view text, ReaderOptions options)
    : text_(text), options_(options) {}

// Finds the line by rescanning from the start, a cost paid on failure alone. Lines count from 1;
// the column is the number of bytes from the line's start to `offset`, so offset 4 in a one-line
// text gives column 4.
void JsonReader::fail_at(std::string message, std::size_t offset) const {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset && i < text_.size(); ++i) {
        if (text_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    throw StrictJsonError(std::move(message), line, offset - line_start);
}

// Suits errors found after the offending bytes were consumed: the column then falls on the last
// one taken.
void JsonReader::fail(std::string message) const {
    fail_at(std::move(message), pos_);
}

// Suits errors about a byte looked at but not consumed: one is added so the column covers it. In
// `[1 x]` the `x` is at index 3 and is reported at column 4; at the end of the text nothing is
// added.
void JsonReader::fail_peek(std::string message) const {
    fail_at(std::move(message), pos_ < text_.size() ? pos_ + 1 : text_.size());
}

void JsonReader::skip_whitespace() {
    while (pos_ < text_.size() && is_ws(static_cast<unsigned char>(text_[pos_]))) ++pos_;
}

// Skips white space but consumes no token, so repeated calls give the same answer. The unsigned
// cast keeps byte 0xFF apart from -1, the end of the text.
int JsonReader::peek() {
    skip_whitespace();
    return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1;
}

// Call it with pos_ still on the opening bracket, so a refusal points there, and pair it with
// leave_container. With max_depth 2, `[[1]]` is read and the third bracket of `[[[1]]]` is
// refused.
void JsonReader::enter_container() {
    if (depth_ + 1 > options_.max_depth) fail_peek(std::string(kRecursionLimit));
    ++depth_;
}

// The caller has consumed the first letter. What follows the word is not looked at: the `x` of
// `nullx` is left for the step that reads the next token.
void JsonReader::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        if (pos_ >= text_.size()) fail(std::string(kEofValue));
        const char c = text_[pos_++];
        if (c != expected) fail(std::string(kExpectedIdent));
    }
}

// Expects pos_ just past the `u`. The four characters are consumed before a bad one is reported,
// so the column covers the whole escape.
unsigned JsonReader::decode_hex_escape() {
    if (text_.size() - pos_ < 4) {
        pos_ = text_.size();
        fail(std::string(kEofString));
    }
    unsigned n = 0;
    bool ok = true;
    for (int i = 0; i < 4; ++i) {
        const int d =
            hex_digit(static_cast<unsigned char>(text_[pos_ + static_cast<std::size_t>(i)]));
        if (d < 0) ok = false;
        n = (n << 4) | static_cast<unsigned>(d < 0 ? 0 : d);
    }
    pos_ += 4;
    if (!ok) fail(std::string(kInvalidEscape));
    return n;
}

void JsonReader::parse_unicode_escape(std::string& out) {
    unsigned n = decode_hex_escape();
    if (n >= 0xDC00 && n <= 0xDFFF) fail(std::string(kLoneSurrogate));
    if (n < 0xD800 || n > 0xDBFF) {
        utf8::utf8_encode(out, n);
        return;
    }
    if (pos_ >= text_.size()) fail(std::string(kEofString));
    if (text_[pos_] != '\\') {
        ++pos_;
        fail(std::string(kEndOfHexEscape));
    }
    ++pos_;
    if (pos_ >= text_.size()) fail(std::string(kEofString));
    if (text_[pos_] != 'u') {
        ++pos_;
        fail(std::string(kEndOfHexEscape));
    }
    ++pos_;
    const unsigned n2 = decode_hex_escape();
    if (n2 < 0xDC00 || n2 > 0xDFFF) fail(std::string(kLoneSurrogate));
    // Each half gives ten bits, counted above 0x10000: D83D and DE00 give 0x3D << 10 = 0xF400,
    // plus 0x200, plus 0x10000, which is U+1F600.
    utf8::utf8_encode(out, (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
}

// Expects pos_ past the opening quote and leaves it past the closing one; skip_string_body keeps
// the same contract. An unterminated string throws, so no partial text is returned.
std::string JsonReader::parse_string_body() {
    std::string out;
    while (true) {
        if (pos_ >= text_.size()) fail(std::string(kEofString));
        const auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') {
            ++pos_;
            return out;
        }
        if (c == '\\') {
            ++pos_;
            if (pos_ >= text_.size()) fail(std::string(kEofString));
            const char e = text_[pos_++];
            switch (e) {
                case '"':
                    out.push_back('"');
                    break;
                case '\\':
                    out.push_back('\\');
                    break;
                case '/':
                    out.push_back('/');
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u':
                    parse_unicode_escape(out);
                    break;
                default:
                    fail(std::string(kInvalidEscape));
            }
            continue;
        }
        if (c < 0x20) {
            ++pos_;
            fail(std::string(kControlCharacter));
        }
        if (c < 0x80) {
            // A run of plain characters is copied at once: replies carry whole screens of text.
            const std::size_t end = json_plain_end(text_, pos_ + 1);
            // The byte at pos_ passed the tests above, so the search starts after it and the run
            // holds at least one byte.
            out.append(text_.substr(pos_, end - pos_));
            pos_ = end;
            continue;
        }
        const std::size_t len = utf8::utf8_sequence(text_, pos_);
        if (len == 0) {
            ++pos_;
            fail(std::string(kInvalidCodePoint));
        }
        out.append(text_.substr(pos_, len));
        pos_ += len;
    }
}

// Checks escapes and control characters as parse_string_body does but builds no text. Surrogate
// pairing and UTF-8 are not examined here: a byte of 0x80 or more just moves the scan on by one.
void JsonReader::skip_string_body() {
    while (true) {
        pos_ = json_plain_end(text_, pos_);
        if (pos_ >= text_.size()) fail(std::string(kEofString));
        const auto c = static_cast<unsigned char>(text_[pos_]);
        ++pos_;
        if (c == '"') return;
        if (c == '\\') {
            if (pos_ >= text_.size()) fail(std::string(kEofString));
            const char e = text_[pos_++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                case 'b':
                case 'f':
                case 'n':
                case 'r':
                case 't':
                    break;
                case 'u':
                    decode_hex_escape();
                    break;
                default:
                    fail(std::string(kInvalidEscape));
            }
        } else if (c < 0x20) {
            fail(std::string(kControlCharacter));
        }
    }
}

// Number at pos_ (a '-' or a digit). Integers that overflow 64 bits become floating.
JsonValue JsonReader::parse_number() {
    const std::size_t start = pos_;
    bool negative = false;
    if (text_[pos_] == '-') {
        negative = true;
        ++pos_;
    }
    if (pos_ >= text_.size()) fail(std::string(kEofValue));
    const char first = text_[pos_++];
    std::uint64_t significand = 0;
    bool overflow = false;
    if (first == '0') {
        // JSON allows no leading zeros: `0` and `0.5` pass, `01` stops at the `1`.
        if (pos_ < text_.size() && is_digit(text_[pos_])) fail_peek(std::string(kInvalidNumber));
    } else if (first >= '1' && first <= '9') {
        significand = static_cast<std::uint64_t>(first - '0');
        while (pos_ < text_.size() && is_digit(text_[pos_])) {
            const auto d = static_cast<std::uint64_t>(text_[pos_] - '0');
            // Tests before multiplying, since the product itself could wrap. With
            // 1844674407370955161 gathered, a 5 still fits (the u64 maximum) and a 6 sets
            // overflow, after which the loop just moves past the digits and the literal is
            // converted as a double.
            if (!overflow && significand > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
                overflow = true;
            }
            if (!overflow) significand = significand * 10 + d;
            ++pos_;
        }
    } else {
        fail(std::string(kInvalidNumber));
    }
    bool is_float = overflow;
    if (pos_ < text_.size() && text_[pos_] == '.') {
        is_float = true;
        ++pos_;
        if (pos_ >= text_.size()) fail_peek(std::string(kEofValue));
        if (!is_digit(text_[pos_])) fail_peek(std::string(kInvalidNumber));
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        is_float = true;
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (pos_ >= text_.size()) fail(std::string(kEofValue));
        if (!is_digit(text_[pos_++])) fail(std::string(kInvalidNumber));
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    }
    JsonValue value;
    if (!is_float) {
        if (!negative) {
            value.type = JsonType::unsigned_integer;
            value.unsigned_value = significand;
            return value;
        }
        // The magnitude of the i64 minimum is one more than the i64 maximum, so it gets its own
        // case below: negating it as int64_t would overflow.
        constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
        if (significand != 0 && significand <= kMinMagnitude) {
            value.type = JsonType::signed_integer;
            value.signed_value = significand == kMinMagnitude
                                     ? std::numeric_limits<std::int64_t>::min()
                                     : -static_cast<std::int64_t>(significand);
            return value;
        }
        // Reached by -0, which keeps its sign as a double, and by integers from -(2^63 + 1) down
        // to the negated u64 maximum.
        value.type = JsonType::floating;
        value.float_value = -static_cast<double>(significand);
        return value;
    }
    // The copy gives strtod the terminator it needs; a view into text_ promises none.
    const std::string literal(text_.substr(start, pos_ - start));
    double parsed = 0;
    auto res = std::from_chars(literal.data(), literal.data() + literal.size(), parsed);
    // from_chars gives this code for values too large and too small alike and leaves `parsed`
    // alone. strtod tells them apart: 1e999 becomes infinite and is refused, 1e-999 becomes 0 and
    // is accepted.
    if (res.ec == std::errc::result_out_of_range) {
        parsed = std::strtod(literal.c_str(), nullptr);
        if (std::isinf(parsed)) fail(std::string(kNumberOutOfRange));
    }
    value.type = JsonType::floating;
    value.float_value = parsed;
    return value;
}

// Walks the same grammar as parse_number, so the two must change together. No value is computed,
// so 1e999 passes here.
void JsonReader::skip_number() {
    if (text_[pos_] == '-') ++pos_;
    if (pos_ >= text_.size()) fail(std::string(kEofValue));
    const char first = text_[pos_++];
    if (first == '0') {
        if (pos_ < text_.size() && is_digit(text_[pos_])) fail_peek(std::string(kInvalidNumber));
    } else if (first >= '1' && first <= '9') {
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    } else {
        fail(std::string(kInvalidNumber));
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
        ++pos_;
        if (pos_ >= text_.size()) fail_peek(std::string(kEofValue));
        if (!is_digit(text_[pos_])) fail_peek(std::string(kInvalidNumber));
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (pos_ >= text_.size()) fail(std::string(kEofValue));
        if (!is_digit(text_[pos_++])) fail(std::string(kInvalidNumber));
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    }
}

// ---- reader: containers ----------------------------------------------------------------

bool JsonReader::has_next_element(bool& first) {
    // Leaves pos_ on the element or on the closing `]`, which the caller steps over. `first`
    // starts true and turns false at the first element; from then on a comma must come before the
    // next one.
    int c = peek();
    if (c == ']') return false;
    if (c == ',' && !first) {
        ++pos_;
        c = peek();
    } else if (c != -1) {
        if (!first) fail_peek(std::string(kExpectedListEnd));
        first = false;
    } else {
        fail_peek(std::string(kEofList));
    }
    if (c == ']') fail_peek(std::string(kTrailingComma));
    if (c == -1) fail_peek(std::string(kEofValue));
    return true;
}

// The object counterpart of has_next_element: true means pos_ is on the key's opening quote, which
// the caller must step over before parse_string_body.
bool JsonReader::has_next_key(bool& first) {
    int c = peek();
    if (c == '}') return false;
    if (c == ',' && !first) {
        ++pos_;
        c = peek();
    } else if (c != -1) {
        if (!first) fail_peek(std::string(kExpectedObjectEnd));
        first = false;
    } else {
        fail_peek(std::string(kEofObject));
    }
    if (c == '"') return true;
    if (c == '}') fail_peek(std::string(kTrailingComma));
    if (c == -1) fail_peek(std::string(kEofValue));
    fail_peek(std::string(kKeyMustBeString));
}

// Closes an array whose expected elements have been read, consuming the `]` that has_next_element
// leaves in place. A further element is refused: for two fields, `[1,2,3]` fails at the 3.
void JsonReader::end_seq() {
    const int c = peek();
    if (c == ']') {
        ++pos_;
        return;
    }
    if (c == ',') {
        ++pos_;
        if (peek() == ']') fail_peek(std::string(kTrailingComma));
        fail_peek(std::string(kTrailingCharacters));
    }
    if (c == -1) fail_peek(std::string(kEofList));
    fail_peek(std::string(kTrailingCharacters));
}

void JsonReader::parse_colon() {
    const int c = peek();
    if (c == ':') {
        ++pos_;
        return;
    }
    if (c == -1) fail_peek(std::string(kEofObject));
    fail_peek(std::string(kExpectedColon));
}

// ---- reader: values --------------------------------------------------------------------

JsonValue JsonReader::parse_value_at_depth() {
    const int c = peek();
    JsonValue value;
    switch (c) {
        case -1:
            fail_peek(std::string(kEofValue));
        case 'n':
            ++pos_;
            parse_ident("ull");
            return value;
        case 't':
            ++pos_;
            parse_ident("rue");
            value.type = JsonType::boolean;
            value.boolean = true;
            return value;
        case 'f':
            ++pos_;
            parse_ident("alse");
            value.type = JsonType::boolean;
            return value;
        case '"':
            ++pos_;
            value.type = JsonType::string;
            value.string = parse_string_body();
            return value;
        case '[': {
            // This check also bounds the recursion: parse_value_at_depth calls itself once per
            // nesting level, so max_depth limits the call stack.
            enter_container();
            ++pos_;
            value.type = JsonType::array;
            bool first = true;
            while (has_next_element(first)) value.array.push_back(parse_value_at_depth());
            ++pos_;
            leave_container();
            return value;
        }
        case '{': {
            enter_container();
            ++pos_;
            value.type = JsonType::object;
            bool first = true;
            while (has_next_key(first)) {
                ++pos_;
                JsonMember member;
                member.name = parse_string_body();
                parse_colon();
                member.value = parse_value_at_depth();
                // Repeated names are kept in text order; find() and read_struct_value decide what
                // they mean.
                value.object.push_back(std::move(member));
            }
            ++pos_;
            leave_container();
            return value;
        }
        default:
            if (c == '-' || is_digit(c)) return parse_number();
            fail_peek(std::string(kExpectedValue));
    }
}

JsonValue JsonReader::read_value() {
    return parse_value_at_depth();
}

void JsonReader::skip_value() {
    // Iterative, with its own stack of open containers, so nesting costs no recursion.
    std::vector<char> stack;
    // Each turn takes one value, then closes containers. For `{"a":[1,2]}`: the brace is pushed
    // and the key read, the bracket is pushed, 1 ends at the comma, 2 ends at `]`, and popping the
    // brace empties the stack and returns. depth_ is not touched, so max_depth does not apply.
    while (true) {
        const int c = peek();
        bool opened = false;
        switch (c) {
            case -1:
                fail_peek(std::string(kEofValue));
            case 'n':
                ++pos_;
                parse_ident("ull");
                break;
            case 't':
                ++pos_;
                parse_ident("rue");
                break;
            case 'f':
                ++pos_;
                parse_ident("alse");
                break;
            case '"':
                ++pos_;
                skip_string_body();
                break;
            case '[':
            case '{':
                stack.push_back(static_cast<char>(c));
                ++pos_;
                opened = true;
                break;
            default:
                if (c == '-' || is_digit(c)) {
                    skip_number();
                    break;
                }
                fail_peek(std::string(kExpectedValue));
        }
        if (stack.empty()) return;
        // Right after an opening bracket a comma is not yet allowed, but a closing one is: `[]`
        // passes, and `[,1]` goes on to the value step, which refuses the comma.
        bool accept_comma = !opened;
        // Close containers until another value is due.
        while (true) {
            const int d = peek();
            const char frame = stack.back();
            if (d == ',' && accept_comma) {
                ++pos_;
                break;
            }
            if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
                ++pos_;
                stack.pop_back();
                if (stack.empty()) return;
                accept_comma = true;
                continue;
            }
            if (d == -1) fail_peek(std::string(frame == '[' ? kEofList : kEofObject));
            if (accept_comma) {
                fail_peek(std::string(frame == '[' ? kExpectedListEnd : kExpectedObjectEnd));
            }
            break;
        }
        if (stack.back() == '{') {
            const int k = peek();
            if (k == -1) fail_peek(std::string(kEofObject));
            if (k != '"') fail_peek(std::string(kKeyMustBeString));
            ++pos_;
            skip_string_body();
            parse_colon();
        }
    }
}

// Call after the outermost value: without it, `1 2` would be read as 1 and the rest ignored.
void JsonReader::finish() {
    if (peek() != -1) fail_peek(std::string(kTrailingCharacters));
}

// Does not return. Scalars are parsed so the message can describe what was found, which means a
// malformed one raises its own syntax error first; containers are described by type alone and stay
// unread.
void JsonReader::fail_invalid_type(std::string_view expected) {
    const int c = peek();
    JsonValue found;
    switch (c) {
        case 'n':
        case 't':
        case 'f':
        case '"':
            found = parse_value_at_depth();
            break;
        case '[':
            found.type = JsonType::array;
            break;
        case '{':
            found.type = JsonType::object;
            break;
        default:
            if (c == '-' || is_digit(c)) {
                found = parse_number();
                break;
            }
            fail_peek(std::string(kExpectedValue));
    }
    fail(invalid_type_message(describe_value(found), expected));
}

std::string JsonReader::read_string(std::string_view expected) {
    if (peek() != '"') fail_invalid_type(expected);
    ++pos_;
    return parse_string_body();
}

bool JsonReader::read_bool(std::string_view expected) {
    const int c = peek();
    if (c == 't') {
        ++pos_;
        parse_ident("rue");
        return true;
    }
    if (c == 'f') {
        ++pos_;
        parse_ident("alse");
        return false;
    }
    fail_invalid_type(expected);
}

// Integers are accepted and converted, so `3` reads as 3.0.
double JsonReader::read_f64() {
    const int c = peek();
    if (c != '-' && !is_digit(c)) fail_invalid_type("f64");
    const JsonValue number = parse_number();
    return value_as_f64(number);
}

// A signed kind comes back as the bits of its 64-bit value, for the caller to convert. The range
// is checked after the number is consumed, so the error column is at its last character.
std::uint64_t JsonReader::read_integer(IntegerKind kind) {
    const int c = peek();
    if (c != '-' && !is_digit(c)) fail_invalid_type(integer_word(kind));
    const JsonValue number = parse_number();
    std::uint64_t out = 0;
    std::string refusal = integer_refusal(number, kind, out);
    if (!refusal.empty()) fail(std::move(refusal));
    return out;
}

// An `n` commits to the word: `nope` throws instead of giving false. On false no token has been
// consumed, so the caller can go on to read the value.
bool JsonReader::consume_null() {
    if (peek() != 'n') return false;
    ++pos_;
    parse_ident("ull");
    return true;
}

// Accepts a name as a string or as the single key of an object with a null value: `"low"` and
// `{"low":null}` give the same index. A second key is refused, and an unknown name throws from
// lookup.
std::size_t JsonReader::read_variant(std::span<const std::string_view> names) {
    const int c = peek();
    auto lookup = [&](const std::string& sent) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == sent) return i;
        }
        fail(unknown_variant_message(sent, names));
    };
    if (c == '"') {
        ++pos_;
        return lookup(parse_string_body());
    }
    if (c == '{') {
        enter_container();
        ++pos_;
        const std::size_t index = lookup(read_string("variant identifier"));
        parse_colon();
        if (!consume_null()) fail_invalid_type("unit");
        leave_container();
        const int end = peek();
        if (end == '}') {
            ++pos_;
            return index;
        }
        if (end == -1) fail(std::string(kEofObject));
        fail(std::string(kExpectedValue));
    }
    if (c == -1) fail_peek(std::string(kEofValue));
    fail_peek(std::string(kExpectedValue));
}

// `element` must consume exactly one value per call; has_next_element then looks for the comma or
// the bracket from where it stopped.
void JsonReader::read_seq(std::string_view expected,
                          const std::function<void(JsonReader&)>& element) {
    if (peek() != '[') fail_invalid_type(expected);
    enter_container();
    ++pos_;
    bool first = true;
    while (has_next_element(first)) element(*this);
    ++pos_;
    leave_container();
}

// Repeated names reach `member` once per occurrence; it must consume the value each time, with
// skip_value if it has no use for it.
void JsonReader::read_map(std::string_view expected,
                          const std::function<void(const std::string&, JsonReader&)>& member) {
    if (peek() != '{') fail_invalid_type(expected);
    enter_container();
    ++pos_;
    bool first = true;
    while (has_next_key(first)) {
        ++pos_;
        const std::string name = parse_string_body();
        parse_colon();
        member(name, *this);
    }
    ++pos_;
    leave_container();
}

// Takes a record as an object or as an array in field order. `read_field` gets the field's index
// and must consume its value; absent fields are not reported to it, so their defaults must be set
// beforehand.
void JsonReader::read_struct(std::string_view name, std::span<const FieldSpec> fields,
                             const std::function<void(std::size_t, JsonReader&)>& read_field) {
    const int c = peek();
    if (c == '{') {
        enter_container();
        ++pos_;
        std::vector<bool> filled(fields.size(), false);
        bool first = true;
        while (has_next_key(first)) {
            ++pos_;
            const std::string key = parse_string_body();
            const std::size_t index = field_index(fields, key);
            if (index == fields.size()) {
                parse_colon();
                skip_value();
                continue;
            }
            if (filled[index]) {
                // The repeated key is refused before its value is read, when the first value has
                // already gone to read_field.
                skip_whitespace();
                fail(duplicate_field_message(key));
            }
            parse_colon();
            read_field(index, *this);
            filled[index] = true;
        }
        ++pos_;
        leave_container();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // Checked after the closing brace, since members may come in any order; optional and
            // defaulted fields may be missing.
            if (!filled[i] && fields[i].presence == Presence::required) {
                fail(missing_field_message(fields[i].name));
            }
        }
        return;
    }
    if (c == '[') {
        enter_container();
        ++pos_;
        bool first = true;
        bool exhausted = false;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!exhausted && has_next_element(first)) {
                read_field(i, *this);
                continue;
            }
            exhausted = true;
            // Stricter than the object form: an optional field must have its place in the array,
            // and a defaulted one alone may be left off the end. With a required and an optional
            // field, `[5]` fails with length 1.
            if (fields[i].presence != Presence::defaulted) {
                // Consumes the `]` first, so the length error is placed after the whole array.
                end_seq();
                fail(invalid_length_message(i, struct_length_expectation(name, fields.size())));
            }
        }
        end_seq();
        leave_container();
        return;
    }
    fail_invalid_type("struct " + std::string(name));
}

JsonValue parse_json_tree(std::string_view text, ReaderOptions options) {
    JsonReader reader(text, options);
    JsonValue value = reader.read_value();
    reader.finish();
    return value;
}

// ---- tree conversions ------------------------------------------------------------------

std::string value_as_string(const JsonValue& value, std::string_view expected) {
    if (value.type != JsonType::string) {
        // Unlike the reader's failures, errors from the tree conversions carry a message without
        // line and column.
        throw StrictJsonError(invalid_type_message(describe_value(value), expected));
    }
    return value.string;
}

bool value_as_bool(const JsonValue& value, std::string_view expected) {
    if (value.type != JsonType::boolean) {
        throw StrictJsonError(invalid_type_message(describe_value(value), expected));
    }
    return value.boolean;
}

double value_as_f64(const JsonValue& value) {
    switch (value.type) {
        case JsonType::unsigned_integer:
            // Above 2^53 neighbouring integers can share a double: 9007199254740993 gives
            // 9007199254740992.
            return static_cast<double>(value.unsigned_value);
        case JsonType::signed_integer:
            return static_cast<double>(value.signed_value);
        case JsonType::floating:
            return value.float_value;
        default:
            throw StrictJsonError(invalid_type_message(describe_value(value), "f64"));
    }
}

std::uint64_t value_as_integer(const JsonValue& value, IntegerKind kind) {
    std::uint64_t out = 0;
    std::string refusal = integer_refusal(value, kind, out);
    if (!refusal.empty()) throw StrictJsonError(std::move(refusal));
    return out;
}

// Follows read_struct's rules on a tree already parsed: unknown members are passed over, repeated
// and missing required ones refused, and in the array form defaulted fields alone may be left out.
void read_struct_value(const JsonValue& value, std::string_view name,
                       std::span<const FieldSpec> fields,
                       const std::function<void(std::size_t, const JsonValue&)>& read_field) {
    if (value.type == JsonType::object) {
        std::vector<bool> filled(fields.size(), false);
        for (const auto& member : value.object) {
            const std::size_t index = field_index(fields, member.name);
            if (index == fields.size()) continue;
            if (filled[index]) throw StrictJsonError(duplicate_field_message(member.name));
            read_field(index, member.value);
            filled[index] = true;
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!filled[i] && fields[i].presence == Presence::required) {
                throw StrictJsonError(missing_field_message(fields[i].name));
            }
        }
        return;
    }
    if (value.type == JsonType::array) {
        const std::size_t given = value.array.size();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i < given) {
                read_field(i, value.array[i]);
            } else if (fields[i].presence != Presence::defaulted) {
                throw StrictJsonError(
                    invalid_length_message(i, struct_length_expectation(name, fields.size())));
            }
        }
        // Surplus elements are found after the known fields have gone to read_field, so a bad
        // field is reported before a wrong count.
        if (given > fields.size()) {
            throw StrictJsonError(surplus_elements_message(given, fields.size()));
        }
        return;
    }
    throw StrictJsonError(
        invalid_type_message(describe_value(value), "struct " + std::string(name)));
}

}  // namespace quor_protocol
