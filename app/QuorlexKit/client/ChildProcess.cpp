// posix_spawn with a new session, default signals and closed descriptors; a thread per child
// that waits for its end, so no zombie stays behind.
#include "client/ChildProcess.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <system_error>
#include <thread>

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

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

class SpawnSettings {
  public:
    SpawnSettings() {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawnattr_init(&attributes_);
        ::posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
        sigset_t all, none;
        ::sigfillset(&all);
        ::sigemptyset(&none);
        ::posix_spawnattr_setsigdefault(&attributes_, &all);
        ::posix_spawnattr_setsigmask(&attributes_, &none);
        ::posix_spawnattr_setflags(&attributes_,
                                   POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnSettings() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

  private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

}  // namespace

std::shared_ptr<ChildProcess> ChildProcess::launch(const std::string& path,
                                                   const std::vector<std::string>& arguments,
                                                   const Environment& environment) {
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envp;
    for (const auto& [name, value] : environment) envp.push_back(name + "=" + value);
    auto argvPointers = pointers(argv);
    auto envPointers = pointers(envp);

    const SpawnSettings settings;
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, path.c_str(), settings.actions(), settings.attributes(),
                                    argvPointers.data(), envPointers.data());
    if (error != 0) throw std::system_error(error, std::generic_category(), "cannot start " + path);

    // Opened before the reaper may collect the child, so it always names this process.
    const int pidfd = openPidfd(pid);
    auto reaped = std::make_shared<Reaped>();
    std::thread([pid, reaped] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        reaped->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        reaped->ended = true;
    }).detach();
    return std::shared_ptr<ChildProcess>(new ChildProcess(pid, pidfd, std::move(reaped)));
}

ChildProcess::~ChildProcess() {
    if (pidfd_ >= 0) ::close(pidfd_);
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
    if (pidfd_ >= 0) {
        ::syscall(SYS_pidfd_send_signal, pidfd_, SIGTERM, nullptr, 0);
        return;
    }
#endif
    ::kill(pid_, SIGTERM);
}

}  // namespace quorlex::client
