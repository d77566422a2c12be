// Reply envelopes to outcomes, client error sentences, and the request and reply writers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <variant>

#include "model/RpcEnvelope.hpp"
#include "model/StateSnapshot.hpp"
#include "protocol/daemon_contract.hpp"

namespace quorlex {
namespace {

// A result record with one required text, so a refused result is visible.
struct Probe {
    std::string v;
    // A missing key or a value of another type makes the required read throw, which the tests
    // below see as a decoding failure.
    static Probe fromJson(const Json& value) {
        ObjectReader in(value);
        return Probe{in.required<std::string>("v")};
    }
    // The same record also serves as request params and as a daemon's result, so it needs a writer
    // as well as a reader.
    OrderedJson toJson() const { return OrderedJson{{"v", v}}; }
};

// An error reported by the daemon, held as plain text so that a table row can state it.
struct Refused {
    std::string code, message;
};
// Carries nothing, because the reason for the failure is checked inside the helper below and not
// row by row.
struct Undecodable {};
using Outcome = std::variant<std::string, Refused, Undecodable>;

// Folds the return value and both kinds of exception into one variant, so that a single table can
// list successes and failures. An exception of another type escapes and fails the test.
Outcome outcomeOf(std::string_view text) {
    try {
        return decodeReplyText<Probe>("m.x", text).v;
    } catch (const QuorRPCError& e) {
        if (e.kind() == QuorRPCError::Kind::daemonError) return Refused{e.code(), e.message()};
        // The EXPECT form is needed here: gtest's ASSERT macros return without a value, which does
        // not compile in a function that returns one.
        EXPECT_EQ(e.kind(), QuorRPCError::Kind::decodingFailed);
        // Searching backwards from position 0 can match at the start alone, so this is a prefix
        // test: the reason must open with the method name.
        EXPECT_EQ(e.reason().rfind("m.x: ", 0), 0u) << e.reason();
        return Undecodable{};
    }
}

TEST(RpcEnvelope, RepliesBecomeResultsOrErrors) {
    struct Case {
        const char* reply;
        Outcome expected;
    };
    // With ok true the result is used even beside an error object; with ok false the error is used
    // even beside a result. When ok is missing or not a boolean, the keys present decide, so the
    // text "false" beside a good result still reads as "a". Error fields of the wrong type fall
    // back one by one: code 3 and a null message give "rpc_error" and "Daemon RPC failed". An
    // error of 5 is a refusal when ok is false, but undecodable when ok is absent.
    const Case cases[] = {
        {R"({"ok":true,"result":{"v":"a"}})", "a"},
        {R"({"id":7,"ok":true,"result":{"v":"a"}})", "a"},
        {R"({"id":"req-1","result":{"v":"a"}})", "a"},
        {R"({"ok":true})", Undecodable{}},
        {R"({"ok":true,"result":null})", Undecodable{}},
        {R"({"ok":true,"result":{"v":1}})", Undecodable{}},
        {R"({"ok":false})", Refused{"rpc_error", "Unknown daemon error"}},
        {R"({"error":"boom"})", Refused{"rpc_error", "boom"}},
        {R"({"error":""})", Refused{"rpc_error", ""}},
        {R"({"error":{}})", Refused{"rpc_error", "Daemon RPC failed"}},
        {R"({"error":{"code":3,"message":null}})", Refused{"rpc_error", "Daemon RPC failed"}},
        {R"({"error":{"code":"Busy ","message":" x"}})", Refused{"Busy ", " x"}},
        {R"({"ok":false,"error":5})", Refused{"rpc_error", "Unknown daemon error"}},
        {R"({"error":5})", Undecodable{}},
        {R"({"error":[1]})", Undecodable{}},
        {R"({"ok":"false","result":{"v":"a"}})", "a"},
        {R"({"ok":false,"result":{"v":1},"error":{"code":"c","message":"m"}})", Refused{"c", "m"}},
        {R"({"ok":true,"result":{"v":"a"},"error":{"code":"c"}})", "a"},
        {R"([])", Undecodable{}},
        {R"("ok")", Undecodable{}},
        {R"({"ok":true,"result":)", Undecodable{}},
        {"", Undecodable{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        const Outcome got = outcomeOf(c.reply);
        // This must stop the test on a mismatch, since std::get below throws when the expected
        // value holds another alternative.
        ASSERT_EQ(got.index(), c.expected.index());
        if (auto* text = std::get_if<std::string>(&got)) {
            EXPECT_EQ(*text, std::get<std::string>(c.expected));
        } else if (auto* refused = std::get_if<Refused>(&got)) {
            EXPECT_EQ(refused->code, std::get<Refused>(c.expected).code);
            EXPECT_EQ(refused->message, std::get<Refused>(c.expected).message);
        }
    }
}

TEST(RpcEnvelope, DecodingFailuresNameTheKeyButNeverQuoteTheReply) {
    try {
        // The text breaks just after the secret, where a parser's own message might quote nearby
        // input. The error may describe the failure but must not repeat the reply.
        decodeReplyText<Probe>("session.inspect", R"({"ok":true,"result":{"v":"tok-SECRET"}, x})");
        // FAIL returns from the whole test, so the second half runs only when this call has
        // thrown.
        FAIL() << "expected a failure";
    } catch (const QuorRPCError& e) {
        EXPECT_EQ(e.kind(), QuorRPCError::Kind::decodingFailed);
        EXPECT_EQ(std::string(e.what()).find("SECRET"), std::string::npos) << e.what();
    }
    try {
        decodeReplyText<Probe>("session.inspect", R"({"ok":true,"result":{"v":false}})");
        FAIL() << "expected a failure";
    } catch (const QuorRPCError& e) {
        // For a well-formed reply with a wrong type, the reason gives the path to the key after
        // the method name, which locates the fault without showing the value.
        EXPECT_EQ(e.reason().rfind("session.inspect: result.v", 0), 0u) << e.reason();
    }
}

// A reply under the size cap made of millions of tiny values is refused before any tree is
// built; a large reply of ordinary records, and texts full of brackets and commas, read whole.
TEST(RpcEnvelope, AReplyOfTooManyValuesIsRefusedBeforeItIsRead) {
    // The refusal at the front is complete and would normally be reported as a daemon error.
    // Getting a decoding failure instead shows that the count is taken before the envelope is
    // interpreted. The array ends up with 2,000,001 empty objects.
    std::string tiny = R"({"ok":false,"error":{"code":"c","message":"m"},"turns":[{})";
    for (int i = 0; i < 2'000'000; ++i) tiny += ",{}";
    tiny += "]}";
    try {
        (void)decodeReplyText<Probe>("m.x", tiny);
        // Records the failure without returning, so the checks after this block still run.
        ADD_FAILURE() << "read";
    } catch (const QuorRPCError& error) {
        EXPECT_EQ(error.kind(), QuorRPCError::Kind::decodingFailed);
        EXPECT_EQ(error.reason(), "m.x: the reply holds too many values to read");
    }
    // The reader for HTTP error bodies meets the same bound, but answers with nothing instead of
    // throwing, although the body does hold an error object.
    EXPECT_EQ(refusalInErrorBody(tiny), std::nullopt);

    std::string text;
    // Each step adds an escaped quote, a comma, a brace and a bracket. Counting those last three
    // as structure would give 4.5 million, more than the refused reply above holds. A scan that
    // took the escaped quote for the end of the string would make that mistake.
    for (int i = 0; i < 1'500'000; ++i) text += R"(\",{[)";
    std::string sessions = R"({"ok":true,"result":{"v":")" + text + R"(","sessions":[)";
    // The bulk here is in long titles: about 8 million characters spread over 2,000 records. Size
    // alone must not trigger the refusal, and the probe ignores the sessions key.
    for (int i = 0; i < 2'000; ++i) {
        if (i > 0) sessions += ',';
        sessions += R"({"id":"s-)" + std::to_string(i) + R"(","title":")" + std::string(4'000, 't') +
                    R"(","status":"running","provider":"claude","pills":["a","b","c"],)"
                    R"("counts":{"turns":12,"queued":3}})";
    }
    sessions += "]}}";
    const Outcome read = outcomeOf(sessions);
    ASSERT_TRUE(std::holds_alternative<std::string>(read));
    // The backslash disappears in decoding, so each five-character step leaves four, 6,000,000 in
    // all.
    EXPECT_EQ(std::get<std::string>(read).size(), 1'500'000u * 4);
}

// The bound on values falls exactly where it says, and the largest workspace a daemon sends,
// 500 sessions with every list full beside 1,500 of its paired computers' and its
// notifications, reads whole under it.
TEST(RpcEnvelope, TheLargestWorkspaceReadsUnderTheBoundOnValues) {
    // `{"r":[1,...]}` counts its two containers and the separators between the numbers.
    const auto numbers = [](std::size_t counted) {
        // The two containers and the first number are in place, and the loop adds counted - 2
        // commas. For 5 the text is `{"r":[1,1,1,1]}`: two containers and three commas make 5, and
        // the array holds 4 numbers. That is why the size expected below is one less than the
        // bound.
        std::string text = R"({"r":[1)";
        for (std::size_t i = 2; i < counted; ++i) text += ",1";
        return text + "]}";
    };
    // A reply exactly at the bound is accepted, and the next line shows that one more is refused.
    EXPECT_EQ(parseReplyText("m.x", numbers(maxReplyValues))["r"].size(), maxReplyValues - 1);
    EXPECT_THROW(parseReplyText("m.x", numbers(maxReplyValues + 1)), QuorRPCError);
    // Fewer values, but each a key too long to sit in its node: the tree would cost as much as
    // half as many values again, so the reply is refused before it is built.
    std::string keys = R"({"r":{)";
    char key[40];
    for (std::size_t i = 0; i < 1'100'000; ++i) {
        // Zero padding gives each key 36 characters, which with the terminator fits the 40-byte
        // buffer. The counter keeps the keys distinct, so none replaces another.
        std::snprintf(key, sizeof key, "%036zu", i);
        keys += (i > 0 ? ",\"" : "\"") + std::string(key) + "\":\"\"";
    }
    keys += "}}";
    EXPECT_THROW(parseReplyText("m.x", keys), QuorRPCError);

    StateSnapshot state;
    state.daemonVersion = "0.1.1";
    for (int i = 0; i < 2'000; ++i) {
        SessionSnapshot s;
        // Adding to a twelve-digit base keeps the last group at twelve digits for every index, so
        // all ids have the same length.
        s.id = "00000000-0000-4000-8000-" + std::to_string(100'000'000'000 + i);
        s.title = "fix the parser's handling of long replies " + std::to_string(i);
        s.cwd = "/home/someone/projects/quor/app/QuorlexKit/model";
        s.model = "a-model";
        s.startedAt = 1'700'000'000 + i;
        s.pid = 1000 + i;
        s.holderPid = 2000 + i;
        s.lastOutputAt = s.startedAt + 10;
        // The first 500 sessions carry the heavy lists: 16,000 pills, 100,000 queued prompts and
        // 50,000 screen rows in total. The others carry device fields instead, spread over 16
        // peers.
        if (i < 500) {
            s.activePrompt = "run the tests and say what failed";
            for (int p = 0; p < 32; ++p)
                s.statusPills.push_back({"pill-" + std::to_string(p), "checks " + std::to_string(p), "neutral"});
            for (int q = 0; q < 200; ++q)
                s.queuedPrompts.push_back({s.id + "-q" + std::to_string(q), "then the next step " + std::to_string(q), 1'700'000'000});
            for (int row = 0; row < 100; ++row) {
                // Lines and styles are pushed in pairs, so both lists end with 100 entries.
                s.screenLines.push_back(std::string(120, 'x'));
                s.screenStyles.push_back("0:120:7");
            }
        } else {
            s.deviceId = "peer-" + std::to_string(i % 16);
            s.deviceLabel = "Desk " + std::to_string(i % 16);
        }
        state.sessions.push_back(std::move(s));
    }
    for (int i = 0; i < 500; ++i)
        state.notifications.push_back({"n-" + std::to_string(i), std::nullopt, NotificationLevel::info,
                                       "Finished", std::string(200, 'b'), 1'700'000'000 + i, false, false});
    // The snapshot passes through its real writer before being wrapped, so the number of values is
    // what the record's own format produces. Adding fields to that format brings this test closer
    // to the bound.
    const std::string reply = R"({"id":"1","ok":true,"result":)" + state.toJson().dump() + "}";
    const auto read = decodeReplyText<StateSnapshot>("state.snapshot", reply);
    // The sizes show that nothing was cut on the way in. Session 0 is one of the full ones, so its
    // queue must still hold all 200 prompts.
    EXPECT_EQ(read.sessions.size(), 2'000u);
    EXPECT_EQ(read.sessions[0].queuedPrompts.size(), 200u);
    EXPECT_EQ(read.notifications.size(), 500u);
    std::printf("the largest workspace: %zu bytes\n", reply.size());
}

// A call that expects no data accepts a number or null as its result, where the probe refuses
// null. The result key itself must still be there.
TEST(RpcEnvelope, EmptyParamsResultAcceptsAnyValue) {
    EXPECT_NO_THROW(decodeReplyText<EmptyParams>("m", R"({"ok":true,"result":7})"));
    EXPECT_NO_THROW(decodeReplyText<EmptyParams>("m", R"({"ok":true,"result":null})"));
    EXPECT_THROW(decodeReplyText<EmptyParams>("m", R"({"ok":true})"), QuorRPCError);
}

TEST(RpcEnvelope, RequestIsOneCompactObjectWithAllThreeKeys) {
    RpcRequest<EmptyParams> ping{"req-1", std::string(quor_protocol::method::daemon_ping), {}};
    // The serialized text carries no line ending, so whoever sends it line by line has to add one.
    // Empty params are written as an empty object, not left out.
    EXPECT_EQ(ping.serialize() + "\n",
              "{\"id\":\"req-1\",\"method\":\"daemon.ping\",\"params\":{}}\n");
    RpcRequest<Probe> probe{"req-2", "m", Probe{"a"}};
    EXPECT_EQ(probe.serialize(), R"({"id":"req-2","method":"m","params":{"v":"a"}})");
}

TEST(RpcEnvelope, ErrorPayloadWritesBothKeys) {
    // A default payload has the same code and message that a reply with an empty error object
    // reads as.
    EXPECT_EQ(RpcErrorPayload{}.toJson().dump(),
              R"({"code":"rpc_error","message":"Daemon RPC failed"})");
    EXPECT_THROW(RpcErrorPayload::fromJson(Json(3)), DecodeError);
}

TEST(RpcEnvelope, DaemonRepliesReadBackAsWritten) {
    const auto ok = okResponse("req-9", Probe{"x"}.toJson());
    EXPECT_EQ(ok.dump(), R"({"id":"req-9","ok":true,"result":{"v":"x"}})");
    EXPECT_EQ(decodeReplyText<Probe>("m", ok.dump()).v, "x");
    // Around a result written as text, the same bytes.
    EXPECT_EQ(okResponseText("req-9", R"({"v":"x"})"), ok.dump());
    // A quote, a backslash, a control character and a two-byte letter each exercise the id's
    // escaping, which must match the tree writer byte for byte. The space after \x01 matters:
    // without it the following letters c, a and f would be read as more hex digits.
    const std::string id = "r \"1\" \\ \x01 caf\xc3\xa9";
    EXPECT_EQ(okResponseText(id, "[1,null]"),
              okResponse(id, OrderedJson::parse("[1,null]")).dump());
    // The byte 0xff never occurs in UTF-8, so the text writer has to throw instead of producing a
    // reply that is not valid JSON.
    EXPECT_THROW(okResponseText("r\xff", "{}"), std::invalid_argument);

    const auto refused = errorResponse("req-9", "session_not_found", "No such session");
    EXPECT_EQ(refused.dump(), R"({"id":"req-9","ok":false,"error":{"code":"session_not_found",)"
                              R"("message":"No such session"}})");
    try {
        decodeReplyText<Probe>("m", refused.dump());
        FAIL();
    } catch (const QuorRPCError& e) {
        // Equality covers the kind, the code and the message, so this checks that the written
        // refusal loses nothing when read.
        EXPECT_EQ(e, QuorRPCError::daemonError("session_not_found", "No such session"));
    }
}

TEST(RpcEnvelope, RefusalInHttpErrorBody) {
    EXPECT_EQ(refusalInErrorBody(R"({"ok":false,"error":{"code":"c","message":"m"}})"),
              (RpcErrorPayload{"c", "m"}));
    EXPECT_EQ(refusalInErrorBody(R"({"error":"down"})"), (RpcErrorPayload{"rpc_error", "down"}));
    // A bare ok of false gives nothing here, while the reply decoder turns the same text into
    // "Unknown daemon error". The last line shows that a body which is not JSON also gives nothing
    // and does not throw.
    EXPECT_EQ(refusalInErrorBody(R"({"ok":false})"), std::nullopt);
    EXPECT_EQ(refusalInErrorBody(R"({"ok":true,"result":{}})"), std::nullopt);
    EXPECT_EQ(refusalInErrorBody("<html>Bad Gateway</html>"), std::nullopt);
}

TEST(QuorRPCErrorTest, SentencesOfEveryKind) {
    struct Case {
        QuorRPCError error;
        const char* sentence;
        bool unreachable;
    };
    // The flag is true where no answer came: no socket, no connection, a timeout or an empty
    // response. An HTTP status or daemon error means something replied, so it is false. The code
    // screen_epoch_changed replaces the daemon's message with a fixed sentence, and matches in
    // lower case only; in capitals it takes the ordinary bracketed form.
    const Case cases[] = {
        {QuorRPCError::socketNotFound("/run/q.sock"),
         "Local daemon socket not found at /run/q.sock", true},
        {QuorRPCError::socketPathTooLong("/p"), "Unix socket path exceeds the sun_path limit: /p",
         false},
        {QuorRPCError::connectionFailed("refused"), "Unable to connect to quord: refused", true},
        {QuorRPCError::timeout("read"), "Timed out waiting for quord response (read)", true},
        {QuorRPCError::invalidEndpoint("Use HTTPS for a remote daemon."),
         "Invalid remote endpoint URL: Use HTTPS for a remote daemon.", false},
        {QuorRPCError::httpStatus(502, "bad gateway"),
         "Remote quord returned HTTP 502: bad gateway", false},
        {QuorRPCError::httpStatus(-1, ""), "Remote quord returned HTTP -1: ", false},
        {QuorRPCError::daemonError("rpc_error", "Unknown daemon error"),
         "[rpc_error] Unknown daemon error", false},
        {QuorRPCError::daemonError("", "m"), "[] m", false},
        {QuorRPCError::daemonError("screen_epoch_changed", "whatever"),
         "The terminal changed before this action was applied. Review the current prompt and "
         "try again.",
         false},
        {QuorRPCError::daemonError("SCREEN_EPOCH_CHANGED", "whatever"),
         "[SCREEN_EPOCH_CHANGED] whatever", false},
        {QuorRPCError::decodingFailed("m: bad"), "Failed to decode quord payload: m: bad", false},
        {QuorRPCError::tokenInQueryForbidden(),
         "Bearer tokens must be sent in the Authorization header, never in URL query parameters.",
         false},
        {QuorRPCError::emptyResponse(), "Received empty response from quord", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.sentence);
        EXPECT_STREQ(c.error.what(), c.sentence);
        EXPECT_EQ(isDaemonUnreachable(c.error), c.unreachable) << c.sentence;
        // The overload for a stored exception must agree with the one that takes the exception
        // directly.
        EXPECT_EQ(isDaemonUnreachable(std::make_exception_ptr(c.error)), c.unreachable);
    }
    // The exception's type decides, not its wording. A null exception pointer is false too, and
    // has to be caught before any rethrow, which is undefined for null.
    EXPECT_FALSE(isDaemonUnreachable(std::runtime_error("socket gone")));
    EXPECT_FALSE(isDaemonUnreachable(std::exception_ptr{}));
}

TEST(QuorRPCErrorTest, EqualityComparesKindAndPayload) {
    EXPECT_EQ(QuorRPCError::timeout("read"), QuorRPCError::timeout("read"));
    EXPECT_FALSE(QuorRPCError::timeout("read") == QuorRPCError::timeout("write"));
    // The same text under two kinds must differ, so comparing the payload alone would not do.
    EXPECT_FALSE(QuorRPCError::connectionFailed("x") == QuorRPCError::decodingFailed("x"));
    EXPECT_FALSE(QuorRPCError::httpStatus(500, "b") == QuorRPCError::httpStatus(502, "b"));
    EXPECT_FALSE(QuorRPCError::daemonError("a", "m") == QuorRPCError::daemonError("b", "m"));
}

// The tree of a reply is nlohmann's, whichever reader read the text.
TEST(RpcEnvelope, ParsesRepliesIntoNlohmannsTree) {
    // These are inputs where readers tend to disagree. 12345678901234567890 is above the signed
    // 64-bit maximum but fits unsigned, and must not become a floating value. A leading byte order
    // mark is skipped. For the repeated key the later value wins, leaving `{"k":{"z":[]}}`.
    const std::string parsed[] = {
        R"({"id":"req-1","ok":true,"result":{"a":[1,-2,{"b":null}],"c":"\u00e9\n","d":true}})",
        R"({"ok":true,"result":{"x":1.5,"y":12345678901234567890}})",
        "\xEF\xBB\xBF{\"ok\":true,\"result\":[]}",
        R"({"k":1,"k":{"z":[]}})",
    };
    for (const std::string& text : parsed) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseReplyText("m.x", text), Json::parse(text));
    }
    // Empty text, an unclosed object, a trailing comma, content after the first value and an
    // unknown escape must all surface as the library's own error type, not as the parser's
    // exception.
    for (std::string_view text : {"", "{", R"({"a":1,})", "[1] 2", "\"\\q\""}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(parseReplyText("m.x", text), QuorRPCError);
    }
}

}  // namespace
}  // namespace quorlex
