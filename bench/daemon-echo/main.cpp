// Benchmark: keystroke to echo through quord (terminal_input, then terminal_frame until the
// echo shows) beside tmux (send-keys, then capture-pane until it shows); long-poll wake
// latency after a change; state.snapshot time with 50 live sessions.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

std::string socketExchange(const std::string& socketPath, const std::string& line) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0) ::close(fd);
        return {};
    }
    ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    std::string reply;
    char buf[65536];
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        reply.append(buf, static_cast<std::size_t>(n));
        if (reply.find('\n') != std::string::npos) break;
    }
    ::close(fd);
    return reply;
}

Json call(const std::string& sock, const std::string& method, const Json& params = Json::object()) {
    std::string reply = socketExchange(
        sock, Json{{"id", "b"}, {"method", method}, {"params", params}}.dump() + "\n");
    Json r = Json::parse(reply, nullptr, false);
    if (!r.is_object() || !r.value("ok", false))
        throw std::runtime_error(method + " failed: " + reply);
    return r["result"];
}

std::string run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

}  // namespace

int main() {
    ::signal(SIGPIPE, SIG_IGN);
    char pattern[] = "/tmp/qb-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const std::string dir = pattern;
    const std::string sock = dir + "/quord.sock";
    const std::string bin = std::string(QUOR_BINARY_DIR) + "/daemon/quord";
    const std::string holder = std::string(QUOR_BINARY_DIR) + "/holder/quor-holder";

    pid_t daemon = ::fork();
    if (daemon == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::setenv("QUOR_HOLDER_BIN", holder.c_str(), 1);
        ::setenv("SHELL", "/bin/sh", 1);
        ::execl(bin.c_str(), bin.c_str(), "--state-dir", dir.c_str(), "--socket", sock.c_str(),
                "--event-socket", (dir + "/events.sock").c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::vector<pid_t> holders;
    int rc = 0;
    try {
        for (int i = 0;
             i < 500 && socketExchange(sock, "{\"id\":\"p\",\"method\":\"daemon.ping\"}\n").empty();
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));

        // Keystroke to echo through the daemon.
        Json s = call(sock, "session.spawn", {{"kind", "shell"}, {"cwd", dir}});
        holders.push_back(s["holder_pid"]);
        const std::string id = s["id"];
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Json cursor = call(sock, "session.terminal_frame", {{"id", id}})["frame_range"]["cursor"];
        const int keys = 200;
        std::vector<double> ours;
        for (int i = 0; i < keys; ++i) {
            std::string key(1, static_cast<char>('a' + i % 26));
            if (i % 60 == 59) key = "\x15";  // kill the line now and then
            auto t0 = Clock::now();
            call(sock, "session.terminal_input", {{"id", id}, {"data", key}});
            for (;;) {
                Json f = call(sock, "session.terminal_frame", {{"id", id}, {"after", cursor}});
                Json next = f["frame_range"]["cursor"];
                bool moved = next != cursor;
                cursor = next;
                if (moved) break;
            }
            if (key != "\x15") ours.push_back(ms(Clock::now() - t0));
        }

        // The same through tmux.
        std::vector<double> theirs;
        const std::string tsock = dir + "/tmux.sock";
        bool haveTmux = std::system(("tmux -S " + tsock +
                                     " new-session -d -x 120 -y 40 -s bench /bin/sh 2>/dev/null")
                                        .c_str()) == 0;
        if (haveTmux) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::string typed;
            for (int i = 0; i < keys; ++i) {
                std::string key(1, static_cast<char>('a' + i % 26));
                if (i % 60 == 59) {
                    run("tmux -S " + tsock + " send-keys -t bench C-u");
                    typed.clear();
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    continue;
                }
                typed += key;
                auto t0 = Clock::now();
                run("tmux -S " + tsock + " send-keys -t bench -l " + key);
                while (run("tmux -S " + tsock + " capture-pane -p -t bench").find(typed) ==
                       std::string::npos) {
                }
                theirs.push_back(ms(Clock::now() - t0));
            }
        }

        // Long-poll wake latency after a change.
        std::vector<double> wakes;
        for (int i = 0; i < 20; ++i) {
            std::string after =
                call(sock, "state.snapshot", {{"workspace_updates", true}})["cursor"];
            Clock::time_point woke;
            std::thread poll([&] {
                call(sock, "state.snapshot",
                     {{"workspace_updates", true}, {"after", after}, {"wait_ms", 5000}});
                woke = Clock::now();
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            auto t0 = Clock::now();
            call(sock, "notification.post", {{"title", "wake " + std::to_string(i)}});
            poll.join();
            wakes.push_back(ms(woke - t0));
        }

        // state.snapshot with 50 live sessions.
        for (int i = 1; i < 50; ++i)
            holders.push_back(
                call(sock, "session.spawn", {{"kind", "shell"}, {"cwd", dir}})["holder_pid"]);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::vector<double> snaps;
        for (int i = 0; i < 30; ++i) {
            auto t0 = Clock::now();
            call(sock, "state.snapshot");
            snaps.push_back(ms(Clock::now() - t0));
        }

        std::printf("daemon_echo_p50: %.3f ms\n", percentile(ours, 0.5));
        std::printf("daemon_echo_p99: %.3f ms\n", percentile(ours, 0.99));
        if (haveTmux) {
            std::printf("tmux_echo_p50: %.3f ms\n", percentile(theirs, 0.5));
            std::printf("tmux_echo_p99: %.3f ms\n", percentile(theirs, 0.99));
            run("tmux -S " + tsock + " kill-server");
        } else {
            std::printf("tmux_echo_p50: unavailable\n");
        }
        std::printf("long_poll_wake_p50: %.3f ms\n", percentile(wakes, 0.5));
        std::printf("long_poll_wake_max: %.3f ms\n", percentile(wakes, 1.0));
        std::printf("state_snapshot_50_sessions_p50: %.3f ms\n", percentile(snaps, 0.5));
    } catch (const std::exception& e) {
        std::cerr << "bench-daemon-echo: " << e.what() << "\n";
        rc = 1;
    }
    for (pid_t h : holders) ::kill(h, SIGKILL);
    ::kill(daemon, SIGKILL);
    ::waitpid(daemon, nullptr, 0);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return rc;
}
