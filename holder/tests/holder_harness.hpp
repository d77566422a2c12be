// Test support: a real quor-holder process on a temporary folder, a client of its socket,
// the test agent's scripts, and bounded waits.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "sys/tests/temp_folder.hpp"
#include "sys/tests/test_paths.hpp"

extern char** environ;

namespace holder_test {

namespace fs = std::filesystem;
using json = nlohmann::json;

inline const std::string kHolder = quor_sys::testing::builtProgram("quor-holder");
inline const std::string kAgent = quor_sys::testing::builtProgram("quor-test-agent");

// Polls `pred` until it holds or the deadline passes.
inline bool eventually(const std::function<bool()>& pred, int timeout_ms = 5000) {
    // The steady clock keeps the deadline right when the wall clock is changed during a test.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last check after the deadline, so a condition that came true during the final sleep
    // still counts. `pred` therefore runs at least once, even with a time-out of 0, and has to
    // bear being called again and again.
    return pred();
}

// A file that cannot be opened reads as "", just like an empty one; metadata() relies on this
// while there is no metadata file yet.
inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Ends what the test started under it (a holder, its shell) before it goes.
class TempDir : public quor_sys::testing::TempFolder {
  public:
    // The base class is built before path_, so str() already names the folder here.
    TempDir() : TempFolder("quor-holder-test-"), path_(str()) {}
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// One socket connection speaking request lines.
class Client {
  public:
    explicit Client(const std::string& path) {
        // SOCK_CLOEXEC keeps this connection out of holders spawned later; an inherited copy would
        // hold it open after the client closes its own.
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        // A failed connect is only recorded, so ready() can try again while the holder is still
        // starting.
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return connected_; }
    void send_raw(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
            // SIGPIPE would end the whole test program. The rest of the bytes is then dropped
            // without a report, and the caller notices by the reply.
            ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }
    // Closes the sending half alone: the holder sees end of stream, while its replies can still be
    // read.
    void shutdown_send() { ::shutdown(fd_, SHUT_WR); }
    // The next reply line, or none at end of stream or after the time-out.
    std::optional<std::string> read_line(int timeout_ms = 5000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            // One read may bring several lines. Those after the first stay in buffer_ and are
            // handed out by later calls before the socket is touched again.
            size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            end - std::chrono::steady_clock::now())
                            .count();
            // The time left is worked out anew on each round, so a reply arriving in many pieces
            // shares one deadline instead of restarting it.
            if (left <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
            char buf[65536];
            ssize_t n = ::read(fd_, buf, sizeof buf);
            // At end of stream, bytes without a closing newline stay in buffer_ and are not
            // returned as a line.
            if (n <= 0) return std::nullopt;
            buffer_.append(buf, static_cast<size_t>(n));
        }
    }
    // Replies are matched to requests by order alone, so no earlier reply may still be unread when
    // this is called. No reply in time gives a null value.
    json request(const json& req) {
        send_raw(req.dump() + "\n");
        auto line = read_line();
        if (!line) return json();
        return json::parse(*line);
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
    std::string buffer_;
};

// A holder process started on a spec in a temporary folder.
class HolderRun {
  public:
    HolderRun() {
        // The folders "run" and "meta" are not created here. Tests change these defaults through
        // spec() or agent() before start(), which writes them to the file.
        spec_ = {{"session_id", "sess-1"},
                 {"title", "Test"},
                 {"cwd", dir_.path().string()},
                 {"kind", "shell"},
                 {"argv", {"/bin/sh"}},
                 {"holders_dir", dir_.path().string()},
                 {"socket_path", (dir_.path() / "run" / "h.sock").string()},
                 {"metadata_path", (dir_.path() / "meta" / "h.json").string()},
                 {"cols", 80},
                 {"rows", 24}};
    }
    ~HolderRun() {
        // pid_ is -1 before start() and after wait_exit() has collected the process; kill(-1)
        // would signal every process the user may signal. This body runs before dir_ is destroyed,
        // so the holder is gone when its folder is removed.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int st = 0;
            ::waitpid(pid_, &st, 0);
        }
    }
    json& spec() { return spec_; }
    const fs::path& dir() const { return dir_.path(); }
    fs::path spec_path() const { return dir_.path() / "spec.json"; }
    std::string socket_path() const { return spec_["socket_path"]; }
    std::string metadata_path() const { return spec_["metadata_path"]; }

    // Runs the test agent on a script of commands.
    void agent(const std::vector<std::string>& lines, const std::string& kind = "shell") {
        fs::path script = dir_.path() / "agent.script";
        std::ofstream out(script);
        for (const auto& l : lines) out << l << "\n";
        spec_["argv"] = {kAgent, script.string()};
        spec_["kind"] = kind;
    }

    void start(const std::vector<std::string>& args = {}, const std::string& spec_text = "") {
        // The unnamed stream closes at the end of this statement, so the new process finds a
        // complete file.
        std::ofstream(spec_path()) << (spec_text.empty() ? spec_.dump() : spec_text);
        std::vector<std::string> argv = {kHolder};
        if (args.empty()) {
            argv.push_back("--spec");
            argv.push_back(spec_path().string());
        } else {
            argv.insert(argv.end(), args.begin(), args.end());
        }
        // These pointers lead into the strings of `argv`, which must not change until the spawn is
        // done; the null pointer ends the list.
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        std::string err_path = (dir_.path() / "stderr.txt").string();
        posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        ::posix_spawn(&pid_, kHolder.c_str(), &fa, nullptr, cargv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
    }

    // Waits for the socket to answer ping.
    bool ready() {
        // Each try makes a new Client, because a client connects just once, in its constructor.
        return eventually([&] {
            Client c(socket_path());
            return c.connected() && c.request({{"op", "ping"}}).value("ok", false);
        });
    }
    // Gives the exit code, or 128 plus the signal number: a holder ended by SIGKILL (9) gives 137.
    // None means it was still running at the time-out.
    std::optional<int> wait_exit(int timeout_ms = 10000) {
        std::optional<int> status;
        eventually(
            [&] {
                int st = 0;
                if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                    // Once collected, the number may be given to another process, so the
                    // destructor must not signal it.
                    pid_ = -1;
                    status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                    return true;
                }
                return false;
            },
            timeout_ms);
        return status;
    }
    std::string stderr_text() const { return read_file(dir_.path() / "stderr.txt"); }
    pid_t pid() const { return pid_; }
    json metadata() const {
        std::string text = read_file(metadata_path());
        // A missing or empty file gives null, and a member read from that with [] is null too, so
        // a test polling for "exit_code" simply goes on waiting. Parsing does not throw on broken
        // text.
        return text.empty() ? json() : json::parse(text, nullptr, false);
    }

  private:
    TempDir dir_;
    json spec_;
    pid_t pid_ = -1;
};

inline json inspect(Client& c) {
    return c.request({{"op", "inspect"}});
}

// `reply` must hold a snapshot with screen lines, since [] on a const value does not add what is
// missing. Rows are joined by newlines, so text that wraps at the right edge is not found as one
// piece.
inline std::string screen_text(const json& reply) {
    std::string out;
    for (const auto& l : reply["snapshot"]["screen_lines"]) out += l.get<std::string>() + "\n";
    return out;
}

}  // namespace holder_test
