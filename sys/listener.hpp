// Unix stream listeners only our own user reaches: bound with mode 0600 from the start, only
// a stale socket ever replaced, and the peer's uid checked on every connection.
#pragma once

#include <optional>
#include <string>

#include "sys/fd.hpp"

namespace quor_sys {

struct ListenOptions {
    // A socket at the path that still accepts connections is refused instead of replaced.
    bool refuse_live = false;
    // Longest path accepted, counting the final NUL (sun_path holds 108).
    std::size_t max_path = 108;
};

struct ListenError {
    enum class Step {
        path,        // empty, too long or holding a NUL (code 0)
        not_socket,  // something other than a socket stands at the path (code 0)
        live,        // a listening socket stands at the path (code 0)
        unlink,      // removing the stale socket failed
        socket,      // socket() failed
        bind,
        chmod,
        listen,
    } step;
    int code = 0;
};

struct Listening {
    Fd fd;
    std::optional<ListenError> error;
};

// A non-blocking, close-on-exec listening socket at `path`.
Listening listen_private_socket(const std::string& path, const ListenOptions& options = {});

// True when the peer connected on `fd` runs as our effective user.
bool peer_is_same_user(int fd);

// True for the accept errors that mean the process or the system ran out of descriptors or
// memory: the loop must back off, not spin and not end.
bool is_descriptor_exhaustion(int error);

// One descriptor held in reserve for the moment the process runs out: released, it lets an
// accept take one waiting connection and close it at once, so a full backlog cannot keep the
// listener readable (and its loop busy) for ever.
class SpareDescriptor {
  public:
    SpareDescriptor();
    // Closes one waiting connection on `listen_fd`; false when none could be taken.
    bool shed(int listen_fd);

  private:
    Fd fd_;
};

}  // namespace quor_sys
