// The holder request reader: accepted forms and the exact refusal texts.
#include <gtest/gtest.h>

#include <regex>

#include "protocol/holder_request.hpp"

using namespace quor_protocol;
namespace op = quor_protocol::holder_op;

namespace {

HolderRequest read_ok(const std::string& line) {
    auto r = parse_holder_request(line);
    EXPECT_TRUE(r.request.has_value()) << line << " -> " << r.error;
    return r.request.value_or(HolderRequest{});
}

const std::string kAllOps =
    "`ping`, `inspect`, `inspect_input`, `render`, `interactive_write`, `write`, "
    "`fleet_prompt`, `confirm_startup_trust`, `navigate_limit`, `resize`, `stop`, "
    "`shutdown_holder`, `continue_refusal`, `release_imported_refusal`, `shutdown_limited`, "
    "`wait_change`";

struct Refusal {
    const char* line;
    std::string message;  // without the position suffix
    bool positioned;      // carries " at line 1 column N"
};

}  // namespace

TEST(HolderRequestReader, RefusalsCarryExactTexts) {
    const Refusal cases[] = {
        {R"({"op":"write"})", "missing field `bytes`", false},
        {R"({"op":"fleet_prompt"})", "missing field `session_id`", false},
        {R"({"op":"resize","cols":80,"cols":80,"rows":3})", "duplicate field `cols`", false},
        {R"({"op":"resize","cols":70000,"rows":3})", "invalid value: integer `70000`, expected u16",
         false},
        {R"({"op":"resize","cols":-1,"rows":3})", "invalid value: integer `-1`, expected u16",
         false},
        {R"({"op":"resize","cols":80.0,"rows":3})",
         "invalid type: floating point `80.0`, expected u16", false},
        {R"({"op":"resize","cols":1e2,"rows":3})",
         "invalid type: floating point `100.0`, expected u16", false},
        {R"({"op":"write","bytes":"hi"})", "invalid type: string \"hi\", expected a sequence",
         false},
        {R"({"op":"write","bytes":[256]})", "invalid value: integer `256`, expected u8", false},
        {R"({"op":"write","bytes":[1],"submit_prompt":null})",
         "invalid type: null, expected a boolean", false},
        {R"({"op":"render","after":{"instance":"i","offset":1,"geometry":0}})",
         "missing field `verbatim`", false},
        {R"({"op":"render","after":"x"})",
         "invalid type: string \"x\", expected struct FrameCursor", false},
        {R"({"op":"interactive_write","bytes":[],"foreground_pgid":1,"input_generation":0,"terminal_modes":7})",
         "invalid type: integer `7`, expected struct TerminalModes", false},
        {R"({"op":"confirm_startup_trust","key":300,"foreground_pgid":1,"expected_screen_epoch":0})",
         "invalid value: integer `300`, expected u8", false},
        {R"({"op":"continue_refusal","thread":5,"event":"e","refused_at_ms":1,"expected_screen_epoch":1,"expected_input_generation":1})",
         "invalid type: integer `5`, expected a formatted UUID string", false},
        {R"({"op":"Ping"})", "unknown variant `Ping`, expected one of " + kAllOps, true},
        {R"({"op":"ping","op":"ping"})", "duplicate field `op`", true},
        {R"({"bytes":[1]})", "missing field `op`", true},
        {R"({"op":5})", "invalid type: integer `5`, expected variant identifier", true},
        {R"("ping")",
         "invalid type: string \"ping\", expected internally tagged enum HolderRequest", true},
        {R"(["resize",120])",
         "invalid length 1, expected struct variant HolderRequest::Resize with 2 elements", false},
        {R"(["render"])",
         "invalid length 0, expected struct variant HolderRequest::Render with 1 element", false},
        {R"(["ping",1])", "invalid length 1, expected 0 elements in sequence", false},
        {R"([])", "missing field `op`", true},
        {R"(["Stop"])", "unknown variant `Stop`, expected one of " + kAllOps, true},
        {R"({"op":"ping"} {"op":"ping"})", "trailing characters", true},
        {R"({"op":"ping")", "EOF while parsing an object", true},
    };
    const std::regex suffix(" at line 1 column [0-9]+$");
    for (const auto& c : cases) {
        auto r = parse_holder_request(c.line);
        ASSERT_FALSE(r.request.has_value()) << c.line;
        std::string message = std::regex_replace(r.error, suffix, "");
        EXPECT_EQ(message, c.message) << c.line;
        EXPECT_EQ(message != r.error, c.positioned) << c.line << " -> " << r.error;
    }
}

