// The JSON of the client's own request records: exact keys, absent optionals left out, values
// in their wire forms; and the reading of a history image.
#include <gtest/gtest.h>

#include "client/ClientRequests.hpp"
#include "model/RpcEnvelope.hpp"

namespace quorlex::client {
namespace {

// Both sides are compared as ordered dumps, so the order of the keys counts as well as their names
// and values. Parsing the expected text first removes differences in spacing and escaping.
TEST(ClientRequests, WriteTheirExactKeys) {
    // The text mixes a quote, a backslash, a line feed, a control character and a non-ASCII
    // letter, so that both ways of writing the request must escape alike.
    TerminalInput guarded{"s1", 7, "a\"\\\n\x01é"};
    guarded.expectedScreenState = ScreenState::permission_prompt;
    // The largest unsigned 64-bit value; passing it through a signed integer or a double would
    // change the digits.
    guarded.expectedScreenEpoch = 18446744073709551615ull;
    guarded.expectedForegroundPgid = 42;
    DeviceSummary local;
    local.id = "mac-1";
    local.isLocal = true;
    local.tunnelUrl = "https://tunnel.example";
    local.registeredDeviceID = "reg-1";
    // Differs from the local device only in the flag. The local target is written with the id
    // "local" and no endpoint, while the remote one keeps "mac-1" and adds its tunnel address.
    DeviceSummary remote = local;
    remote.isLocal = false;
    WorkspaceRequest poll;
    poll.workspaceTerminalTails = false;
    // Given in lower case on purpose: the request writes the same id in capitals.
    poll.after = Uuid::parse("abcdef00-0000-4000-8000-00000000000a");
    poll.waitMs = 1800;
    poll.boardVisible = true;
    poll.boardChannel = "dev";
    BoardSearchParams filtered{"fix", "dev"};

    const std::pair<OrderedJson, const char*> cases[] = {
        {WorkspaceRequest{}.toJson(),
         R"({"workspace_updates":true,"wait_ms":0,"board_visible":false})"},
        {poll.toJson(),
         R"({"workspace_updates":true,"workspace_terminal_tails":false,"after":"ABCDEF00-0000-4000-8000-00000000000A","wait_ms":1800,"board_visible":true,"board_channel":"dev"})"},
        {TerminalFrameTarget{"s1", 7}.toJson(),
         R"({"id":"s1","expected_started_at":7,"frame_updates":true})"},
        {TerminalFrameTarget{"s1", 7, TerminalFrameCursor{"i", 5, 2, true}}.toJson(),
         R"({"id":"s1","expected_started_at":7,"after":{"instance":"i","offset":5,"geometry":2,"verbatim":true},"frame_updates":true})"},
        {TerminalInput{"s1", 7, "ls"}.toJson(),
         R"({"id":"s1","expected_started_at":7,"data":"ls"})"},
        {guarded.toJson(),
         R"({"id":"s1","expected_started_at":7,"data":"a\"\\\n\u0001é","expected_screen_state":"permission_prompt","expected_screen_epoch":18446744073709551615,"expected_foreground_pgid":42})"},
        {SessionCloseTarget::of("s1", 7, local).toJson(),
         R"({"id":"s1","device_id":"local","expected_started_at":7,"expected_registration":"reg-1"})"},
        {SessionCloseTarget::of("s1", 7, remote).toJson(),
         R"({"id":"s1","device_id":"mac-1","expected_started_at":7,"expected_endpoint":"https://tunnel.example","expected_registration":"reg-1"})"},
        {HistoryPageParams{"s1", 7}.toJson(), R"({"id":"s1","started_at":7})"},
        {HistoryPageParams{"s1", 7, "c"}.toJson(), R"({"id":"s1","started_at":7,"before":"c"})"},
        {SessionUsageParams{"s1", 7}.toJson(), R"({"id":"s1","started_at":7})"},
        {HistoryImageParams{"s1", 7, "img"}.toJson(),
         R"({"id":"s1","started_at":7,"image":"img"})"},
        {ProjectContinueParams{"s1", 7}.toJson(), R"({"id":"s1","expected_started_at":7})"},
        {BoardThreadListParams{"dev", std::nullopt, 100}.toJson(),
         R"({"channel":"dev","limit":100})"},
        {BoardAnalyticsParams{}.toJson(), R"({})"},
        {BoardSearchParams{"fix"}.toJson(), R"({"query":"fix","limit":100})"},
        {filtered.toJson(), R"({"query":"fix","channel":"dev","limit":100})"},
    };
    // Covers absent optionals too: a page request without a cursor has no "before" key at all,
    // rather than a null.
    for (const auto& [written, expected] : cases)
        EXPECT_EQ(written.dump(), OrderedJson::parse(expected).dump());

    // The requests sent on every key are written as text: the same line as the tree's.
    const auto line = [](const auto& params) {
        // The parameter arrives as a const reference; decay_t strips that, so the request is
        // instantiated with the plain record type.
        const RpcRequest<std::decay_t<decltype(params)>> request{"r", "m", params};
        // A field added to one of the two writers but not to the other fails here, as does a
        // difference in key order or escaping.
        EXPECT_EQ(request.serialize(), request.toJson().dump());
    };
    line(TerminalInput{"s1", 7, "ls"});
    line(guarded);
    line(TerminalFrameTarget{"s1", 7});
    line(TerminalFrameTarget{"s1", 7, TerminalFrameCursor{"i", 5, 2, true}, false});
}

// Unknown keys are ignored and the data stays as the text received, not decoded. A missing, null
// or non-text value for a required key throws DecodeError.
TEST(ClientRequests, HistoryImageNeedsBothTexts) {
    EXPECT_EQ(HistoryImage::fromJson(Json::parse(R"({"id":"i","data":"AA==","extra":1})")),
              (HistoryImage{"i", "AA=="}));
    for (const char* refused :
         {R"({"id":"i"})", R"({"id":"i","data":null})", R"({"id":1,"data":"x"})"})
        EXPECT_THROW(HistoryImage::fromJson(Json::parse(refused)), DecodeError) << refused;
}

}  // namespace
}  // namespace quorlex::client
