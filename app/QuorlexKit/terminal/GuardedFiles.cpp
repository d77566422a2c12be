/*
 * Opens a path and tests owner and type on the descriptor, so what was tested is what gets read,
 * then collects bytes from a descriptor by offset.
 */
#include "terminal/GuardedFiles.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quorlex::terminal {

VerifiedFile::~VerifiedFile() {
    if (fd >= 0) ::close(fd);
}

std::optional<VerifiedFile> openVerified(const std::string& path) {
    VerifiedFile file;
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, which the type
    // check then refuses.
    file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (file.fd < 0) return std::nullopt;
    if (::fstat(file.fd, &file.status) != 0 || file.status.st_uid != ::geteuid() ||
        !S_ISREG(file.status.st_mode))
        return std::nullopt;
    return file;
}

std::optional<std::string> readPrefix(int fd, std::size_t limit) {
    std::string bytes(limit, '\0');
    std::size_t used = 0;
    while (used < limit) {
        // Reading by offset leaves the descriptor's position alone, so a second call starts at
        // byte 0 again.
        const ssize_t n = ::pread(fd, bytes.data() + used, limit - used, static_cast<off_t>(used));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    bytes.resize(used);
    return bytes;
}

}  // namespace quorlex::terminal
