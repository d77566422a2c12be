// Descriptor ownership and whole-buffer reads and writes.
#include "sys/fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quor_sys {

// Replaces, duplicates and configures descriptors, and repeats read and write until the data is
// through, reporting failed system calls by return value for the caller to check.
Fd& Fd::operator=(Fd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
}

void Fd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

int dup_cloexec(int fd) {
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

bool set_nonblocking(int fd, bool on) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    // Saves the second call when the flag already stands as wanted.
    return wanted == flags || ::fcntl(fd, F_SETFL, wanted) == 0;
}

int read_all(int fd, std::string& out, std::size_t limit) {
    char buf[8192];
    const std::size_t start = out.size();
    // Only bytes added by this call count towards the limit, and it is checked between reads, so
    // the excess can reach a full buffer of 8192 bytes.
    while (out.size() - start <= limit) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return 0;
}

int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return -1;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace quor_sys
