// Private unix listeners and the peer-uid check.
#include "sys/listener.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quor_sys {

namespace {

// Builds a listener in a fixed order: the path is checked, a leftover socket removed, then bind,
// chmod and listen run, and the first failing step comes back in the result. Whether a socket is
// live is found by connecting to it, since its file outlives the process that bound it. Under
// descriptor exhaustion the accept loop can use the error test and the spare descriptor to drop
// waiting connections.
bool someone_listens(const sockaddr_un& addr) {
    Fd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return probe.valid() &&
           ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

// Removes a socket left by an earlier run; anything else at the path stays.
std::optional<ListenError> clear_stale(const std::string& path, const sockaddr_un& addr,
                                       const ListenOptions& o) {
    struct stat st {};
    // Any lstat failure counts as nothing to clear; a real problem with the path then shows up at
    // bind.
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    if (!S_ISSOCK(st.st_mode)) return ListenError{ListenError::Step::not_socket, 0};
    if (o.refuse_live && someone_listens(addr)) return ListenError{ListenError::Step::live, 0};
    // ENOENT means the socket vanished since lstat, which is the result wanted here.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return ListenError{ListenError::Step::unlink, errno};
    return std::nullopt;
}

}  // namespace

Listening listen_private_socket(const std::string& path, const ListenOptions& o) {
    Listening out;
    sockaddr_un addr{};
    // The extra one is the final NUL: with a limit of 108 the longest path is 107 bytes.
    if (path.empty() || path.size() + 1 > std::min(o.max_path, sizeof addr.sun_path) ||
        path.find('\0') != std::string::npos) {
        out.error = ListenError{ListenError::Step::path, 0};
        return out;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    if ((out.error = clear_stale(path, addr, o))) return out;
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) {
        out.error = ListenError{ListenError::Step::socket, errno};
        return out;
    }
    // Created 0600: the socket is never reachable with a looser mode.
    mode_t old = ::umask(0177);
    int rc = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int err = errno;
    ::umask(old);
    if (rc != 0) {
        out.error = ListenError{ListenError::Step::bind, err};
    } else if (::chmod(path.c_str(), 0600) != 0) {
        out.error = ListenError{ListenError::Step::chmod, errno};
    } else if (::listen(fd.get(), SOMAXCONN) != 0) {
        out.error = ListenError{ListenError::Step::listen, errno};
    } else {
        // Handed over only after every step succeeded; otherwise `fd` closes on return.
        out.fd = std::move(fd);
    }
    return out;
}

bool is_descriptor_exhaustion(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

SpareDescriptor::SpareDescriptor() : fd_(::open("/dev/null", O_RDONLY | O_CLOEXEC)) {}

bool SpareDescriptor::shed(int listen_fd) {
    // Must come before accept4: this frees the one slot the waiting connection needs.
    fd_.reset();
    Fd taken(::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    const bool shed = taken.valid();
    taken.reset();
    fd_.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    return shed;
}

bool peer_is_same_user(int fd) {
    // Our programs never change their user, so it is asked for once, not on every connection.
    static const uid_t own = ::geteuid();
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == own;
}

}  // namespace quor_sys
