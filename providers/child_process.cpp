// Starting, feeding, waiting for and killing provider programs.
#include "providers/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "providers/private_files.hpp"
#include "sys/fd.hpp"
#include "sys/spawn.hpp"

namespace quor_providers {

namespace {

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

int poll_timeout_ms(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return 0;
    return static_cast<int>(std::min<long long>(left.count() + 1, 60'000));
}

struct Pipe {
    int fds[2] = {-1, -1};
    void open() {
        if (::pipe2(fds, O_CLOEXEC) != 0) throw_system_error(errno);
    }
    ~Pipe() {
        close_fd(fds[0]);
        close_fd(fds[1]);
    }
};

}  // namespace

std::vector<std::string> provider_environment(
    const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::string> env;
    for (const char* name : {"HOME", "PATH", "LANG", "LC_ALL", "TMPDIR", "XDG_RUNTIME_DIR"}) {
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
    return env;
}

ChildProcess ChildProcess::start(const ChildSpec& spec) {
    Pipe in, out, err;
    if (spec.in == Stdio::pipe) in.open();
    if (spec.out == Stdio::pipe) out.open();
    if (spec.err == Stdio::pipe) err.open();

    auto wire = [](Stdio mode, int pipe_end) {
        return mode == Stdio::pipe ? quor_sys::Stdio::from(pipe_end) : quor_sys::Stdio::null();
    };
    quor_sys::SpawnOptions options;
    options.program = spec.program;
    options.args = spec.args;
    options.env = spec.env;
    options.search_path = spec.program.find('/') == std::string::npos;
    options.cwd = spec.cwd;
    // Own process group, so the whole group can be killed.
    options.group = quor_sys::SpawnOptions::Group::new_group;
    options.stdio = {wire(spec.in, in.fds[0]), wire(spec.out, out.fds[1]),
                     wire(spec.err, err.fds[1])};
    const quor_sys::Spawned started = quor_sys::spawn_process(options);
    if (!started) throw_system_error(started.error);

    ChildProcess child;
    child.pid_ = started.pid;
    std::swap(child.in_, in.fds[1]);
    std::swap(child.out_, out.fds[0]);
    std::swap(child.err_, err.fds[0]);
    for (int fd : {child.in_, child.out_, child.err_}) {
        if (fd >= 0) quor_sys::set_nonblocking(fd);
    }
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_),
      in_(other.in_),
      out_(other.out_),
      err_(other.err_),
      reaped_(other.reaped_),
      status_(other.status_) {
    other.pid_ = -1;
    other.in_ = other.out_ = other.err_ = -1;
}

ChildProcess::~ChildProcess() {
    close_fd(in_);
    close_fd(out_);
    close_fd(err_);
    if (pid_ > 0) {
        // Members of the group may outlive the leader: kill the group in every case.
        ::kill(-pid_, SIGKILL);
        if (!reaped_) quor_sys::wait_status(pid_);
    }
}

void ChildProcess::close_stdin() {
    close_fd(in_);
}
void ChildProcess::close_stdout() {
    close_fd(out_);
}
void ChildProcess::close_stderr() {
    close_fd(err_);
}

std::optional<int> ChildProcess::try_wait() {
    if (reaped_) return status_;
    const std::optional<int> status = quor_sys::wait_status(pid_, true);
    if (!status) {
        if (errno != 0) throw_system_error(errno);
        return std::nullopt;
    }
    reaped_ = true;
    status_ = status;
    ::kill(-pid_, SIGKILL);  // stray members of the group go with the leader
    return status_;
}

std::optional<int> ChildProcess::wait_until(Clock::time_point deadline) {
    while (true) {
        if (auto status = try_wait()) return status;
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void ChildProcess::kill_and_reap() {
    if (reaped_) return;
    if (::kill(-pid_, SIGKILL) != 0 && errno != ESRCH) throw_system_error(errno);
    const std::optional<int> status = quor_sys::wait_status(pid_);
    if (!status) throw_system_error(errno);
    reaped_ = true;
    status_ = status;
}

bool write_all(int fd, const char* data, std::size_t size,
               std::optional<Clock::time_point> deadline) {
    // SIGPIPE is blocked for this thread while writing; one raised by our write is consumed.
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
    sigset_t pending;
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    struct Restore {
        const sigset_t& pipe_set;
        sigset_t& old;
        bool was_pending;
        ~Restore() {
            sigset_t now_pending;
            sigpending(&now_pending);
            if (!was_pending && sigismember(&now_pending, SIGPIPE) == 1) {
                const timespec zero{0, 0};
                sigtimedwait(&pipe_set, nullptr, &zero);
            }
            pthread_sigmask(SIG_SETMASK, &old, nullptr);
        }
    } restore{pipe_set, old, was_pending};

    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN) throw_system_error(errno);
        pollfd p{fd, POLLOUT, 0};
        const int timeout = deadline ? poll_timeout_ms(*deadline) : -1;
        if (deadline && Clock::now() >= *deadline) return false;
        const int r = ::poll(&p, 1, timeout);
        if (r < 0 && errno != EINTR) throw_system_error(errno);
    }
    return true;
}

bool wait_readable(int fd, Clock::time_point deadline) {
    while (true) {
        if (Clock::now() >= deadline) return false;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, poll_timeout_ms(deadline));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) throw_system_error(errno);
    }
}

}  // namespace quor_providers
