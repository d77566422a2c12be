// Holder replies and the metadata record: member orders, omitted and null members.
#include <gtest/gtest.h>

#include "protocol/holder_metadata.hpp"
#include "protocol/holder_response.hpp"

using namespace quor_protocol;

namespace {

// The title and the last argument hold quotes so that escaping shows up in the expected texts.
// Members not set here, such as project, provider and ended_at, stay unset and should come out as
// null. Two tests below spell these values out in full, so a change here must be carried into
// both.
HolderMetadata sample_meta() {
    HolderMetadata m;
    m.session_id = "s1";
    m.title = "T\"1";
    m.cwd = "/w";
    m.kind = SessionKind::codex;
    m.argv = {"codex", "-c", "x=\"y\""};
    m.holder_pid = 10;
    m.child_pid = 11;
    m.socket_path = "/h/s.sock";
    m.started_at = 1700000000;
    return m;
}

}  // namespace

TEST(HolderResponse, ShapesOfTheFourReplies) {
    EXPECT_EQ(encode_holder_response(HolderResponse::success()), R"({"ok":true})");
    // Presence decides, not the value: a written count of 0 is still told, while the plain success
    // above has no such member.
    EXPECT_EQ(encode_holder_response(HolderResponse::wrote(0)), R"({"ok":true,"written":0})");
    // The refusal puts ok first, then the code, then the text. The quotation mark U+2019 must go
    // out as its own UTF-8 bytes, not as an escape.
    EXPECT_EQ(encode_holder_response(HolderResponse::refusal("invalid_request", "bad \u2019")),
              "{\"ok\":false,\"error_code\":\"invalid_request\",\"error\":\"bad \u2019\"}");
    // The dropped count has no factory of its own in this test, so it is set on a plain success
    // and must follow ok.
    HolderResponse stopped = HolderResponse::success();
    stopped.dropped = 7;
    EXPECT_EQ(encode_holder_response(stopped), R"({"ok":true,"dropped":7})");
    EXPECT_EQ(
        encode_holder_response(HolderResponse::changes(HolderChange{10, 2, true, false})),
        R"({"ok":true,"change":{"output_offset":10,"screen_epoch":2,"running":true,"changed":false}})");
}

TEST(HolderResponse, SnapshotMemberOrderAndNulls) {
    HolderSnapshot s;
    // The reply is compared as one whole string, so a moved, added or missing member fails the
    // test. Unset members take two forms: project and exit_code are written as null, while
    // paired_session_id, exit_signal, render, foreground_pgid, screen_styles and the tail's state
    // are left out.
    s.meta = sample_meta();
    s.input_generation = 2;
    s.dialog.state = ScreenState::permission_prompt;
    s.dialog.screen_epoch = 9;
    s.dialog.options = {"Yes", "No"};
    s.screen_lines = {"a\tb"};
    s.pty_tail = "\x1b[0m";
    s.terminal_modes = TerminalModes{false, true, 0, 1006};
    s.cursor_visible = false;
    s.notifications = {"n"};
    std::string expected =
        R"({"ok":true,"snapshot":{"owned_child_shutdown":true,"limit_navigation":true,)"
        R"("guarded_recovery":true,"guarded_continuation":true,"guarded_import_release":true,)"
        R"("guarded_fleet_prompt":true,"input_generation":2,"startup_trust_only":false,"last_input_at_ms":0,)"
        R"("meta":{"session_id":"s1","headless":false,"title":"T\"1","project":null,"workspace":null,)"
        R"("cwd":"/w","kind":"codex","provider":null,"model":null,"effort":null,"profile_id":null,)"
        R"("argv":["codex","-c","x=\"y\""],"holder_pid":10,"child_pid":11,"socket_path":"/h/s.sock",)"
        R"("started_at":1700000000,"ended_at":null,"exit_code":null},"running":false,)"
        R"("dialog":{"state":"permission_prompt","screen_epoch":9,"selected_index":null,"options":["Yes","No"],)"
        R"("accepts_digit_shortcut":false,"positive_option_index":null},"screen_lines":["a\tb"],)"
        R"("pty_tail":"\u001b[0m","last_output_at_ms":0,)"
        R"("terminal_modes":{"alternate_screen":false,"alternate_scroll":true,"mouse_tracking":0,"mouse_encoding":1006},)"
        R"("cursor_visible":false,"notifications":["n"]}})";
    EXPECT_EQ(encode_holder_response(HolderResponse::state(s)), expected);

    // Once set, render and foreground_pgid come before owned_child_shutdown, at the very front of
    // the snapshot. The search text therefore starts at the reply's opening brace and stops at
    // that member; what follows was compared above.
    s.render = FrameRange{FrameCursor{"i", 5, 1, true}, FrameCursor{"i", 3, 1, true}, 2,
                          {{0, 80, 24}, {4, 100, 30}}};
    s.foreground_pgid = -3;
    std::string with_render = encode_holder_response(HolderResponse::state(s));
    EXPECT_NE(
        with_render.find(
            R"({"ok":true,"snapshot":{"render":{"cursor":{"instance":"i","offset":5,"geometry":1,"verbatim":true},)"
            R"("after":{"instance":"i","offset":3,"geometry":1,"verbatim":true},"retained":2,)"
            R"("grids":[{"offset":0,"cols":80,"rows":24},{"offset":4,"cols":100,"rows":30}]},"foreground_pgid":-3,)"
            R"("owned_child_shutdown":true)"),
        std::string::npos)
        << with_render;
}

