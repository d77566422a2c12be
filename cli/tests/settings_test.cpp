// Claude Code settings merge: a table of existing settings against merged settings, shell
// quoting of the executable, and the setup-hooks command on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cli/claude_settings.hpp"
#include "harness.hpp"

namespace quor_cli_test {
namespace {

using nlohmann::json;

// The merge is first checked in memory, where each table row compares a complete settings
// document, and then through the program on files in a temporary folder. Expected documents start
// from fresh_hooks, which holds one our_entry for each hooked event, and a row changes only what
// its existing settings should alter. This path stands for the executable in the table tests,
// while the tests that run the program expect the path of the binary they start. Quoting has its
// own test, because the hook commands are later read by a shell.
const std::string E = "/opt/q/quor-radozu";

// The path and event go into the JSON text unescaped, so neither may hold a quote or a backslash.
// For "Stop" the command reads "/opt/q/quor-radozu hook Stop".
json our_entry(const std::string& event) {
    return json::parse(R"({"hooks":[{"command":")" + E + " hook " + event +
                       R"(","type":"command"}],"matcher":""})");
}

// The hooks a merge gives when the user has none. The order of the list has no effect, since
// nlohmann::json sorts object members by key.
json fresh_hooks() {
    json hooks = json::object();
    for (const char* e : {"UserPromptSubmit", "PreToolUse", "PostToolUse", "Notification", "Stop"})
        hooks[e] = json::array({our_entry(e)});
    return hooks;
}

struct MergeCase {
    const char* name;
    std::string current;  // empty: no current settings
    // Without a value the merge takes the passthrough from the existing status line, if there is
    // one; a value given here wins over that line.
    std::optional<std::string> passthrough;
    // The whole expected command, including the shell quoting of the passthrough.
    std::string status_command;
    std::function<void(json&)> expected_extra;  // adjusts the fresh hooks/other members
};

