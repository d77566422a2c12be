// Starting programs with default signals, an empty mask and closed descriptors.
#include "sys/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <string_view>

// Starts children through posix_spawn and follows them through /proc and waitpid. A start is
// described beforehand as a list of file actions and attributes, which the child applies in order
// before the program runs, so the order in which they are added is part of the behaviour. Sessions
// and descendants are found by scanning /proc, which gives a picture that can be out of date as
// soon as it is read. The caller still has to reap each child with wait_status.
extern char** environ;

namespace quor_sys {

namespace {

// Ties the two C objects to a scope so that every return destroys them. Copying is deleted because
// two copies would destroy the same storage twice.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

void wire_stdio(posix_spawn_file_actions_t* actions, const Stdio& s, int target) {
    switch (s.kind) {
        case Stdio::Kind::inherit:
            break;
        case Stdio::Kind::null:
            posix_spawn_file_actions_addopen(actions, target, "/dev/null",
                                             target == 0 ? O_RDONLY : O_WRONLY, 0);
            break;
        case Stdio::Kind::fd:
            // Targets are wired in the order 0, 1, 2, so a descriptor below 3 may already be
            // replaced: with a file on 1 and from(1) on 2, both write to that file.
            posix_spawn_file_actions_adddup2(actions, s.fd, target);
            break;
        case Stdio::Kind::file:
            posix_spawn_file_actions_addopen(actions, target, s.path.c_str(), s.flags, s.mode);
            break;
    }
}

void wire_terminal(posix_spawn_file_actions_t* actions, const std::string& terminal) {
    // Opened after setsid without O_NOCTTY, the terminal becomes the controlling one.
    posix_spawn_file_actions_addopen(actions, 0, terminal.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(actions, 0, 1);
    posix_spawn_file_actions_adddup2(actions, 0, 2);
}

// Returns the flag that the caller must pass to posix_spawnattr_setflags; the group value alone
// has no effect. Group 0 means the child's own pid becomes the group id.
short set_group(posix_spawnattr_t* attr, SpawnOptions::Group group) {
    switch (group) {
        case SpawnOptions::Group::same:
            return 0;
        case SpawnOptions::Group::new_group:
            posix_spawnattr_setpgroup(attr, 0);
            return POSIX_SPAWN_SETPGROUP;
        case SpawnOptions::Group::new_session:
            return POSIX_SPAWN_SETSID;
    }
    return 0;
}

// The array borrows the strings' storage: `items` and `first` must stay alive and unchanged until
// the spawn call returns. The two extra places are for `first` and the closing null pointer.
std::vector<char*> c_strings(const std::vector<std::string>& items, const std::string* first) {
    std::vector<char*> out;
    out.reserve(items.size() + 2);
    if (first) out.push_back(const_cast<char*>(first->c_str()));
    for (const auto& s : items) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

}  // namespace

Spawned spawn_process(const SpawnOptions& o) {
    SpawnSetup setup;
    const bool terminal =
        o.group == SpawnOptions::Group::new_session && !o.controlling_terminal.empty();
    if (terminal) {
        wire_terminal(&setup.actions, o.controlling_terminal);
    } else {
        for (int target = 0; target < 3; ++target)
            wire_stdio(&setup.actions, o.stdio[static_cast<size_t>(target)], target);
    }
    // Added after the wiring, because dup2 still needs its source descriptors, which are usually
    // above 2.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    // Comes after the opens, so a relative Stdio path is resolved in our folder, while a relative
    // program path with a slash is resolved in `cwd`.
    if (!o.cwd.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, o.cwd.c_str());

    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&setup.attr, &all);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    // Without the two signal flags the sets stored above would be ignored.
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | set_group(&setup.attr, o.group);
    posix_spawnattr_setflags(&setup.attr, flags);

    std::vector<char*> argv = c_strings(o.args, o.arg0.empty() ? &o.program : &o.arg0);
    std::vector<char*> envp;
    if (o.env) envp = c_strings(*o.env, nullptr);
    // An `env` that is present but holds no entries gives the child an empty environment; only an
    // absent one passes on ours.
    char* const* env = o.env ? envp.data() : environ;

    Spawned out;
    out.error = o.search_path ? ::posix_spawnp(&out.pid, o.program.c_str(), &setup.actions,
                                               &setup.attr, argv.data(), env)
                              : ::posix_spawn(&out.pid, o.program.c_str(), &setup.actions,
                                              &setup.attr, argv.data(), env);
    if (out.error != 0) out.pid = -1;
    return out;
}

namespace {

struct ProcStat {
    long ppid = 0;
    long session = 0;
};

// Parent and session of a live process from /proc/<pid>/stat; none when it is gone, a
// zombie or unreadable.
std::optional<ProcStat> live_stat_of(const char* pid_text) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/stat", pid_text);
    FILE* f = std::fopen(path, "re");
    if (!f) return std::nullopt;
    char buf[512];
    // The fields needed follow right after the short command name, so the start of the line is
    // enough.
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    // "pid (comm) state ppid pgrp session ...": the name may hold spaces and parentheses.
    const char* close = std::strrchr(buf, ')');
    char state = 0;
    long ppid = 0, pgrp = 0, session = 0;
    // For "42 (a) b) S 7 42 42" the last ')' leaves state S, parent 7, group 42 and session 42.
    // The group is read only to get to the session.
    if (!close || std::sscanf(close + 1, " %c %ld %ld %ld", &state, &ppid, &pgrp, &session) != 4)
        return std::nullopt;
    if (state == 'Z' || state == 'X') return std::nullopt;
    return ProcStat{ppid, session};
}

pid_t live_session_of(const char* pid_text) {
    auto st = live_stat_of(pid_text);
    return st ? static_cast<pid_t>(st->session) : -1;
}

}  // namespace

// A process that ends during the scan is simply left out, and so is everything when /proc cannot
// be opened.
std::vector<pid_t> session_members(pid_t sid) {
    std::vector<pid_t> out;
    DIR* dir = ::opendir("/proc");
    if (!dir) return out;
    while (struct dirent* e = ::readdir(dir)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        if (live_session_of(e->d_name) == sid)
            out.push_back(static_cast<pid_t>(std::strtol(e->d_name, nullptr, 10)));
    }
    ::closedir(dir);
    return out;
}

// Reads all parent links once, then searches that list. For root 10 and the pairs (11,10),
// (12,10), (13,11) the result is 11, 12, 13; the root is not included. A process whose parent has
// ended shows a new parent and may no longer be found.
std::vector<pid_t> live_descendants(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> parents;  // (pid, ppid) of every live process
    if (DIR* dir = ::opendir("/proc")) {
        while (struct dirent* e = ::readdir(dir)) {
            if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
            if (auto st = live_stat_of(e->d_name))
                parents.emplace_back(static_cast<pid_t>(std::strtol(e->d_name, nullptr, 10)),
                                     static_cast<pid_t>(st->ppid));
        }
        ::closedir(dir);
    }
    std::vector<pid_t> out;
    std::vector<pid_t> frontier{root};
    while (!frontier.empty()) {
        pid_t parent = frontier.back();
        frontier.pop_back();
        for (const auto& [pid, ppid] : parents) {
            if (ppid != parent || pid < 2) continue;
            out.push_back(pid);
            frontier.push_back(pid);
        }
    }
    return out;
}

size_t signal_session(pid_t leader, int sig) {
    // kill(-1) would signal every process we may reach and kill(0) our own group, so these ids
    // stop here.
    if (leader < 2) return 0;
    // Listed before any signal is sent: members killed first would be zombies or gone, and missing
    // from the count.
    std::vector<pid_t> members = session_members(leader);
    ::kill(-leader, sig);
    ::kill(leader, sig);
    // Reaches members that moved to a process group of their own. Others can get the signal twice
    // and the leader three times, which matters for a signal that is handled.
    for (pid_t p : members)
        if (p > 1) ::kill(p, sig);
    return members.size();
}

// The status is the raw waitpid value, to be read with WIFEXITED and its kin. A successful call
// reaps the child, so its status can be had only once.
std::optional<int> wait_status(pid_t pid, bool nohang) {
    int status = 0;
    for (;;) {
        pid_t r = ::waitpid(pid, &status, nohang ? WNOHANG : 0);
        if (r == pid) return status;
        if (r == 0) {
            // waitpid gives 0 only with WNOHANG; clearing errno lets the caller tell a running
            // child from a failed wait.
            errno = 0;
            return std::nullopt;
        }
        if (errno != EINTR) return std::nullopt;
    }
}

}  // namespace quor_sys
