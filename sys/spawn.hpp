// Starting a program: every signal disposition reset to its default and an empty signal mask
// in the child (an ignored SIGPIPE would otherwise survive exec), every descriptor above 2
// closed, and the three standard ones wired as asked.
#pragma once

#include <sys/types.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace quor_sys {

// What one of the child's descriptors 0, 1 and 2 is.
struct Stdio {
    enum class Kind { inherit, null, fd, file };
    Kind kind = Kind::inherit;
    int fd = -1;       // Kind::fd: our descriptor to duplicate
    std::string path;  // Kind::file
    int flags = 0;     // Kind::file (O_RDONLY / O_WRONLY is added for Kind::null by position)
    mode_t mode = 0;

    static Stdio inherit() { return {}; }
    static Stdio null() { return of(Kind::null); }
    static Stdio from(int fd) {
        Stdio s = of(Kind::fd);
        s.fd = fd;
        return s;
    }
    static Stdio file(std::string path, int flags, mode_t mode = 0600) {
        Stdio s = of(Kind::file);
        s.path = std::move(path);
        s.flags = flags;
        s.mode = mode;
        return s;
    }

  private:
    static Stdio of(Kind kind) {
        Stdio s;
        s.kind = kind;
        return s;
    }
};

struct SpawnOptions {
    std::string program;            // the path run; with search_path a bare name is looked up
    std::vector<std::string> args;  // after the program
    std::string arg0;               // the name the program sees itself run as; empty: program
    std::optional<std::vector<std::string>> env;  // "NAME=value"; none: our own environment
    bool search_path = false;                     // look a name without "/" up in our PATH
    std::string cwd;                              // empty: ours
    enum class Group { same, new_group, new_session } group = Group::same;
    std::array<Stdio, 3> stdio;
    // With new_session: this terminal is opened as the controlling terminal on 0, 1 and 2
    // (stdio is then ignored).
    std::string controlling_terminal;
};

struct Spawned {
    pid_t pid = -1;
    int error = 0;  // the errno of a failed start (also of a failed exec or chdir)
    explicit operator bool() const { return error == 0; }
};

Spawned spawn_process(const SpawnOptions& options);

// The live processes of the session `sid` (zombies left out), read from /proc.
std::vector<pid_t> session_members(pid_t sid);
// The live processes below `root` in the parent tree (zombies left out), read from /proc.
std::vector<pid_t> live_descendants(pid_t root);
// Sends `sig` to the process group `leader`, to `leader` itself and to every live member of
// the session it leads, so nothing it started is left behind. Ids below 2 are never
// signalled. Returns how many live session members there were.
size_t signal_session(pid_t leader, int sig);

// Waits for the process and returns its wait status; none with errno set when waiting
// fails. EINTR is retried. With `nohang` a running process gives none with errno 0.
std::optional<int> wait_status(pid_t pid, bool nohang = false);

}  // namespace quor_sys
