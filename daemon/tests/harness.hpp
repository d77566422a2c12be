// Test harness: temporary folders, a real quord process on them, a line client for its
// control socket, and fixtures with a live daemon (one whose agent runs the test agent).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sys/proc_stat.hpp"
#include "sys/tests/temp_folder.hpp"
#include "sys/tests/test_paths.hpp"

namespace quord_test {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// Built with AddressSanitizer: its shadow memory needs far more address space than any bound
// a test would set.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

inline std::string quordBinary() {
    return quor_sys::testing::builtProgram("quord");
}
inline std::string holderBinary() {
    return quor_sys::testing::builtProgram("quor-holder");
}
inline std::string testAgentBinary() {
    return quor_sys::testing::builtProgram("quor-test-agent");
}
inline std::string fakesDir() {
    return quor_sys::testing::sourcePath("daemon/tests/fakes");
}

// Ends what the test started under it (a daemon, its holders) before it goes.
struct TempDir : quor_sys::testing::TempFolder {
    TempDir() : TempFolder("/tmp/qd-"), path(str()) {}
    std::string path;
};

// Polls `done` until it holds or the deadline passes.
inline bool waitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// One exchange on a unix socket: the line out, the reply line back (empty on failure).
inline std::string exchange(const std::string& socketPath, const std::string& line,
                            int timeoutMs = 20000) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return {};
    }
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string out = line;
    if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) {
        ::close(fd);
        return {};
    }
    std::string reply;
    char buf[65536];
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        reply.append(buf, static_cast<std::size_t>(n));
        if (reply.find('\n') != std::string::npos) break;
    }
    ::close(fd);
    auto nl = reply.find('\n');
    return nl == std::string::npos ? reply : reply.substr(0, nl);
}

