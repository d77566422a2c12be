// The command-line envelope: the request line's form and the strict reply reader's verdicts.
#include <gtest/gtest.h>

#include "protocol/rpc_envelope.hpp"

using namespace quor_protocol;

namespace {

// One request is one line, so the closing newline is part of the expected text, and empty params
// are still written as {}.
TEST(RpcEnvelope, RequestLineIsCompactInKeyOrder) {
    RpcRequest request{"cli-1a2b3c4d", "daemon.ping", nlohmann::json::object()};
    EXPECT_EQ(rpc_request_line(request),
              "{\"id\":\"cli-1a2b3c4d\",\"method\":\"daemon.ping\",\"params\":{}}\n");
    // The byte FF cannot occur in UTF-8. It must go out as EF BF BD, the replacement character,
    // instead of making the write throw.
    request.params = {{"text", "a\xFF"}};
    EXPECT_EQ(rpc_request_line(request),
              "{\"id\":\"cli-1a2b3c4d\",\"method\":\"daemon.ping\",\"params\":{\"text\":\"a\xEF\xBF"
              "\xBD\"}}\n");
}

TEST(RpcEnvelope, StrictReplyReading) {
    struct Case {
        std::string line;
        bool read;
        std::string error;  // when not read; empty: any parser message
    };
    // Accepted rows show that outer whitespace, unknown members and a null result are allowed, and
    // that the id is not matched against a request. Refused rows tell a missing member from one of
    // the wrong type. The nested row has 600 levels, past the limit of 512.
    const Case cases[] = {
        {R"({"id":"x","ok":true})", true, ""},
        {" {\"id\":\"x\",\"ok\":true,\"result\":null}\n", true, ""},
        {R"({"id":"other","ok":false,"error":{"code":"c","message":"m"},"extra":1})", true, ""},
        {R"({"ok":true})", false, "missing field `id`"},
        {R"({"id":1,"ok":true})", false, "invalid type for `id`, expected a string"},
        {R"({"id":"x"})", false, "missing field `ok`"},
        {R"({"id":"x","ok":"yes"})", false, "invalid type for `ok`, expected a boolean"},
        {R"({"id":"x","ok":false,"error":"bare"})", false,
         "invalid type for `error`, expected an object"},
        {R"({"id":"x","ok":false,"error":{"code":"c"}})", false,
         "missing or invalid field `error.message`"},
        {R"({"id":"x","ok":false,"error":{"message":"m"}})", false,
         "missing or invalid field `error.code`"},
        {R"([1])", false, "expected a reply object"},
        {std::string(600, '[') + std::string(600, ']'), false,
         "reply nested deeper than 512 levels"},
        {R"({"id":"x","ok":true} trailing)", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        // The trace is cut to 80 characters because the nested row is 1200 long.
        SCOPED_TRACE(c.line.substr(0, 80));
        std::string error;
        auto reply = parse_rpc_response(c.line, error);
        EXPECT_EQ(reply.has_value(), c.read);
        if (!c.read) {
            EXPECT_FALSE(error.empty());
            // Rows with an empty expected error need some message but leave its wording to the
            // parser.
            if (!c.error.empty()) {
                EXPECT_EQ(error, c.error);
            }
        }
    }
    std::string error;
    auto refused =
        parse_rpc_response(R"({"id":"x","ok":false,"error":{"code":"c","message":"m"}})", error);
    // Stops the test here if the error is absent, since the next lines dereference it.
    ASSERT_TRUE(refused && refused->error);
    EXPECT_EQ(refused->error->code, "c");
    EXPECT_EQ(refused->error->message, "m");
    EXPECT_FALSE(refused->result);
    // A null result is read the same as a missing one: the reply is valid and its result is unset.
    auto null_result = parse_rpc_response(R"({"id":"x","ok":true,"result":null})", error);
    ASSERT_TRUE(null_result);
    EXPECT_FALSE(null_result->result);
}

}  // namespace