TEST(HolderRequestReader, UnitOperationsIgnoreFurtherMembers) {
    EXPECT_TRUE(std::holds_alternative<op::Ping>(
        read_ok(R"({"op":"ping","n":1,"a":[1,[2]],"o":{"x":{"y":null}}})")));
    EXPECT_TRUE(std::holds_alternative<op::Stop>(read_ok(R"({"bytes":"text","op":"stop"})")));
}

TEST(HolderRequestReader, WriteDefaultsAndOpAnywhere) {
    for (const char* line :
         {R"({"bytes":[104,105],"op":"write"})",
          R"({"bytes":[104,105],"expected_screen_epoch":null,"op":"write"})",
          R"(["write",[104,105]])", "  {\"op\":\"write\",\"bytes\":[104,105]}\t"}) {
        auto w = std::get<op::Write>(read_ok(line));
        EXPECT_EQ(w.bytes, (std::vector<uint8_t>{'h', 'i'})) << line;
        EXPECT_FALSE(w.submit_prompt);
        EXPECT_FALSE(w.expected_screen_epoch.has_value());
    }
    auto w = std::get<op::Write>(read_ok(
        R"({"op":"write","bytes":[],"submit_prompt":true,"expected_screen_epoch":18446744073709551615})"));
    EXPECT_TRUE(w.bytes.empty());
    EXPECT_TRUE(w.submit_prompt);
    EXPECT_EQ(w.expected_screen_epoch, 18446744073709551615ULL);
}

TEST(HolderRequestReader, RecordsAndArrayForms) {
    auto r = std::get<op::Resize>(read_ok(R"(["resize",120,40])"));
    EXPECT_EQ(r.cols, 120);
    EXPECT_EQ(r.rows, 40);
    EXPECT_FALSE(std::get<op::Render>(read_ok(R"({"op":"render"})")).after);
    EXPECT_FALSE(std::get<op::Render>(read_ok(R"({"op":"render","after":null})")).after);
    auto after =
        std::get<op::Render>(
            read_ok(
                R"({"op":"render","after":{"verbatim":true,"x":1,"instance":"abc","offset":7,"geometry":2}})"))
            .after;
    EXPECT_EQ(after, (FrameCursor{"abc", 7, 2, true}));
    EXPECT_EQ(std::get<op::Render>(read_ok(R"(["render",["abc",7,2,true]])")).after, after);
    auto iw = std::get<op::InteractiveWrite>(read_ok(
        R"({"op":"interactive_write","bytes":[3],"foreground_pgid":-4,"input_generation":9,)"
        R"("terminal_modes":{"alternate_screen":true,"alternate_scroll":false,"mouse_tracking":1002,"mouse_encoding":1006}})"));
    EXPECT_EQ(iw.foreground_pgid, -4);
    EXPECT_EQ(iw.terminal_modes, (TerminalModes{true, false, 1002, 1006}));
    auto trust = std::get<op::ConfirmStartupTrust>(read_ok(
        R"({"op":"confirm_startup_trust","key":49,"foreground_pgid":-1,"expected_screen_epoch":3})"));
    EXPECT_EQ(trust.key, '1');
}

TEST(HolderRequestReader, ThreadAcceptsEveryUuidForm) {
    auto thread_of = [](const std::string& text) {
        auto r = parse_holder_request(
            R"({"op":"continue_refusal","thread":")" + text +
            R"(","event":"e","refused_at_ms":1,"expected_screen_epoch":2,"expected_input_generation":3})");
        return r.request ? std::optional(std::get<op::ContinueRefusal>(*r.request).thread)
                         : std::nullopt;
    };
    auto simple = thread_of("67e5504410b1426f9247bb680e5fe0c8");
    ASSERT_TRUE(simple);
    EXPECT_EQ(uuid_to_string(*simple), "67e55044-10b1-426f-9247-bb680e5fe0c8");
    EXPECT_EQ(thread_of("67E55044-10B1-426F-9247-BB680E5FE0C8"), simple);
    EXPECT_EQ(thread_of("{67e55044-10b1-426f-9247-bb680e5fe0c8}"), simple);
    EXPECT_EQ(thread_of("URN:UUID:67e55044-10b1-426f-9247-bb680e5fe0c8"), simple);
    auto bad = parse_holder_request(
        R"({"op":"continue_refusal","thread":"abc","event":"e","refused_at_ms":1,"expected_screen_epoch":2,"expected_input_generation":3})");
    EXPECT_EQ(bad.error.rfind("UUID parsing failed: ", 0), 0u) << bad.error;
}

