// Board method records, and the connect-board form check that turns typed texts into
// `board.connect` parameters or refuses them.
#include <gtest/gtest.h>

#include "RpcTestSupport.hpp"
#include "model/BoardMethods.hpp"
#include "protocol/text.hpp"

namespace quorlex {
namespace {

using testing::parse;
using testing::reader;
using testing::reread;
using Channels = std::vector<std::string>;

TEST(RpcBoardMethods, ManualChannelsText) {
    // The text is split at commas, each piece is trimmed and then loses the # signs at its ends,
    // and empty pieces are dropped. If nothing is left, the list becomes "general". There is no
    // second trim, so "# dev" gives " dev" with its space. An inner # and repeated names are kept,
    // and Unicode spaces such as U+00A0 are trimmed like ordinary ones.
    const struct {
        const char* text;
        Channels expected;
    } cases[] = {
        {",  ,#general, ##ops## ", {"general", "ops"}},
        {",,,", {"general"}},
        {"#", {"general"}},
        {"", {"general"}},
        {"a,a", {"a", "a"}},
        {"# dev,re#lease", {" dev", "re#lease"}},
        {"\t#x#\n,\u00a0y\u2028", {"x", "y"}},
    };
    for (const auto& c : cases) {
        const auto params =
            BoardConnectParams::manual(BoardConnectionMode::local, "", "", "", "", c.text);
        ASSERT_TRUE(params.has_value()) << c.text;
        EXPECT_EQ(params->channels, c.expected) << c.text;
    }
}

TEST(RpcBoardMethods, ManualLocalAndVercel) {
    // Local mode neither checks nor sends the address, scope, name or token, so an invalid address
    // does no harm and the JSON holds only the mode and the channels.
    const auto local = BoardConnectParams::manual(BoardConnectionMode::local, "not a url", "scope",
                                                  "name", "tok", "dev");
    ASSERT_TRUE(local);
    EXPECT_EQ(local->toJson().dump(), R"({"mode":"local","channels":["dev"]})");

    // A scope is required for this mode, and one made of white space counts as missing.
    EXPECT_FALSE(BoardConnectParams::manual(BoardConnectionMode::vercel, "", " \t ", "n", "", ""));
    // The malformed address and the token are ignored here instead of causing a refusal, and a
    // name that is blank after trimming is left absent rather than sent as an empty string.
    const auto vercel = BoardConnectParams::manual(BoardConnectionMode::vercel, "::bad::", " team ",
                                                   "  ", "tok", "dev");
    ASSERT_TRUE(vercel);
    EXPECT_EQ(vercel->mode, "vercel");
    EXPECT_EQ(vercel->scope, "team");
    EXPECT_EQ(vercel->boardName, std::nullopt);
    EXPECT_EQ(vercel->token, std::nullopt);
    EXPECT_EQ(vercel->boardUrl, std::nullopt);
    const auto named =
        BoardConnectParams::manual(BoardConnectionMode::vercel, "", "team", " Board ", "", "");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->boardName, "Board");
}

TEST(RpcBoardMethods, ManualCustomAddressAndToken) {
    const struct {
        const char* url;
        const char* token;
        bool accepted;
        bool tokenSent;
    } cases[] = {
        {"https://board.example/api", "", true, false},
        {" HTTPS://Board.Example:8443/x ", "", true, false},
        {"http://board.example", "", true, false},
        {"http://board.example", "   ", true, false},
        {"https://board.example", " secret ", true, true},
        {"http://localhost:3000", "secret", true, true},
        {"http://LOCALHOST:3000", "secret", true, true},
        {"http://127.0.0.1", "secret", true, true},
        {"http://[::1]:9000", "secret", true, true},
        {"http://board.example", "secret", false, false},
        {"http://10.1.2.3", "secret", false, false},
        {"board.example", "", false, false},
        {"//board.example", "", false, false},
        {"https://", "", false, false},
        {"https:///path", "", false, false},
        {"https://board.example?", "", false, false},
        {"https://board.example/?a=1", "", false, false},
        {"https://board.example#", "", false, false},
        {"https://@board.example", "", false, false},
        {"https://user:pw@board.example", "", false, false},
        {"ftp://board.example", "", false, false},
        {"https://board example", "", false, false},
        {"https://board.example:port", "", false, false},
        {"https://[::1", "", false, false},
        {"https://%zz.example", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto params =
            BoardConnectParams::manual(BoardConnectionMode::custom, c.url, "s", "n", c.token, "");
        ASSERT_EQ(params.has_value(), c.accepted);
        // A refused form has no parameters to look at, and the assertion above has already
        // confirmed that the refusal was expected.
        if (!params) continue;
        EXPECT_EQ(params->mode, "custom");
        EXPECT_EQ(*params->boardUrl, quor_protocol::trim_unicode_whitespace(c.url));
        EXPECT_EQ(params->token.has_value(), c.tokenSent);
        if (c.tokenSent) {
            EXPECT_EQ(*params->token, quor_protocol::trim_unicode_whitespace(c.token));
        }
        // The scope "s" and the name "n" were passed in but must not leak into a custom
        // connection.
        EXPECT_EQ(params->scope, std::nullopt);
        EXPECT_EQ(params->boardName, std::nullopt);
        EXPECT_EQ(params->expectedBoardUrl, std::nullopt);
    }
}

TEST(RpcBoardMethods, Reading) {
    // The last value tells whether the reader accepts the text. The mode is not checked against
    // the known modes at this level, so "anything" reads. estimate_seconds must be a whole number
    // that is not negative. A null result is taken when completing a task, while blocking one
    // needs more than the id. In the lists and maps one element of the wrong type refuses the
    // whole record.
    testing::expectReadCases({
        {"connect", reader<BoardConnectParams>(), R"({"board_url":"u"})", false},
        {"connect", reader<BoardConnectParams>(), R"({"mode":"anything"})", true},
        {"connect", reader<BoardConnectParams>(), R"({"mode":"local","channels":["a",1]})", false},
        {"create", reader<BoardCreateTaskParams>(), R"({"channel":"c","text":"t"})", true},
        {"create", reader<BoardCreateTaskParams>(),
         R"({"channel":"c","text":"t","estimate_seconds":-1})", false},
        {"create", reader<BoardCreateTaskParams>(),
         R"({"channel":"c","text":"t","estimate_seconds":1.5})", false},
        {"create", reader<BoardCreateTaskParams>(),
         R"({"channel":"c","text":"t","labels":{"k":2}})", false},
        {"read", reader<BoardThreadReadResult>(), R"({"root":{},"replies":[]})", true},
        {"read", reader<BoardThreadReadResult>(), R"({"replies":[]})", false},
        {"read", reader<BoardThreadReadResult>(), R"({"root":{}})", false},
        {"claim", reader<BoardClaimAndRouteResult>(), R"({"task":{"id":"t"},"session":{"id":"s"}})",
         true},
        {"claim", reader<BoardClaimAndRouteResult>(), R"({"task":{"id":"t"}})", false},
        {"claim params", reader<BoardClaimAndRouteParams>(), R"({"ready":false})", false},
        {"subscribe", reader<BoardSubscribeChannelParams>(), R"({"channel":"c","auto_claim":"y"})",
         false},
        {"block", reader<BoardBlockTaskParams>(), R"({"id":"t"})", false},
        {"complete", reader<BoardCompleteTaskParams>(), R"({"id":"t","result":null})", true},
        {"reply", reader<BoardThreadReplyParams>(), R"({"id":"t","text":5})", false},
        {"reply result", reader<BoardThreadReplyResult>(), R"({"posted":"true"})", false},
    });

    const auto claimed =
        BoardClaimAndRouteResult::fromJson(parse(R"({"task":{"id":"t"},"session":{"id":"s"}})"));
    // The nested session goes through the same reader as a session on its own, so keys it lacks
    // get the same defaults, such as the project "workspace".
    EXPECT_EQ(claimed.session, SessionSnapshot::fromJson(parse(R"({"id":"s"})")));
    EXPECT_EQ(claimed.session.project, "workspace");
    EXPECT_TRUE(
        BoardThreadReadResult::fromJson(parse(R"({"root":{},"replies":[]})")).replies.empty());
}

TEST(RpcBoardMethods, WritingAndRoundTrips) {
    // Absent members leave no key in the JSON, not even a null.
    EXPECT_EQ(BoardConnectParams{"vercel"}.toJson().dump(), R"({"mode":"vercel"})");
    // Members are given by position, so a change in the order of the fields can silently shift
    // values between members of the same type.
    const BoardConnectParams hosted{"vercel",     std::nullopt,       "team",      "Board",
                                    std::nullopt, Channels{"a", "b"}, "https://b", "me"};
    EXPECT_EQ(reread(hosted), hosted);

    const BoardCreateTaskParams plain{"c", "t", std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(plain.toJson().dump(), R"({"channel":"c","text":"t"})");
    // The estimate is the largest unsigned 64-bit value. Passing through a double would round it
    // up to 2^64, so equality after the round trip shows that it is handled as an integer
    // throughout.
    const BoardCreateTaskParams full{"c", "t", std::map<std::string, std::string>{{"k", "v"}},
                                     Channels{"gpu"}, 18446744073709551615ull};
    EXPECT_EQ(reread(full), full);

    // A false auto_claim is written out, because for an optional flag false and absent are
    // different values.
    const BoardSubscribeChannelParams subscribe{"c", "proj", false};
    EXPECT_EQ(subscribe.toJson().dump(), R"({"channel":"c","project":"proj","auto_claim":false})");
    EXPECT_EQ(reread(subscribe), subscribe);
    const BoardClaimAndRouteParams claim{"dev", false, "proj", "/w"};
    EXPECT_EQ(reread(claim), claim);
    EXPECT_EQ(reread(BoardBlockTaskParams{"t", "waiting"}), (BoardBlockTaskParams{"t", "waiting"}));
    // An absent result must come back absent and not as an empty string.
    EXPECT_EQ(reread(BoardCompleteTaskParams{"t", std::nullopt}),
              (BoardCompleteTaskParams{"t", std::nullopt}));
    EXPECT_EQ(reread(BoardThreadReplyParams{"t", "ok"}), (BoardThreadReplyParams{"t", "ok"}));
    EXPECT_EQ(reread(BoardThreadReplyResult{true}), BoardThreadReplyResult{true});

    // Built from JSON rather than by position, since the task and the session have many members
    // that this test does not care about.
    const auto claimed = BoardClaimAndRouteResult::fromJson(parse(
        R"({"task":{"id":"t","channel":"dev","text":"x","state":"claimed"},"session":{"id":"s"}})"));
    EXPECT_EQ(reread(claimed), claimed);
    const auto thread = BoardThreadReadResult::fromJson(
        parse(R"({"root":{"id":"m1","text":"hi"},"replies":[{"id":"m2","body":"yo"}]})"));
    // The comparison is between decoded records and not between texts, so defaults filled in by
    // the first read have to survive being written and read again.
    EXPECT_EQ(reread(thread), thread);
}

}  // namespace
}  // namespace quorlex