// A line's looks as runs: written compactly, read back, and refused when malformed or wider
// than the line may be; an older reply without them still parses.
TEST(HolderResponse, StyleRunsOfAScreenLine) {
    // The first number of a run is its width, and 3 + 5 + 72 fills a line of 80. The other numbers
    // are written in hex without a prefix, so 0x101 becomes 101.
    const std::vector<StyleRun> runs = {{3, 0, 0, 0}, {5, 0x101, 0x10000c8, 0x2005a00}, {72, 0, 0, 0}};
    const std::string text = style_runs_text(runs);
    EXPECT_EQ(text, "3,0,0,0 5,101,10000c8,2005a00");
    // The closing run of 72 has only zeros after its width, so the writer drops it and reading
    // back gives the first two runs. The leading run of 3 is just as plain but must stay, since it
    // places the run after it.
    EXPECT_EQ(read_style_runs(text, 80), std::vector<StyleRun>(runs.begin(), runs.end() - 1));
    EXPECT_EQ(style_runs_text({{80, 0, 0, 0}}), "");
    // An empty text means a wholly plain line and gives an empty list, which differs from the
    // nullopt of a refusal.
    EXPECT_EQ(read_style_runs("", 80), std::vector<StyleRun>{});
    // In turn: a number too few, a zero width, a trailing comma, wrong separators, a digit outside
    // hex, a zero width in the second run, and a first number far beyond the line. One bad run
    // refuses the whole text, even when an earlier run could be read.
    for (const char* bad : {"3,0,0", "0,0,0,0", "3,0,0,0,", "3;0;0;0", "g,0,0,0", "51,0,0,0 0,1,0,0",
                            "123456789,0,0,0"})
        EXPECT_EQ(read_style_runs(bad, 80), std::nullopt) << bad;
    // Each run is well formed here, but the widths together pass 80, so the sum must be checked
    // and not just each run.
    EXPECT_EQ(read_style_runs("50,0,0,0 31,1,0,0", 80), std::nullopt);

    HolderSnapshot s;
    s.screen_lines = {"a", "b"};
    // Styles pair with screen lines by index, so the plain second line keeps its place as an empty
    // string.
    s.screen_styles = {text, ""};
    const std::string line = encode_holder_response(HolderResponse::state(s));
    EXPECT_NE(line.find(R"("screen_styles":["3,0,0,0 5,101,10000c8,2005a00",""])"),
              std::string::npos);
    const auto read = parse_holder_response(line);
    ASSERT_TRUE(read.response && read.response->snapshot) << read.error;
    EXPECT_EQ(read.response->snapshot->screen_styles, s.screen_styles);
    // With no styles at all the member itself disappears, unlike the empty string kept for one
    // plain line.
    s.screen_styles.clear();
    EXPECT_EQ(encode_holder_response(HolderResponse::state(s)).find("screen_styles"),
              std::string::npos);
}

// The tail's state travels as written, escape bytes and all; a reply without it still parses.
TEST(HolderResponse, TailStateBesideTheTail) {
    HolderSnapshot s;
    s.pty_tail = "ab";
    s.tail_state = "\x1b[2;9r\x1b[0;1;38;5;200m\x0e";
    const auto read = parse_holder_response(encode_holder_response(HolderResponse::state(s)));
    ASSERT_TRUE(read.response && read.response->snapshot) << read.error;
    EXPECT_EQ(read.response->snapshot->tail_state, s.tail_state);
    // An empty state is left out of the reply, and a reply without the member reads back as an
    // empty string, so the two cases come out alike for the caller.
    s.tail_state.clear();
    const std::string without = encode_holder_response(HolderResponse::state(s));
    EXPECT_EQ(without.find(kTailState), std::string::npos);
    const auto old = parse_holder_response(without);
    ASSERT_TRUE(old.response && old.response->snapshot) << old.error;
    EXPECT_EQ(old.response->snapshot->tail_state, "");
}