TEST(HolderRequestReader, DepthLimitCountsSkippedMembers) {
    auto nested = [](int levels) {
        // The request object is the first level.
        std::string inner;
        for (int i = 1; i < levels; ++i) inner += "[";
        for (int i = 1; i < levels; ++i) inner += "]";
        return R"({"op":"ping","skip":)" + inner + "}";
    };
    EXPECT_TRUE(parse_holder_request(nested(127)).request.has_value());
    auto deep = parse_holder_request(nested(128));
    EXPECT_EQ(deep.error.rfind("recursion limit exceeded", 0), 0u) << deep.error;
}

TEST(HolderRequestReader, WaitChangeWatchesWhatIsGiven) {
    for (const char* line : {R"({"op":"wait_change","timeout_ms":5})",
                             R"({"op":"wait_change","after_offset":null,"timeout_ms":5})",
                             R"(["wait_change",null,null,5])"}) {
        auto w = std::get<op::WaitChange>(read_ok(line));
        EXPECT_FALSE(w.after_offset) << line;
        EXPECT_FALSE(w.after_epoch) << line;
        EXPECT_FALSE(w.with_state) << line;
        EXPECT_EQ(w.timeout_ms, 5u);
    }
    auto stated = std::get<op::WaitChange>(read_ok(R"(["wait_change",1,null,5,null,true])"));
    EXPECT_TRUE(stated.with_state);
    EXPECT_EQ(stated.after_offset, 1u);
    EXPECT_FALSE(stated.repeat);
    const char* repeating = R"(["wait_change",1,null,5,null,true,null,15,true])";
    EXPECT_TRUE(std::get<op::WaitChange>(read_ok(repeating)).repeat);
    auto w = std::get<op::WaitChange>(
        read_ok(R"({"op":"wait_change","after_epoch":3,"after_offset":9,"timeout_ms":30000})"));
    EXPECT_EQ(w.after_offset, 9u);
    EXPECT_EQ(w.after_epoch, 3u);
    auto missing = parse_holder_request(R"({"op":"wait_change","after_offset":1})");
    EXPECT_EQ(missing.error, "missing field `timeout_ms`");
}

TEST(HolderRequestWriter, EveryOperationReadsBack) {
    std::vector<HolderRequest> requests = {
        op::Ping{},
        op::Inspect{},
        op::InspectInput{},
        op::Render{FrameCursor{"i", 1, 2, true}},
        op::InteractiveWrite{{1, 2}, 7, 3, TerminalModes{true, true, 9, 1015}},
        op::InteractiveWrite{{1}, 7, 3, TerminalModes{}, true},
        op::Write{{65}, true, 4},
        op::Write{{65}, false, std::nullopt, true},
        op::FleetPrompt{"s", 5, 6, 7, "text\nmore"},
        op::FleetPrompt{"s\"q", 5, 6, 7, "\\ \x01\x1f\x7f caf\xc3\xa9 \xe6\x96\x87"},
        op::ConfirmStartupTrust{'y', 11, 12},
        op::NavigateLimit{{27, '[', 'A'}, 13},
        op::Resize{100, 30},
        op::Stop{},
        op::ShutdownHolder{},
        op::ContinueRefusal{random_uuid_v4(), std::string(64, 'a'), 14, 15, 16},
        op::ReleaseImportedRefusal{17, 18, 19},
        op::ShutdownLimited{20, 21, true},
        op::WaitChange{22, 23, 24, std::nullopt},
        op::WaitChange{22, 23, 24, std::nullopt, true},
        op::WaitChange{std::nullopt, std::nullopt, 0, std::nullopt},
        op::WaitChange{25, std::nullopt, 26, FrameCursor{"j", 3, 4, false}},
        op::WaitChange{22, 23, 24, std::nullopt, true, 4242},
        op::WaitChange{22, 23, 24, std::nullopt, true, 4242, 15},
        op::WaitChange{22, 23, 24, std::nullopt, true, 4242, 15, true}};
    for (const auto& req : requests) {
        std::string line = to_json(req).dump();
        // The link's own text is the tree's, byte for byte.
        EXPECT_EQ(encode_holder_request(req), line);
        auto back = parse_holder_request(line);
        ASSERT_TRUE(back.request) << line << " -> " << back.error;
        EXPECT_EQ(to_json(*back.request).dump(), line);
    }
}

// Text that is not UTF-8 fails on the link's text as it fails on the tree, never sent mangled.
TEST(HolderRequestWriter, MalformedTextFailsAsTheTreeDoes) {
    const HolderRequest req = op::FleetPrompt{"s", 1, 2, 3, "bad \xff byte"};
    EXPECT_THROW(to_json(req).dump(), nlohmann::json::type_error);
    EXPECT_THROW(encode_holder_request(req), nlohmann::json::type_error);
}
