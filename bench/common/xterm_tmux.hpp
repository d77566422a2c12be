// The peer the app benchmarks measure beside the app: an Xvfb display of their own, and on it
// xterm showing a tmux server whose windows run the same shell commands as the app's sessions.
// Everything is optional: without Xvfb or xterm the figures say "unavailable".
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/daemon_client.hpp"
#include "sys/proc_stat.hpp"

namespace quor_bench {

inline bool onPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// An Xvfb server on a free display number; DISPLAY names it for this process from then on.
class XvfbDisplay {
  public:
    XvfbDisplay() {
        if (!onPath("Xvfb")) return;
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24",
                     "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) return;
        name_ = ":" + number;
        ::setenv("DISPLAY", name_.c_str(), 1);
    }
    ~XvfbDisplay() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool available() const { return !name_.empty(); }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

// xterm attached to a tmux server on its own socket, with `windows` windows each running
// `command` (an empty one leaves the shell at its prompt); the first window is shown.
class XtermTmux {
  public:
    XtermTmux(const std::string& dir, int windows, const std::string& command)
        : socket_(dir + "/peer-tmux.sock") {
        if (!onPath("tmux") || !onPath("xterm") || !std::getenv("DISPLAY")) return;
        const std::string tmux = "tmux -S " + socket_;
        const std::string shell = command.empty() ? "/bin/sh" : "/bin/sh -c '" + command + "'";
        if (std::system(
                (tmux + " -f /dev/null new-session -d -x 160 -y 48 \"" + shell + "\"").c_str()) !=
            0)
            return;
        for (int i = 1; i < windows; ++i) run(tmux + " new-window -d \"" + shell + "\"");
        server_ = std::atoi(run(tmux + " display -p '#{pid}'").c_str());
        xterm_ = ::fork();
        if (xterm_ == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            ::execlp("xterm", "xterm", "-geometry", "160x48", "-e", "tmux", "-S", socket_.c_str(),
                     "attach", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Attached once the server counts a client.
        for (int i = 0; i < 500 && run(tmux + " list-clients").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~XtermTmux() {
        if (xterm_ > 0) {
            ::kill(xterm_, SIGTERM);
            ::waitpid(xterm_, nullptr, 0);
        }
        if (server_ > 0) run("tmux -S " + socket_ + " kill-server");
    }
    XtermTmux(const XtermTmux&) = delete;
    XtermTmux& operator=(const XtermTmux&) = delete;

    bool available() const { return server_ > 0 && xterm_ > 0; }
    // Ends xterm with SIGTERM: the time from the signal to its exit, in ms.
    double terminateXterm() {
        const auto asked = Clock::now();
        ::kill(xterm_, SIGTERM);
        ::waitpid(xterm_, nullptr, 0);
        xterm_ = -1;
        return ms(Clock::now() - asked);
    }
    // CPU ticks of the tmux server and xterm together.
    long cpuTicks() const { return quor_sys::cpu_ticks(server_) + quor_sys::cpu_ticks(xterm_); }
    double residentMiB() const {
        return quor_bench::residentMiB(std::to_string(server_)) +
               quor_bench::residentMiB(std::to_string(xterm_));
    }

  private:
    std::string socket_;
    pid_t server_ = -1;
    pid_t xterm_ = -1;
};

inline double ticksToPercent(long ticks, double seconds) {
    return 100.0 * static_cast<double>(ticks) /
           (static_cast<double>(::sysconf(_SC_CLK_TCK)) * seconds);
}

}  // namespace quor_bench
