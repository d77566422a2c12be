// Word readers of the command line: typed enumeration words, booleans, numbers, and the
// text repairs (UTF-8, Unicode trimming, control characters).
#include <gtest/gtest.h>

#include "cli/cli.hpp"
#include "cli/rpc.hpp"
#include "protocol/daemon_contract.hpp"

namespace {

using namespace quor_cli;

// One table drives the enumeration readers, each row giving a word and either its canonical form
// or the full error sentence. The other tests call the helpers directly, mostly with a value at a
// limit and the next one beyond it. The last test fixes how long the client waits for certain
// daemon methods.
TEST(Words, EnumerationParsers) {
    struct Case {
        // A plain function pointer is enough, as the readers share one signature.
        WordResult (*parse)(const std::string&);
        std::string word;
        std::string value;  // empty: error expected
        std::string error;
    };
    // Words are trimmed and lower-cased before matching, and errors quote that form: an em space
    // and a space leave ''. Lower-casing covers ASCII only, so the capital letter in "\xC3\x89"
    // comes back unchanged.
    const std::vector<Case> cases = {
        {parse_session_kind, " codex\t", "codex", ""},
        {parse_session_kind, "CLAUDE", "claude", ""},
        {parse_session_kind, "claude-code", "",
         "invalid session kind 'claude-code'; expected claude, codex, or shell"},
        {parse_model_tier, "GPT-6.2-Astra", "astra", ""},
        {parse_model_tier, "gpt-6.1-sol", "sol", ""},
        {parse_model_tier, "gpt-6.2-luna", "",
         "unsupported model 'gpt-6.2-luna'; use opus, sol, fable, astra, sonnet, terra, or luna"},
        {parse_session_action, "Trust-Folder", "trust_folder", ""},
        {parse_session_action, "ctrl+c", "",
         "invalid action 'ctrl+c'; expected approve, deny, trust_folder, or ctrl_c"},
        {parse_effort, "MEDIUM", "medium", ""},
        {parse_effort, "med", "", "invalid effort 'med'; expected low, medium, high, or max"},
        {parse_effort, "\xE2\x80\x83 ", "",
         "invalid effort ''; expected low, medium, high, or max"},
        {parse_model_class, "\xC3\x89", "",
         "invalid model class '\xC3\x89'; expected frontier or standard"},
        {parse_steer_mode, "Interrupt", "interrupt", ""},
        {parse_token_scope, "ADMIN", "admin", ""},
        {parse_token_scope, "root", "",
         "invalid token scope 'root'; expected stream_steer or admin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        WordResult r = c.parse(c.word);
        EXPECT_EQ(r.value.value_or(""), c.value);
        EXPECT_EQ(r.error, c.error);
    }
}

TEST(Words, BooleansAndNumbers) {
    std::string error;
    EXPECT_EQ(parse_bool_word(" Yes ", error), true);
    EXPECT_EQ(parse_bool_word("disabled", error), false);
    // On an optional this tests for a missing value, not for false, which is why the line above
    // compares with EXPECT_EQ.
    EXPECT_FALSE(parse_bool_word(" Y", error));
    EXPECT_EQ(error, "invalid boolean 'y'; expected true or false");
    EXPECT_EQ(read_u64("+18446744073709551615"), UINT64_MAX);
    EXPECT_FALSE(read_u64("18446744073709551616"));
    // One plus sign is allowed and nothing else besides digits, not even a leading space.
    for (const char* bad : {"", "+", "-1", " 1", "1a", "++1"}) EXPECT_FALSE(read_u64(bad)) << bad;
    EXPECT_EQ(read_u16("65535"), 65535);
    EXPECT_FALSE(read_u16("65536"));
}

TEST(Words, TextRepairs) {
    // The cut-off sequence E2 82 gives one replacement character per byte. The literals are split
    // because a following "b" would be read as part of the hex escape.
    EXPECT_EQ(to_valid_utf8("a\xFF"
                            "b\xE2\x82"),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(trim_unicode("\xE3\x80\x80 x y\xC2\xA0\n"), "x y");
    // Only the escape byte goes, so "[1m" stays as text. C2 9B is a control character and is
    // dropped, while C2 A0 is a no-break space and stays.
    EXPECT_EQ(strip_controls("a\x1b[1m\xC2\x9B"
                             "b\xC2\xA0\t\n"),
              "a[1mb\xC2\xA0");
    EXPECT_EQ(strip_controls("a\tb\nc\r", true), "a\tb\nc");
    Json names = Json::parse(
        R"([{"project":"TARVELL","channel":"projects/tarvell","n":{"channel":{"project":"tarvell"}}}])");
    // The name is replaced in any letter case, after "projects/" and inside nested objects, even
    // where "channel" holds an object.
    rewrite_project_names(names);
    EXPECT_EQ(
        names.dump(),
        R"([{"channel":"projects/quor","n":{"channel":{"project":"quor"}},"project":"quor"}])");
    // Nesting depth: brackets inside strings, escaped quotes included, do not count.
    std::string at_limit = std::string(512, '[') + std::string(512, ']');
    EXPECT_TRUE(json_nesting_within(at_limit));
    // One more bracket makes 513 levels, past the default limit of 512.
    EXPECT_FALSE(json_nesting_within("[" + at_limit + "]"));
    EXPECT_TRUE(json_nesting_within(R"(["\"[[[[", {"a":"{{{{"}])", 2));
    // Here the backslash is the escaped character, so the next quote ends the string and the three
    // real brackets exceed 2.
    EXPECT_FALSE(json_nesting_within(R"(["\\", [[1]]])", 2));
}

TEST(Rpc, TimeoutsByMethod) {
    using std::chrono::milliseconds;
    EXPECT_EQ(quor_protocol::cli_timeout("board.search"), milliseconds(120000));
    // The longer time belongs to the exact method name, so "board" alone gets the ordinary 15
    // seconds.
    EXPECT_EQ(quor_protocol::cli_timeout("board"), milliseconds(15000));
    EXPECT_EQ(quor_protocol::cli_timeout("session.spawn"), milliseconds(60000));
    EXPECT_EQ(quor_protocol::cli_timeout("session.project_continue"), milliseconds(60000));
    EXPECT_EQ(quor_protocol::cli_timeout("session.list"), milliseconds(15000));
}

}  // namespace
