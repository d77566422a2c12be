// Daemon service installation: the unit text as a golden file, the search-path filter, and
// installs against a fake systemctl (twice, over a different definition, failing loads).
#include <gtest/gtest.h>

#include "cli/daemon_service.hpp"
#include "harness.hpp"

namespace quor_cli_test {
namespace {

namespace svc = quor_cli::daemon_service;
using nlohmann::json;

// The ServiceDefinition tests call the text builders directly and compare whole strings, while the
// Install tests run the program and judge it by exit status, output, the unit file and the calls
// logged by the fake systemctl. The fixture gives a test its own temporary home, state folder and
// quord, and hands them over through one environment map. A test steers a run by editing that map
// or by writing a status file before run_cli. The log keeps growing over the runs of one test, so
// later expectations repeat the earlier lines.
TEST(ServiceDefinition, GoldenUnitText) {
    // A space, a dollar sign, double quotes, a percent sign and a backslash are all special in a
    // systemd unit. A change to the escaping therefore has to change the fixture file as well.
    std::string text =
        svc::service_definition({"/opt/quor $x/quord", "--state-dir", "/home/u/state \"q\"",
                                 "--socket", "/s/quord.sock", "--event-socket", "/s/ev%\\.sock"},
                                "/usr/bin:/opt/a&b$HOME%");
    EXPECT_EQ(text, read_file(source_dir() + "/fixtures/quor-radozu.service"));
}

TEST(ServiceDefinition, LaunchdTextEscapesOnce) {
    // The ampersand must be escaped before or together with the angle bracket: "a<b&c" becomes
    // "a&lt;b&amp;c", whereas a later ampersand pass would turn "&lt;" into "&amp;lt;".
    std::string text = svc::launchd_definition({"/opt/a<b&c", "--x"}, "/usr/bin:/opt/a&b");
    EXPECT_EQ(
        text,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
        "<key>Label</key><string>local.quor.radozu</string>\n"
        "<key>ProgramArguments</key><array>\n"
        "    <string>/opt/a&lt;b&amp;c</string>\n    <string>--x</string>\n</array>\n"
        "<key>EnvironmentVariables</key><dict><key>PATH</key><string>/usr/bin:/opt/a&amp;b"
        "</string></dict>\n<key>RunAtLoad</key><true/>\n"
        "<key>KeepAlive</key><dict><key>SuccessfulExit</key><false/></dict>\n</dict></plist>\n");
}

TEST(ServiceDefinition, PathFilterAndPathCheck) {
    // Of six entries the empty one, the relative one and the one with a control byte go. The order
    // stays and the repeated /usr/bin is kept, since the filter does not remove duplicates.
    EXPECT_EQ(svc::service_search_path("/usr/bin::relative:/opt/a&b:/usr/bin:/bad\x01x"),
              "/usr/bin:/opt/a&b:/usr/bin");
    EXPECT_EQ(svc::service_search_path(""), "");
    EXPECT_TRUE(svc::require_service_path("/a b/c"));
    EXPECT_FALSE(svc::require_service_path("a/b"));
    EXPECT_FALSE(svc::require_service_path(""));
    EXPECT_FALSE(svc::require_service_path("/a\x7f"));
    // These two bytes are valid UTF-8 for U+0085, a control character that a test for bytes below
    // 0x20 would let through. The next case is a byte that is not UTF-8 at all.
    EXPECT_FALSE(svc::require_service_path("/a\xc2\x85"));
    EXPECT_FALSE(svc::require_service_path("/a\xff"));
}

// GoogleTest builds a new fixture object for each test, so neither files nor environment changes
// pass from one test to the next.
class Install : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(tmp / "bin");
        write_file(tmp / "bin/quord", "#!/bin/sh\n", fs::perms::owner_all);
        // The relative entry "rel" is there to be filtered out, so definitions built from this
        // PATH carry "/usr/bin:/bin".
        env = {{"HOME", tmp.path()},
               {"PATH", "/usr/bin:/bin:rel"},
               {"QUORD_BIN", tmp / "bin/quord"},
               {"QUOR_STATE_DIR", tmp / "state"},
               {"QUOR_SYSTEMCTL", source_dir() + "/fakes/systemctl"},
               {"FAKE_SYSTEMCTL_LOG", tmp / "ctl/log"}};
        fs::create_directories(tmp / "ctl");
        // The unit path follows the HOME set above, which keeps an install away from the real home
        // of whoever runs the tests.
        unit = tmp / ".config/systemd/user/local.quor.radozu.service";
    }
    // Nothing creates the log before the fake runs, so tests that expect "" rely on read_file
    // giving an empty string for a missing file.
    std::string log() { return read_file(tmp / "ctl/log"); }
    // Sets the exit status the fake gives for one verb until it is set again: set_status("enable",
    // 1) writes "1" to ctl/enable.status. A verb without such a file succeeds, as daemon-reload
    // does throughout.
    void set_status(const std::string& verb, int status) {
        write_file(tmp / ("ctl/" + verb + ".status"), std::to_string(status), fs::perms::owner_all);
    }

    TempDir tmp;
    std::map<std::string, std::string> env;
    std::string unit;
};

TEST_F(Install, PrintWritesNothing) {
    RunResult run = run_cli({"daemon", "install", "--print", "--listen"}, env);
    ASSERT_EQ(run.status, 0) << run.err;
    auto doc = json::parse(run.out);
    EXPECT_EQ(doc["file"], unit);
    std::string st = tmp / "state";
    // The expected text comes from the same builder, so this checks the chosen arguments and the
    // filtered PATH; the escaping is covered by the golden file.
    EXPECT_EQ(doc["definition"],
              svc::service_definition({tmp / "bin/quord", "--state-dir", st, "--socket",
                                       st + "/quord.sock", "--event-socket", st + "/events.sock",
                                       "--http-port", "7842", "--http-scope", "stream_steer"},
                                      "/usr/bin:/bin"));
    EXPECT_FALSE(fs::exists(tmp / ".config"));
    EXPECT_EQ(log(), "");
}

