/*
 * Reads the small JSON file that describes an imported terminal and asks tmux which pane a client
 * shows. A registration passes through three steps, and a failure at any of them gives none: the
 * file's owner, mode and size, then a bounded read, then the parse. The tmux question runs a child
 * process with a pipe as its output, waits for it up to a deadline, and reads the pipe only after
 * the child has exited. Nothing is kept between calls, and callers must compare the answers with
 * live processes themselves.
 */
#include "terminal/TerminalImportRegistration.hpp"

#include "terminal/GuardedFiles.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <thread>

#include <nlohmann/json.hpp>

#include <QString>

namespace quorlex::terminal {

namespace {

constexpr std::size_t registrationLimit = 8192;
constexpr std::size_t tmuxOutputLimit = 255;
constexpr auto tmuxWait = std::chrono::milliseconds(1000);

bool text(const nlohmann::json& object, const char* key, std::string& out) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

bool integer(const nlohmann::json& object, const char* key, std::int64_t& out) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return false;
    // The library counts unsigned values as integers too; 9223372036854775808 would turn negative
    // in the conversion below, so it is refused.
    if (it->is_number_unsigned() &&
        it->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return false;
    out = it->get<std::int64_t>();
    return true;
}

// True for an empty string, so callers check the length first.
bool allOf(std::string_view digits, bool (*test)(char)) {
    for (const char c : digits)
        if (!test(c)) return false;
    return true;
}

// Closes its descriptor however the reader leaves.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

std::string trimmed(std::string s) {
    // A fixed set of characters, so the result does not depend on the locale and bytes above 127
    // are handled like any other.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && blank(s.back())) s.pop_back();
    std::size_t first = 0;
    while (first < s.size() && blank(s[first])) ++first;
    return s.substr(first);
}

}  // namespace

std::optional<ImportRegistration> parseImportRegistration(std::string_view json) {
    // The last argument turns exceptions off: malformed text comes back as a discarded value
    // instead.
    const auto value = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    ImportRegistration r;
    const auto pane = value.find("multiplexer");
    // The order matters: `pane` is dereferenced only after the comparison with end() has shown
    // that the key exists.
    if (!text(value, "session_id", r.sessionId) || !integer(value, "started_at", r.startedAt) ||
        !integer(value, "holder_pid", r.holderPid) || !integer(value, "child_pid", r.childPid) ||
        !integer(value, "client_pid", r.clientPid) ||
        !integer(value, "client_started_at", r.clientStartedAt) || pane == value.end() ||
        !pane->is_object() || !text(*pane, "socket", r.multiplexer.socket) ||
        !text(*pane, "pane_id", r.multiplexer.paneId))
        return std::nullopt;
    return r;
}

std::optional<ImportRegistration> readImportRegistration(const std::string& path) {
    const auto file = openVerified(path);
    // Any permission bit for group or others refuses the file: 0600 passes, 0640 does not.
    if (!file || (file->status.st_mode & 077) != 0 ||
        file->status.st_size > static_cast<off_t>(registrationLimit))
        return std::nullopt;
    // One byte more than allowed tells a file that grew since its status was taken.
    const auto bytes = readPrefix(file->fd, registrationLimit + 1);
    if (!bytes || bytes->size() > registrationLimit) return std::nullopt;
    return parseImportRegistration(*bytes);
}

std::string importRegistrationPath(const std::string& socketPath, const std::string& sessionId) {
    // "/run/q/control.sock" and "term_0123456789ab" give "/run/q/imports/term_0123456789ab.json".
    // The id goes in as it is, so check it with isImportedTerminalId first.
    return (std::filesystem::path(socketPath).parent_path() / "imports" / (sessionId + ".json")).string();
}

bool isImportedTerminalId(std::string_view id) {
    if (id.substr(0, 5) != "term_") return false;
    const std::string_view digits = id.substr(5);
    if (digits.size() != 12 && digits.size() != 32) return false;
    return allOf(digits, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool isTmuxPaneId(std::string_view id) {
    if (id.size() < 2 || id.front() != '%') return false;
    return allOf(id.substr(1), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> tmuxClientLine(const std::string& socket, pid_t clientPid) {
    return tmuxClientLineUsing({"/usr/local/bin/tmux", "/usr/bin/tmux"}, socket, clientPid);
}

std::optional<std::string> tmuxClientLineUsing(const std::vector<std::string>& programs,
                                               const std::string& socket, pid_t clientPid) {
    struct stat info{};
    // lstat does not follow links, so a symbolic link to a socket is refused.
    if (socket.empty() || socket.front() != '/' || ::lstat(socket.c_str(), &info) != 0 ||
        !S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid())
        return std::nullopt;
    const std::string* program = nullptr;
    for (const std::string& candidate : programs) {
        // stat does follow links here, so a program installed as a link to a regular file is
        // accepted.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            program = &candidate;
            break;
        }
    }
    if (!program) return std::nullopt;

    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return std::nullopt;
    Descriptor readEnd{pipe[0]};
    Descriptor writeEnd{pipe[1]};
    // For client 4100 this is "#{==:#{client_pid},4100}", which keeps the list to that one client.
    // If there is no such client the output is empty, and the result is none.
    const std::string filter = "#{==:#{client_pid}," + std::to_string(clientPid) + "}";
    // -N keeps tmux from starting a server when none is running on the socket.
    std::vector<std::string> args = {*program, "-N", "-S", socket, "list-clients", "-f", filter,
                                     "-F", "#{client_pid} #{pane_id} #{pane_pid}"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // An empty environment: tmux sees no variables of the app, so the socket given with -S alone
    // picks the server.
    char* environment[] = {nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copy on descriptor 1 survives the exec, while both original pipe ends close through
    // O_CLOEXEC.
    posix_spawn_file_actions_adddup2(&actions, writeEnd.fd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, program->c_str(), &actions, nullptr, argv.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::nullopt;
    ::close(writeEnd.fd);
    // Keeps the destructor from closing the number a second time, when it may already belong to
    // another file.
    writeEnd.fd = -1;

    int status = 0;
    const auto until = std::chrono::steady_clock::now() + tmuxWait;
    pid_t done = 0;
    // waitpid gives 0 while the child still runs. The pipe is not read meanwhile, so a child that
    // fills it blocks until the deadline.
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done < 0) return std::nullopt;
    if (done == 0) {
        ::kill(child, SIGKILL);
        // The killed child must still be reaped or it stays a zombie; a signal may interrupt the
        // wait, so it is repeated.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
        return std::nullopt;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    // The program has exited: what it wrote is all in the pipe.
    ::fcntl(readEnd.fd, F_SETFL, O_NONBLOCK);
    // One byte over the limit, so 256 bytes read means too much output rather than a line cut
    // short.
    std::string out(tmuxOutputLimit + 1, '\0');
    std::size_t used = 0;
    while (used < out.size()) {
        const ssize_t n = ::read(readEnd.fd, out.data() + used, out.size() - used);
        if (n < 0 && errno == EINTR) continue;
        // Some other process may still hold the write end open; the read then reports EAGAIN
        // instead of the end of the pipe.
        if (n < 0 && errno == EAGAIN) break;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    if (used == 0 || used > tmuxOutputLimit) return std::nullopt;
    out.resize(used);
    // Passing through QString replaces invalid UTF-8, and trimming takes off the newline that
    // would spoil the caller's comparison.
    return trimmed(QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size())).toStdString());
}

}  // namespace quorlex::terminal
