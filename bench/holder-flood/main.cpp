// Benchmark: a child writing 200 MB as fast as it can, read by a bare loop on the terminal
// master (the raw limit), through a holder (until it has consumed everything), and under
// tmux; request round trips during the flood; the resident memory of an idle holder.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/common/run_length.hpp"
#include "sys/tests/test_paths.hpp"

// The program plays both ends of the flood: started with --child it is the writer, otherwise it
// launches itself as that writer behind three different readers. main runs raw_pty_rate,
// holder_flood and tmux_rate in turn with one byte count, keeps the best rate of each and pools
// the holder's request times over the rounds. Holder runs go through start_holder, then requests
// over Client connections, then stop_holder, which also removes the run's directory. The idle
// memory figure comes last, from a separate holder running a plain shell.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// The child: raw terminal output (no newline translation), then exit.
int run_child(uint64_t bytes) {
    struct termios t {};
    // When output is not a terminal tcgetattr fails and the mode is left alone. On a terminal,
    // newline translation would turn "\r\n" into "\r\r\n", and the reader would receive more bytes
    // than the child counts.
    if (::tcgetattr(1, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(1, TCSANOW, &t);
    }
    std::string block;
    // Each line carries the block's length so far, so lines differ: the first ends in 68, the
    // second in 140. The last append may take the block past 65536.
    while (block.size() < 65536) {
        block += "\x1b[32mok\x1b[0m line of agent output with some words to wrap and scroll ";
        block += std::to_string(block.size());
        block += "\r\n";
    }
    uint64_t left = bytes;
    while (left > 0) {
        // The last write is cut to what is left, so the total is exact even where it ends in the
        // middle of a line. After a partial write the next one starts at the head of the block
        // again; the count matters here, not the text.
        size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
        ssize_t w = ::write(1, block.data(), n);
        if (w <= 0) return 1;
        left -= static_cast<uint64_t>(w);
    }
    return 0;
}

// Megabytes per second (millions of bytes) that a plain read loop gets from the terminal master.
// The clock starts before the fork, so the child's start and the building of its block are
// included.
double raw_pty_rate(const std::string& self, uint64_t bytes) {
    int master = -1;
    int slave = -1;
    struct winsize ws {};
    // The same 120 by 40 as the holder's spec and the tmux session, so the three sides have equal
    // terminals.
    ws.ws_col = 120;
    ws.ws_row = 40;
    ::openpty(&master, &slave, nullptr, nullptr, &ws);
    auto start = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        ::close(master);
        ::execl(self.c_str(), self.c_str(), "--child", std::to_string(bytes).c_str(), nullptr);
        ::_exit(127);
    }
    ::close(slave);
    std::vector<char> buf(65536);
    uint64_t got = 0;
    while (got < bytes) {
        ssize_t n = ::read(master, buf.data(), buf.size());
        // The parent has closed its slave end, so once the child exits the read fails instead of
        // blocking forever. The rate is then worked out from what did arrive.
        if (n <= 0) break;
        got += static_cast<uint64_t>(n);
    }
    // Taken before the close and the wait, so that teardown does not count.
    double secs = seconds_since(start);
    ::close(master);
    // With the master closed, a child still writing gets an error and exits, which lets this wait
    // finish.
    int st = 0;
    ::waitpid(pid, &st, 0);
    return static_cast<double>(got) / secs / 1e6;
}

// A blocking connection that exchanges JSON values, one per line, one request at a time. It owns
// its descriptor and closes it on destruction, so an instance must not be copied.
class Client {
  public:
    explicit Client(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // snprintf keeps the path terminated and cuts it to the field's size, so the socket's
        // directory has to have a short name.
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() { ::close(fd_); }
    bool ok() const { return ok_; }
    // Sends one line and blocks until a whole line comes back. A failed send or a closed
    // connection gives a null value; a line that is not JSON gives a discarded value, as parse is
    // told not to throw.
    json request(const json& req) {
        std::string line = req.dump() + "\n";
        if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) < 0) return json();
        for (;;) {
            // The buffer is searched before reading, because an earlier read may have brought in
            // more than its own reply. Bytes after the newline stay for the next call.
            size_t nl = buf_.find('\n');
            if (nl != std::string::npos) {
                std::string reply = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return json::parse(reply, nullptr, false);
            }
            char tmp[65536];
            ssize_t n = ::read(fd_, tmp, sizeof tmp);
            if (n <= 0) return json();
            buf_.append(tmp, static_cast<size_t>(n));
        }
    }

  private:
    int fd_ = -1;
    bool ok_ = false;
    std::string buf_;
};