TEST(HolderMetadata, FileTextLayout) {
    HolderMetadata m = sample_meta();
    // These four are null or absent in the snapshot test, so this text covers their filled form.
    // The paired id, once set, comes straight after session_id. The layout is two spaces per level
    // with no newline after the last brace.
    m.paired_session_id = "p";
    m.effort = EffortLevel::max;
    m.ended_at = 1700000005;
    m.exit_code = -1;
    EXPECT_EQ(
        metadata_file_text(m),
        "{\n  \"session_id\": \"s1\",\n  \"paired_session_id\": \"p\",\n  \"headless\": false,\n"
        "  \"title\": \"T\\\"1\",\n  \"project\": null,\n  \"workspace\": null,\n  \"cwd\": "
        "\"/w\",\n"
        "  \"kind\": \"codex\",\n  \"provider\": null,\n  \"model\": null,\n  \"effort\": "
        "\"max\",\n"
        "  \"profile_id\": null,\n  \"argv\": [\n    \"codex\",\n    \"-c\",\n    "
        "\"x=\\\"y\\\"\"\n  ],\n"
        "  \"holder_pid\": 10,\n  \"child_pid\": 11,\n  \"socket_path\": \"/h/s.sock\",\n"
        "  \"started_at\": 1700000000,\n  \"ended_at\": 1700000005,\n  \"exit_code\": -1\n}");
    // An empty list stays on one line as [] instead of opening an indented block.
    m.argv.clear();
    EXPECT_NE(metadata_file_text(m).find("\"argv\": [],\n"), std::string::npos);
    // A signal is told after the code, only when one ended the agent.
    m.exit_signal = 9;
    EXPECT_NE(metadata_file_text(m).find("\"exit_code\": -1,\n  \"exit_signal\": 9\n}"),
              std::string::npos);
}

// Replies are written as text directly; the text must be the tree's compact dump for every
// byte a text may hold: escapes, characters of each length, and ill-formed sequences (which
// the dump replaces).
TEST(HolderResponse, TextIsTheTreesDumpForEveryByte) {
    // Quote, backslash and slash, then DEL, then one character each of two, three and four bytes.
    std::vector<std::string> texts = {"", "plain", "\"\\/", "\x7f",
                                      "\xc3\xa9\xe2\x80\x99\xf0\x9f\x98\x80"};
    // Appending to a std::string keeps the zero byte, which a C string would end at. From 0x80 up,
    // a byte alone between two letters is ill-formed and must be replaced.
    for (int b = 0; b < 256; ++b) texts.push_back(std::string("a") + static_cast<char>(b) + "z");
    // All 128 * 128 = 16384 pairs of high bytes, standing at the end of the text. Some form a
    // character, such as C3 A9; others are stray or cut short.
    for (int b = 0x80; b < 256; ++b)
        for (int c = 0x80; c < 256; ++c)
            texts.push_back({'x', static_cast<char>(b), static_cast<char>(c)});
    // These sit on both sides of the UTF-8 limits: E0 A0 80 is the lowest three-byte form and E0
    // 9F 80 is overlong, ED A0 80 is a surrogate, and F4 90 80 80 lies past U+10FFFF. The last two
    // are cut short. Each is tried before another character and again at the end of the text.
    for (const char* edge : {"\xe0\xa0\x80", "\xe0\x9f\x80", "\xed\x9f\xbf", "\xed\xa0\x80",
                             "\xef\xbf\xbd", "\xf0\x90\x80\x80", "\xf0\x8f\xbf\xbf",
                             "\xf4\x8f\xbf\xbf", "\xf4\x90\x80\x80", "\xe2\x80", "\xf0\x9f\x98"})
        texts.push_back(std::string(edge) + "|" + edge);
    for (const auto& text : texts) {
        HolderSnapshot s;
        s.meta = sample_meta();
        s.meta.title = text;
        s.screen_lines = {text, "b"};
        s.pty_tail = text;
        HolderResponse r = HolderResponse::state(s);
        // Setting error on a snapshot reply is artificial, but it takes the same text through that
        // member too, beside the title, a screen line and the tail.
        r.error = text;
        // Indent -1 gives the compact form, false keeps non-ASCII characters unescaped, and the
        // replace handler writes U+FFFD for ill-formed bytes, where the default handler would
        // throw.
        EXPECT_EQ(encode_holder_response(r),
                  to_json(r).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace))
            << testing::PrintToString(text);
    }
}
