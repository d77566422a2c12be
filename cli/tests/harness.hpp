// Test harness for the real quor-radozu binary: a temporary folder, a recording daemon socket
// that answers each request line with a canned reply, and a runner with a bounded wait.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "sys/tests/temp_folder.hpp"
#include "sys/tests/test_paths.hpp"

namespace quor_cli_test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline std::string binary_path() {
    return quor_sys::testing::builtProgram("quor-radozu");
}
inline std::string source_dir() {
    return quor_sys::testing::sourcePath("cli/tests");
}

// A copy of the program in `dir`/bin/. Unlike the build tree's bin/, which holds the real
// quord, nothing is beside it, so it finds no daemon unless QUORD_BIN names one.
inline std::string copy_program(const std::string& dir) {
    fs::create_directories(dir + "/bin");
    std::string copy = dir + "/bin/quor-radozu";
    fs::copy_file(binary_path(), copy, fs::copy_options::overwrite_existing);
    return copy;
}

// Ends what the test started under it (a daemon, its holders) before it goes.
class TempDir : public quor_sys::testing::TempFolder {
  public:
    TempDir() : TempFolder("quor-cli-") {}
    const std::string& path() const { return str(); }
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::string& path, const std::string& text, fs::perms perms) {
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, perms);
}

inline int listen_unix(const std::string& path, int backlog = 16) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Accepts connections on a unix socket; records each first line; answers with `reply` (when
// `answer` is set) and closes.
class FakeDaemon {
  public:
    explicit FakeDaemon(std::string path, std::string reply = "", bool answer = true)
        : path_(std::move(path)), reply_(std::move(reply)), answer_(answer) {
        fd_ = listen_unix(path_);
        thread_ = std::thread([this] { serve(); });
    }
    FakeDaemon(const FakeDaemon&) = delete;
    FakeDaemon& operator=(const FakeDaemon&) = delete;
    ~FakeDaemon() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    // The recorded lines once there are at least `count` (a writer that reads no reply may
    // have ended before its line was taken in), or whatever came within the limit.
    std::vector<std::string> wait_lines(std::size_t count,
                                        std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        auto deadline = Clock::now() + limit;
        while (lines().size() < count && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return lines();
    }

  private:
    void serve() {
        std::vector<int> held;
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            std::string line;
            char ch = 0;
            auto deadline = Clock::now() + std::chrono::seconds(5);
            pollfd cp{c, POLLIN, 0};
            while (Clock::now() < deadline && ::poll(&cp, 1, 50) >= 0) {
                if ((cp.revents & (POLLIN | POLLHUP)) == 0) continue;
                ssize_t n = ::read(c, &ch, 1);
                if (n <= 0) break;
                line += ch;
                if (ch == '\n') break;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                lines_.push_back(line);
            }
            if (answer_) {
                if (!reply_.empty()) (void)!::write(c, reply_.data(), reply_.size());
                ::close(c);
            } else {
                held.push_back(c);
            }
        }
        for (int c : held) ::close(c);
    }

    std::string path_, reply_;
    bool answer_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::thread thread_;
};

struct RunResult {
    std::string out, err;
    int status = -1;
    double seconds = 0;
};

// Runs the binary with exactly the given environment and standard input (a terminal is never
// given); kills it after `limit`.
inline RunResult run_cli(const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env,
                         const std::string& input = "",
                         std::chrono::milliseconds limit = std::chrono::seconds(20),
                         const std::string& program = binary_path()) {
    int in[2], out[2], err[2];
    (void)!::pipe2(in, O_CLOEXEC);
    (void)!::pipe2(out, O_CLOEXEC);
    (void)!::pipe2(err, O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> argv_s{program};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s;
    for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
    env_s.push_back("ASAN_OPTIONS=detect_leaks=0");
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    auto start = Clock::now();
    pid_t pid = 0;
    RunResult result;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        return result;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    std::string_view pending = input;
    int to_child = in[1];
    if (pending.empty()) {
        ::close(to_child);
        to_child = -1;
    }
    int fds_open = 2;
    bool out_open = true, err_open = true;
    auto deadline = start + limit;
    while (fds_open > 0 && Clock::now() < deadline) {
        pollfd p[3] = {{out_open ? out[0] : -1, POLLIN, 0},
                       {err_open ? err[0] : -1, POLLIN, 0},
                       {to_child, POLLOUT, 0}};
        ::poll(p, 3, 50);
        char buf[8192];
        for (int k = 0; k < 2; ++k) {
            if (p[k].fd < 0 || (p[k].revents & (POLLIN | POLLHUP)) == 0) continue;
            ssize_t n = ::read(p[k].fd, buf, sizeof buf);
            if (n > 0) {
                (k == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
            } else {
                (k == 0 ? out_open : err_open) = false;
                --fds_open;
            }
        }
        if (to_child >= 0 && (p[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            ssize_t n = ::write(to_child, pending.data(), pending.size());
            if (n > 0) pending.remove_prefix(static_cast<std::size_t>(n));
            if (n < 0 || pending.empty()) {
                ::close(to_child);
                to_child = -1;
            }
        }
    }
    if (to_child >= 0) ::close(to_child);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    while (Clock::now() < deadline && ::waitpid(pid, &status, WNOHANG) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (Clock::now() >= deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        result.status = -9;
    } else {
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return result;
}

// Replaces the random request id of a recorded line with ID, after checking its form.
inline std::string normalize_request(const std::string& line) {
    const std::string prefix = "{\"id\":\"cli-";
    if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 9) return "BAD:" + line;
    for (std::size_t i = prefix.size(); i < prefix.size() + 8; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(line[i])) ||
            std::isupper(static_cast<unsigned char>(line[i])))
            return "BAD:" + line;
    return "{\"id\":\"ID" + line.substr(prefix.size() + 8);
}

}  // namespace quor_cli_test
