// Pseudo-terminal pair, agent start in a new session, and the agent child handle.
#include "holder/pty.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quor_holder {

TermSize clamp_term_size(uint32_t cols, uint32_t rows) {
    return TermSize{static_cast<uint16_t>(std::clamp<uint32_t>(cols, 12, 400)),
                    static_cast<uint16_t>(std::clamp<uint32_t>(rows, 4, 200))};
}

Fd& Fd::operator=(Fd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
}

void Fd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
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
    struct winsize ws {};
    ws.ws_row = size.rows;
    ws.ws_col = size.cols;
    if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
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

std::optional<Fd> dup_fd(int fd, std::string& error) {
    int d = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (d < 0) {
        error = errno_text(errno);
        return std::nullopt;
    }
    return Fd(d);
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
    int status = 0;
    for (;;) {
        pid_t r = ::waitpid(pid_, &status, 0);
        if (r == pid_) break;
        if (r < 0 && errno == EINTR) continue;
        error = errno_text(errno);
        return false;
    }
    exit_code = exit_code_of(status);
    return true;
}

bool Child::try_wait(bool& done, int& exit_code, std::string& error) const {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r < 0) {
        error = errno_text(errno);
        return false;
    }
    done = r == pid_;
    if (done) exit_code = exit_code_of(status);
    return true;
}

std::optional<Child> spawn_in_pty(const Command& cmd, const PtyPair& pty, std::string& error) {
    // Everything the child needs is prepared here: after fork only async-signal-safe calls.
    std::string workdir = working_folder(cmd);
    auto program = resolve_program(cmd, workdir, error);
    if (!program) return std::nullopt;

    std::vector<std::string> env_strings;
    env_strings.reserve(cmd.env.size() + 1);
    if (cmd.env.find("SHELL") == cmd.env.end()) env_strings.push_back("SHELL=" + login_shell());
    for (const auto& [k, v] : cmd.env) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> arg_strings;
    arg_strings.push_back(cmd.program);
    for (const auto& a : cmd.args) arg_strings.push_back(a);
    std::vector<char*> argv;
    for (auto& s : arg_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    int err_pipe[2];
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        error = errno_text(errno);
        return std::nullopt;
    }
    const int slave = pty.slave.get();
    const char* prog_c = program->c_str();
    const char* dir_c = workdir.c_str();

    pid_t pid = ::fork();
    if (pid < 0) {
        int e = errno;
        ::close(err_pipe[0]);
        ::close(err_pipe[1]);
        error = errno_text(e);
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(err_pipe[0]);
        for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
        sigset_t empty;
        sigemptyset(&empty);
        ::sigprocmask(SIG_SETMASK, &empty, nullptr);
        int fail = 0;
        if (::setsid() < 0) fail = errno;
        if (!fail && ::ioctl(slave, TIOCSCTTY, 0) != 0) fail = errno;
        if (!fail) {
            for (int target = 0; target <= 2 && !fail; ++target)
                if (::dup2(slave, target) < 0) fail = errno;
        }
        if (!fail) {
            // Keep the error pipe usable until exec; everything above 2 closes at exec.
            ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
            if (::chdir(dir_c) != 0) fail = errno;
        }
        if (!fail) {
            ::execve(prog_c, argv.data(), envp.data());
            fail = errno;
        }
        ssize_t w = ::write(err_pipe[1], &fail, sizeof fail);
        (void)w;
        ::_exit(127);
    }
    ::close(err_pipe[1]);
    int child_err = 0;
    ssize_t n;
    do {
        n = ::read(err_pipe[0], &child_err, sizeof child_err);
    } while (n < 0 && errno == EINTR);
    ::close(err_pipe[0]);
    if (n == static_cast<ssize_t>(sizeof child_err)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        error = errno_text(child_err);
        return std::nullopt;
    }
    return Child(pid);
}

}  // namespace quor_holder
