// Strict JSON reader: syntax refusals with positions, value descriptions, typed reads and
// records in both forms.
#include <gtest/gtest.h>

#include <optional>

#include "protocol/strict_json.hpp"

using namespace quor_protocol;

namespace {

// Turns both outcomes into text, so accepted and refused inputs can share one table. Only
// StrictJsonError is caught; another exception would fail the test.
std::string tree_error(std::string_view text) {
    try {
        parse_json_tree(text);
    } catch (const StrictJsonError& e) {
        return e.what();
    }
    return "ok";
}

// For example, nest(2, "1") gives [[1]], so the outermost bracket is level 1 and the text is two
// bytes per level plus the inner part.
std::string nest(std::size_t levels, std::string_view inner = "") {
    return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

// A small record with every kind of member, read the way the holder reads its spec.
struct Sample {
    std::string name;
    std::optional<std::string> note;
    bool flag = false;
    // The values given here are what remains when a defaulted member is missing, as the record
    // tests check with 120.
    std::uint16_t cols = 120;
    std::size_t kind = 0;
    std::vector<std::string> args;
};

// A field's place in this table is the index handed to the callback in read_sample and also its
// place in the array form. Here cols comes last, though the struct declares it earlier. Reordering
// the table means changing the switch and the array texts with it.
constexpr FieldSpec kSampleFields[] = {
    {"name", Presence::required}, {"note", Presence::optional}, {"flag", Presence::defaulted},
    {"kind", Presence::required}, {"args", Presence::required}, {"cols", Presence::defaulted},
};

// Returns "ok" or the refusal's text. The record is built in a local and copied out only after
// everything has been read, so a refused text leaves the caller's Sample as it was.
std::string read_sample(std::string_view text, Sample* out = nullptr) {
    Sample s;
    try {
        JsonReader r(text);
        r.read_struct("Sample", kSampleFields, [&](std::size_t f, JsonReader& in) {
            switch (f) {
                case 0:
                    s.name = in.read_string();
                    break;
                case 1:
                    // Null is tried first and taken from the input when found; otherwise the
                    // reader stays in place for the string. A missing note and a null note both
                    // end up unset.
                    if (in.consume_null())
                        s.note.reset();
                    else
                        s.note = in.read_string();
                    break;
                case 2:
                    s.flag = in.read_bool();
                    break;
                case 3:
                    // Gives the index of the name in this list, so "codex" is stored as 1 and
                    // "shell" as 2.
                    s.kind = in.read_variant({"claude", "codex", "shell"});
                    break;
                case 4:
                    // The callback runs once per element and must read that element. The quoted
                    // words are the expectation named when the value is not an array.
                    in.read_seq("a sequence",
                                [&](JsonReader& e) { s.args.push_back(e.read_string()); });
                    break;
                case 5:
                    s.cols = in.read_u16();
                    break;
            }
        });
        // Reading the record stops at its end, so this call is needed to refuse text left after
        // it.
        r.finish();
    } catch (const StrictJsonError& e) {
        return e.what();
    }
    if (out) *out = s;
    return "ok";
}

}  // namespace

TEST(StrictJsonSyntax, RefusesWithExactTextAndPosition) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"x", "expected value at line 1 column 1"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"{}{}", "trailing characters at line 1 column 3"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trux", "expected ident at line 1 column 4"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
        {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
        {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"a\tb\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
        {"01", "invalid number at line 1 column 2"},
        {"-x", "invalid number at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1e+", "EOF while parsing a value at line 1 column 3"},
        {"1e400", "number out of range at line 1 column 5"},
        {"{\n  \"a\": x}", "expected value at line 2 column 8"},
        {nest(127), "ok"},
        {nest(128), "recursion limit exceeded at line 1 column 128"},
        {"{\"a\":" + nest(127) + "}", "recursion limit exceeded at line 1 column 132"},
        {"1e-400", "ok"},
        {" {\"a\" : [true, false, null, -1, 2.5, \"\\u00e9\\ud83d\\ude00\"]}\r\n", "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(tree_error(c.text), c.error) << c.text;
}

TEST(StrictJsonTree, KeepsNumberKindsStringsAndRepeatedMembers) {
    // The numbers sit on the limits of the integer kinds: u is 2^64 - 1 and n is -2^63, while big
    // is 2^64 and no longer fits.
    const JsonValue v = parse_json_tree(
        R"({"u":18446744073709551615,"n":-9223372036854775808,"big":18446744073709551616,)"
        R"("z":-0,"f":80.0,"s":"a\"\u00e9\ud83d\ude00","r":"abécd\nef","k":1,"k":2})");
    EXPECT_EQ(v.find("u")->type, JsonType::unsigned_integer);
    EXPECT_EQ(v.find("n")->type, JsonType::signed_integer);
    // Beyond 64 bits the number turns into floating point, described with the shortest digits that
    // identify it and zeros to fill, so its last places differ from the input.
    EXPECT_EQ(describe_value(*v.find("big")), "floating point `18446744073709552000.0`");
    // An integer has no negative zero, so -0 is held as floating point to keep its sign.
    EXPECT_EQ(describe_value(*v.find("z")), "floating point `-0.0`");
    EXPECT_EQ(describe_value(*v.find("f")), "floating point `80.0`");
    EXPECT_EQ(v.find("s")->string, "a\"\xC3\xA9\xF0\x9F\x98\x80");
    // The literal is split after \xA9 because the letters c and d are hex digits and would
    // otherwise be taken into the escape.
    EXPECT_EQ(v.find("r")->string, "ab\xC3\xA9" "cd\nef");
    EXPECT_EQ(describe_value(*v.find("s")), "string \"a\\\"\xC3\xA9\xF0\x9F\x98\x80\"");
    // Nine members for eight names: both entries of k are kept in the tree, and find gives the
    // later one, 2.
    ASSERT_EQ(v.object.size(), 9u);
    EXPECT_EQ(v.find("k")->unsigned_value, 2u);
}

TEST(StrictJsonDescriptions, DescribeEveryKindOfValue) {
    const std::pair<std::string, std::string> cases[] = {
        {"null", "null"},
        {"true", "boolean `true`"},
        {"-5", "integer `-5`"},
        {"7", "integer `7`"},
        {"1e3", "floating point `1000.0`"},
        {"0.25", "floating point `0.25`"},
        {R"("x\\y\n\u0001")", R"(string "x\\y\n\u{1}")"},
        {"[]", "sequence"},
        {"{}", "map"},
    };
    for (const auto& [text, description] : cases) {
        EXPECT_EQ(describe_value(parse_json_tree(text)), description) << text;
    }
    const std::string_view kinds[] = {"claude", "codex", "shell"};
    EXPECT_EQ(unknown_variant_message("bash", kinds),
              "unknown variant `bash`, expected one of `claude`, `codex`, `shell`");
    // The first number is the length found and the second the length expected. Only an expected
    // count of 1 takes the singular; 0 takes the plural.
    EXPECT_EQ(surplus_elements_message(2, 1), "invalid length 2, expected 1 element in sequence");
    EXPECT_EQ(surplus_elements_message(3, 0), "invalid length 3, expected 0 elements in sequence");
    EXPECT_EQ(struct_length_expectation("X", 1), "struct X with 1 element");
}

TEST(StrictJsonRecord, ReadsObjectFormWithDefaultsAndRefusals) {
    Sample s;
    // Names are matched with case, so Kind is an unknown member and its 5 does not disturb kind.
    // Unknown members are skipped whatever their value, and the known ones may come in any order.
    ASSERT_EQ(read_sample(R"({"kind":"codex","args":[],"name":"n","Kind":5,"x":[[{}]]})", &s),
              "ok");
    EXPECT_EQ(s.kind, 1u);
    EXPECT_EQ(s.cols, 120);
    EXPECT_FALSE(s.flag);
    EXPECT_FALSE(s.note);
    // A variant may also be written as an object with the name as its one key and null as its
    // value.
    ASSERT_EQ(read_sample(R"({"name":"n","kind":{"shell":null},"args":["a"],"note":null})", &s),
              "ok");
    EXPECT_EQ(s.kind, 2u);

    // A missing field is reported at the closing brace and names the first required one in table
    // order. A repeated name is refused at the end of the second key, before its value is read. An
    // integer outside u16 is an invalid value, but 120.0 is an invalid type even though it is
    // whole. A skipped member must still be valid JSON, yet the limit of 127 levels does not apply
    // to it: 200 levels pass, and the error is the missing kind at 16 + 400 + 1 = 417.
    const std::pair<std::string, std::string> refusals[] = {
        {"{}", "missing field `name` at line 1 column 2"},
        {R"({"name":"a","kind":"shell"})", "missing field `args` at line 1 column 27"},
        {R"({"name":"a","name":"a"})", "duplicate field `name` at line 1 column 18"},
        {R"({"name":1})", "invalid type: integer `1`, expected a string at line 1 column 9"},
        {R"({"name":"a","flag":null})",
         "invalid type: null, expected a boolean at line 1 column 23"},
        {R"({"name":"a","flag":"true"})",
         "invalid type: string \"true\", expected a boolean at line 1 column 25"},
        {R"({"name":"a","cols":70000})",
         "invalid value: integer `70000`, expected u16 at line 1 column 24"},
        {R"({"name":"a","cols":-1})",
         "invalid value: integer `-1`, expected u16 at line 1 column 21"},
        {R"({"name":"a","cols":120.0})",
         "invalid type: floating point `120.0`, expected u16 at line 1 column 24"},
        {R"({"name":"a","cols":null})", "invalid type: null, expected u16 at line 1 column 23"},
        {R"({"name":"a","kind":"Claude"})",
         "unknown variant `Claude`, expected one of `claude`, `codex`, `shell` at line 1 column "
         "27"},
        {R"({"name":"a","kind":null})", "expected value at line 1 column 20"},
        {R"({"name":"a","args":"x"})",
         "invalid type: string \"x\", expected a sequence at line 1 column 22"},
        {"[]", "invalid length 0, expected struct Sample with 6 elements at line 1 column 2"},
        {R"(["a"])", "invalid length 1, expected struct Sample with 6 elements at line 1 column 5"},
        {"\"a\"", "invalid type: string \"a\", expected struct Sample at line 1 column 3"},
        {"null", "invalid type: null, expected struct Sample at line 1 column 4"},
        {R"({"name":"a","x":[1,]})", "expected value at line 1 column 20"},
        {R"({"name":"a","x":)" + nest(200) + "}", "missing field `kind` at line 1 column 417"},
    };
    for (const auto& [text, error] : refusals) EXPECT_EQ(read_sample(text), error) << text;
}

TEST(StrictJsonRecord, ReadsArrayFormInDeclarationOrder) {
    Sample s;
    // Five elements fill the first five table entries. The sixth, cols, is defaulted and may be
    // left off the end, so it stays 120.
    ASSERT_EQ(read_sample(R"(["n", null, true, "claude", ["a","b"]])", &s), "ok");
    EXPECT_TRUE(s.flag);
    EXPECT_EQ(s.args.size(), 2u);
    EXPECT_EQ(s.cols, 120);
    ASSERT_EQ(read_sample(R"(["n", null, true, "claude", [], 80])", &s), "ok");
    EXPECT_EQ(s.cols, 80);
    // A seventh element is refused as trailing characters at its own position; the surplus is not
    // counted here, unlike in the tree form tested below.
    EXPECT_EQ(read_sample(R"(["n", null, true, "claude", [], 80, 1])"),
              "trailing characters at line 1 column 37");
    EXPECT_EQ(read_sample(R"(["n", null, true, "claude", [], 80,])"),
              "trailing comma at line 1 column 36");
    // Defaulted fields are skipped over; the first required one names the position.
    EXPECT_EQ(read_sample(R"(["n", null])"),
              "invalid length 3, expected struct Sample with 6 elements at line 1 column 11");
}

TEST(StrictJsonTreeRecord, ConvertsWithoutPositions) {
    constexpr FieldSpec fields[] = {{"offset", Presence::required},
                                    {"verbatim", Presence::defaulted}};
    auto read = [&](std::string_view text) -> std::string {
        try {
            // The text is parsed completely first and the record is then read from the tree, which
            // is why these refusals carry no line or column. The inputs are all well-formed JSON,
            // so the parse itself does not throw.
            read_struct_value(parse_json_tree(text), "Cursor", fields,
                              [](std::size_t f, const JsonValue& v) {
                                  // The converted values are dropped, since this test only looks
                                  // at whether a conversion throws and with what message.
                                  if (f == 0)
                                      value_as_u64(v);
                                  else
                                      value_as_bool(v);
                              });
        } catch (const StrictJsonError& e) {
            EXPECT_FALSE(e.has_position());
            return e.what();
        }
        return "ok";
    };
    EXPECT_EQ(read(R"({"offset":1,"other":[]})"), "ok");
    // The short array is enough because verbatim is defaulted. One element too many is refused
    // with the full count, 3 against 2.
    EXPECT_EQ(read("[1]"), "ok");
    EXPECT_EQ(read("[1,true,3]"), "invalid length 3, expected 2 elements in sequence");
    EXPECT_EQ(read("[]"), "invalid length 0, expected struct Cursor with 2 elements");
    EXPECT_EQ(read(R"({"offset":1,"offset":2})"), "duplicate field `offset`");
    EXPECT_EQ(read(R"({"verbatim":true})"), "missing field `offset`");
    // A negative integer is the right type with a value out of range, while 1.5 is the wrong type
    // altogether.
    EXPECT_EQ(read(R"({"offset":-3})"), "invalid value: integer `-3`, expected u64");
    EXPECT_EQ(read(R"({"offset":1.5})"), "invalid type: floating point `1.5`, expected u64");
    EXPECT_EQ(read("5"), "invalid type: integer `5`, expected struct Cursor");
    // The lowest 32-bit value is accepted, and the next line is one past the highest, 2147483647,
    // which must throw instead of wrapping round.
    EXPECT_EQ(value_as_i32(parse_json_tree("-2147483648")), -2147483648);
    EXPECT_THROW(value_as_i32(parse_json_tree("2147483648")), StrictJsonError);
    // A floating point read takes an integer too, so 12 need not be written as 12.0.
    EXPECT_EQ(value_as_f64(parse_json_tree("12")), 12.0);
}
