// Pseudo-terminal pair, agent start in a new session, and the agent child handle.
#include "holder/pty.hpp"

#include <fcntl.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sys/spawn.hpp"

namespace quor_holder {

TermSize clamp_term_size(uint32_t cols, uint32_t rows) {
    return TermSize{static_cast<uint16_t>(std::clamp<uint32_t>(cols, 12, 400)),
                    static_cast<uint16_t>(std::clamp<uint32_t>(rows, 4, 200))};
}

namespace {

std::string errno_text(int err) {
    return std::string(std::strerror(err));
}

void set_cloexec(int fd) {
    int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

bool is_executable_file(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) return false;
    return ::access(path.c_str(), X_OK) == 0;
}

std::string join_path(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    if (b.front() == '/') return b;
    if (a.back() == '/') return a + b;
    return a + "/" + b;
}

std::optional<std::string> home_from_passwd() {
    struct passwd pw {};
    struct passwd* out = nullptr;
    std::vector<char> buf(16384);
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &out) == 0 && out && pw.pw_dir &&
        pw.pw_dir[0] != '\0')
        return std::string(pw.pw_dir);
    return std::nullopt;
}

bool is_folder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::optional<PtyPair> open_pty(TermSize size, std::string& error) {
    int master = -1;
    int slave = -1;
    char name[128] = {};
    struct winsize ws {};
    ws.ws_row = size.rows;
    ws.ws_col = size.cols;
    if (::openpty(&master, &slave, name, nullptr, &ws) != 0) {
        error = errno_text(errno);
        return std::nullopt;
    }
    set_cloexec(master);
    set_cloexec(slave);
    struct termios tio {};
    if (::tcgetattr(slave, &tio) == 0) {
        tio.c_iflag |= IUTF8;
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    PtyPair pair;
    pair.master.reset(master);
    pair.slave.reset(slave);
    pair.slave_path = name;
    return pair;
}

std::optional<int32_t> foreground_pgid(int master_fd) {
    if (master_fd < 0) return std::nullopt;
    pid_t pg = ::tcgetpgrp(master_fd);
    if (pg < 0) return std::nullopt;
    return static_cast<int32_t>(pg);
}

bool resize_pty(int master_fd, TermSize size, std::string& error) {
    struct winsize ws {};
    ws.ws_row = size.rows;
    ws.ws_col = size.cols;
    if (::ioctl(master_fd, TIOCSWINSZ, &ws) != 0) {
        error = errno_text(errno);
        return false;
    }
    return true;
}

std::optional<quor_sys::Fd> dup_fd(int fd, std::string& error) {
    int d = quor_sys::dup_cloexec(fd);
    if (d < 0) {
        error = errno_text(errno);
        return std::nullopt;
    }
    return quor_sys::Fd(d);
}

std::optional<std::string> resolve_program(const Command& cmd, const std::string& workdir,
                                           std::string& error) {
    const std::string& prog = cmd.program;
    if (!prog.empty() && prog.front() == '/') {
        struct stat st {};
        if (::stat(prog.c_str(), &st) != 0) {
            error = "Unable to spawn " + prog + " because it doesn't exist on the filesystem";
            return std::nullopt;
        }
        if (S_ISDIR(st.st_mode)) {
            error = "Unable to spawn " + prog + " because it is a directory";
            return std::nullopt;
        }
        if (::access(prog.c_str(), X_OK) != 0) {
            error = "Unable to spawn " + prog + " because it is not executable";
            return std::nullopt;
        }
        return prog;
    }
    auto path_it = cmd.env.find("PATH");
    if (path_it != cmd.env.end()) {
        const std::string& path = path_it->second;
        size_t start = 0;
        while (start <= path.size()) {
            size_t end = path.find(':', start);
            if (end == std::string::npos) end = path.size();
            std::string entry = path.substr(start, end - start);
            std::string candidate = join_path(join_path(workdir, entry), prog);
            if (is_executable_file(candidate)) return candidate;
            start = end + 1;
        }
    }
    error = "Unable to spawn " + prog +
            " because it doesn't exist on the filesystem and was "
            "not found in PATH";
    return std::nullopt;
}

std::string working_folder(const Command& cmd) {
    if (is_folder(cmd.cwd)) return cmd.cwd;
    auto home = cmd.env.find("HOME");
    if (home != cmd.env.end() && !home->second.empty()) return home->second;
    if (auto h = home_from_passwd()) return *h;
    return "/";
}

std::string login_shell() {
    struct passwd pw {};
    struct passwd* out = nullptr;
    std::vector<char> buf(16384);
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &out) == 0 && out && pw.pw_shell &&
        pw.pw_shell[0] != '\0')
        return std::string(pw.pw_shell);
    return "/bin/sh";
}

std::optional<uint32_t> Child::pid() const {
    if (pid_ <= 0) return std::nullopt;
    return static_cast<uint32_t>(pid_);
}

void Child::kill_now() const {
    if (pid_ > 1) ::kill(pid_, SIGKILL);
}

namespace {
int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 1;
}
}  // namespace

bool Child::wait(int& exit_code, std::string& error) const {
    auto status = quor_sys::wait_status(pid_);
    if (!status) {
        error = errno_text(errno);
        return false;
    }
    exit_code = exit_code_of(*status);
    return true;
}

bool Child::try_wait(bool& done, int& exit_code, std::string& error) const {
    auto status = quor_sys::wait_status(pid_, true);
    if (!status && errno != 0) {
        error = errno_text(errno);
        return false;
    }
    done = status.has_value();
    if (done) exit_code = exit_code_of(*status);
    return true;
}

std::optional<Child> spawn_in_pty(const Command& cmd, const PtyPair& pty, std::string& error) {
    std::string workdir = working_folder(cmd);
    auto program = resolve_program(cmd, workdir, error);
    if (!program) return std::nullopt;

    quor_sys::SpawnOptions options;
    options.program = *program;
    options.arg0 = cmd.program;
    options.args = cmd.args;
    std::vector<std::string> env;
    env.reserve(cmd.env.size() + 1);
    if (cmd.env.find("SHELL") == cmd.env.end()) env.push_back("SHELL=" + login_shell());
    for (const auto& [k, v] : cmd.env) env.push_back(k + "=" + v);
    options.env = std::move(env);
    options.cwd = workdir;
    options.group = quor_sys::SpawnOptions::Group::new_session;
    options.controlling_terminal = pty.slave_path;
    quor_sys::Spawned started = quor_sys::spawn_process(options);
    if (!started) {
        error = errno_text(started.error);
        return std::nullopt;
    }
    return Child(started.pid);
}

}  // namespace quor_holder