TEST(ClaudeSettings, MergeTable) {
    // An existing status line is wrapped even when its command is empty, which gives --passthrough
    // ''. One that already runs the bridge, here from another folder, is not wrapped in itself.
    // Settings that are no object, such as [1,2], count as none.
    const std::vector<MergeCase> cases = {
        {"none", "", std::nullopt, E + " statusline-bridge", nullptr},
        {"not_an_object", "[1,2]", std::nullopt, E + " statusline-bridge", nullptr},
        {"other_members_kept", R"({"permissions":{"allow":["x"]},"env":{"A":"1"}})", std::nullopt,
         E + " statusline-bridge",
         [](json& s) {
             s["permissions"] = json::parse(R"({"allow":["x"]})");
             s["env"] = json::parse(R"({"A":"1"})");
         }},
        {"user_status_line_becomes_passthrough",
         R"({"statusLine":{"type":"command","command":"~/bin/status.sh --x"}})", std::nullopt,
         E + " statusline-bridge --passthrough '~/bin/status.sh --x'", nullptr},
        {"empty_status_line_counts", R"({"statusLine":{"command":""}})", std::nullopt,
         E + " statusline-bridge --passthrough ''", nullptr},
        {"bridge_again_drops_passthrough",
         R"({"statusLine":{"command":"/old/quor-radozu statusline-bridge --passthrough 'x'"}})",
         std::nullopt, E + " statusline-bridge", nullptr},
        {"explicit_passthrough_with_apostrophe", R"({"statusLine":{"command":"other"}})",
         std::string("echo 'it''s'"),
         E + " statusline-bridge --passthrough 'echo '\\''it'\\'''\\''s'\\'''", nullptr},
        {"user_hooks_kept_ours_appended",
         R"({"hooks":{"PreToolUse":[{"matcher":"Bash","hooks":[{"type":"command","command":"audit.sh"}]}],"SessionStart":[{"matcher":"","hooks":[]}],"Stop":"weird"}})",
         std::nullopt, E + " statusline-bridge",
         [](json& s) {
             // The user's entry stays first and ours follows it. In the same row "Stop" holds a
             // string where an array belongs, and the fresh entry takes its place.
             s["hooks"]["PreToolUse"] = json::array(
                 {json::parse(
                      R"({"matcher":"Bash","hooks":[{"type":"command","command":"audit.sh"}]})"),
                  our_entry("PreToolUse")});
             // SessionStart is not an event we hook, so its entry passes through unchanged.
             s["hooks"]["SessionStart"] = json::parse(R"([{"matcher":"","hooks":[]}])");
         }},
        {"rerun_does_not_duplicate",
         R"({"hooks":{"Stop":[{"matcher":"","hooks":[{"type":"command","command":"/opt/q/quor-radozu hook Stop"}]},{"matcher":"","hooks":[{"type":"command","command":"/opt/q/quor-radozu hook Stop"},{"type":"command","command":"mine"}]}]}})",
         std::nullopt, E + " statusline-bridge",
         [](json& s) {
             // Two old entries hold our Stop command. The first has nothing else and disappears,
             // the second keeps only "mine", and one new entry is added at the end.
             s["hooks"]["Stop"] = json::array(
                 {json::parse(R"({"matcher":"","hooks":[{"type":"command","command":"mine"}]})"),
                  our_entry("Stop")});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<json> current;
        // An empty string is not JSON, so that row leaves the optional unset, which is the case of
        // no settings file.
        if (!c.current.empty()) current = json::parse(c.current);
        json merged = quor_cli::build_claude_settings(E, current, c.passthrough);
        json expected = json::object();
        expected["hooks"] = fresh_hooks();
        expected["statusLine"] = {{"command", c.status_command}, {"type", "command"}};
        // Runs after the defaults are in place, so a row can replace one event's array without
        // building the rest.
        if (c.expected_extra) c.expected_extra(expected);
        // Comparing the full text also catches a member that should not be there; sorted keys keep
        // the order of insertion out of it.
        EXPECT_EQ(merged.dump(2), expected.dump(2));
    }
}

TEST(ClaudeSettings, ExecutableQuotedForTheShell) {
    EXPECT_EQ(quor_cli::shell_word("/usr/local/bin/quor-radozu"), "/usr/local/bin/quor-radozu");
    EXPECT_EQ(quor_cli::shell_word("/Users/a b/quor"), "'/Users/a b/quor'");
    // Inside single quotes the shell expands nothing, so the substitution, backquotes, double
    // quote and backslash need no escapes of their own.
    EXPECT_EQ(quor_cli::shell_word("/x/$(rm -rf ~)/`q`\"\\"), "'/x/$(rm -rf ~)/`q`\"\\'");
    // An apostrophe cannot stand inside single quotes: the word is closed, an escaped apostrophe
    // added and the quotes opened again.
    EXPECT_EQ(quor_cli::shell_word("/it's/q"), "'/it'\\''s/q'");
    // The quoted word runs the same program through a real shell.
    TempDir tmp;
    std::string dir = tmp / "a b$(echo x)'";
    fs::create_directories(dir);
    write_file(dir + "/prog", "#!/bin/sh\necho ran \"$@\"\n", fs::perms::owner_all);
    // The output proves two things: the odd folder name stayed one word without running its
    // substitution, and "hook" and "Stop" still arrived as separate arguments.
    RunResult run = run_cli({"-c", quor_cli::shell_word(dir + "/prog") + " hook Stop"}, {}, "",
                            std::chrono::seconds(10), "/bin/sh");
    EXPECT_EQ(run.out, "ran hook Stop\n");
}

TEST(SetupHooks, PrintWriteAndRefuse) {
    TempDir tmp;
    std::string claude = tmp / "claude";
    std::map<std::string, std::string> env = {{"HOME", tmp.path()}};
    // Without --write nothing is touched and the text ends with the hint line.
    RunResult print = run_cli({"daemon", "setup-hooks", "--claude-dir", claude}, env);
    EXPECT_EQ(print.status, 0);
    EXPECT_FALSE(fs::exists(claude));
    std::string tail = "\n\n# Pass --write to merge into " + claude + "/settings.json\n";
    // Must stop the test here, because the subtraction below is unsigned and would wrap around on
    // a shorter output.
    ASSERT_GT(print.out.size(), tail.size());
    EXPECT_EQ(print.out.substr(print.out.size() - tail.size()), tail);
    auto printed = json::parse(print.out.substr(0, print.out.size() - tail.size()));
    // The path is expected without quotes, so the tests need a build folder whose name shell_word
    // leaves as it is.
    EXPECT_EQ(printed["hooks"]["Stop"][0]["hooks"][0]["command"], binary_path() + " hook Stop");

    // --write keeps the user's members and writes a private file without a final line feed.
    fs::create_directories(claude);
    // Folder and file start out looser than they should end, 0744 and 0640, so the mode checks
    // below prove that the write tightens existing permissions to 0700 and 0600.
    fs::permissions(claude, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    write_file(claude + "/settings.json", R"({"model":"x","statusLine":{"command":"my-status"}})",
               fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    RunResult wrote =
        run_cli({"--json", "daemon", "setup-hooks", "--write", "--claude-dir", claude}, env);
    EXPECT_EQ(wrote.status, 0) << wrote.err;
    auto report = json::parse(wrote.out);
    EXPECT_EQ(report["written"], true);
    EXPECT_EQ(report["settings_path"], claude + "/settings.json");
    std::string text = read_file(claude + "/settings.json");
    // The file holds exactly the reported settings as dump(2) gives them; an added line feed would
    // fail here.
    EXPECT_EQ(text, report["settings"].dump(2));
    auto saved = json::parse(text);
    EXPECT_EQ(saved["model"], "x");
    EXPECT_EQ(saved["statusLine"]["command"],
              binary_path() + " statusline-bridge --passthrough 'my-status'");
    struct stat st {};
    ASSERT_EQ(::stat((claude + "/settings.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(claude.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    RunResult text_mode =
        run_cli({"daemon", "setup-hooks", "--write", "--claude-dir", claude}, env);
    EXPECT_EQ(text_mode.out,
              "Wrote Claude hooks & statusLine bridge to " + claude + "/settings.json\n");

    // A file that is not a JSON object, or one nested too deeply to write back, is never replaced.
    std::string deep;
    // Builds 50001 nested objects that are well-formed JSON with an object at the top, so depth is
    // the only ground for refusing them.
    for (int i = 0; i < 50000; ++i) deep += "{\"a\":";
    deep += "{}" + std::string(50000, '}');
    for (std::string bad : {std::string("{not json"), std::string("[1]"), deep}) {
        write_file(claude + "/settings.json", bad, fs::perms::owner_read | fs::perms::owner_write);
        RunResult refused =
            run_cli({"daemon", "setup-hooks", "--write", "--claude-dir", claude}, env);
        EXPECT_EQ(refused.status, 1);
        // The reason in the parentheses differs between the three inputs, so only the common start
        // is compared.
        EXPECT_EQ(refused.err.rfind("error: Cannot merge into " + claude + "/settings.json (", 0),
                  0u)
            << refused.err;
        EXPECT_EQ(read_file(claude + "/settings.json"), bad);
    }
}

TEST(SetupHooks, DefaultFolderAndQuotedExecutable) {
    TempDir tmp;
    // A copy of the program in a folder with a space and a dollar sign.
    std::string dir = tmp / "my $apps";
    fs::create_directories(dir);
    // The hooks name the program that wrote them, so running this copy is what puts the odd folder
    // into the settings.
    fs::copy_file(binary_path(), dir + "/quor-radozu");
    // Without --claude-dir the target is .claude under HOME, which does not exist yet and has to
    // be created by the run.
    RunResult run = run_cli({"daemon", "setup-hooks", "--write"}, {{"HOME", tmp.path()}}, "",
                            std::chrono::seconds(20), dir + "/quor-radozu");
    ASSERT_EQ(run.status, 0) << run.err;
    auto saved = json::parse(read_file(tmp / ".claude/settings.json"));
    EXPECT_EQ(saved["hooks"]["Notification"][0]["hooks"][0]["command"],
              "'" + dir + "/quor-radozu' hook Notification");
}

}  // namespace
}  // namespace quor_cli_test
