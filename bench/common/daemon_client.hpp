// What the daemon benchmarks share: a quord started on a temporary folder with the built
// holder, one-line calls on its control socket, tmux commands, and percentiles.
#pragma once

#include <fcntl.h>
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
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "sys/proc_stat.hpp"
#include "sys/tests/test_paths.hpp"

namespace quor_bench {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Sorts its own copy and takes the nearest rank without interpolating. For 200 samples and p =
// 0.99 the index is 197.01 + 0.5, cut to 197: the third largest. For four samples and p = 0.5 it
// is 2, the upper of the middle two.
inline double percentile(std::vector<double> v, double p) {
    // Without this, size() - 1 would wrap around for an empty run.
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// Resident memory of a process (this one by default) in MiB, from /proc.
inline double residentMiB(const std::string& pid = "self") {
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    // The value is given in kB with padding before it and the unit after it; stod skips the first
    // and stops at the second.
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    // Reached when the process is gone or has no such line, as with a zombie.
    return 0;
}

// Sends one request on a connection of its own and returns the reply with its line feed. The
// result is empty when the connection fails, which the start-up wait in BenchDaemon relies on.
inline std::string socketExchange(const std::string& socketPath, const std::string& line) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address was zeroed and the last byte is never written, so the path stays terminated.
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
        // A reply can arrive in several pieces; the line feed ends it without waiting for the peer
        // to close.
        if (reply.find('\n') != std::string::npos) break;
    }
    ::close(fd);
    return reply;
}

// Returns the "result" of a successful reply and throws, with the raw reply in the message, for
// everything else.
inline Json call(const std::string& sock, const std::string& method,
                 const Json& params = Json::object()) {
    std::string reply = socketExchange(
        sock, Json{{"id", "b"}, {"method", method}, {"params", params}}.dump() + "\n");
    // With exceptions off, empty or broken text parses to a discarded value. That is not an
    // object, so it ends in the same throw as a refused request.
    Json r = Json::parse(reply, nullptr, false);
    if (!r.is_object() || !r.value("ok", false))
        throw std::runtime_error(method + " failed: " + reply);
    return r["result"];
}

// Returns what the shell command wrote to standard output. The exit status is dropped, and a
// command that could not be started gives an empty string.
inline std::string run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

// A quord on a fresh temporary folder, stopped (with the holders it reports) at the end.
// `env` is set in its environment after the defaults (e.g. HOME, SHELL for its sessions).
class BenchDaemon {
  public:
    explicit BenchDaemon(const std::vector<std::pair<std::string, std::string>>& env = {}) {
        // mkdtemp writes the chosen name into this array, so it cannot be a string literal.
        char pattern[] = "/tmp/qb-XXXXXX";
        if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        dir = pattern;
        sock = dir + "/quord.sock";
        // QUORD_BIN and QUOR_HOLDER_BIN put another build's daemon beside this build's app.
        const std::string bin = binary("QUORD_BIN", "quord");
        const std::string holder = binary("QUOR_HOLDER_BIN", "quor-holder");
        pid = ::fork();
        // The child either becomes the daemon or leaves through _exit, which skips the exit
        // handlers and buffered output it inherited from the benchmark.
        if (pid == 0) {
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            ::setenv("QUOR_HOLDER_BIN", holder.c_str(), 1);
            ::setenv("SHELL", "/bin/sh", 1);
            // Set after the defaults and with overwriting on, so a caller's SHELL replaces
            // /bin/sh.
            for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
            ::execl(bin.c_str(), bin.c_str(), "--state-dir", dir.c_str(), "--socket", sock.c_str(),
                    "--event-socket", (dir + "/events.sock").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Pings until any reply comes, for 500 tries 10 ms apart, so about 5 s. Running out of
        // tries is not reported here; if the daemon still does not answer, the next call() throws.
        for (int i = 0; i < 500 && socketExchange(sock, R"({"id":"p","method":"daemon.ping"})"
                                                        "\n")
                                        .empty();
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The daemon is killed and reaped before its folder is removed, so it can no longer write
    // there.
    ~BenchDaemon() {
        for (pid_t h : holders) ::kill(h, SIGKILL);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        // The overload with an error code does not throw for file system errors, which must not
        // leave a destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // A variable set to an empty string counts as unset.
    static std::string binary(const char* variable, const char* name) {
        const char* set = std::getenv(variable);
        return set && *set ? set : quor_sys::testing::builtProgram(name);
    }
    // A copy would kill the same processes and remove the same folder a second time.
    BenchDaemon(const BenchDaemon&) = delete;
    BenchDaemon& operator=(const BenchDaemon&) = delete;

    // A shell session; its holder is remembered for the end.
    Json spawnShell() {
        Json s = call(sock, "session.spawn", {{"kind", "shell"}, {"cwd", dir}});
        // Only sessions started through here are remembered; the holder of one spawned with a
        // plain call() is not killed by the destructor.
        holders.push_back(s["holder_pid"]);
        return s;
    }

    std::string dir, sock;
    pid_t pid = -1;
    std::vector<pid_t> holders;
};

}  // namespace quor_bench
