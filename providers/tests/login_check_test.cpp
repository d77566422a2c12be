// Login checks against the fake claude and codex programs in fakes/: decision rules, the
// cleared environment, output and time bounds, the app-server exchange, and that nothing
// the check started survives it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "providers/login_check.hpp"
#include "test_support.hpp"
#include "sys/tests/test_paths.hpp"

using namespace quor_providers;
using provider_tests::read_file;
using provider_tests::TempDir;
using provider_tests::wait_gone;
using provider_tests::write_file;

namespace {

const std::string kFakes = quor_sys::testing::sourcePath("providers/tests/fakes");
const std::string kEmail = "me@example.com";

// The work folder is both the folder being checked and the channel to the fakes: scenario() leaves
// files there that steer them, and record() reads back the record.* files they leave. run() turns
// a check into one word or an error text, so that the tables can compare results as strings.
class LoginCheck : public ::testing::Test {
  protected:
    void SetUp() override { std::filesystem::create_directory(work); }

    // A scenario file stays for later runs in the same test, so a loop has to rewrite the ones
    // that differ between its cases.
    void scenario(const std::string& name, const std::string& content) {
        write_file(work + "/" + name, content);
    }

    // An empty program selects the fake, and any provider name but "codex" gets the claude one.
    // Only ProviderError becomes text; another exception fails the test.
    std::string run(const std::string& provider, std::optional<std::string> email = std::nullopt,
                    std::string program = "") {
        if (program.empty()) program = kFakes + "/" + (provider == "codex" ? "codex" : "claude");
        try {
            return verify_work_login({provider, program, work, std::move(email)}) ? "true"
                                                                                  : "false";
        } catch (const ProviderError& e) {
            return std::string("error ") + e.what();
        }
    }

    std::string record(const std::string& name) { return read_file(work + "/record." + name); }
    pid_t recorded_pid(const std::string& name = "pid") { return std::atoi(record(name).c_str()); }

    // Declared before work, whose initialiser uses it; members are built in this order.
    TempDir root;
    std::string work = root / "work";
};

std::string claude_status(const std::string& extra = "") {
    return R"({"loggedIn":true,"authMethod":"claude.ai","apiProvider":"firstParty")" + extra + "}";
}

}  // namespace

TEST_F(LoginCheck, ClaudeStatusRules) {
    struct Case {
        const char* name;
        std::string stdout_text;
        int exit_code;
        std::optional<std::string> email;
        std::string expected;
    };
    // The trailing slash is deliberate: the reported folder has to match work by path, not by
    // text.
    const std::string dir = R"(,"configDirectory":")" + work + R"(/")";
    // The reported e-mail is trimmed and compared without regard to case, but the expected one is
    // taken as given, so a leading space in it never matches. An answer without a folder passes
    // only while no e-mail is expected. Exit code 1 with a readable signed-out answer is a plain
    // "false"; with no answer it is an error.
    const Case cases[] = {
        {"signed in", claude_status(dir + R"(,"email":" Me@Example.COM ")"), 0, kEmail, "true"},
        {"expected e-mail with a space", claude_status(dir + R"(,"email":"me@example.com")"), 0,
         " " + kEmail, "false"},
        {"another account", claude_status(dir + R"(,"email":"you@example.com")"), 0, kEmail,
         "false"},
        {"api provider", R"({"loggedIn":true,"authMethod":"claude.ai","apiProvider":"bedrock"})", 0,
         std::nullopt, "false"},
        {"api key sign-in", R"({"loggedIn":true,"authMethod":"apiKey","apiProvider":"firstParty"})",
         0, std::nullopt, "false"},
        {"other folder", claude_status(R"(,"configDirectory":"/elsewhere")"), 0, std::nullopt,
         "false"},
        {"no folder, no e-mail expected", claude_status(), 0, std::nullopt, "true"},
        {"no folder, e-mail expected", claude_status(R"(,"email":"me@example.com")"), 0, kEmail,
         "false"},
        {"signed out", R"({"loggedIn":false})", 1, kEmail, "false"},
        {"failed without answer", "", 1, kEmail,
         "error claude could not verify current login status"},
        {"not JSON", "Logged in", 0, kEmail, "error Invalid Claude login status"},
    };
    for (const auto& c : cases) {
        scenario("stdout", c.stdout_text);
        scenario("exit", std::to_string(c.exit_code));
        EXPECT_EQ(run("claude", c.email), c.expected) << c.name;
    }
    // The records are those of the last run; the arguments and the folder are the same for the
    // whole table.
    EXPECT_EQ(record("args"), "auth\nstatus\n--json\n");
    EXPECT_EQ(record("pwd"), work + "\n");
}

