// Process-level behaviour outside the golden table: the worker loop and its interrupt, the
// token read from a private file, and the connect bound of the daemon client.
#include <gtest/gtest.h>

#include "harness.hpp"

namespace quor_cli_test {
namespace {

using nlohmann::json;

extern "C" char** environ;

// Starts the binary with stdout and stderr going to files; returns its pid.
pid_t start_cli(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                const std::string& out, const std::string& err,
                const std::string& program = binary_path()) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argv_s{program};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s{"ASAN_OPTIONS=detect_leaks=0"};
    for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

template <typename Pred>
bool wait_for(Pred pred, std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    while (!pred()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int interrupt_and_wait(pid_t pid) {
    ::kill(pid, SIGINT);
    int status = 0;
    bool done =
        wait_for([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(10));
    if (!done) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST(Worker, LoopPrintsClaimedTicksAndEndsOnInterrupt) {
    for (bool claimed : {true, false}) {
        SCOPED_TRACE(claimed ? "claimed" : "nothing claimed");
        TempDir tmp;
        std::string socket = tmp / "d.sock";
        FakeDaemon daemon(socket, std::string(R"({"id":"x","ok":true,"result":{"claimed":)") +
                                      (claimed ? "true" : "false") + "}}\n");
        pid_t pid = start_cli({"worker", "--loop", "--interval-ms", "50", "--cwd", tmp.path()},
                              {{"HOME", tmp.path()}, {"QUOR_CONTROL_SOCKET", socket}}, tmp / "out",
                              tmp / "err");
        ASSERT_TRUE(wait_for([&] { return daemon.lines().size() >= 3; }, std::chrono::seconds(10)));
        EXPECT_EQ(interrupt_and_wait(pid), 0);
        auto lines = daemon.lines();
        for (const auto& line : lines)
            EXPECT_EQ(normalize_request(line),
                      "{\"id\":\"ID\",\"method\":\"board.worker.tick\",\"params\":{\"channel\":"
                      "null,\"cwd\":\"" +
                          fs::canonical(tmp.path()).string() + "\",\"project\":null}}\n");
        std::string out = read_file(tmp / "out");
        if (claimed) {
            // One printed result per answered tick.
            std::size_t count = 0;
            for (std::size_t at = 0; (at = out.find("\"claimed\": true", at)) != std::string::npos;
                 ++at)
                ++count;
            EXPECT_GE(count, lines.size() - 1);
        } else {
            EXPECT_EQ(out, "");
        }
        EXPECT_EQ(read_file(tmp / "err"), "");
    }
}

TEST(Worker, FailedTicksAreReportedAndTheLoopGoesOn) {
    TempDir tmp;
    pid_t pid = start_cli({"worker", "--loop", "--interval-ms", "100", "--cwd", tmp.path()},
                          {{"HOME", tmp.path()},
                           {"QUOR_CONTROL_SOCKET", tmp / "none.sock"},
                           {"QUORD_BIN", tmp / "none"}},
                          tmp / "out", tmp / "err", copy_program(tmp / "alone"));
    const std::string line =
        "worker tick error: could not locate 'quord' binary next to quor-router (set QUORD_BIN or "
        "build workspace)\n";
    ASSERT_TRUE(wait_for([&] { return read_file(tmp / "err").size() >= 2 * line.size(); },
                         std::chrono::seconds(10)));
    EXPECT_EQ(interrupt_and_wait(pid), 0);
    std::string err = read_file(tmp / "err");
    EXPECT_EQ(err.substr(0, 2 * line.size()), line + line);
    EXPECT_EQ(read_file(tmp / "out"), "");
}

TEST(Devices, BearerTokenFromPrivateFile) {
    TempDir tmp;
    std::string socket = tmp / "d.sock";
    FakeDaemon daemon(socket, "{\"id\":\"x\",\"ok\":true,\"result\":{}}\n");
    std::map<std::string, std::string> env = {{"HOME", tmp.path()},
                                              {"QUOR_CONTROL_SOCKET", socket}};
    std::vector<std::string> args = {
        "devices",   "add-remote",          "--name",     "n", "--tunnel-url",
        "https://t", "--bearer-token-file", tmp / "token"};
    write_file(tmp / "token", "qrd_secret\n", fs::perms::owner_read | fs::perms::owner_write);
    RunResult run = run_cli(args, env);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(daemon.lines().size(), 1u);
    EXPECT_EQ(
        normalize_request(daemon.lines()[0]),
        R"({"id":"ID","method":"devices.add_remote","params":{"bearer_token":"qrd_secret","name":"n","platform":"linux","role":"server","stream_enabled":true,"tunnel_url":"https://t"}})"
        "\n");
    // A token file others may read is refused, and nothing is sent.
    fs::permissions(tmp / "token",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    RunResult refused = run_cli(args, env);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "error: Cannot read the bearer token from " + tmp / "token" +
                               " (use a regular file with mode 0600)\n");
    EXPECT_EQ(daemon.lines().size(), 1u);
}

TEST(RpcClient, ConnectIsBoundedByThreeSeconds) {
    TempDir tmp;
    std::string socket = tmp / "d.sock";
    // A listener whose backlog is full never completes a connection.
    int fd = listen_unix(socket, 0);
    std::vector<int> held;
    for (int i = 0; i < 2; ++i) {
        int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
        ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        held.push_back(c);
    }
    RunResult run = run_cli({"ps"}, {{"HOME", tmp.path()}, {"QUOR_CONTROL_SOCKET", socket}}, "",
                            std::chrono::seconds(15));
    EXPECT_EQ(run.err, "error: timed out connecting to " + socket + "\n");
    EXPECT_GE(run.seconds, 2.9);
    EXPECT_LT(run.seconds, 8.0);
    for (int c : held) ::close(c);
    ::close(fd);
}

}  // namespace
}  // namespace quor_cli_test
