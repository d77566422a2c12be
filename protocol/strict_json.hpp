// The one strict JSON reader: typed reading with exact refusal texts (positions, depth
// limit, duplicate keys, array form of records), and a value tree for readers that look
// at the whole text first. nlohmann::json stays the writer and the lenient reader.
//
// Usage, reading straight from the text (the first problem in text order is reported,
// with " at line L column C"):
//
//     static constexpr FieldSpec kFields[] = {
//         {"directory", Presence::required}, {"checked_at_ms", Presence::required}};
//     JsonReader reader(text);
//     reader.read_struct("NativeLoginCheck", kFields, [&](std::size_t field, JsonReader& r) {
//         if (field == 0) out.directory = r.read_string();
//         else out.checked_at_ms = r.read_u64();
//     });
//     reader.finish();  // only white space may follow
//
// Every refusal throws StrictJsonError; what() is the full text, message() the text
// without the position suffix. Fields not filled keep whatever the caller initialised
// them to, so defaults are set before read_struct.
//
// Usage, reading the whole text as a tree first (every nesting level counted, also in
// members that are later ignored), then converting without positions:
//
//     JsonValue tree = parse_json_tree(line);
//     read_struct_value(tree, "FrameCursor", kCursorFields, [&](std::size_t f, const JsonValue& v)
//     {
//         ... value_as_u64(v) ...
//     });
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quor_protocol {

// ---- refusal ---------------------------------------------------------------------------

class StrictJsonError : public std::runtime_error {
  public:
    explicit StrictJsonError(std::string message);
    StrictJsonError(std::string message, std::size_t line, std::size_t column);

    const std::string& message() const { return message_; }
    bool has_position() const { return has_position_; }
    std::size_t line() const { return line_; }
    std::size_t column() const { return column_; }

  private:
    std::string message_;
    bool has_position_ = false;
    std::size_t line_ = 0;
    std::size_t column_ = 0;
};

// ---- value tree ------------------------------------------------------------------------

enum class JsonType {
    null,
    boolean,
    unsigned_integer,
    signed_integer,
    floating,
    string,
    array,
    object
};

struct JsonMember;

// One JSON value. Integers without fraction or exponent are unsigned when not negative
// and signed when negative (within 64 bits); everything else numeric is floating (as is
// "-0"). Objects keep their members in text order, repeats included.
struct JsonValue {
    JsonType type = JsonType::null;
    bool boolean = false;
    std::uint64_t unsigned_value = 0;
    std::int64_t signed_value = 0;
    double float_value = 0;
    std::string string;
    std::vector<JsonValue> array;
    std::vector<JsonMember> object;

    bool is_null() const { return type == JsonType::null; }
    bool is_integer() const {
        return type == JsonType::unsigned_integer || type == JsonType::signed_integer;
    }
    // The last member with this name, or nullptr.
    const JsonValue* find(std::string_view name) const;
};

struct JsonMember {
    std::string name;
    JsonValue value;
};

// Converts a parsed tree into an nlohmann value; a repeated member name keeps its last value.
template <class Json>
Json json_from_tree(const JsonValue& v) {
    switch (v.type) {
        case JsonType::null:
            return nullptr;
        case JsonType::boolean:
            return v.boolean;
        case JsonType::unsigned_integer:
            return v.unsigned_value;
        case JsonType::signed_integer:
            return v.signed_value;
        case JsonType::floating:
            return v.float_value;
        case JsonType::string:
            return v.string;
        case JsonType::array: {
            Json out = Json::array();
            for (const auto& e : v.array) out.push_back(json_from_tree<Json>(e));
            return out;
        }
        case JsonType::object: {
            Json out = Json::object();
            for (const auto& m : v.object) out[m.name] = json_from_tree<Json>(m.value);
            return out;
        }
    }
    return nullptr;
}

// ---- message pieces --------------------------------------------------------------------

std::string describe_value(const JsonValue& value);  // "integer `5`", "string \"a\"", "map"...
std::string describe_float(double value);            // "floating point `80.0`"
std::string describe_string(std::string_view text);  // "string \"a\\\"b\""
std::string missing_field_message(std::string_view field);
std::string duplicate_field_message(std::string_view field);
std::string unknown_variant_message(std::string_view sent,
                                    std::span<const std::string_view> allowed);
std::string invalid_type_message(std::string_view found, std::string_view expected);
std::string invalid_value_message(std::string_view found, std::string_view type_word);
std::string invalid_length_message(std::size_t count, std::string_view expected);
std::string surplus_elements_message(std::size_t given, std::size_t used);
// "struct Name with N elements" ("with 1 element" for one).
std::string struct_length_expectation(std::string_view name, std::size_t count);

// ---- typed reading ---------------------------------------------------------------------

enum class IntegerKind { u64, u32, u16, u8, i64, i32 };
std::string_view integer_word(IntegerKind kind);  // "u64", "i32"...

enum class Presence {
    required,  // missing field in the object form; required element in the array form
    optional,  // may be absent in the object form; required element in the array form
    defaulted  // may be absent in both forms
};

struct FieldSpec {
    std::string_view name;
    Presence presence = Presence::required;
};

struct ReaderOptions {
    std::size_t max_depth = 127;
};

// Pulls typed values from one text. Each read_* consumes exactly one value (white space
// before it is skipped) or throws.
class JsonReader {
  public:
    explicit JsonReader(std::string_view text, ReaderOptions options = {});

    std::string read_string(std::string_view expected = "a string");
    bool read_bool(std::string_view expected = "a boolean");
    double read_f64();
    std::uint64_t read_u64() { return static_cast<std::uint64_t>(read_integer(IntegerKind::u64)); }
    std::uint32_t read_u32() { return static_cast<std::uint32_t>(read_integer(IntegerKind::u32)); }
    std::uint16_t read_u16() { return static_cast<std::uint16_t>(read_integer(IntegerKind::u16)); }
    std::uint8_t read_u8() { return static_cast<std::uint8_t>(read_integer(IntegerKind::u8)); }
    std::int32_t read_i32() { return static_cast<std::int32_t>(read_integer(IntegerKind::i32)); }
    std::int64_t read_i64() { return static_cast<std::int64_t>(read_integer(IntegerKind::i64)); }
    // Returns the value as a two's complement 64-bit pattern; check the kind's range first.
    std::uint64_t read_integer(IntegerKind kind);

    // True (and consumed) when the next value is null; for "X or null" members.
    bool consume_null();

    // A unit enumeration: a string naming one of `names`, or the one-member object form
    // {"name": null}. Returns the index into names.
    std::size_t read_variant(std::span<const std::string_view> names);
    std::size_t read_variant(std::initializer_list<std::string_view> names) {
        return read_variant(std::span<const std::string_view>(names.begin(), names.size()));
    }

    void read_seq(std::string_view expected, const std::function<void(JsonReader&)>& element);
    void read_map(std::string_view expected,
                  const std::function<void(const std::string& name, JsonReader&)>& member);
    // A record in the object form or the array form (member values in declaration order).
    // `name` is the record name used in "struct Name".
    void read_struct(std::string_view name, std::span<const FieldSpec> fields,
                     const std::function<void(std::size_t field, JsonReader&)>& read_field);

    // Skips one well-formed value; its nesting is not counted against the depth limit.
    void skip_value();
    // Reads one value into a tree; its nesting is counted.
    JsonValue read_value();
    // Refuses anything but white space after the value.
    void finish();

    // Byte of the next value after white space, or -1 at the end.
    int peek();
    std::size_t offset() const { return pos_; }
    // Throws `message` with the position of the current offset.
    [[noreturn]] void fail(std::string message) const;
    // Throws the invalid-type refusal for the value that starts here.
    [[noreturn]] void fail_invalid_type(std::string_view expected);

  private:
    [[noreturn]] void fail_at(std::string message, std::size_t offset) const;
    [[noreturn]] void fail_peek(std::string message) const;  // past the next byte
    void skip_whitespace();
    void enter_container();
    void leave_container() { --depth_; }
    bool has_next_element(bool& first);
    bool has_next_key(bool& first);
    void end_seq();
    void parse_colon();
    void parse_ident(std::string_view rest);
    std::string parse_string_body();  // after the opening quote
    void skip_string_body();
    void parse_unicode_escape(std::string& out);
    unsigned decode_hex_escape();
    JsonValue parse_number();
    void skip_number();
    JsonValue parse_value_at_depth();

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
    ReaderOptions options_;
};

// Parses the whole text as one value followed only by white space.
JsonValue parse_json_tree(std::string_view text, ReaderOptions options = {});

// Tree conversions: refusals carry no position.
std::string value_as_string(const JsonValue& value, std::string_view expected = "a string");
bool value_as_bool(const JsonValue& value, std::string_view expected = "a boolean");
double value_as_f64(const JsonValue& value);
std::uint64_t value_as_integer(const JsonValue& value, IntegerKind kind);
inline std::uint64_t value_as_u64(const JsonValue& v) {
    return value_as_integer(v, IntegerKind::u64);
}
inline std::uint32_t value_as_u32(const JsonValue& v) {
    return static_cast<std::uint32_t>(value_as_integer(v, IntegerKind::u32));
}
inline std::uint16_t value_as_u16(const JsonValue& v) {
    return static_cast<std::uint16_t>(value_as_integer(v, IntegerKind::u16));
}
inline std::uint8_t value_as_u8(const JsonValue& v) {
    return static_cast<std::uint8_t>(value_as_integer(v, IntegerKind::u8));
}
inline std::int32_t value_as_i32(const JsonValue& v) {
    return static_cast<std::int32_t>(value_as_integer(v, IntegerKind::i32));
}
// A record from an object or an array of member values. In the array form a short array
// leaves fields that may be defaulted; a missing required element is the invalid-length
// refusal; elements beyond the fields are the surplus-elements refusal.
void read_struct_value(const JsonValue& value, std::string_view name,
                       std::span<const FieldSpec> fields,
                       const std::function<void(std::size_t field, const JsonValue&)>& read_field);

// The position suffix " at line L column C".
std::string position_suffix(std::size_t line, std::size_t column);

}  // namespace quor_protocol
