// Pure pieces of the launch: argument scan, environment composition, provider adjustments,
// the bracketed paste, size clamps, and the metadata file writer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "holder/environment.hpp"
#include "holder/launch.hpp"
#include "holder/metadata_file.hpp"
#include "holder/pty.hpp"
#include "holder/request_handler.hpp"
#include "holder/tests/holder_harness.hpp"

using namespace quor_holder;
using holder_test::read_file;
using holder_test::TempDir;
namespace fs = std::filesystem;

TEST(LaunchArgs, LastCompletePairWins) {
    using V = std::vector<std::string>;
    EXPECT_EQ(scan_spec_path(V{"--spec", "a", "--spec", "b"}), "b");
    EXPECT_EQ(scan_spec_path(V{"--spec", "a", "--spec"}), "a");
    EXPECT_EQ(scan_spec_path(V{"--spec"}), std::nullopt);
    EXPECT_EQ(scan_spec_path(V{"--spec=a", "x"}), std::nullopt);
    EXPECT_EQ(scan_spec_path(V{"--spec", "--spec"}), "--spec");
}

TEST(AgentEnvironment, CompositionOrderUnmanagedAndManaged) {
    const EnvMap inherited = {{"PATH", "/bin"},
                              {"NO_COLOR", "1"},
                              {"QUOR_BOARD_TASK_ID", "t"},
                              {"CMUX_TAB_ID", "x"},
                              {"ANTHROPIC_API_KEY", "k"},
                              {"ANTHROPICX", "1"},
                              {"ANTHROPIC", "1"},
                              {"OPENAI", "keep"},
                              {"OPENAI_KEY", "k"},
                              {"VN", "keep"},
                              {"VN_X", "1"},
                              {"codex_home", "keep"},
                              {"CODEX_HOME", "1"},
                              {"Http_Proxy", "keep"},
                              {"http_proxy", "1"},
                              {"HTTP_PROXY", "1"},
                              {"VOSKARIN_X", "1"},
                              {"MELTRAVE", "1"},
                              {"DYLD_LIBRARY_PATH", "1"},
                              {"LD_PRELOAD", "1"},
                              {"COLORTERM", "old"},
                              {"TERM", "vt100"}};
    const EnvMap spec = {{"TERM", "dumb"},
                         {"COLORTERM", "24bit"},
                         {"QUOR_SESSION_ID", "x"},
                         {"CMUX_TAB_ID", "y"},
                         {"ANTHROPIC_BASE", "spec"},
                         {"a", "1"},
                         {"A", "2"}};

    EnvMap plain = compose_agent_environment(inherited, "/bin/zsh", false, spec, "sid");
    EXPECT_EQ(plain.at("TERM"), "xterm-256color");
    EXPECT_EQ(plain.at("COLORTERM"), "24bit");
    EXPECT_EQ(plain.at("QUOR_SESSION_ID"), "sid");
    EXPECT_EQ(plain.at("SHELL"), "/bin/zsh");
    EXPECT_EQ(plain.at("a"), "1");
    EXPECT_EQ(plain.at("A"), "2");
    EXPECT_FALSE(plain.count("NO_COLOR") || plain.count("QUOR_BOARD_TASK_ID") ||
                 plain.count("CMUX_TAB_ID"));
    for (const char* kept : {"ANTHROPIC_API_KEY", "CODEX_HOME", "DYLD_LIBRARY_PATH", "LD_PRELOAD"})
        EXPECT_TRUE(plain.count(kept)) << kept;

    EnvMap managed = compose_agent_environment(inherited, "/bin/zsh", true, spec, "sid");
    for (const char* gone :
         {"ANTHROPIC_API_KEY", "ANTHROPICX", "ANTHROPIC", "OPENAI_KEY", "VN_X", "CODEX_HOME",
          "http_proxy", "HTTP_PROXY", "VOSKARIN_X", "MELTRAVE", "DYLD_LIBRARY_PATH", "LD_PRELOAD"})
        EXPECT_FALSE(managed.count(gone)) << gone;
    for (const char* kept : {"OPENAI", "VN", "codex_home", "Http_Proxy", "PATH"})
        EXPECT_TRUE(managed.count(kept)) << kept;
    EXPECT_EQ(managed.at("ANTHROPIC_BASE"), "spec") << "the launch spec's entries come after the cleaning";

    EnvMap with_shell = inherited;
    with_shell["SHELL"] = "/bin/fish";
    EXPECT_EQ(compose_agent_environment(with_shell, "/bin/zsh", false, {}, "s").at("SHELL"),
              "/bin/fish");
}

