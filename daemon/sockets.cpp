// Private folders, instance lock and peer-checked unix listeners.
#include "daemon/sockets.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace quord {

namespace {
std::runtime_error systemError(const std::string& what, const std::string& path) {
    return std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}
}  // namespace

void ensurePrivateDir(const std::string& path) {
    std::filesystem::path p(path);
    if (p.has_parent_path() && p.parent_path() != p) {
        struct stat ps {};
        if (::stat(p.parent_path().c_str(), &ps) != 0) ensurePrivateDir(p.parent_path().string());
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        throw systemError("failed creating", path);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) throw systemError("failed reading", path);
    if (S_ISLNK(st.st_mode)) throw std::runtime_error("refusing symbolic link at " + path);
    if (!S_ISDIR(st.st_mode)) throw std::runtime_error("not a folder: " + path);
    if (st.st_uid != ::geteuid()) throw std::runtime_error("folder owned by another user: " + path);
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.c_str(), 0700) != 0)
        throw systemError("failed setting 0700 on", path);
}

int acquireInstanceLock(const std::string& lockPath) {
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw systemError("failed opening lock", lockPath);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK) return -1;
        errno = e;
        throw systemError("failed locking", lockPath);
    }
    return fd;
}

void bindPrivateSocket(asio::local::stream_protocol::acceptor& acceptor, const std::string& path) {
    if (path.size() + 1 > 104) throw std::runtime_error("socket path too long: " + path);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            throw std::runtime_error("refusing to replace " + path + ": not a socket");
        // A socket somebody still listens on is not stale.
        asio::local::stream_protocol::socket probe(acceptor.get_executor());
        std::error_code pec;
        probe.connect(asio::local::stream_protocol::endpoint(path), pec);
        if (!pec) throw std::runtime_error("another process is listening on " + path);
        if (::unlink(path.c_str()) != 0) throw systemError("failed removing stale socket", path);
    }
    mode_t old = ::umask(0177);
    std::error_code ec;
    asio::local::stream_protocol::endpoint endpoint(path);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    ::umask(old);
    if (ec) throw std::runtime_error("failed binding " + path + ": " + ec.message());
    if (::chmod(path.c_str(), 0600) != 0) throw systemError("failed setting 0600 on", path);
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) throw std::runtime_error("failed listening on " + path + ": " + ec.message());
}

bool peerIsOurUser(asio::local::stream_protocol::socket& socket) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::geteuid();
}

}  // namespace quord
