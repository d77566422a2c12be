// Daemon launcher and automatic start: a fake quord started through QUORD_BIN, its command line,
// the wait for its socket, and the commands that must never start it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "harness.hpp"
#include "sys/tests/test_paths.hpp"

namespace quor_cli_test {
namespace {

using nlohmann::json;

class Launcher : public ::testing::Test {
  protected:
    void TearDown() override { end_fake(); }
    // The fake daemon is detached from us: end it by the pid it recorded, while that pid is
    // still the fake (one that ended by itself may have had its pid reused).
    void end_fake() {
        std::string pid = read_file(tmp / "pid");
        if (pid.empty()) return;
        std::string cmdline = read_file("/proc/" + pid + "/cmdline");
        if (cmdline.find(tmp.path()) != std::string::npos) ::kill(std::atoi(pid.c_str()), SIGKILL);
    }
    std::map<std::string, std::string> env() {
        return {{"HOME", tmp.path()},
                {"PATH", "/usr/bin:/bin"},
                {"QUOR_STATE_DIR", tmp / "state"},
                {"QUORD_BIN", source_dir() + "/fakes/quord"}};
    }
    std::vector<json> argvs() {
        std::vector<json> out;
        std::string text = read_file(tmp / "argv.json");
        for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
            out.push_back(json::parse(text.substr(at, nl - at)));
        return out;
    }
    void scenario(const std::string& name, const std::string& value) {
        write_file(tmp / name, value, fs::perms::owner_read | fs::perms::owner_write);
    }
    TempDir tmp;
};

TEST_F(Launcher, StartsDaemonOnceAndRetries) {
    RunResult run = run_cli({"ps"}, env());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "No sessions.\n");
    auto started = argvs();
    ASSERT_EQ(started.size(), 1u);
    std::string st = tmp / "state";
    EXPECT_EQ(started[0], json::array({"--state-dir", st, "--socket", st + "/quord.sock",
                                       "--event-socket", st + "/events.sock"}));
    struct stat info {};
    ASSERT_EQ(::stat(st.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Ping, then the request again with a fresh id.
    std::string requests = read_file(tmp / "requests.log");
    auto first_nl = requests.find('\n');
    ASSERT_NE(first_nl, std::string::npos);
    EXPECT_EQ(normalize_request(requests.substr(0, first_nl + 1)),
              "{\"id\":\"ID\",\"method\":\"daemon.ping\",\"params\":{}}\n");
    EXPECT_EQ(normalize_request(requests.substr(first_nl + 1)),
              "{\"id\":\"ID\",\"method\":\"session.list\",\"params\":{}}\n");
}

TEST_F(Launcher, DaemonStartWithPortAndConfig) {
    fs::create_directories(tmp / "state");
    // A stale socket file with nobody listening counts as not running.
    int stale = listen_unix(tmp / "state/quord.sock");
    ::close(stale);
    scenario("refuse", "2");
    RunResult run = run_cli({"--json", "daemon", "start", "--http-port", "x", "--http-port",
                             "+8000", "--config-dir", tmp / "cfg"},
                            env());
    ASSERT_EQ(run.status, 0) << run.err;
    auto result = json::parse(run.out);
    EXPECT_EQ(result["already_running"], false);
    EXPECT_EQ(result["version"], "fake");
    auto started = argvs();
    ASSERT_EQ(started.size(), 1u);
    ASSERT_EQ(started[0].size(), 10u);
    EXPECT_EQ(started[0][6], "--config-dir");
    EXPECT_EQ(started[0][7], tmp / "cfg");
    EXPECT_EQ(started[0][8], "--http-port");
    EXPECT_EQ(started[0][9], "8000");

    // Now it answers at once.
    RunResult again = run_cli({"daemon", "start"}, env());
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out.rfind("quord running (pid=", 0), 0u);
    EXPECT_EQ(argvs().size(), 1u);
}

TEST_F(Launcher, Failures) {
    // A daemon that answers the start-up ping and then goes away.
    scenario("once", "1");
    RunResult gone = run_cli({"ps"}, env());
    EXPECT_EQ(gone.err, "error: daemon stopped before receiving the request\n");
    EXPECT_EQ(gone.status, 1);

    // QUORD_BIN naming a file without execute bits is ignored.
    write_file(tmp / "quord", "#!/bin/sh\n", fs::perms::owner_read | fs::perms::owner_write);
    auto e = env();
    e["QUORD_BIN"] = tmp / "quord";
    e["QUOR_STATE_DIR"] = tmp / "state2";
    RunResult missing =
        run_cli({"--json", "ps"}, e, "", std::chrono::seconds(20), copy_program(tmp / "alone"));
    EXPECT_EQ(
        missing.out,
        "{\n  \"error\": \"could not locate 'quord' binary next to quor-router (set QUORD_BIN or "
        "build workspace)\",\n  \"ok\": false\n}\n");
    EXPECT_FALSE(fs::exists(tmp / "state2"));
}

// The daemon serves the state folder its socket is in: a socket named alone brings its
// folder as the state, and a state folder that does not hold the socket starts nothing.
TEST_F(Launcher, StartsOnTheStateFolderOfItsSocketOrNotAtAll) {
    std::string moved = tmp / "moved";
    auto alone = env();
    alone.erase("QUOR_STATE_DIR");
    alone["QUOR_CONTROL_SOCKET"] = moved + "/quord.sock";
    RunResult run = run_cli({"ps"}, alone);
    EXPECT_EQ(run.status, 0) << run.err;
    auto started = argvs();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], json::array({"--state-dir", moved, "--socket", moved + "/quord.sock",
                                       "--event-socket", moved + "/events.sock"}));
    end_fake();

