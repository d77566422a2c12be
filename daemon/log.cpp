// The log's file: appended line by line, cut to its last lines once it outgrows its bound.
#include "daemon/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <iostream>
#include <mutex>

#include "sys/fd.hpp"

namespace quord {

namespace {

// Must not exceed kMaxLogBytes: the read offset is the file size less this, so a file of 262145
// bytes gives 196609, never a negative offset.
constexpr std::size_t kKeptLogBytes = 64u << 10;

// Guards logFile and keeps lines from different threads whole and in the same order on both
// outputs.
std::mutex logLock;
quor_sys::Fd logFile;

std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm {};
    ::gmtime_r(&now, &tm);
    char buf[32];
    // With a four-digit year this takes 20 characters and the terminator, well within the buffer.
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Keeps the last whole lines of the file, written again from its start.
void cutToLastLines(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) <= kMaxLogBytes) return;
    std::string tail(kKeptLogBytes, '\0');
    const ssize_t n = ::pread(fd, tail.data(), tail.size(), st.st_size - static_cast<off_t>(tail.size()));
    tail.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    if (auto nl = tail.find('\n'); nl != std::string::npos) tail.erase(0, nl + 1);
    if (::ftruncate(fd, 0) == 0) (void)quor_sys::write_all(fd, tail);
}

}  // namespace

void logLine(const std::string& text) {
    const std::string line = "quord: " + text;
    // Held through the size check too, so no other thread's line lands between measuring the file
    // and truncating it.
    std::lock_guard<std::mutex> hold(logLock);
    std::cerr << line << std::endl;
    if (!logFile.valid()) return;
    (void)quor_sys::write_all(logFile.get(), utcNow() + " " + line + "\n");
    cutToLastLines(logFile.get());
}

bool keepLogIn(const std::string& path) {
    // The mode counts only when the file is created; an existing one keeps its own, hence the
    // fchmod below.
    quor_sys::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat st {};
    std::string why;
    if (!fd.valid())
        why = std::strerror(errno);
    else if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        why = "not a regular file of ours";
    else if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0600) != 0)
        why = std::strerror(errno);
    if (!why.empty()) {
        std::cerr << "quord: the log file " << path << " is not used: " << why << std::endl;
        return false;
    }
    // Reached only once the checks pass, so a refused path leaves an earlier log file in use.
    std::lock_guard<std::mutex> hold(logLock);
    logFile = std::move(fd);
    return true;
}

}  // namespace quord
