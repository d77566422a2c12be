// The start in a new session, and a thread per child that waits for its end, so no zombie
// stays behind.
#include "client/ChildProcess.hpp"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "sys/spawn.hpp"

namespace quorlex::client {

struct ChildProcess::Reaped {
    std::atomic<bool> ended{false};
    std::atomic<int> status{0};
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
    options.stdio = {quor_sys::Stdio::inherit(), quor_sys::Stdio::null(), quor_sys::Stdio::null()};
    const quor_sys::Spawned spawned = quor_sys::spawn_process(options);
    if (!spawned)
        throw std::system_error(spawned.error, std::generic_category(), "cannot start " + path);
    const pid_t pid = spawned.pid;

    // Opened before the reaper may collect the child, so it always names this process.
    const int pidfd = openPidfd(pid);
    auto reaped = std::make_shared<Reaped>();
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
