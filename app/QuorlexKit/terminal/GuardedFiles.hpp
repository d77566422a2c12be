// Reads of files that other programs write for us: opened without following a final link,
// only when regular and of our own user, and never read past a limit.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace quorlex::terminal {

// An open read-only descriptor, closed with the value, and its status.
struct VerifiedFile {
    int fd = -1;
    struct stat status{};
    VerifiedFile() = default;
    VerifiedFile(VerifiedFile&& other) noexcept : fd(std::exchange(other.fd, -1)), status(other.status) {}
    VerifiedFile& operator=(VerifiedFile&&) = delete;
    ~VerifiedFile();
};
std::optional<VerifiedFile> openVerified(const std::string& path);

// Up to `limit` bytes from the start of the file; none on a read error.
std::optional<std::string> readPrefix(int fd, std::size_t limit);

}  // namespace quorlex::terminal