    const std::string elsewhere = tmp / "elsewhere/quord.sock";
    const std::vector<std::pair<std::vector<std::string>, std::map<std::string, std::string>>> refused{
        {{"ps"}, {{"QUOR_CONTROL_SOCKET", elsewhere}}},
        {{"--state-dir", tmp / "state", "--socket", elsewhere, "daemon", "start"}, {}},
    };
    for (const auto& [words, extra] : refused) {
        auto e = env();
        for (const auto& [k, v] : extra) e[k] = v;
        RunResult no = run_cli(words, e);
        EXPECT_EQ(no.status, 1);
        EXPECT_NE(no.err.find("is not in the state folder " + tmp / "state"), std::string::npos) << no.err;
    }
    EXPECT_EQ(argvs().size(), 1u);
    EXPECT_FALSE(fs::exists(tmp / "elsewhere"));
}

// Without QUORD_BIN: quord in the program's folder, its parent, or the parent's
// libexec/quor/ (where an install keeps helper programs).
TEST_F(Launcher, FindsQuordBesideTheProgram) {
    auto e = env();
    e.erase("QUORD_BIN");
    int n = 0;
    for (const std::string place : {"bin/quord", "quord", "libexec/quor/quord"}) {
        SCOPED_TRACE(place);
        std::string prefix = tmp / ("prefix" + std::to_string(++n));
        std::string program = copy_program(prefix);
        fs::create_directories(fs::path(prefix + "/" + place).parent_path());
        fs::copy_file(source_dir() + "/fakes/quord", prefix + "/" + place);
        RunResult run = run_cli({"ps"}, e, "", std::chrono::seconds(20), program);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(argvs().size(), static_cast<std::size_t>(n));
        end_fake();
        ::unlink((tmp / "state/quord.sock").c_str());
    }
}

TEST_F(Launcher, GivesUpWhenTheSocketNeverAppears) {
    scenario("delay", "30");
    RunResult run = run_cli({"ps"}, env(), "", std::chrono::seconds(20));
    EXPECT_EQ(run.err,
              "error: timed out waiting for quord socket " + tmp / "state/quord.sock" + "\n");
    EXPECT_GE(run.seconds, 3.2);
}

TEST_F(Launcher, StatusAndStopNeverStart) {
    RunResult status = run_cli({"daemon", "status"}, env());
    EXPECT_EQ(status.out, "quord is stopped (socket=" + tmp / "state/quord.sock" + ")\n");
    RunResult stop = run_cli({"daemon", "stop"}, env());
    EXPECT_EQ(stop.out, "quord was not running\n");
    EXPECT_TRUE(argvs().empty());
}

TEST(RealDaemon, StartStatusStop) {
    std::string quord = quor_sys::testing::builtProgram("quord");
    if (!fs::exists(quord)) GTEST_SKIP() << "quord is not built in this tree";
    TempDir tmp;
    std::map<std::string, std::string> env = {
        {"HOME", tmp.path()}, {"QUORD_BIN", quord}, {"QUOR_STATE_DIR", tmp / "st"}};
    RunResult start = run_cli({"--json", "daemon", "start"}, env);
    ASSERT_EQ(start.status, 0) << start.err;
    auto started = json::parse(start.out);
    EXPECT_EQ(started["already_running"], false);
    RunResult ps = run_cli({"ps"}, env);
    EXPECT_EQ(ps.status, 0) << ps.err;
    RunResult status = run_cli({"daemon", "status"}, env);
    EXPECT_EQ(status.out.rfind("quord v", 0), 0u) << status.out << status.err;
    RunResult stop = run_cli({"daemon", "stop"}, env);
    EXPECT_EQ(stop.out, "quord stopped\n");
    bool stopped = false;
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!stopped && Clock::now() < deadline) {
        stopped = run_cli({"daemon", "status"}, env).out.rfind("quord is stopped", 0) == 0;
        if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(stopped);
    if (!stopped && started.contains("pid")) ::kill(started["pid"].get<int>(), SIGKILL);
}

}  // namespace
}  // namespace quor_cli_test
