// The start in a new session, and a thread per child that waits for its end, so no zombie
// stays behind.
#include "client/ChildProcess.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

#include "sys/spawn.hpp"

namespace quorlex::client {

struct ChildProcess::Reaped {
    std::atomic<bool> ended{false};
    std::atomic<int> status{0};
    mutable std::mutex errorLock;
    std::string errorOutput;
};

namespace {

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

constexpr std::size_t keptErrorBytes = 2048;

// Keeps the first bytes of the child's standard error and drains the rest, so the child never
// blocks on a full pipe; ends when every holder of the write end has closed it.
void readErrors(quor_sys::Fd pipe, std::shared_ptr<ChildProcess::Reaped> reaped);

}  // namespace

std::shared_ptr<ChildProcess> ChildProcess::launch(const std::string& path,
                                                   const std::vector<std::string>& arguments,
                                                   const Environment& environment) {
    quor_sys::SpawnOptions options;
    options.program = path;
    options.args = arguments;
    options.env.emplace();
    for (const auto& [name, value] : environment) options.env->push_back(name + "=" + value);
    options.group = quor_sys::SpawnOptions::Group::new_session;
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot start " + path);
    quor_sys::Fd errorRead(ends[0]);
    quor_sys::Fd errorWrite(ends[1]);
    options.stdio = {quor_sys::Stdio::inherit(), quor_sys::Stdio::null(),
                     quor_sys::Stdio::from(errorWrite.get())};
    const quor_sys::Spawned spawned = quor_sys::spawn_process(options);
    errorWrite = quor_sys::Fd();
    if (!spawned)
        throw std::system_error(spawned.error, std::generic_category(), "cannot start " + path);
    const pid_t pid = spawned.pid;

    // Opened before the reaper may collect the child, so it always names this process.
    const int pidfd = openPidfd(pid);
    auto reaped = std::make_shared<Reaped>();
    std::thread(readErrors, std::move(errorRead), reaped).detach();
    std::thread([pid, reaped] {
        const int status = quor_sys::wait_status(pid).value_or(0);
        reaped->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        reaped->ended = true;
    }).detach();
    return std::shared_ptr<ChildProcess>(
        new ChildProcess(pid, quor_sys::Fd(pidfd), std::move(reaped)));
}

bool ChildProcess::isRunning() const {
    return !reaped_->ended.load();
}

std::optional<int> ChildProcess::exitStatus() const {
    if (!reaped_->ended.load()) return std::nullopt;
    return reaped_->status.load();
}

std::string ChildProcess::errorOutput() const {
    std::lock_guard hold(reaped_->errorLock);
    std::string_view text = reaped_->errorOutput;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    return std::string(text);
}

namespace {

void readErrors(quor_sys::Fd pipe, std::shared_ptr<ChildProcess::Reaped> reaped) {
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::read(pipe.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        std::lock_guard hold(reaped->errorLock);
        const std::size_t room = keptErrorBytes - std::min(keptErrorBytes, reaped->errorOutput.size());
        reaped->errorOutput.append(buffer, std::min(room, static_cast<std::size_t>(n)));
    }
}

}  // namespace

void ChildProcess::terminate() const {
    if (!isRunning()) return;
#ifdef SYS_pidfd_send_signal
    // The descriptor names this process even if its number were ever reused.
    if (pidfd_.valid()) {
        ::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGTERM, nullptr, 0);
        return;
    }
#endif
    ::kill(pid_, SIGTERM);
}

}  // namespace quorlex::client
