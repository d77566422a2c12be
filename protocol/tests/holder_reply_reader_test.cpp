// The daemon's readers of what the holder writes: every reply and the metadata file read
// back as written, absent members keep their defaults, and a mistyped member refuses.
#include <gtest/gtest.h>

#include "protocol/holder_metadata.hpp"
#include "protocol/holder_response.hpp"

using namespace quor_protocol;

namespace {

HolderSnapshot full_snapshot() {
    HolderSnapshot s;
    s.render = FrameRange{FrameCursor{"i", 5, 1, true}, FrameCursor{"i", 3, 1, false}, 2,
                          {{0, 80, 24}, {4, 100, 30}}};
    s.foreground_pgid = -4;
    s.input_generation = 7;
    s.startup_trust_only = true;
    s.last_input_at_ms = 12;
    s.meta.session_id = "s1";
    s.meta.paired_session_id = "s2";
    s.meta.project = "p";
    s.meta.kind = SessionKind::claude;
    s.meta.effort = EffortLevel::high;
    s.meta.argv = {"claude", "--model", "x"};
    s.meta.holder_pid = 10;
    s.meta.child_pid = 11;
    s.meta.started_at = 1700000000;
    s.meta.ended_at = 1700000005;
    s.meta.exit_code = 1;
    s.meta.exit_signal = 9;
    s.running = true;
    s.dialog = HolderDialog{ScreenState::permission_prompt, 9, 1, {"Yes", "No"}, true, 0};
    s.screen_lines = {"a", "b"};
    s.pty_tail = "\x1b[0mtail";
    s.last_output_at_ms = 99;
    s.terminal_modes = TerminalModes{true, false, 1002, 1006};
    s.cursor_visible = false;
    s.notifications = {"n"};
    return s;
}

HolderResponse stopped_with(uint64_t dropped) {
    HolderResponse r = HolderResponse::success();
    r.dropped = dropped;
    return r;
}

HolderResponse wrote_to(uint64_t generation) {
    HolderResponse r = HolderResponse::wrote(3);
    r.input_generation = generation;
    return r;
}

}  // namespace

TEST(HolderReplyReader, ReadsBackWhatTheHolderWrites) {
    const HolderResponse replies[] = {
        HolderResponse::success(),
        HolderResponse::wrote(42),
        HolderResponse::refusal("screen_epoch_changed", "moved"),
        HolderResponse::state(full_snapshot()),
        HolderResponse::state(HolderSnapshot{}),
        HolderResponse::changes(HolderChange{7, 3, false, true}),
        HolderResponse::changes(HolderChange{7, 3, true, true, 0}),
        HolderResponse::changes(HolderChange{7, 3, true, false, 4242}),
        HolderResponse::changes(HolderChange{7, 3, true, true, 4242, true}),
        stopped_with(12),
        wrote_to(9)};
    for (const auto& written : replies) {
        const std::string line = encode_holder_response(written);
        auto read = parse_holder_response(line);
        ASSERT_TRUE(read.response) << line << ": " << read.error;
        EXPECT_EQ(encode_holder_response(*read.response), line);
    }
    const HolderMetadata meta = full_snapshot().meta;
    auto file = parse_holder_metadata(metadata_file_text(meta));
    ASSERT_TRUE(file.metadata) << file.error;
    EXPECT_EQ(*file.metadata, meta);
}

TEST(HolderReplyReader, AbsentMembersKeepDefaultsAndUnknownOnesAreIgnored) {
    auto read = parse_holder_response(
        R"({"ok":true,"snapshot":{"dialog":{"state":"a_state_of_a_later_build"},"future":1,)"
        R"("later":{"a":[1,{"b":null}],"c":"}"},"render":null,"meta":null,"screen_lines":null,)"
        R"("running":true},"change":null})");
    ASSERT_TRUE(read.response) << read.error;
    ASSERT_TRUE(read.response->snapshot);
    EXPECT_EQ(read.response->snapshot->dialog.state, ScreenState::unrecognized);
    EXPECT_EQ(read.response->snapshot->meta, HolderMetadata{});
    EXPECT_FALSE(read.response->snapshot->render);
    EXPECT_TRUE(read.response->snapshot->screen_lines.empty());
    EXPECT_TRUE(read.response->snapshot->running);
    EXPECT_FALSE(read.response->change);
}

TEST(HolderReplyReader, RefusesWhatItCannotTrust) {
    const char* lines[] = {
        "not json",
        "[true]",
        R"({"written":1})",
        R"({"ok":"true"})",
        R"({"ok":true,"written":-1})",
        R"({"ok":true,"written":"1"})",
        R"({"ok":false,"error_code":5})",
        R"({"ok":true,"snapshot":{"foreground_pgid":4294967296}})",
        R"({"ok":true,"snapshot":{"screen_lines":["a",1]}})",
        R"({"ok":true,"snapshot":{"meta":{"kind":"bash"}}})",
        R"({"ok":true,"snapshot":{"render":{"cursor":[]}}})",
        R"({"ok":true,"snapshot":"x"})",
        R"({"ok":true,"change":{"output_offset":-1}})",
        R"({"ok":true,"dropped":"3"})",
        R"({"ok":true} {})",
        R"({"ok":true,"snapshot":{"meta":{"argv":["a",null]}}})",
    };
    for (const char* line : lines) {
        auto read = parse_holder_response(line);
        EXPECT_FALSE(read.response) << line;
        EXPECT_FALSE(read.error.empty()) << line;
    }
    EXPECT_FALSE(parse_holder_metadata(R"({"holder_pid":"10"})").metadata);
    EXPECT_FALSE(parse_holder_metadata("").metadata);
}
