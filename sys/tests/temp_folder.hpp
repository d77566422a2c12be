// A test's private temporary folder, shared by the tests of every folder. Holders outlive their
// daemon on purpose, so a test that started a daemon or holder on a socket or state folder in
// here would leave it running after the folder is gone: when the folder goes, every process of
// this user whose command line, environment or working folder names it is ended first
// (SIGTERM, then SIGKILL after a short wait).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quor_sys::testing {

namespace detail {

// Read with read(2): a process that ends mid-read fails the read with ESRCH, which a file
// stream turns into an exception.
inline std::string readProcFile(pid_t pid, const char* name) {
    const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return text;
}

// `text` names `folder` or a path inside it: the folder followed by a slash, a NUL or the end.
inline bool names(std::string_view text, std::string_view folder) {
    for (auto at = text.find(folder); at != std::string_view::npos; at = text.find(folder, at + 1)) {
        const auto end = at + folder.size();
        if (end == text.size() || text[end] == '/' || text[end] == '\0') return true;
    }
    return false;
}

// Gone, or a zombie waiting for its parent: it runs nothing and holds no socket.
inline bool ended(pid_t pid) {
    const std::string stat = readProcFile(pid, "stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' ||
           stat[close + 2] == 'X';
}

}  // namespace detail

// This user's live processes, other than this one, started under `folder`.
inline std::vector<pid_t> processesUnder(const std::string& folder) {
    std::vector<pid_t> found;
    std::error_code ec;
    // Stepped with an error code: processes come and go while /proc is read.
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const auto& entry = *it;
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        struct stat status {};
        if (pid == ::getpid() || ::stat(entry.path().c_str(), &status) != 0 || status.st_uid != ::getuid())
            continue;
        if (detail::ended(pid)) continue;
        std::error_code cwdError;
        const auto cwd = std::filesystem::read_symlink(entry.path() / "cwd", cwdError).string();
        if (detail::names(detail::readProcFile(pid, "cmdline"), folder) ||
            detail::names(detail::readProcFile(pid, "environ"), folder) || (!cwdError && detail::names(cwd, folder)))
            found.push_back(pid);
    }
    return found;
}

// Ends the processes started under `folder`: SIGTERM, and SIGKILL for those still running
// after `grace`. True when none is left.
inline bool endProcessesUnder(const std::string& folder,
                              std::chrono::milliseconds grace = std::chrono::milliseconds(1500)) {
    const auto waitEnded = [](const std::vector<pid_t>& pids, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            bool all = true;
            for (const pid_t pid : pids) all = all && detail::ended(pid);
            if (all || std::chrono::steady_clock::now() >= deadline) return all;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    // A daemon ending may still be starting a holder: look again until nothing is found.
    for (int round = 0; round < 3; ++round) {
        const auto pids = processesUnder(folder);
        if (pids.empty()) return true;
        for (const pid_t pid : pids) ::kill(pid, SIGTERM);
        if (waitEnded(pids, grace)) continue;
        for (const pid_t pid : pids)
            if (!detail::ended(pid)) ::kill(pid, SIGKILL);
        waitEnded(pids, std::chrono::seconds(2));
    }
    return processesUnder(folder).empty();
}

// A fresh folder "<prefix>XXXXXX", in the temporary folder unless `prefix` is absolute; removed
// with everything started under it.
class TempFolder {
  public:
    explicit TempFolder(const std::string& prefix) {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
        if (!prefix.empty() && prefix.front() == '/') pattern = prefix + "XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        endProcessesUnder(path_);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& str() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

  private:
    std::string path_;
};

}  // namespace quor_sys::testing
