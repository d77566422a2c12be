// The two line readers on outside bytes: nesting and repeated members are refused before
// anything copies the value; requests and events read as sent.
#include <gtest/gtest.h>

#include "daemon/event_line.hpp"
#include "daemon/request_line.hpp"

namespace {

using quord::RequestLine;
using quord::RequestRefusal;

std::string nested(std::size_t depth, char open = '[', char close = ']') {
    return std::string(depth, open) + std::string(depth, close);
}

TEST(Lines, NestingAndRepeatedMembersAreRefusedWhileParsing) {
    EXPECT_TRUE(std::holds_alternative<nlohmann::json>(quord::parseBoundedJson(nested(64))));
    struct Case {
        std::string text;
        const char* says;
    };
    const Case refused[] = {
        {nested(65), "nests deeper than 64 levels"},
        // 60,000 levels, the size that once overflowed the stack when copied.
        {nested(60000), "nests deeper than 64 levels"},
        {R"({"a":)" + nested(60000) + "}", "nests deeper than 64 levels"},
        {R"({"method":"a","method":"b"})", "repeats the member 'method'"},
        {R"({"p":{"x":1,"y":{"x":2},"x":3}})", "repeats the member 'x'"},
        {"{\"a\":1", "is not valid JSON"},
    };
    for (const auto& c : refused) {
        auto read = quord::parseBoundedJson(c.text);
        ASSERT_TRUE(std::holds_alternative<std::string>(read)) << c.text.substr(0, 40);
        EXPECT_EQ(std::get<std::string>(read), c.says);
    }
    // The same key in sibling objects is no repeat.
    EXPECT_TRUE(std::holds_alternative<nlohmann::json>(
        quord::parseBoundedJson(R"([{"x":1},{"x":2}])")));
}

TEST(Lines, RequestsAndTheirRefusals) {
    auto ok = quord::readRequestLine(R"({"id":"r1","method":"m","params":{"k":[1]}})");
    ASSERT_TRUE(std::holds_alternative<RequestLine>(ok));
    EXPECT_EQ(std::get<RequestLine>(ok).params["k"][0], 1);
    struct Case {
        std::string line;
        const char* id;
        const char* code;
    };
    const Case cases[] = {
        {R"({"id":"r","method":"a","method":"b"})", "", "invalid_request"},
        {R"({"id":"r","method":"daemon.ping","params":)" + nested(60000, '{', '}') + "}", "",
         "invalid_request"},
        {R"({"id":"r","params":[]})", "r", "invalid_request"},
        {R"({"id":"r","method":"m","params":[]})", "r", "invalid_params"},
    };
    for (const auto& c : cases) {
        auto read = quord::readRequestLine(c.line);
        ASSERT_TRUE(std::holds_alternative<RequestRefusal>(read)) << c.line.substr(0, 60);
        EXPECT_EQ(std::get<RequestRefusal>(read).id, c.id);
        EXPECT_EQ(std::get<RequestRefusal>(read).code, c.code);
    }
}

TEST(Lines, EventsReadAsSentAndJunkIsIgnored) {
    auto hook = quord::readEventLine(R"({"kind":"hook","event":"Stop","quor_session_id":"s1"})");
    ASSERT_TRUE(hook && std::holds_alternative<quord::HookEvent>(*hook));
    EXPECT_EQ(std::get<quord::HookEvent>(*hook).sessionId, "s1");
    auto line = quord::readEventLine(
        R"({"kind":"claude_statusline","profile_id":"","model":"m","window_5h":{"used_percent":1},"window_7d":3})");
    ASSERT_TRUE(line && std::holds_alternative<quord::StatuslineEvent>(*line));
    const auto& s = std::get<quord::StatuslineEvent>(*line);
    EXPECT_FALSE(s.profileId);
    EXPECT_EQ(s.windows.size(), 1u);
    for (std::string junk : {std::string("not json"), std::string(R"({"kind":5})"),
                             R"({"kind":"hook","x":)" + nested(60000) + "}",
                             std::string(R"({"kind":"hook","kind":"claude_statusline"})")})
        EXPECT_FALSE(quord::readEventLine(junk)) << junk.substr(0, 40);
}

}  // namespace
