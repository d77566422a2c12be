// Pseudo-terminal pair, agent start in a new session, and the agent child handle.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sys/fd.hpp"

namespace quor_holder {

// Terminal size as the launch and resize requests clamp it.
struct TermSize {
    uint16_t cols = 120;
    uint16_t rows = 40;
};
TermSize clamp_term_size(uint32_t cols, uint32_t rows);

// The primary side of an open pseudo-terminal and its secondary side until the agent starts.
struct PtyPair {
    quor_sys::Fd master;
    quor_sys::Fd slave;
    std::string slave_path;  // the agent opens it as its controlling terminal
};

// Opens a pair of the given size; the error text is the system's.
std::optional<PtyPair> open_pty(TermSize size, std::string& error);

// Foreground process group of the terminal, or none when it cannot be asked.
std::optional<int32_t> foreground_pgid(int master_fd);
// Resizes the terminal; an error gives the system's text.
bool resize_pty(int master_fd, TermSize size, std::string& error);
// A second descriptor on the same open terminal.
std::optional<quor_sys::Fd> dup_fd(int fd, std::string& error);

// What the agent is started with.
struct Command {
    std::string program;
    std::vector<std::string> args;  // arguments after the program
    std::string cwd;
    std::map<std::string, std::string> env;
};

// The program the launcher would run: absolute paths unchanged (refused when missing, a
// folder or not executable), other texts looked up in the composed PATH from the working
// folder. The error is the launcher's refusal text.
std::optional<std::string> resolve_program(const Command& cmd, const std::string& workdir,
                                           std::string& error);
// `cwd` when it names a folder, else HOME of the composed environment, the user database, "/".
std::string working_folder(const Command& cmd);
// The user's login shell from the user database, "/bin/sh" when it has none.
std::string login_shell();

// The started agent. Kill and waits act on its process id.
class Child {
  public:
    explicit Child(pid_t pid) : pid_(pid) {}
    std::optional<uint32_t> pid() const;
    void kill_now() const;
    // Blocking wait; gives the exit code by the launcher's rule (status, or 1 for a signal).
    bool wait(int& exit_code, std::string& error) const;
    // Non-blocking; true with `done` set when the status was read (and reaped).
    bool try_wait(bool& done, int& exit_code, std::string& error) const;

  private:
    pid_t pid_;
};

// Starts `cmd` on the secondary side as a new session with that terminal as its
// controlling terminal. Every signal disposition is reset to its default in the child
// (an ignored SIGPIPE would otherwise survive exec).
std::optional<Child> spawn_in_pty(const Command& cmd, const PtyPair& pty, std::string& error);

}  // namespace quor_holder
