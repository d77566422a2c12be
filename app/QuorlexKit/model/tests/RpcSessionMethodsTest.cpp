// Ping and session method records: strict fields, lenient enumerations, the two-form switch
// result, and read-write-read round trips.
#include <gtest/gtest.h>

#include <limits>

#include "RpcTestSupport.hpp"
#include "model/RpcEnvelope.hpp"
#include "model/SessionMethods.hpp"

namespace quorlex {
namespace {

using testing::parse;
using testing::reader;
using testing::reread;

// Builds a snapshot through the reader from an object that holds just an id, so the other fields
// carry whatever the reader gives for absent keys.
SessionSnapshot session(const char* id) {
    return SessionSnapshot::fromJson(Json{{"id", id}});
}

// This record is lenient where most of the records below are strict: a missing or unusable field
// takes its own default and leaves its neighbours alone.
TEST(RpcSessionMethods, PingResultFallsBackPerField) {
    const auto empty = DaemonPingResult::fromJson(parse("{}"));
    EXPECT_EQ(empty, (DaemonPingResult{"0.1.0", 0, 0, ""}));

    const auto mixed = DaemonPingResult::fromJson(
        parse(R"({"version":3,"pid":"9","uptime_secs":"12","socket_path":"/s"})"));
    // The number 3 is no version and the string "9" is no pid, so both fall back, yet the string
    // "12" is accepted for the uptime. The two integer fields therefore follow different rules.
    EXPECT_EQ(mixed, (DaemonPingResult{"0.1.0", 0, 12, "/s"}));

    const auto fractional = DaemonPingResult::fromJson(parse(R"({"uptime_secs":12.7,"pid":41})"));
    // The fraction is cut off, not rounded: 12.7 gives 12, where rounding would give 13.
    EXPECT_EQ(fractional.uptimeSecs, 12);
    EXPECT_EQ(fractional.pid, 41);

    // The fallbacks work inside an object. A reply that is not an object at all is still refused.
    EXPECT_THROW(DaemonPingResult::fromJson(parse("[]")), DecodeError);

    const DaemonPingResult full{"1.2.3", 77, 5, "/run/q.sock"};
    EXPECT_EQ(full.toJson().dump(),
              R"({"version":"1.2.3","pid":77,"uptime_secs":5,"socket_path":"/run/q.sock"})");
    EXPECT_EQ(reread(full), full);
}

TEST(RpcSessionMethods, StrictFieldsAndEnumerations) {
    using P = SessionSpawnParams;
    // Model class, model tier and action are matched exactly, so "Frontier", "Opus" and "CTRL_C"
    // are refused, while a kind of 7 or an effort of 5 still reads. Integers must be JSON
    // integers: "80" and 80.0 both fail as columns. One bad element, such as the 3 in the session
    // list, refuses the whole record.
    testing::expectReadCases({
        {"steer result", reader<SessionSteerResult>(),
         R"({"delivered":true,"queued":false,"session":{"id":"s"}})", true},
        {"steer result", reader<SessionSteerResult>(), R"({"delivered":true,"session":{"id":"s"}})",
         false},
        {"steer result", reader<SessionSteerResult>(),
         R"({"delivered":true,"queued":false,"session":null})", false},
        {"steer result", reader<SessionSteerResult>(),
         R"({"delivered":true,"queued":false,"held_reason":7,"session":{"id":"s"}})", false},
        {"list result", reader<SessionListResult>(), R"({"sessions":[]})", true},
        {"list result", reader<SessionListResult>(), R"({"sessions":[{"id":"a"},3]})", false},
        {"list result", reader<SessionListResult>(), R"({})", false},
        {"list params", reader<SessionListParams>(), R"({"project":null})", true},
        {"list params", reader<SessionListParams>(), R"({"project":1})", false},
        {"id params", reader<SessionIdParams>(), R"({"id":"s","other":1})", true},
        {"id params", reader<SessionIdParams>(), R"({"id":5})", false},
        {"switch params", reader<SessionSwitchParams>(), R"({"id":"s","target_model_tier":"Opus"})",
         false},
        {"switch params", reader<SessionSwitchParams>(), R"({"id":"s","target_model_tier":"opus"})",
         true},
        {"spawn params", reader<P>(), R"({"model_class":"Frontier"})", false},
        {"spawn params", reader<P>(), R"({"model_tier":"gpt-6-luna"})", false},
        {"spawn params", reader<P>(), R"({"request_key":42})", false},
        {"spawn params", reader<P>(), R"({"kind":7,"effort":5})", true},
        {"action params", reader<SessionActionParams>(), R"({"id":"s","action":"CTRL_C"})", false},
        {"action params", reader<SessionActionParams>(), R"({"id":"s"})", false},
        {"action params", reader<SessionActionParams>(),
         R"({"id":"s","action":"approve","expected_screen_epoch":-1})", false},
        {"action params", reader<SessionActionParams>(),
         R"({"id":"s","action":"approve","expected_started_at":1.5})", false},
        {"resize params", reader<SessionResizeParams>(), R"({"id":"s","cols":"80","rows":24})",
         false},
        {"resize params", reader<SessionResizeParams>(), R"({"id":"s","cols":80.0,"rows":24})",
         false},
        {"input result", reader<SessionInputResult>(), R"({"written":true})", false},
        {"stop result", reader<SessionStopResult>(), R"({"stopped":1})", false},
        {"handoff result", reader<SessionPairHandoffResult>(), R"({})", false},
        {"handoff params", reader<SessionPairHandoffParams>(), R"({"left_id":"a"})", false},
        {"meta params", reader<SessionMetaUpdateParams>(), R"({"id":"s","status_pill":"x"})",
         false},
    });

    // Kind and effort ignore case, and "MED" is taken as a short form of medium.
    const auto spawn = SessionSpawnParams::fromJson(parse(R"({"kind":"CODEX","effort":"MED"})"));
    EXPECT_EQ(spawn.kind, SessionKind::codex);
    EXPECT_EQ(spawn.effort, EffortLevel::medium);
    const auto odd = SessionSpawnParams::fromJson(parse(R"({"kind":7,"effort":5})"));
    // Values of the wrong type fall back to claude and max instead of failing, so a caller gets no
    // sign that the input was odd.
    EXPECT_EQ(odd.kind, SessionKind::claude);
    EXPECT_EQ(odd.effort, EffortLevel::max);

    const auto steer = SessionSteerResult::fromJson(
        parse(R"({"delivered":false,"queued":true,"held_reason":null,"session":{"id":"s"}})"));
    // A null reason reads the same as a missing one, whereas the number 7 is refused in the table
    // above.
    EXPECT_FALSE(steer.heldReason.has_value());
    EXPECT_EQ(steer.session.id, "s");

    const auto action = SessionActionParams::fromJson(
        parse(R"({"id":"s","action":"trust_folder","expected_screen_state":3})"));
    EXPECT_EQ(action.action, SessionActionKind::trust_folder);
    // The screen state is lenient inside an otherwise strict record: the number 3 becomes
    // unrecognized, and the optional is still set, not empty.
    EXPECT_EQ(action.expected_screen_state, ScreenState::unrecognized);
}

TEST(RpcSessionMethods, OneBadSessionFailsTheWholeReply) {
    try {
        decodeReplyText<SessionListResult>(
            "session.list",
            R"({"ok":true,"result":{"sessions":[{"id":"a"},{"id":"b","screen_epoch":-1}]}})");
        // Reached when nothing is thrown. Without it the test would pass although the bad session
        // had been accepted.
        FAIL() << "expected a decoding failure";
    } catch (const QuorRPCError& e) {
        EXPECT_EQ(e.kind(), QuorRPCError::Kind::decodingFailed);
        // Searching backwards from position 0 can match just at the start, so this is a prefix
        // check. The reason must open with the method name and the path to the bad field, here the
        // second session, index 1, whose epoch is negative. Text after the path is free to change.
        EXPECT_EQ(e.reason().rfind("session.list: result.sessions[1].screen_epoch", 0), 0u)
            << e.reason();
    }
    // The same two sessions without the negative epoch read normally, which ties the failure above
    // to that one field.
    const auto listed = decodeReplyText<SessionListResult>(
        "session.list", R"({"ok":true,"result":{"sessions":[{"id":"a"},{"id":"b"}]}})");
    EXPECT_EQ(listed.sessions.size(), 2u);
}

TEST(RpcSessionMethods, TruncatedRepliesFailCleanly) {
    const std::string reply =
        R"({"id":"req-3","ok":true,"result":{"sessions":[{"id":"a","screen_epoch":4,)"
        R"("turns":[{"seq":1,"summary":"x"}],"frame_range":{"cursor":{"instance":"i",)"
        R"("offset":1,"geometry":2,"verbatim":true}}}]}})";
    // The whole reply has to read first. Otherwise each cut below could fail for some reason other
    // than the missing end.
    ASSERT_EQ(decodeReplyText<SessionListResult>("session.list", reply).sessions.size(), 1u);
    // The cuts run from the empty text to the reply without its last brace. Each must surface as
    // QuorRPCError, so parse errors have to be turned into that type and must not escape as the
    // JSON library's own.
    for (std::size_t cut = 0; cut < reply.size(); ++cut) {
        EXPECT_THROW(decodeReplyText<SessionListResult>("session.list", reply.substr(0, cut)),
                     QuorRPCError)
            << cut;
    }
}

TEST(RpcSessionMethods, SwitchResultReadsEitherForm) {
    struct Case {
        const char* fixture;
        const char* id;  // nullptr: refused
    };
    // A usable inner session is taken first. If "session" is missing, not an object or has no id,
    // the top-level object is read as the session, so {"session":5,"id":"top"} gives "top". With
    // no id at either level, or with an array, reading fails.
    const Case cases[] = {
        {R"({"session":{"id":"inner"}})", "inner"},
        {R"({"id":"bare","title":"T"})", "bare"},
        {R"({"session":5,"id":"top"})", "top"},
        {R"({"session":{"title":"no id"},"id":"top"})", "top"},
        {R"({"session":null})", nullptr},
        {R"({"session":5})", nullptr},
        {R"([{"id":"a"}])", nullptr},
    };
    for (const auto& c : cases) {
        // Adds the fixture text to a failure message, since the rows share the same two
        // expectations.
        SCOPED_TRACE(c.fixture);
        if (c.id) {
            EXPECT_EQ(SessionSwitchResult::fromJson(parse(c.fixture)).session.id, c.id);
        } else {
            EXPECT_THROW(SessionSwitchResult::fromJson(parse(c.fixture)), DecodeError);
        }
    }
    const SessionSwitchResult written{session("w")};
    // Reading takes two forms, but writing yields an object with a single key. The reread shows
    // that this form is one the reader accepts.
    EXPECT_EQ(written.toJson().size(), 1u);
    EXPECT_EQ(reread(written), written);
}

TEST(RpcSessionMethods, WritersLeaveAbsentOptionalsOut) {
    // A spawn request built with defaults writes nothing, so no default kind or effort is sent as
    // if the caller had chosen it.
    EXPECT_EQ(SessionSpawnParams().toJson().dump(), "{}");
    SessionSpawnParams onDevice;
    onDevice.deviceId = "mac-2";
    EXPECT_EQ(onDevice.toJson().dump(), R"({"device_id":"mac-2"})");

    // The expected_* checks are unset here and must not appear, not even as null.
    EXPECT_EQ(SessionActionParams("s", SessionActionKind::ctrl_c).toJson().dump(),
              R"({"id":"s","action":"ctrl_c"})");
    EXPECT_EQ(SessionListParams{}.toJson().dump(), "{}");
    EXPECT_EQ((SessionSteerParams{"s", "go", std::nullopt}).toJson().dump(),
              R"({"id":"s","prompt":"go"})");
}

TEST(RpcSessionMethods, RoundTrips) {
    // The arguments are positional and several neighbours are strings. Each has its own text, so
    // two swapped fields would show up in the comparison.
    SessionSpawnParams spawn("p", "w", "/tmp", SessionKind::shell, ModelClass::frontier,
                             ModelTier::astra, EffortLevel::high, "prof", "dev", "hello",
                             "B0C5E0A2-0000-4000-8000-000000000001");
    // These three are not given to the constructor above, so they are set by name before the round
    // trip.
    spawn.expectedRegistration = "reg";
    spawn.expectedEndpoint = "https://e";
    spawn.expectedHost = "host";
    EXPECT_EQ(reread(spawn), spawn);
    SessionSpawnParams otherKey = spawn;
    otherKey.requestKey = "another";
    // The request key takes part in equality: two otherwise identical requests with different keys
    // are not the same request.
    EXPECT_FALSE(otherKey == spawn);

    SessionActionParams checked("s", SessionActionKind::approve);
    // A start time may be negative, unlike the epoch, which the table above refuses at -1.
    checked.expected_started_at = -3;
    checked.expected_screen_state = ScreenState::permission_prompt;
    // The largest 64-bit unsigned value would not survive a detour through a double or a signed
    // integer.
    checked.expected_screen_epoch = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(reread(checked), checked);
    // Looks at the written digits too, because a reader and writer that both bent the value in the
    // same way could still agree with each other.
    EXPECT_NE(checked.toJson().dump().find("18446744073709551615"), std::string::npos);

    // Goes through the modes one by one, so a mode whose written name the reader does not know
    // would be caught.
    for (auto mode : {SteerMode::auto_, SteerMode::now, SteerMode::queue, SteerMode::interrupt}) {
        const SessionSteerParams steer{"s", "p", mode};
        EXPECT_EQ(reread(steer), steer);
    }
    const SessionSteerResult steered{true, false, "busy", session("s")};
    EXPECT_EQ(reread(steered), steered);
    const SessionActionResult applied{true, session("s")};
    EXPECT_EQ(reread(applied), applied);
    // The carriage return has to be escaped in the JSON text and come back as the same single
    // character.
    EXPECT_EQ(reread(SessionInputParams{"s", "ls\r"}), (SessionInputParams{"s", "ls\r"}));
    EXPECT_EQ(reread(SessionInputResult{3}), SessionInputResult{3});
    EXPECT_EQ(reread(SessionResizeParams{"s", 120, 40}), (SessionResizeParams{"s", 120, 40}));
    EXPECT_EQ(reread(SessionResizeResult{true}), SessionResizeResult{true});
    EXPECT_EQ(reread(SessionStopResult{false}), SessionStopResult{false});
    EXPECT_EQ(reread(SessionPairHandoffParams{"l", "r", "note"}),
              (SessionPairHandoffParams{"l", "r", "note"}));
    EXPECT_EQ(reread(SessionPairHandoffResult{true}), SessionPairHandoffResult{true});
    const SessionSwitchParams switching{"s", "prof", ModelTier::luna, EffortLevel::low};
    EXPECT_EQ(reread(switching), switching);

    // The remaining fields of this record stay unset, so the round trip covers a mix of present
    // and absent ones.
    SessionMetaUpdateParams meta;
    meta.id = "s";
    meta.title = "T";
    meta.statusPill = StatusPill{"k", "text", "warn"};
    meta.progress = SessionProgress{42.5, "half"};
    meta.pairedSessionId = "other";
    EXPECT_EQ(reread(meta), meta);

    EXPECT_EQ(reread(SessionIdParams{"s"}).id, "s");
    EXPECT_EQ(reread(SessionListParams{"proj"}).project, "proj");
    // The outer braces make the record and the inner ones its vector of sessions.
    const SessionListResult listed{{session("a"), session("b")}};
    const auto back = reread(listed);
    // Stops before the index below could run past the end of a shorter list.
    ASSERT_EQ(back.sessions.size(), 2u);
    EXPECT_EQ(back.sessions[1], listed.sessions[1]);
}

}  // namespace
}  // namespace quorlex
