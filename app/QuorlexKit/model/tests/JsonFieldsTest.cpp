// Tests of the shared reader and writer layer: the time readers, the three reading modes,
// all-or-nothing lists and maps, integer widths, refusal paths and writer order.
#include <gtest/gtest.h>

#include "model/JsonFields.hpp"

namespace quorlex {
namespace {

using namespace std::string_literals;

// The reader takes a pointer so that a missing key can be passed as a null pointer. Taking the
// address here means that even a JSON null arrives as a real value.
std::optional<std::int64_t> timestampOf(const Json& v) {
    return lenientTimestamp(&v);
}

TEST(LenientTimestamp, ReadsEveryAcceptedFormAndNothingElse) {
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    struct Row {
        Json value;
        std::optional<std::int64_t> expected;
    };
    // Fractions are cut toward zero, so 12.9 gives 12 and -1.5 gives -1. A double must lie from
    // -2^63 up to but not including 2^63. The check has to come before the cast, because casting a
    // double outside the range is undefined, and comparing with the largest integer is not enough,
    // because that integer rounds up to 2^63 as a double. Number text is an optional single sign
    // and digits. Date text needs a zone: 04:40 at +01:00 and 02:10 at -01:30 are both 03:40 UTC,
    // hence the same seconds.
    const std::vector<Row> rows = {
        {nullptr, std::nullopt},
        {-5, -5},
        {max, max},
        {12.9, 12},
        {-1.5, -1},
        {12.0, 12},
        {1e300, std::nullopt},
        {9223372036854775808.0, std::nullopt},  // 2^63
        {Json(std::uint64_t{9223372036854775808ull}), std::nullopt},
        {-9223372036854775808.0, min},           // -2^63 exactly
        {-9223372036854777856.0, std::nullopt},  // the next double below -2^63
        {"42", 42},
        {"+42", 42},
        {"-42", -42},
        {"007", 7},
        {" 42", std::nullopt},
        {"42 ", std::nullopt},
        {"4 2", std::nullopt},
        {"1.5", std::nullopt},
        {"1e3", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"", std::nullopt},
        {"9223372036854775807", max},
        {"-9223372036854775808", min},
        {"9223372036854775808", std::nullopt},
        {"1970-01-01T00:00:00Z", 0},
        {"2026-12-15T03:40:00Z", 1797306000},
        {"2026-12-15T04:40:00+01:00", 1797306000},
        {"2026-12-15T02:10:00-01:30", 1797306000},
        {"1969-12-31T23:59:59Z", -1},
        {"2024-02-29T00:00:00Z", 1709164800},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2026-12-15T03:40:00.5Z", std::nullopt},
        {"2026-12-15", std::nullopt},
        {"2026-12-15T03:40:00", std::nullopt},
        {"2026-13-01T00:00:00Z", std::nullopt},
        {"2026-12-15T24:00:00Z", std::nullopt},
        {"yesterday", std::nullopt},
        {true, std::nullopt},
        {Json::object(), std::nullopt},
        {Json::array({1}), std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(timestampOf(row.value), row.expected) << row.value.dump();
    // A null pointer stands for a key that is not there, and gives the same empty result as a JSON
    // null.
    EXPECT_EQ(lenientTimestamp(nullptr), std::nullopt);
}

TEST(LenientDateText, KeepsTextAndFormatsTimestamps) {
    struct Row {
        Json value;
        std::string expected;
    };
    // Text passes through untouched, padding included, and "12" stays "12" even though the
    // timestamp reader would take digits as seconds. Numbers become UTC dates after the fraction
    // is cut, so 0.9 gives the epoch itself. Values that are neither text nor a usable number give
    // empty text.
    const std::vector<Row> rows = {
        {"yesterday", "yesterday"},
        {"", ""},
        {"  padded ", "  padded "},
        {"12", "12"},
        {0, "1970-01-01T00:00:00Z"},
        {0.9, "1970-01-01T00:00:00Z"},
        {-1, "1969-12-31T23:59:59Z"},
        {60, "1970-01-01T00:01:00Z"},
        {1797306000, "2026-12-15T03:40:00Z"},
        {nullptr, ""},
        {true, ""},
        {1e300, ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(lenientDateText(&row.value), row.expected) << row.value.dump();
    EXPECT_EQ(lenientDateText(nullptr), "");
}

TEST(InternetDateTime, FormatsWhatItParses) {
    // The values sit on calendar edges: the epoch, the second before it, the leap day of 2000, the
    // last second of year 9999 and the first of year 0. For -1 the day must be rounded down: plain
    // division by 86400 gives day 0, while the right answer is day -1 at 23:59:59.
    for (std::int64_t seconds : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{951782400},
                                 std::int64_t{253402300799}, std::int64_t{-62167219200}}) {
        auto text = formatInternetDateTime(seconds);
        EXPECT_EQ(parseInternetDateTime(text), seconds) << text;
    }
    EXPECT_EQ(formatInternetDateTime(951782400), "2000-02-29T00:00:00Z");
    // Extremes of the signed range still format without overflow.
    EXPECT_FALSE(formatInternetDateTime(std::numeric_limits<std::int64_t>::min()).empty());
    EXPECT_FALSE(formatInternetDateTime(std::numeric_limits<std::int64_t>::max()).empty());
}

// A small record to exercise nesting and path reporting.
struct Leaf {
    std::string name;
    std::optional<std::uint16_t> port;
    static Leaf fromJson(const Json& value) {
        ObjectReader in(value);
        // Braced initialisers are evaluated left to right, so name is read before port, and a leaf
        // with both wrong is refused for its name.
        return {in.required<std::string>("name"), in.optional<std::uint16_t>("port")};
    }
    OrderedJson toJson() const {
        ObjectWriter out;
        out.put("name", name).putOptional("port", port);
        return out.take();
    }
    // Memberwise equality is what lets the tests compare whole vectors of leaves.
    bool operator==(const Leaf&) const = default;
};

enum class Colour { red, darkBlue };

}  // namespace

// A specialisation must sit in a namespace that encloses the template, so the unnamed namespace is
// closed before it and reopened after it. Colour can still be named here because members of an
// unnamed namespace are visible in the one around it.
template <>
struct EnumTraits<Colour> {
    // The count is written by hand. If it were larger than the number of rows, the spare entry
    // would be zero-filled and pair red with empty text; if it were smaller, the code would not
    // compile.
    static constexpr std::array<std::pair<Colour, std::string_view>, 2> cases{
        {{Colour::red, "red"}, {Colour::darkBlue, "dark_blue"}}};
};

namespace {

TEST(ObjectReader, ThreeModesPerKey) {
    Json j = Json::parse(R"({"s":"x","n":5,"b":true,"nul":null,"neg":-1,"f":2.5,"big":70000})");
    ObjectReader in(j);
    EXPECT_EQ(in.required<std::string>("s"), "x");
    EXPECT_THROW(in.required<std::string>("n"), DecodeError);  // no text from a number
    EXPECT_THROW(in.required<std::string>("nul"), DecodeError);
    EXPECT_THROW(in.required<std::string>("missing"), DecodeError);
    EXPECT_THROW(in.required<bool>("n"), DecodeError);  // no boolean from a number

    // Optional reading treats null and a missing key alike, but a value of the wrong type still
    // throws, as the boolean read as text shows.
    EXPECT_EQ(in.optional<std::string>("nul"), std::nullopt);
    EXPECT_EQ(in.optional<std::string>("missing"), std::nullopt);
    EXPECT_THROW(in.optional<std::string>("b"), DecodeError);

    // Lenient reading turns a wrong type into no value or the given fallback and does not throw.
    // An integer is accepted where a double is wanted, so 5 reads as 5.0.
    EXPECT_EQ(in.lenient<std::string>("n"), std::nullopt);
    EXPECT_EQ(in.lenientOr<std::string>("b", "fallback"), "fallback");
    EXPECT_EQ(in.lenientOr<bool>("b", false), true);
    EXPECT_EQ(in.lenient<double>("n"), 5.0);
    EXPECT_EQ(in.lenient<double>("f"), 2.5);
}

TEST(ObjectReader, IntegerWidthsAreChecked) {
    Json j = Json::parse(
        R"({"neg":-1,"f":2.5,"whole":3.0,"big":70000,"u32max":4294967295,"u32over":4294967296,
            "i64over":9223372036854775808,"u64max":18446744073709551615})");
    ObjectReader in(j);
    // A plain cast would turn -1 into 18446744073709551615, so the sign has to be checked before
    // any conversion.
    EXPECT_THROW(in.required<std::uint64_t>("neg"), DecodeError);
    EXPECT_THROW(in.required<std::int64_t>("f"), DecodeError);
    EXPECT_THROW(in.required<std::int64_t>("whole"), DecodeError);  // integers must be integers
    // The value 70000 is above 65535, the largest 16-bit value, and must be refused instead of
    // wrapping to 4464.
    EXPECT_THROW(in.required<std::uint16_t>("big"), DecodeError);
    EXPECT_EQ(in.required<std::uint32_t>("u32max"), 4294967295u);
    EXPECT_THROW(in.required<std::uint32_t>("u32over"), DecodeError);
    // The number is 2^63, one more than the signed maximum. The same key is refused at signed
    // width and read whole at unsigned width on the next line.
    EXPECT_THROW(in.required<std::int64_t>("i64over"), DecodeError);
    EXPECT_EQ(in.required<std::uint64_t>("i64over"), 9223372036854775808ull);
    EXPECT_EQ(in.required<std::uint64_t>("u64max"), 18446744073709551615ull);
    EXPECT_EQ(in.required<std::int64_t>("neg"), -1);
}

TEST(ObjectReader, ListsAndMapsAreAllOrNothing) {
    // Each bad collection has one good entry beside the bad one, so a reader that kept the good
    // part would be caught.
    Json j = Json::parse(R"({
        "texts":["a","b"], "mixed":["a",1], "leaves":[{"name":"a"},{"port":1}],
        "good":[{"name":"a","port":80}], "map":{"k":"v"}, "badmap":{"k":"v","n":2}, "notlist":{}
    })");
    ObjectReader in(j);
    EXPECT_EQ(in.lenientOr<std::vector<std::string>>("texts", {}),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(in.lenientOr<std::vector<std::string>>("mixed", {}).empty());
    EXPECT_TRUE(in.lenientOr<std::vector<Leaf>>("leaves", {}).empty());
    EXPECT_EQ(in.lenientOr<std::vector<Leaf>>("good", {}), (std::vector<Leaf>{{"a", 80}}));
    EXPECT_TRUE(in.lenientOr<std::vector<Leaf>>("notlist", {}).empty());
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((in.lenientOr<std::map<std::string, std::string>>("map", {})).size(), 1u);
    EXPECT_TRUE((in.lenientOr<std::map<std::string, std::string>>("badmap", {})).empty());

    // Absent gives the fallback; malformed refuses.
    EXPECT_TRUE(in.optionalOr<std::vector<Leaf>>("missing", {}).empty());
    // This is the key that gave an empty list in lenient mode above. Here a fallback covers
    // absence alone and does not hide malformed content.
    EXPECT_THROW(in.optionalOr<std::vector<Leaf>>("leaves", {}), DecodeError);
    EXPECT_THROW(in.optionalOr<std::vector<std::string>>("mixed", {}), DecodeError);
    EXPECT_FALSE(in.optional<std::vector<Leaf>>("missing").has_value());
}

TEST(ObjectReader, RefusalCarriesThePathOfTheKey) {
    struct Row {
        const char* json;
        std::string path;
    };
    // Object and map keys are joined with dots, and list positions are added in brackets counting
    // from 0. A missing key is named as if it were there, so the second leaf without a name gives
    // leaves[1].name. When the list itself has the wrong type, the path stops at the list.
    const std::vector<Row> rows = {
        {R"({"leaves":[{"name":"a"},{"port":1}]})", "leaves[1].name"},
        {R"({"leaves":[{"name":"a","port":"x"}]})", "leaves[0].port"},
        {R"({"leaves":{"name":"a"}})", "leaves"},
        {R"({"texts":["a",2]})", "texts[1]"},
        {R"({"map":{"k":{"name":5}}})", "map.k.name"},
        {R"({"leaves":[3]})", "leaves[0]"},
    };
    for (const auto& row : rows) {
        Json j = Json::parse(row.json);
        ObjectReader in(j);
        try {
            // The key in the text picks the type to read, since each row has exactly one of the
            // three keys.
            if (j.contains("map"))
                in.optional<std::map<std::string, Leaf>>("map");
            else if (j.contains("texts"))
                in.optional<std::vector<std::string>>("texts");
            else
                in.optional<std::vector<Leaf>>("leaves");
            // This line is reached only when decoding did not throw. Without it, a wrongly
            // accepted row would pass unnoticed.
            ADD_FAILURE() << row.json << " was accepted";
        } catch (const DecodeError& error) {
            EXPECT_EQ(error.path(), row.path) << row.json;
            // Searching backwards from position 0 can match only at the start, so this checks that
            // the message begins with the path, a colon and a space.
            EXPECT_EQ(std::string(error.what()).rfind(row.path + ": ", 0), 0u) << error.what();
        }
    }
    EXPECT_THROW(ObjectReader{Json::array()}, DecodeError);
    std::string why;
    // Here the refusal comes back as a false result with its message in why, not as an exception.
    // The value -3 is an integer, so the message speaks of range and not of type.
    EXPECT_FALSE(tryDecode<Leaf>(Json::parse(R"({"name":"a","port":-3})"), &why));
    EXPECT_EQ(why, "port: expected an unsigned 16-bit integer, found an integer out of range");
    // The refusal never quotes the offending value.
    EXPECT_FALSE(tryDecode<Leaf>(Json::parse(R"({"name":["secret-token"]})"), &why));
    EXPECT_EQ(why.find("secret"), std::string::npos) << why;
}

TEST(ObjectReader, EnumerationsLenientAndStrict) {
    Json j = Json::parse(R"({"a":"DARK_BLUE","b":"dark_blue","c":7,"d":" red"})");
    ObjectReader in(j);
    // lenientEnum folds case, so "DARK_BLUE" is found. The number and the text with a leading
    // space match no case and give the fallback.
    EXPECT_EQ(in.lenientEnum("a", Colour::red), Colour::darkBlue);
    EXPECT_EQ(in.lenientEnum("c", Colour::darkBlue), Colour::darkBlue);
    EXPECT_EQ(in.lenientEnum("d", Colour::darkBlue), Colour::darkBlue);  // no trimming
    EXPECT_EQ(in.required<Colour>("b"), Colour::darkBlue);
    EXPECT_THROW(in.required<Colour>("a"), DecodeError);  // strict: exact raw text only
    // Plain lenient reading does not fold case: the same text that lenientEnum accepts gives no
    // value here.
    EXPECT_EQ(in.lenient<Colour>("a"), std::nullopt);
    EXPECT_EQ(rawValue(Colour::darkBlue), "dark_blue");
    EXPECT_EQ(fromRawValue<Colour>("Red"), std::nullopt);
    EXPECT_EQ(allCases<Colour>().size(), 2u);
}

TEST(ObjectReader, TrimmedTexts) {
    Json j = Json::parse(R"({"a":"  p \n","b":" \n ","c":5})");
    ObjectReader in(j);
    EXPECT_EQ(in.lenientTrimmed("a"), "p");
    // Text that is blank after trimming counts as absent, so callers get either non-empty text or
    // nothing.
    EXPECT_EQ(in.lenientTrimmed("b"), std::nullopt);
    EXPECT_EQ(in.lenientTrimmed("c"), std::nullopt);
}

TEST(ObjectWriter, KeepsOrderAndLeavesAbsentOptionalsOut) {
    ObjectWriter out;
    std::optional<std::string> none;
    out.put("z", 1)
        .putOptional("gone", none)
        .put("a", Colour::darkBlue)
        .put("m", false)
        .put("list", std::vector<Leaf>{{"x", std::nullopt}})
        .put("map", std::map<std::string, std::int64_t>{{"k", 2}})
        .put("view", std::string_view("v"));
    // Comparing dumped text makes key order part of the check: z stays ahead of a because it was
    // put first. The nested leaf also drops its absent port.
    EXPECT_EQ(
        out.take().dump(),
        R"({"z":1,"a":"dark_blue","m":false,"list":[{"name":"x"}],"map":{"k":2},"view":"v"})");
}

}  // namespace
}  // namespace quorlex