TEST_F(LoginCheck, OutputBoundsPerStream) {
    scenario("exit", "0");
    std::string json = claude_status();
    // Trailing spaces keep the JSON valid, so the length is the only thing that differs between
    // this text and the one a byte longer.
    scenario("stdout", json + std::string(16384 - json.size(), ' '));
    EXPECT_EQ(run("claude"), "true") << "exactly 16,384 bytes is judged";
    scenario("stdout", json + std::string(16385 - json.size(), ' '));
    EXPECT_EQ(run("claude"), "error claude returned an oversized login status");
    scenario("stdout", json);
    // With stdout short again, only stderr can cause the error, which shows that the bound holds
    // for that stream by itself.
    scenario("stderr", std::string(16385, 'e'));
    EXPECT_EQ(run("claude"), "error claude returned an oversized login status");
    // 1,048,576 bytes are more than a pipe holds by default, so the fake cannot finish writing
    // unless it is read from. The check still has to report the size and not a time-out.
    scenario("stderr", std::string(1 << 20, 'e'));
    EXPECT_EQ(run("claude"), "error claude returned an oversized login status");
}

TEST_F(LoginCheck, EnvironmentIsClearedAndProvidersChecked) {
    ::setenv("QUOR_TEST_SECRET", "leak", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    const char* home = std::getenv("HOME");
    // Copied because the pointer from getenv() may not be used once the variable is removed.
    const std::string saved_home = home ? home : "";
    ::unsetenv("HOME");
    scenario("stdout", claude_status());
    EXPECT_EQ(run("claude"), "true");
    // Restored before the assertions, so that later tests find HOME again whatever these say.
    if (!saved_home.empty()) ::setenv("HOME", saved_home.c_str(), 1);
    const std::string env = record("env");
    EXPECT_EQ(env.find("QUOR_TEST_SECRET"), std::string::npos);
    // Two searches are needed: this one finds HOME on a later line, and rfind() from position 0
    // matches only at the very start. A plain search for HOME= would also hit CODEX_HOME= and the
    // like.
    EXPECT_EQ(env.find("\nHOME="), std::string::npos);
    EXPECT_EQ(env.rfind("HOME=", 0), std::string::npos);
    EXPECT_NE(env.find("LANG=C.UTF-8\n"), std::string::npos);
    EXPECT_NE(env.find("CLAUDE_CONFIG_DIR=" + work + "\n"), std::string::npos);

    // Names are matched by exact case. run() hands over the claude fake here, so the error comes
    // from the name and not from a missing program.
    EXPECT_EQ(run("Claude"), "error Unknown provider");
    EXPECT_EQ(run("claude", std::nullopt, root / "missing"),
              "error Could not start claude login status: No such file or directory (os error 2)");
}

// Without an expected e-mail codex is asked through `login status`. Its answer counts on either
// stream, with spaces and a carriage return around it. Exit code 1 is "false" only with the
// signed-out wording; with other text it is an error.
TEST_F(LoginCheck, CodexStatusText) {
    const std::tuple<const char*, const char*, const char*, std::string> cases[] = {
        {"0", "Logged in using ChatGPT\n", "", "true"},
        {"0", "", "Logged in using an API key - sk-...\n", "false"},
        {"1", "", "  Not logged in\r\n", "false"},
        {"1", "error: something\n", "", "error codex could not verify current login status"},
    };
    for (const auto& [code, out, err, expected] : cases) {
        scenario("exit", code);
        scenario("stdout", out);
        scenario("stderr", err);
        EXPECT_EQ(run("codex"), expected) << out << err;
    }
    EXPECT_EQ(record("args"), "login\nstatus\n");
    EXPECT_NE(record("env").find("CODEX_HOME=" + work + "\n"), std::string::npos);
}

TEST_F(LoginCheck, TimeOutKillsTheWholeGroup) {
    // Far longer than the check waits, so an early end has to come from the check. The child file
    // makes the fake start a second process.
    scenario("sleep", "30");
    scenario("child", "");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run("claude"), "error claude login status timed out");
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the check really waited about five seconds, with 100 ms of slack;
    // the upper one shows that it did not sit out the fake's 30.
    EXPECT_GE(took, std::chrono::milliseconds(4900));
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_TRUE(wait_gone(recorded_pid())) << "the fake itself";
    // Killing only the program that was started would leave this one running.
    EXPECT_TRUE(wait_gone(recorded_pid("child"))) << "the process the fake started";
}