TEST_F(Install, TwiceThenDifferent) {
    // Status 3 is how systemctl is-active reports a unit that is not running, which sends the
    // install on to the load.
    set_status("is-active", 3);
    RunResult first = run_cli({"daemon", "install"}, env);
    ASSERT_EQ(first.status, 0) << first.err;
    std::string expected = "{\n  \"definition\": \"" + unit +
                           "\",\n  \"installed\": true,\n  \"service\": \"local.quor.radozu\"\n}\n";
    EXPECT_EQ(first.out, expected);
    // The order matters: daemon-reload has to come before enable, or systemd would not yet know
    // the new unit file.
    EXPECT_EQ(log(),
              "--user is-active --quiet local.quor.radozu.service\n--user daemon-reload\n"
              "--user enable --now local.quor.radozu.service\n");
    std::string text = read_file(unit);
    // Kept because a rewrite with the same bytes would leave the text equal and show only in the
    // time.
    auto mtime = fs::last_write_time(unit);
    // No temporary file is left beside the definition.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(unit).parent_path()), {}), 1);

    // Loaded now: the second run neither rewrites nor loads.
    set_status("is-active", 0);
    RunResult second = run_cli({"--json", "daemon", "install"}, env);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, expected);
    EXPECT_EQ(fs::last_write_time(unit), mtime);
    // The second run adds a single is-active line, the check that told it nothing was left to
    // load.
    EXPECT_EQ(log(),
              "--user is-active --quiet local.quor.radozu.service\n--user daemon-reload\n"
              "--user enable --now local.quor.radozu.service\n"
              "--user is-active --quiet local.quor.radozu.service\n");

    // The extra option changes the arguments in the unit, so the existing file no longer matches
    // and is refused, not overwritten.
    RunResult listen = run_cli({"daemon", "install", "--listen"}, env);
    EXPECT_EQ(listen.status, 1);
    EXPECT_EQ(listen.err, "error: A different service definition already exists at " + unit +
                              ". Compare it with daemon install --print.\n");
    EXPECT_EQ(read_file(unit), text);
}

// Equal content is not enough: a symbolic link at the unit path is refused even when its target
// holds exactly the text that would be written.
TEST_F(Install, LinkToIdenticalFileIsDifferent) {
    std::string copy = tmp / "copy.service";
    RunResult print = run_cli({"daemon", "install", "--print"}, env);
    write_file(copy, json::parse(print.out)["definition"],
               fs::perms::owner_read | fs::perms::owner_write);
    // No install has run yet, so the test has to make the folder for the link itself.
    fs::create_directories(fs::path(unit).parent_path());
    fs::create_symlink(copy, unit);
    RunResult run = run_cli({"daemon", "install"}, env);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("error: A different service definition already exists at ", 0), 0u);
    EXPECT_TRUE(fs::is_symlink(unit));
}

TEST_F(Install, FailedLoadKeepsDefinitionForRetry) {
    set_status("is-active", 3);
    set_status("enable", 1);
    RunResult run = run_cli({"daemon", "install"}, env);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "error: " + env["QUOR_SYSTEMCTL"] +
                  " failed (exit status: 1). Check that the user service manager is running, "
                  "then run daemon install again.\n");
    EXPECT_TRUE(fs::exists(unit));
    set_status("enable", 0);
    // The unit left by the failed run matches, and is-active still answers 3, so the retry goes
    // straight to loading and now succeeds.
    EXPECT_EQ(run_cli({"daemon", "install"}, env).status, 0);

    env["QUOR_SYSTEMCTL"] = tmp / "no-such-systemctl";
    RunResult missing = run_cli({"daemon", "install"}, env);
    // Only the start is compared, because the reason after the path comes from the failed program
    // start.
    EXPECT_EQ(missing.err.rfind("error: " + tmp / "no-such-systemctl" + ": ", 0), 0u)
        << missing.err;
}

TEST_F(Install, RefusalsBeforeWriting) {
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env_changes;  // empty value: unset
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"--print", "--print"},
         {},
         "error: Use quor-router daemon install [--listen] [--print]\n"},
        {{"--force"}, {}, "error: Use quor-router daemon install [--listen] [--print]\n"},
        {{}, {{"HOME", ""}}, "error: HOME is unavailable\n"},
        {{},
         {{"QUORD_BIN", tmp / "bin"}},
         "error: Install quord next to quor-router before installing the service.\n"},
        {{},
         {{"QUOR_STATE_DIR", "relative/state"}},
         "error: Use absolute paths without control characters for the Radozu service.\n"},
        {{},
         {{"HOME", "relative-home"}},
         "error: Use absolute paths without control characters for the Radozu service.\n"},
    };
    // Run from a folder of its own, the copy has no quord beside it to fall back on when QUORD_BIN
    // names a directory.
    const std::string alone = copy_program(tmp / "alone");
    for (const auto& c : cases) {
        auto e = env;
        for (const auto& [k, v] : c.env_changes) {
            if (v.empty()) {
                e.erase(k);
            } else {
                e[k] = v;
            }
        }
        std::vector<std::string> args = {"daemon", "install"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult run = run_cli(args, e, "", std::chrono::seconds(20), alone);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.status, 1);
    }
    EXPECT_FALSE(fs::exists(tmp / ".config"));
    // Checked after all cases: a refusal comes before even the is-active query.
    EXPECT_EQ(log(), "");
}

}  // namespace
}  // namespace quor_cli_test
