// Fleet records: strict required keys and integers, lenient state words whose key must be
// there, absent and null incoming peers against an empty list, and optional keys left out.
#include <gtest/gtest.h>

#include "RpcTestSupport.hpp"
#include "model/FleetRecords.hpp"

namespace quorlex {
namespace {

using testing::parse;
using testing::reader;
using testing::reread;

// The writing test compares dumped text with this string, so its key order and lack of spaces must
// match what the target writes.
constexpr const char* kTarget = R"({"host_id":"h","peer_id":"p","session_id":"s","started_at":5})";

// The extra text goes in just before the closing brace, so it has to be empty or start with a
// comma. The state and screen_state keys are not in the base text, which lets a case leave either
// of them out.
std::string session(const std::string& extra) {
    return std::string(R"({"target":)") + kTarget +
           R"(,"title":"t","kind":"shell","device_label":"d","can_inspect":true,"can_send":false)" +
           extra + "}";
}

// The session text is placed in the array as it is, and the extra text follows the closing bracket
// as further top-level keys, so it too needs a leading comma. The one host has no host_id, and the
// directory must still be read.
std::string directory(const std::string& sessionText, const std::string& extra = "") {
    return R"({"hosts":[{"peer_id":"local","device_label":"d","availability":"online",)"
           R"("capabilities":[]}],"sessions":[)" +
           sessionText + "]" + extra + "}";
}

TEST(FleetRecords, Reading) {
    const std::string ok = R"(,"state":"thinking","screen_state":"empty_input_box")";
    // Each row gives a label, a reader, the text and whether reading must succeed. The c_str()
    // pointers refer to temporary strings that last until this whole statement ends, so a table
    // moved into a named variable would have to own its texts.
    testing::expectReadCases({
        {"directory", reader<NativeFleetDirectory>(), directory(session(ok)).c_str(), true},
        {"state in capitals", reader<NativeFleetDirectory>(),
         directory(session(R"(,"state":"THINKING","screen_state":"x")")).c_str(), true},
        {"state a number", reader<NativeFleetDirectory>(),
         directory(session(R"(,"state":3,"screen_state":"x")")).c_str(), true},
        {"no state", reader<NativeFleetDirectory>(),
         directory(session(R"(,"screen_state":"x")")).c_str(), false},
        {"negative count", reader<NativeFleetDirectory>(),
         directory(session(ok + R"(,"pending_question_count":-1)")).c_str(), false},
        {"target without host", reader<NativeFleetTarget>(),
         R"({"peer_id":"p","session_id":"s","started_at":5})", false},
        {"fractional start", reader<NativeFleetTarget>(),
         R"({"host_id":"h","peer_id":"p","session_id":"s","started_at":5.5})", false},
        {"start as text", reader<NativeFleetTarget>(),
         R"({"host_id":"h","peer_id":"p","session_id":"s","started_at":"5"})", false},
        {"receipt", reader<NativeFleetSendReceipt>(), R"({"message_id":"m","status":"unseen"})",
         true},
        {"receipt without status", reader<NativeFleetSendReceipt>(), R"({"message_id":"m"})",
         false},
        {"activity page", reader<DeviceActivityPage>(),
         R"({"events":[{"id":"e","at":1,"device_id":"local","kind":"k","outcome":"o",)"
         R"("reason":"r"}]})",
         true},
        {"event without reason", reader<DeviceActivityPage>(),
         R"({"events":[{"id":"e","at":1,"device_id":"local","kind":"k","outcome":"o"}]})", false},
    });
    // These three directories differ in the incoming_peers key alone: left out, null, and an empty
    // list.
    const auto absent = NativeFleetDirectory::fromJson(parse(directory(session(ok))));
    const auto null = NativeFleetDirectory::fromJson(parse(directory(session(ok), R"(,"incoming_peers":null)")));
    const auto empty = NativeFleetDirectory::fromJson(parse(directory(session(ok), R"(,"incoming_peers":[])")));
    EXPECT_FALSE(absent.incomingPeers);
    EXPECT_FALSE(null.incomingPeers);
    // An assertion is used here because the next line dereferences the optional. An empty list is
    // a real value, unlike a missing key or null.
    ASSERT_TRUE(empty.incomingPeers);
    EXPECT_TRUE(empty.incomingPeers->empty());
    EXPECT_EQ(absent.sessions[0].state, AgentState::thinking);
    // Capitals are folded, so "THINKING" still gives thinking, while the unknown screen state "x"
    // becomes unrecognized instead of failing the read.
    const auto capitals = NativeFleetDirectory::fromJson(
        parse(directory(session(R"(,"state":"THINKING","screen_state":"x")"))));
    EXPECT_EQ(capitals.sessions[0].state, AgentState::thinking);
    EXPECT_EQ(capitals.sessions[0].screenState, ScreenState::unrecognized);
}

TEST(FleetRecords, WritingLeavesAbsentOptionalsOut) {
    const NativeFleetTrust none{"p", "h", true, false, std::nullopt};
    EXPECT_FALSE(none.toJson().contains("activity"));
    // A held false is not the same as no value: the key must be written with false, so the writer
    // has to test for presence and not for truth.
    const NativeFleetTrust denied{"p", "h", true, false, false};
    EXPECT_EQ(denied.toJson()["activity"], false);
    EXPECT_EQ(reread(denied), denied);
    const NativeFleetIncomingTrust incoming{"h", false, true, std::nullopt};
    EXPECT_EQ(reread(incoming), incoming);
    FleetInspectQuery query{NativeFleetTarget::fromJson(parse(kTarget)), std::nullopt};
    EXPECT_EQ(query.toJson().dump(), std::string(R"({"target":)") + kTarget + "}");
    // The page has a limit and a before value but no third value, so the dumped page ends after
    // "before".
    FleetActivityQuery activity{"p", "h", {100, "c", std::nullopt}};
    EXPECT_EQ(activity.toJson().dump(),
              R"({"peer_id":"p","host_id":"h","page":{"limit":100,"before":"c"}})");
    const NativeFleetTarget a = NativeFleetTarget::fromJson(parse(kTarget));
    NativeFleetTarget b = a;
    // Changing the start from 5 to 6 is enough to make the targets unequal, although host, peer
    // and session still agree.
    b.startedAt = 6;
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace quorlex
