// The quick reader against nlohmann's event parser: the same events for what it reads, and
// everything else left to nlohmann.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/PlainJsonReader.hpp"

namespace quorlex {
namespace {

// Writes every event down, with its value; refuses the event numbered `stopAt`.
struct Recorder {
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    std::vector<std::string> events;
    // The default is the largest size_t, a count the list will not reach, so a recorder refuses
    // nothing unless a test sets this.
    std::size_t stopAt = static_cast<std::size_t>(-1);

    // The event is stored before the answer is given, so a refused event is still in the list.
    // Counting starts at 1: with stopAt 3, the third event is recorded and then refused.
    bool note(std::string event) {
        events.push_back(std::move(event));
        return events.size() != stopAt;
    }
    bool null() { return note("null"); }
    bool boolean(bool v) { return note(v ? "true" : "false"); }
    // nlohmann reports numbers with a minus sign here and the rest as unsigned, so 1 is noted as
    // u1 and -2 as i-2. The prefixes expose a reader that picks the wrong callback for the right
    // value.
    bool number_integer(Json::number_integer_t v) { return note("i" + std::to_string(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return note("u" + std::to_string(v)); }
    bool number_float(Json::number_float_t, const string_t& s) { return note("f" + s); }
    bool string(string_t& v) { return note("s:" + v); }
    bool binary(binary_t&) { return note("binary"); }
    // When parsing text, nlohmann does not know the size yet and passes the largest size_t. That
    // number is part of the note, so the quick reader must pass the same one.
    bool start_object(std::size_t n) { return note("{" + std::to_string(n)); }
    bool end_object() { return note("}"); }
    bool start_array(std::size_t n) { return note("[" + std::to_string(n)); }
    bool end_array() { return note("]"); }
    bool key(string_t& k) { return note("k:" + k); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        // This bypasses note, so a parse error is recorded but always answers false, whatever
        // stopAt holds.
        events.push_back("error");
        return false;
    }
};

TEST(PlainJsonReader, ReadsPlainJsonAsNlohmannDoes) {
    // Integers of 18 digits are read here, while one of 19 digits is in the list left to nlohmann.
    // The raw bytes are first and last characters of the allowed UTF-8 ranges, and a repeated key
    // must be reported twice.
    const std::string read[] = {
        R"({"id":"req-1","ok":true,"result":{"a":[1,-2,0,-0,null,false,{}],"b":[],"c":{"d":""}}})",
        " \t\r\n[ 1 , [ [ ] ] , { \"k\" : \"v\" } ] \n",
        "\"only\"",
        "123456789012345678",
        "-123456789012345678",
        R"(["\" \\ \/ \b \f \n \r \t", "\u0000\u001b[0m\u00e9\u20AC\ud83d\ude00"])",
        "[\"\x7f \xC3\xA9 \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xF0\x90\x80\x80 "
        "\xF4\x8F\xBF\xBF\"]",
        R"({"k":1,"k":2})",
        R"({"":{"":[]}})",
    };
    for (const std::string& text : read) {
        SCOPED_TRACE(text);
        Recorder quick;
        ASSERT_EQ(readPlainJson(text, quick), PlainJsonRead::read);
        Recorder full;
        ASSERT_TRUE(Json::sax_parse(text, &full));
        EXPECT_EQ(quick.events, full.events);
    }
}

TEST(PlainJsonReader, LeavesTheRestToNlohmann) {
    // Several byte strings lie just past an accepted one: ED A0 80 is a surrogate right after ED
    // 9F BF, and F4 90 80 80 is above U+10FFFF. The text with an embedded null needs its length of
    // 5 given, or the string would end at the null.
    const std::string left[] = {
        // valid, but read by nlohmann only
        "1.5",
        "[1e3]",
        "[1E3]",
        "-0.0",
        "1234567890123456789",
        "18446744073709551616",
        "\xEF\xBB\xBF{}",
        // not JSON
        "",
        "   ",
        "{",
        "[",
        "[1,]",
        R"({"a":1,})",
        R"({"a" 1})",
        R"({a:1})",
        "[01]",
        "[-]",
        "[1.]",
        "tru",
        "nul",
        "[True]",
        "{} {}",
        "[1] x",
        "\"open",
        "\"\\x\"",
        "\"\\u12\"",
        "\"\\u12G4\"",
        "\"\\ud83d\"",
        "\"\\ud83d\\u0041\"",
        "\"\\ude00\"",
        "\"tab\there\"",
        "\"\x80\"",
        "\"\xC0\xAF\"",
        "\"\xC3\"",
        "\"\xE0\x80\x80\"",
        "\"\xED\xA0\x80\"",
        "\"\xF0\x80\x80\x80\"",
        "\"\xF4\x90\x80\x80\"",
        "\"\xF5\x80\x80\x80\"",
        "\"\xE2\x82\"",
        std::string("[1,\0]", 5),
        "// c\n1",
        "[1]]",
        "{\"a\":1}}",
    };
    for (const std::string& text : left) {
        SCOPED_TRACE(text);
        Recorder quick;
        // Only the result is checked, not what was recorded before the reader gave up.
        EXPECT_EQ(readPlainJson(text, quick), PlainJsonRead::leftToFullParser);
    }
}

TEST(PlainJsonReader, StopsWhereTheHandlerRefuses) {
    const std::string text = R"({"a":[1,"x"],"b":{}})";
    Recorder all;
    ASSERT_EQ(readPlainJson(text, all), PlainJsonRead::read);
    // The first run, which is not stopped, supplies the number of events, here 10, and the loop
    // then refuses each in turn. With stop at 4, both lists must end with u1, so neither parser
    // may send anything after a refusal.
    for (std::size_t stop = 1; stop <= all.events.size(); ++stop) {
        SCOPED_TRACE(stop);
        Recorder quick;
        quick.stopAt = stop;
        EXPECT_EQ(readPlainJson(text, quick), PlainJsonRead::stopped);
        Recorder full;
        full.stopAt = stop;
        EXPECT_FALSE(Json::sax_parse(text, &full));
        EXPECT_EQ(quick.events, full.events);
    }
}

}  // namespace
}  // namespace quorlex
