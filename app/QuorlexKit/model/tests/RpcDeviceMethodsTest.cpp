// Device method records: strict fields, the tunnel port rule, texts carried unchanged, and the
// check of where a remote device's bearer token would travel.
#include <gtest/gtest.h>

#include "RpcTestSupport.hpp"
#include "model/DeviceMethods.hpp"

namespace quorlex {
namespace {

using testing::parse;
using testing::reader;
using testing::reread;

// These tests pin how the device method records turn JSON into values and back. Tables of sample
// texts go through shared helpers that read a record, or write it and read it again, and the
// results are compared by equality or by exact dump. Absent, null, empty, zero and false are kept
// apart throughout, because the records treat them differently. Two further tests cover decisions
// made by the records themselves: which port a tunnel start asks for, and which addresses may
// receive a bearer token.
TEST(RpcDeviceMethods, Reading) {
    // Each row gives a label, a reader, a JSON text and whether that text must be accepted. The
    // port rows sit at the edges of 16 bits: 65536 and -1 must be refused, since narrowing them
    // unchecked would give 0 and 65535. An empty token passes where a missing one fails, so the
    // rule is presence and not content.
    testing::expectReadCases({
        {"list", reader<DevicesListResult>(), R"({"devices":[]})", true},
        {"list", reader<DevicesListResult>(), R"({})", false},
        {"list", reader<DevicesListResult>(), R"({"devices":[{"id":"local"},{"name":"no id"}]})",
         false},
        {"tunnel start", reader<DeviceTunnelStartParams>(), R"({"port":65535})", true},
        {"tunnel start", reader<DeviceTunnelStartParams>(), R"({"port":65536})", false},
        {"tunnel start", reader<DeviceTunnelStartParams>(), R"({"port":-1})", false},
        {"tunnel start", reader<DeviceTunnelStartParams>(), R"({"port":80.5})", false},
        {"tunnel start", reader<DeviceTunnelStartParams>(), R"({"rotate_token":"yes"})", false},
        {"tunnel result", reader<DeviceTunnelStartResult>(),
         R"({"listening_addr":"127.0.0.1:1","scope":"stream_steer"})", false},
        {"tunnel result", reader<DeviceTunnelStartResult>(),
         R"({"listening_addr":"127.0.0.1:1","token":"","scope":"stream_steer"})", true},
        {"tunnel stop", reader<DeviceTunnelStopResult>(), R"({"stopped":false})", true},
        {"tunnel stop", reader<DeviceTunnelStopResult>(), R"({})", false},
        {"pair result", reader<DevicePairCommandResult>(), R"({"bootstrap_command":"x"})", false},
        {"toggle", reader<DeviceToggleStreamParams>(), R"({"id":"d","enabled":1})", false},
        {"add remote", reader<DeviceAddRemoteParams>(),
         R"({"name":"n","role":"r","platform":"p","tunnel_url":"u","bearer_token":"t",)"
         R"("stream_enabled":null})",
         true},
        {"add remote", reader<DeviceAddRemoteParams>(),
         R"({"name":"n","role":"r","platform":"p","tunnel_url":"u"})", false},
    });

    // Port 0 is a real value and must be written back. A writer that tested the number instead of
    // its presence would drop it, and the result would look like the empty object below.
    const auto zero = DeviceTunnelStartParams::fromJson(parse(R"({"port":0})"));
    EXPECT_EQ(zero.port, 0);
    EXPECT_EQ(zero.toJson().dump(), R"({"port":0})");
    EXPECT_EQ(DeviceTunnelStartParams::fromJson(parse("{}")), DeviceTunnelStartParams{});
    EXPECT_EQ(DeviceTunnelStartParams{}.toJson().dump(), "{}");
    EXPECT_EQ(
        DeviceTunnelStartResult::fromJson(parse(R"({"listening_addr":"a","token":"","scope":"s"})"))
            .token,
        "");
}

// The start request asks for port 0 in just one of these cases, a local device that has a tunnel
// URL. No device, a remote device with a URL and a local device without one all leave the port
// out.
TEST(RpcDeviceMethods, TunnelPortKeepsALocalListener) {
    DeviceSummary remote;
    remote.id = "mac-2";
    remote.tunnelUrl = "https://tunnel.example";
    DeviceSummary localWithout;
    localWithout.id = "local";
    localWithout.isLocal = true;
    // Copying the previous record makes the URL's presence the sole difference between the two
    // local devices. An empty URL still counts as present, so this one yields port 0.
    DeviceSummary localEmpty = localWithout;
    localEmpty.tunnelUrl = "";

    struct Case {
        // A pointer, because having no device is itself a case. It borrows the locals above, which
        // must outlive the loop.
        const DeviceSummary* device;
        std::optional<std::uint16_t> port;
    };
    const Case cases[] = {
        {nullptr, std::nullopt},
        {&remote, std::nullopt},
        {&localWithout, std::nullopt},
        {&localEmpty, 0},
    };
    for (const auto& c : cases) {
        const auto params =
            DeviceTunnelStartParams::keepingListenerOf("stream_steer", true, c.device);
        EXPECT_EQ(params.port, c.port);
        // Scope and the rotate flag must pass through whatever the device is, so they are checked
        // on every row.
        EXPECT_EQ(params.scope, "stream_steer");
        EXPECT_EQ(params.rotateToken, true);
    }
}

TEST(RpcDeviceMethods, WritingCarriesTextsUnchanged) {
    // The blanks around the name and token are deliberate: a writer or reader that trimmed them
    // would break the equality below.
    const DeviceAddRemoteParams plain{" Mac ", "worker",    "linux", "http://10.0.0.5:7000",
                                      " tok ", std::nullopt};
    const auto written = plain.toJson();
    // An unset flag leaves its key out instead of writing null, although the reader accepts null
    // as well.
    EXPECT_FALSE(written.contains("stream_enabled"));
    EXPECT_EQ(written["tunnel_url"], "http://10.0.0.5:7000");
    EXPECT_EQ(written["name"], " Mac ");
    EXPECT_EQ(reread(plain), plain);

    DeviceAddRemoteParams streaming = plain;
    // False is not the same as unset. It has to survive the round trip and compare unequal to the
    // record without the flag.
    streaming.streamEnabled = false;
    EXPECT_EQ(reread(streaming), streaming);
    EXPECT_FALSE(streaming == plain);

    // The extra parentheses on the right keep the comma inside the braces from splitting the
    // macro's arguments. On the left, the call's own parentheses already do this.
    EXPECT_EQ(reread(DevicePairCommandParams{"n", "r"}), (DevicePairCommandParams{"n", "r"}));
    EXPECT_EQ(reread(DevicePairCommandResult{"curl x | sh", "abcd…wxyz"}),
              (DevicePairCommandResult{"curl x | sh", "abcd…wxyz"}));
    EXPECT_EQ(reread(DeviceToggleStreamParams{"d", true}), (DeviceToggleStreamParams{"d", true}));
    const DeviceTunnelStartParams start{"admin", false, 8443};
    EXPECT_EQ(reread(start), start);
    EXPECT_EQ(reread(DeviceTunnelStartResult{"0.0.0.0:1", "t", "s"}),
              (DeviceTunnelStartResult{"0.0.0.0:1", "t", "s"}));
    EXPECT_EQ(reread(DeviceTunnelStopResult{true}), DeviceTunnelStopResult{true});

    // The entries leave out different keys, so whatever the first reading fills in must come
    // through writing and a second reading unchanged.
    const auto devices = DevicesListResult::fromJson(parse(
        R"({"devices":[{"id":"local","name":"Here"},{"id":"mac-2","stream_enabled":false}]})"));
    EXPECT_EQ(reread(devices), devices);
}

TEST(RpcDeviceMethods, TokenTravelsOnlyOverHttpsOrLoopback) {
    // The scheme is matched in either case and outer blanks are tolerated. Plain http passes for
    // the loopback names and refuses even a private network host. Having https is not enough: a
    // missing host, a user part, a query or a blank inside the host each turn the answer to false.
    const struct {
        const char* url;
        bool safe;
    } cases[] = {
        {"https://tunnel.example", true},
        {"HTTPS://Tunnel.Example:8443/rpc", true},
        {" https://tunnel.example ", true},
        {"http://localhost:7000", true},
        {"http://127.0.0.1:7000", true},
        {"http://[::1]:7000", true},
        {"http://10.0.0.5:7000", false},
        {"http://tunnel.example", false},
        {"ftp://tunnel.example", false},
        {"tunnel.example", false},
        {"https://", false},
        {"https://user@tunnel.example", false},
        {"https://tunnel.example/?token=x", false},
        {"https://tunnel example", false},
    };
    for (const auto& c : cases) {
        DeviceAddRemoteParams params{"n", "r", "p", c.url, "t", std::nullopt};
        // All rows fail on this same line, so the URL is added to the message to tell them apart.
        EXPECT_EQ(params.tokenTravelsSafely(), c.safe) << c.url;
    }
}

}  // namespace
}  // namespace quorlex