TEST(AgentEnvironment, ProviderAdjustments) {
    std::vector<std::string> argv = {"codex", "resume"};
    EnvMap env = {{"CODEX_SQLITE_HOME", "old"}};
    EXPECT_EQ(apply_provider_adjustments("codex", "/p/work/", argv, env), std::nullopt);
    EXPECT_EQ(env.at("CODEX_SQLITE_HOME"), "/p/sqlite");
    ASSERT_EQ(argv.size(), 10u);
    EXPECT_EQ(argv[1], "-c");
    EXPECT_EQ(argv[2], "model_provider=\"openai\"");
    EXPECT_EQ(argv[4], "forced_login_method=\"chatgpt\"");
    EXPECT_EQ(argv[6], "cli_auth_credentials_store=\"file\"");
    EXPECT_EQ(argv[8], std::string("chatgpt_base_url=\"") + kCodexBackendBaseUrl + "\"");
    EXPECT_EQ(argv[9], "resume");
    for (const char* root : {"/", ""}) {
        std::vector<std::string> a = {"codex"};
        EnvMap e;
        EXPECT_EQ(apply_provider_adjustments("codex", root, a, e), "Missing Codex work folder")
            << root;
    }
    std::vector<std::string> claude = {"claude"};
    EnvMap ce = {{"DISABLE_AUTOUPDATER", "0"}};
    EXPECT_EQ(apply_provider_adjustments("claude", "/w", claude, ce), std::nullopt);
    EXPECT_EQ(ce.at("DISABLE_AUTOUPDATER"), "1");
    EXPECT_EQ(claude.size(), 1u);
}

TEST(TerminalSize, Clamps) {
    EXPECT_EQ(clamp_term_size(0, 1000).cols, 12);
    EXPECT_EQ(clamp_term_size(0, 1000).rows, 200);
    EXPECT_EQ(clamp_term_size(500, 2).cols, 400);
    EXPECT_EQ(clamp_term_size(500, 2).rows, 4);
    EXPECT_EQ(clamp_term_size(80, 24).cols, 80);
}

TEST(BracketedPaste, CleansTheTextAndEndsWithOneCarriageReturn) {
    struct Case {
        std::string in, text;
    };
    const Case cases[] = {
        {"a\r\nb\rc\x1b\r", "a\nb\nc"},
        {"abc", "abc"},
        {"abc\r", "abc"},
        {"tab\there\n", "tab\there\n"},
        {"\xc2\x85x\x7f", "x"},  // U+0085 and DEL removed
        {"bad\xff", "bad\xef\xbf\xbd"},
        {"\u00e9\u4e2d", "\u00e9\u4e2d"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wrap_bracketed_paste(c.in), "\x1b[200~" + c.text + "\x1b[201~\r") << c.in;
    EXPECT_EQ(wrap_bracketed_paste(kContinuationText).size(), 124u);
    EXPECT_EQ(kContinuationText.size(), 112u);
}

TEST(MetadataFile, WritesPrivatelyThroughATemporarySibling) {
    TempDir dir;
    fs::path parent = dir.path() / "a" / "b";
    fs::create_directories(dir.path() / "a");
    ::chmod((dir.path() / "a").c_str(), 0755);
    quor_protocol::HolderMetadata meta;
    meta.session_id = "s";
    meta.argv = {"sh"};
    fs::path target = parent / "meta.json";
    ASSERT_EQ(write_metadata_file(target.string(), meta), std::nullopt);
    struct stat st {};
    ASSERT_EQ(::stat(parent.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string text = read_file(target);
    EXPECT_EQ(text, quor_protocol::metadata_file_text(meta));
    EXPECT_EQ(text.back(), '}');
    meta.exit_code = 4;
    ASSERT_EQ(write_metadata_file(target.string(), meta), std::nullopt);
    EXPECT_NE(read_file(target).find("\"exit_code\": 4"), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(parent), fs::directory_iterator()), 1);

    std::string tmp = fs::path(metadata_temp_path("/x/meta.json")).filename().string();
    EXPECT_EQ(tmp.substr(0, 9), "meta.tmp.");
    EXPECT_EQ(tmp.size(), 9u + 32u);
    EXPECT_EQ(fs::path(metadata_temp_path("/x/meta")).filename().string().substr(0, 9),
              "meta.tmp.");

    fs::path blocked = dir.path() / "file";
    std::ofstream(blocked) << "x";
    auto err = write_metadata_file((blocked / "m.json").string(), meta);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->rfind("failed creating " + blocked.string() + ": ", 0), 0u) << *err;
}
