// Descriptor ownership and the whole-buffer reads and writes every caller repeats.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quor_sys {

// An owned file descriptor, closed on destruction.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

// A second descriptor (close-on-exec, above 2) on the same open file; -1 with errno set.
int dup_cloexec(int fd);
// Sets or clears O_NONBLOCK; false with errno set.
bool set_nonblocking(int fd, bool on = true);

// Reads until end of file, retrying EINTR, appending to `out`. Stops after more than `limit`
// bytes (the caller sees out.size() > limit). Returns 0 or the errno of the failed read.
int read_all(int fd, std::string& out, std::size_t limit = static_cast<std::size_t>(-1));
// Writes every byte, retrying EINTR. Returns 0, the errno, or -1 when write returned 0.
int write_all(int fd, std::string_view bytes);

}  // namespace quor_sys