// With an expected e-mail codex is asked through its app server, which can name the account. The
// first part pins the exact requests and their order; the table then changes one reply at a time.
TEST_F(LoginCheck, CodexAppServerExchange) {
    const std::string happy = R"({"email":"me@example.com"})";
    scenario("scenario.json", happy);
    EXPECT_EQ(run("codex", kEmail), "true");
    // "initialized" has no id because it is a notification and gets no reply; the numbered
    // requests are the ones that are waited for.
    EXPECT_EQ(
        record("requests"),
        "{\"id\":1,\"method\":\"initialize\",\"params\":{\"clientInfo\":{\"name\":\"quor_radozu\","
        "\"title\":\"QUOR Radozu\",\"version\":\"0.1.5\"}}}\n"
        "{\"method\":\"initialized\",\"params\":{}}\n"
        "{\"id\":2,\"method\":\"account/read\",\"params\":{\"refreshToken\":false}}\n"
        "{\"id\":3,\"method\":\"account/rateLimits/read\",\"params\":{}}\n");
    EXPECT_EQ(record("args"), "app-server\n--listen\nstdio://\n");
    // The sqlite folder lies beside work, not in it.
    EXPECT_NE(record("env").find("CODEX_SQLITE_HOME=" + root.path() + "/sqlite\n"),
              std::string::npos);
    EXPECT_TRUE(wait_gone(recorded_pid()));

    struct Case {
        const char* name;
        std::string scenario;
        std::string expected;
        // Shows how far the exchange got: 1 is initialize, 2 adds initialized, 3 adds account/read
        // and 4 adds the rate limits. A wrong account thus stops at 3, before its limits are asked
        // for.
        int requests_written;  // lines the app server received, -1 to skip
    };
    // A full window whose reset time is long past no longer blocks, so the expected result is
    // "true".
    const std::string limits_5h_full_reset =
        R"("limits":{"rateLimits":{"primary":{"usedPercent":100.0,"resetsAt":1000}}})";
    // A reply whose id is the string "1" does not answer request 1; it is passed over like a
    // notification until their bound is reached. The frame bound is inclusive: 65,536 bytes pass
    // and 65,537 do not. One full window without a past reset is enough for "false", and so is an
    // answer with no windows at all.
    const Case cases[] = {
        {"notifications first", R"({"notifications":5})", "true", 4},
        {"reply ids as strings", R"({"string_ids":true})",
         "error Too many Codex notifications during initialize", 1},
        {"frame of 65,536 bytes", R"({"frame_size":{"initialize":65536}})", "true", 4},
        {"frame of 65,537 bytes", R"({"frame_size":{"initialize":65537}})",
         "error Invalid Codex status frame for initialize", 1},
        {"output closed", R"({"close_on":"initialize"})",
         "error Invalid Codex status frame for initialize", -1},
        {"frame without line feed", R"({"no_newline_on":"account/read"})",
         "error Invalid Codex status frame for account/read", 3},
        {"frame not JSON", R"({"invalid_json_on":"account/read"})",
         "error Invalid Codex status JSON", 3},
        {"error reply", R"({"no_result_for":"account/read"})",
         "error Codex could not complete account/read", 3},
        {"no home folder", R"({"codexHome":null})", "false", 2},
        {"another home folder", R"({"codexHome":"/elsewhere"})", "false", 2},
        {"no OpenAI sign-in",
         R"({"account":{"requiresOpenaiAuth":false,"account":{"type":"chatgpt","email":"me@example.com"}}})",
         "false", 3},
        {"api key account",
         R"({"account":{"requiresOpenaiAuth":true,"account":{"type":"apiKey","email":"me@example.com"}}})",
         "false", 3},
        {"e-mail with spaces and capitals", R"({"email":"  ME@example.com "})", "true", 4},
        {"another e-mail", R"({"email":"you@example.com"})", "false", 3},
        {"full window that has reset", "{" + limits_5h_full_reset + "}", "true", 4},
        {"full seven-day window",
         R"({"limits":{"rateLimits":{"primary":{"usedPercent":99.5},"secondary":{"usedPercent":100.0}}}})",
         "false", 4},
        {"no windows", R"({"limits":{"rateLimits":{}}})", "false", 4},
        {"ignores its closed input", R"({"ignore_stdin_close":true})", "true", 4},
    };
    for (const auto& c : cases) {
        // Without this, a case whose fake wrote nothing would be judged by the records of the case
        // before it.
        std::filesystem::remove(work + "/record.requests");
        std::filesystem::remove(work + "/record.pid");
        scenario("scenario.json", c.scenario);
        EXPECT_EQ(run("codex", kEmail), c.expected) << c.name;
        if (c.requests_written >= 0) {
            const std::string lines = record("requests");
            EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), c.requests_written) << c.name;
        }
        // Holds for failed exchanges as well as good ones, and for a fake that ignores its closed
        // input.
        EXPECT_TRUE(wait_gone(recorded_pid())) << c.name;
    }

    EXPECT_EQ(run("codex", kEmail, root / "missing"),
              "error Could not start Codex status: No such file or directory (os error 2)");
    // The root folder has no parent in which a sqlite folder could lie beside it. This has to stay
    // last, since scenario() and record() build their paths from work too.
    work = "/";
    EXPECT_EQ(run("codex", kEmail), "error Missing Codex work folder");
}

TEST_F(LoginCheck, CodexAppServerStallTimesOut) {
    scenario("scenario.json", R"({"stall_on":"account/read"})");
    // The message names the request that was left waiting, here the second numbered one.
    EXPECT_EQ(run("codex", kEmail), "error Codex status timed out on account/read");
    EXPECT_TRUE(wait_gone(recorded_pid()));
}
