// A provider program started for a check: cleared environment, its own process group,
// pipes we read with deadlines, and the whole group killed and reaped when the handle goes,
// so nothing it started outlives the check.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quor_providers {

using Clock = std::chrono::steady_clock;

enum class Stdio { null, pipe };

struct ChildSpec {
    std::string program;            // run as given; a name without "/" is searched in PATH
    std::vector<std::string> args;  // after the program
    std::vector<std::string> env;   // "NAME=value", the whole environment
    std::string cwd;
    Stdio in = Stdio::null;
    Stdio out = Stdio::pipe;
    Stdio err = Stdio::pipe;
};

// HOME, PATH, LANG, LC_ALL, TMPDIR and XDG_RUNTIME_DIR from our own environment (those set,
// bytes unchanged), then `extra` in order.
std::vector<std::string> provider_environment(
    const std::vector<std::pair<std::string, std::string>>& extra);

class ChildProcess {
  public:
    // Throws ProviderError carrying errno when the program cannot be started.
    static ChildProcess start(const ChildSpec& spec);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    int stdin_fd() const { return in_; }
    int stdout_fd() const { return out_; }
    int stderr_fd() const { return err_; }
    void close_stdin();
    void close_stdout();
    void close_stderr();

    // The wait status once the process has exited (reaping it), else nullopt. Throws the
    // system error when waiting fails.
    std::optional<int> try_wait();
    std::optional<int> wait_until(Clock::time_point deadline);
    // SIGKILL to the whole group, then reap the leader.
    void kill_and_reap();
    bool reaped() const { return reaped_; }

  private:
    ChildProcess() = default;
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool reaped_ = false;
    std::optional<int> status_;
};

// Writes all bytes before the deadline (nullopt: no limit) without raising SIGPIPE. Returns
// false on time-out; throws the system error on failure.
bool write_all(int fd, const char* data, std::size_t size,
               std::optional<Clock::time_point> deadline);

// Waits until fd is readable or the deadline passes; false on time-out.
bool wait_readable(int fd, Clock::time_point deadline);

}  // namespace quor_providers
