// A program started detached in a session of its own (so a terminal's hang-up or interrupt
// never reaches it, and it outlives the app), with exactly the environment given, signals at
// their defaults, no inherited descriptors beyond standard input, and its output discarded but
// for the start of its standard error, kept to tell why a start failed. A reaper thread
// collects its exit status; terminating reaches only this very process.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/Environment.hpp"
#include "sys/fd.hpp"

namespace quorlex::client {

class ChildProcess {
  public:
    // Throws std::system_error when the program cannot be started.
    static std::shared_ptr<ChildProcess> launch(const std::string& path,
                                                const std::vector<std::string>& arguments,
                                                const Environment& environment);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool isRunning() const;
    // The exit code, or 128 plus the signal that ended it; absent while it runs.
    std::optional<int> exitStatus() const;
    // What it wrote to its standard error so far (at most the first 2 KB), trimmed.
    std::string errorOutput() const;
    // SIGTERM when it still runs; does not wait for it to end.
    void terminate() const;

    struct Reaped;

  private:
    ChildProcess(pid_t pid, quor_sys::Fd pidfd, std::shared_ptr<Reaped> reaped)
        : pid_(pid), pidfd_(std::move(pidfd)), reaped_(std::move(reaped)) {}

    pid_t pid_;
    quor_sys::Fd pidfd_;
    std::shared_ptr<Reaped> reaped_;
};

}  // namespace quorlex::client