struct Holder {
    fs::path dir;
    std::string socket;
    pid_t pid = -1;
};

// Writes the spec into a fresh temporary directory, spawns the holder on it and waits until it
// answers a ping. The caller must hand the result to stop_holder, which ends the process and
// deletes the directory.
Holder start_holder(const std::vector<std::string>& argv) {
    Holder h;
    std::string tmpl = (fs::temp_directory_path() / "quor-bench-XXXXXX").string();
    // mkdtemp replaces the X characters in place, hence the writable string.
    h.dir = ::mkdtemp(tmpl.data());
    h.socket = (h.dir / "h.sock").string();
    json spec = {{"session_id", "bench"},
                 {"title", "bench"},
                 {"cwd", h.dir.string()},
                 {"kind", "shell"},
                 {"argv", argv},
                 {"holders_dir", h.dir.string()},
                 {"socket_path", h.socket},
                 {"metadata_path", (h.dir / "meta.json").string()},
                 {"cols", 120},
                 {"rows", 40}};
    fs::path spec_path = h.dir / "spec.json";
    // The unnamed stream is closed at the end of this statement, so the spec is completely written
    // before the holder is spawned.
    std::ofstream(spec_path) << spec.dump();
    std::string holder = quor_sys::testing::builtProgram("quor-holder");
    std::vector<std::string> args = {holder, "--spec", spec_path.string()};
    std::vector<char*> cargs;
    // These pointers refer into args, which must stay unchanged until the spawn; the null after
    // them ends the list.
    for (auto& a : args) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    ::posix_spawn(&h.pid, holder.c_str(), nullptr, nullptr, cargs.data(), environ);
    // The socket does not exist until the holder has made it, so each try opens a new connection.
    // After 500 tries, at least 5 s of sleeping, the holder is returned even if it has not
    // answered.
    for (int i = 0; i < 500; ++i) {
        Client c(h.socket);
        if (c.ok() && c.request({{"op", "ping"}}).value("ok", false)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return h;
}

void stop_holder(Holder& h) {
    {
        // The inner scope closes this connection before the wait for the holder's exit begins.
        Client c(h.socket);
        c.request({{"op", "shutdown_holder"}});
    }
    int st = 0;
    // Polls for about 10 s and stops as soon as the process has been reaped.
    for (int i = 0; i < 1000 && ::waitpid(h.pid, &st, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(h.pid, SIGKILL);
    ::waitpid(h.pid, &st, 0);
    std::error_code ec;
    fs::remove_all(h.dir, ec);
}

// Sorts its own copy and takes the sample at the rounded-down position, without interpolating: for
// 100 samples and p = 0.99 that is 0.99 * 99 = 98.01, so index 98. No samples give 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1));
    return v[i];
}

struct HolderFlood {
    double rate = 0;
    std::vector<double> inspect_ms;
    std::vector<double> render_ms;
};

// Polls the holder while the child floods it. Progress is read from the offset in the render
// cursor, so the end is noticed at a render; after 120 s the loop gives up and the rate covers the
// bytes reached by then.
HolderFlood holder_flood(const std::string& self, uint64_t bytes) {
    HolderFlood out;
    auto start = Clock::now();
    Holder h = start_holder({self, "--child", std::to_string(bytes)});
    // Two connections, so the two kinds of request do not share a reply buffer.
    Client poll_client(h.socket);
    Client render_client(h.socket);
    json cursor;
    uint64_t offset = 0;
    auto last_render = Clock::now();
    while (offset < bytes && seconds_since(start) < 120) {
        auto t = Clock::now();
        json r = poll_client.request({{"op", "inspect_input"}});
        out.inspect_ms.push_back(seconds_since(t) * 1000);
        // Renders are more than 20 ms apart, while inspect_input is sent on each turn of the loop.
        if (Clock::now() - last_render > std::chrono::milliseconds(20)) {
            last_render = Clock::now();
            json req = {{"op", "render"}};
            // The first render has no cursor to send; later ones pass back the one from the
            // previous reply.
            if (!cursor.is_null()) req["after"] = cursor;
            auto t2 = Clock::now();
            json f = render_client.request(req);
            out.render_ms.push_back(seconds_since(t2) * 1000);
            cursor = f["snapshot"]["render"]["cursor"];
            offset = cursor.value("offset", uint64_t{0});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Computed before stop_holder, so the shutdown is not part of the time, but the holder's start
    // is.
    out.rate = static_cast<double>(offset) / seconds_since(start) / 1e6;
    stop_holder(h);
    return out;
}

// Megabytes per second under tmux, or nothing when tmux is absent or the command fails. The socket
// name holds the process id and the configuration is empty, which keeps the user's own server and
// settings out of the run.
std::optional<double> tmux_rate(const std::string& self, uint64_t bytes) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) return std::nullopt;
    std::string sock = "quor-bench-" + std::to_string(::getpid());
    auto start = Clock::now();
    // The session runs the child and then signals quor-done, on which the second command waits.
    // The time therefore runs from the server's start to the child's exit.
    std::string cmd = "tmux -L " + sock + " -f /dev/null new-session -d -x 120 -y 40 '" + self +
                      " --child " + std::to_string(bytes) + "; tmux -L " + sock +
                      " wait-for -S quor-done' && tmux -L " + sock + " wait-for quor-done";
    int rc = std::system(cmd.c_str());
    double secs = seconds_since(start);
    std::system(("tmux -L " + sock + " kill-server >/dev/null 2>&1").c_str());
    if (rc != 0) return std::nullopt;
    return static_cast<double>(bytes) / secs / 1e6;
}

long idle_rss_kb() {
    Holder h = start_holder({"/bin/sh"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::ifstream status("/proc/" + std::to_string(h.pid) + "/status");
    std::string line;
    long kb = -1;
    // The value follows the six characters of "VmRSS:"; stol skips the blanks and stops at the
    // unit, so "VmRSS:  5120 kB" gives 5120. Without such a line the result stays -1.
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) kb = std::stol(line.substr(6));
    stop_holder(h);
    return kb;
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before anything else: the three readers start this same program as their writer.
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return run_child(std::stoull(argv[2]));
    ::signal(SIGPIPE, SIG_IGN);
    // The link is resolved here because in another process /proc/self/exe names that process's own
    // program.
    std::string self = fs::canonical("/proc/self/exe").string();
    const quor_bench::RunLength length(argc, argv);
    const uint64_t bytes = length.pick(200ull, 2ull) * 1000 * 1000;
    // The machine may be shared: each side runs three times, interleaved, and keeps its best
    // throughput (latencies come from all holder runs).
    double raw = 0;
    HolderFlood flood;
    std::optional<double> tmux;
    for (int round = 0; round < length.pick(3, 1); ++round) {
        raw = std::max(raw, raw_pty_rate(self, bytes));
        HolderFlood run = holder_flood(self, bytes);
        flood.rate = std::max(flood.rate, run.rate);
        flood.inspect_ms.insert(flood.inspect_ms.end(), run.inspect_ms.begin(),
                                run.inspect_ms.end());
        flood.render_ms.insert(flood.render_ms.end(), run.render_ms.begin(), run.render_ms.end());
        // tmux stays empty unless at least one round gave a rate, and the report then says
        // unavailable.
        if (auto t = tmux_rate(self, bytes)) tmux = std::max(tmux.value_or(0), *t);
    }
    long rss = idle_rss_kb();
    std::printf("raw_pty_throughput: %.1f MB/s\n", raw);
    std::printf("holder_throughput: %.1f MB/s\n", flood.rate);
    std::printf("holder_vs_raw: %.1f %%\n", 100.0 * flood.rate / raw);
    if (tmux) {
        std::printf("tmux_throughput: %.1f MB/s\n", *tmux);
        std::printf("tmux_vs_raw: %.1f %%\n", 100.0 * *tmux / raw);
    } else {
        std::printf("tmux_throughput: unavailable\n");
    }
    std::printf("inspect_input_p50_during_flood: %.3f ms\n", percentile(flood.inspect_ms, 0.50));
    std::printf("inspect_input_p99_during_flood: %.3f ms\n", percentile(flood.inspect_ms, 0.99));
    std::printf("render_p50_during_flood: %.3f ms\n", percentile(flood.render_ms, 0.50));
    std::printf("render_p99_during_flood: %.3f ms\n", percentile(flood.render_ms, 0.99));
    std::printf("holder_idle_rss: %ld kB\n", rss);
    return 0;
}