// The exit status and output of a shell command line.
inline std::pair<int, std::string> runCommand(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    char buf[4096];
    std::size_t n;
    while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = p ? ::pclose(p) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// A connected client that sends nothing; -1 when the connection failed.
inline int openIdle(const std::string& socketPath) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

// A blocking listener at `path` for a test's own stand-in of a holder; -1 when it failed.
inline int listenAt(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (fd >= 0 && (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
                    ::listen(fd, 4) != 0)) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

// How many descriptors a process has open.
// The peak resident memory of a process so far, in MiB (printed beside figures, never asserted
// on a time).
inline double peakMiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

inline rlim_t openDescriptors(pid_t pid) {
    rlim_t n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

class DaemonProcess {
  public:
    explicit DaemonProcess(std::string stateDir, std::string holder = holderBinary())
        : stateDir_(std::move(stateDir)), holder_(std::move(holder)) {}
    ~DaemonProcess() {
        killHolders();
        kill(SIGKILL);
        std::error_code ec;
        fs::remove(stateDir_ + ".log", ec);
    }

    std::string log() const {
        std::ifstream in(stateDir_ + ".log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A folder searched before the fakes for the agent programs.
    std::string pathFirst;

    // Further arguments for the next start (e.g. "--http-port", "0").
    std::vector<std::string> extraArgs;

    std::string socket() const { return stateDir_ + "/quord.sock"; }
    std::string eventSocket() const { return stateDir_ + "/events.sock"; }
    pid_t pid() const { return pid_; }

    // Starts quord; returns once it answers daemon.ping.
    bool start() {
        launch();
        return waitFor([&] {
            auto r = call("daemon.ping");
            return r.is_object() && r.value("ok", false);
        });
    }

    // Starts quord and waits for it to end by itself; returns its exit code, or -1 when it
    // was still running at the deadline (it is then killed).
    int runToExit(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        launch();
        int status = 0;
        bool ended = waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
        if (!ended) {
            kill(SIGKILL);
            return -1;
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void launch() {
        pid_ = ::fork();
        if (pid_ == 0) {
            int log = ::open((stateDir_ + ".log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            // Its output and that of the holders it starts go to the log, not to the test's
            // own: a test that dies leaves no process holding the runner's pipe open.
            if (log >= 0) {
                ::dup2(log, 1);
                ::dup2(log, 2);
            }
            ::setenv("QUOR_HOLDER_BIN", holder_.c_str(), 1);
            ::setenv("SHELL", "/bin/sh", 1);
            std::string path = fakesDir() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
            if (!pathFirst.empty()) path = pathFirst + ":" + path;
            ::setenv("PATH", path.c_str(), 1);
            ::unsetenv("QUOR_CONTROL_SOCKET");
            std::string bin = quordBinary();
            std::string sock = socket(), events = eventSocket();
            std::vector<std::string> words{bin, "--state-dir", stateDir_, "--socket", sock,
                                           "--event-socket", events};
            words.insert(words.end(), extraArgs.begin(), extraArgs.end());
            std::vector<char*> argv;
            for (auto& w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            ::execv(bin.c_str(), argv.data());
            ::_exit(127);
        }
    }

    // Ends quord; returns its exit status.
    int kill(int sig) {
        if (pid_ <= 0) return -1;
        ::kill(pid_, sig);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

    // The whole reply object, or null when nothing came back.
    Json call(const std::string& method, const Json& params = Json::object(),
              int timeoutMs = 20000) const {
        Json req{{"id", "t-1"}, {"method", method}, {"params", params}};
        std::string reply = exchange(socket(), req.dump() + "\n", timeoutMs);
        if (reply.empty()) return nullptr;
        return Json::parse(reply, nullptr, false);
    }

    // The result of a call that must succeed.
    Json ok(const std::string& method, const Json& params = Json::object(),
            int timeoutMs = 20000) const {
        Json r = call(method, params, timeoutMs);
        if (!r.is_object() || !r.value("ok", false))
            throw std::runtime_error(method + " failed: " + (r.is_null() ? "no reply" : r.dump()));
        return r["result"];
    }

    void killHolders() {
        if (pid_ <= 0) return;
        Json r = call("session.list");
        if (!r.is_object() || !r.value("ok", false)) return;
        for (const auto& s : r["result"]["sessions"])
            if (s.contains("holder_pid")) ::kill(s["holder_pid"].get<pid_t>(), SIGKILL);
    }

  private:
    std::string stateDir_;
    std::string holder_;
    pid_t pid_ = -1;
};

// A loopback port nobody listens on now.
inline int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t length = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Another test may take the chosen port before the daemon binds it: choose again. `more` are
// further arguments of the daemon.
inline bool startOnAFreePort(DaemonProcess& d, const std::vector<std::string>& more = {}) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        d.extraArgs = {"--http-port", std::to_string(freePort())};
        d.extraArgs.insert(d.extraArgs.end(), more.begin(), more.end());
        if (d.start()) return true;
    }
    return false;
}

// Runs `run` with daemon bounds lowered through their test-only variables, which are gone again
// afterwards (also when `run` stops at a failed assertion), so later daemons start with the
// built-in bounds.
template <class Run>
auto withLoweredBounds(std::initializer_list<std::pair<const char*, std::size_t>> bounds, Run&& run) {
    struct Restore {
        std::vector<const char*> names;
        ~Restore() {
            for (const char* name : names) ::unsetenv(name);
        }
    } restore;
    for (const auto& [name, value] : bounds) {
        ::setenv(name, std::to_string(value).c_str(), 1);
        restore.names.push_back(name);
    }
    return run();
}

// "code: message" of a refused reply, or what came back instead.
inline std::string refusalOf(const Json& r) {
    if (r.is_object() && r.contains("error") && r["error"].is_object())
        return r["error"].value("code", "") + ": " + r["error"].value("message", "");
    return "not refused: " + (r.is_null() ? std::string("no reply") : r.dump().substr(0, 200));
}

inline bool holderBuilt() {
    return ::access(holderBinary().c_str(), X_OK) == 0;
}

// A started quord on a fresh state folder, with helpers for the sessions it runs.
class LiveDaemon : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!holderBuilt()) GTEST_SKIP() << "quor-holder is not built";
        ASSERT_TRUE(daemon.start()) << "quord did not answer";
    }

    Json spawn(const Json& params) { return daemon.ok("session.spawn", params); }
    // A shell takes a prompt only once it is in front of its own terminal, which a loaded
    // machine may take a while to reach after the spawn.
    Json spawnShellAtPrompt(const std::string& cwd) {
        Json s = spawn({{"kind", "shell"}, {"cwd", cwd}});
        waitFor([&] {
            const Json i = daemon.ok("session.inspect", {{"id", s["id"]}});
            return i.contains("pid") && i["terminal_foreground_pgid"] == i["pid"];
        });
        return s;
    }
    Json session(const std::string& id) {
        Json list = daemon.ok("session.list");
        for (const auto& s : list["sessions"])
            if (s["id"] == id) return s;
        return nullptr;
    }
    // Polls terminal frames (from `after` when given) until the tail holds `text`.
    Json frameWith(const std::string& id, const std::string& text, const Json& after = nullptr) {
        Json frame;
        waitFor([&] {
            Json p{{"id", id}, {"frame_updates", true}};
            if (!after.is_null()) p["after"] = after;
            frame = daemon.ok("session.terminal_frame", p);
            return frame["pty_tail"].get<std::string>().find(text) != std::string::npos;
        });
        return frame;
    }
    // The cursor of a terminal that has stopped printing: frames are read from the first one
    // until one comes back unchanged. Null when it kept printing.
    Json settledCursor(const std::string& id) {
        Json cursor = frameWith(id, "")["frame_range"]["cursor"];
        const bool settled = waitFor([&] {
            const Json f = daemon.ok("session.terminal_frame", {{"id", id}, {"after", cursor}});
            if (f["frame_range"]["cursor"] == cursor) return true;
            cursor = f["frame_range"]["cursor"];
            return false;
        });
        return settled ? cursor : Json(nullptr);
    }
    // Waits until the session's screen shows `text`.
    bool screenShows(const std::string& id, const std::string& text) {
        return waitFor([&] {
            Json i = daemon.ok("session.inspect", {{"id", id}});
            for (const auto& l : i["screen_lines"])
                if (l.get<std::string>().find(text) != std::string::npos) return true;
            return false;
        });
    }
    Json waitScreen(const std::string& id, const std::string& state) {
        Json s;
        waitFor([&] {
            s = daemon.ok("session.inspect", {{"id", id}});
            return s["screen_state"] == state;
        });
        return s;
    }

    TempDir dir;
    DaemonProcess daemon{dir.path};
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A quord whose "claude" and "codex" run the test agent on a script of the test's.
class AgentDaemon : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::access(holderBinary().c_str(), X_OK) != 0 ||
            ::access(testAgentBinary().c_str(), X_OK) != 0)
            GTEST_SKIP() << "quor-holder or the test agent is not built";
        fs::create_directories(dir.path + "/bin");
        for (const char* program : {"claude", "codex"}) {
            const std::string launcher = dir.path + "/bin/" + program;
            std::ofstream(launcher)
                << "#!/bin/sh\nexec '" << testAgentBinary() << "' agent.script\n";
            ::chmod(launcher.c_str(), 0755);
        }
        daemon.pathFirst = dir.path + "/bin";
        ASSERT_TRUE(daemon.start()) << "quord did not answer";
    }

    // Starts a session on the script, in a folder of its own that holds the script, with
    // further spawn parameters when given.
    std::string start(const std::vector<std::string>& lines, Json params = Json::object()) {
        const std::string folder = dir.path + "/run-" + std::to_string(++count);
        fs::create_directories(folder);
        std::ofstream out(folder + "/agent.script");
        for (const auto& l : lines) out << l << "\n";
        out.close();
        if (!params.contains("kind")) params["kind"] = "claude";
        params["cwd"] = folder;
        Json s = daemon.ok("session.spawn", params);
        return s["id"];
    }
    Json inspect(const std::string& id) { return daemon.ok("session.inspect", {{"id", id}}); }
    Json waitFor(const std::string& id, const std::string& key, const std::string& value) {
        Json s;
        quord_test::waitFor([&] {
            s = inspect(id);
            return s[key] == value;
        });
        return s;
    }
    std::string file(const std::string& name) { return dir.path + "/" + name; }

    TempDir dir;
    DaemonProcess daemon{dir.path + "/state"};
    int count = 0;
};

}  // namespace quord_test
