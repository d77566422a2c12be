// Private folders, instance lock and peer-checked unix listeners, over the sys primitives.
#include "daemon/sockets.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "sys/listener.hpp"
#include "sys/private_files.hpp"

namespace quord {

namespace {
// Prepares the folders, the lock and the listening socket the daemon needs, and turns failures of
// the sys primitives into a std::runtime_error that names the path and, where a system call
// failed, its errno text. The three folder functions share one helper and differ in how far they
// may change an existing folder and in whose it may be. A lock that is already held comes back as
// a value instead of an exception.
std::runtime_error systemError(const std::string& what, const std::string& path, int code) {
    return std::runtime_error(what + " " + path + ": " + std::strerror(code));
}
}  // namespace

namespace {
void makeFolder(const std::string& path, quor_sys::PrivateDirOptions::Narrow narrow,
                bool requireOwner) {
    quor_sys::PrivateDirOptions options;
    options.require_owner = requireOwner;
    options.narrow = narrow;
    auto err = quor_sys::make_private_dir(path, options);
    if (!err) return;
    using Step = quor_sys::DirError::Step;
    switch (err->step) {
        case Step::inspect:
        case Step::verify:
            // Code 0 means no system call failed: the path was read and is not a folder, so there
            // is no errno text to add.
            if (err->code == 0) throw std::runtime_error("not a folder: " + err->path);
            throw systemError("failed reading", err->path, err->code);
        case Step::create:
            throw systemError("failed creating", err->path, err->code);
        case Step::owner:
            throw std::runtime_error("folder owned by another user: " + err->path);
        case Step::narrow:
            throw systemError("failed setting 0700 on", err->path, err->code);
    }
}
}  // namespace

void ensurePrivateDir(const std::string& path) {
    makeFolder(path, quor_sys::PrivateDirOptions::Narrow::unless_private, true);
}

void ensureStateFolder(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a link to a sticky folder fails S_ISDIR and goes on to
    // makeFolder, as a missing path does.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0)
        return ensureCallerFolder(path);
    makeFolder(path, quor_sys::PrivateDirOptions::Narrow::when_shared, true);
}

void ensureCallerFolder(const std::string& path) {
    // The helper is not asked to check the owner, since a folder of root's is accepted too; owner
    // and mode are judged below, once the folder exists.
    makeFolder(path, quor_sys::PrivateDirOptions::Narrow::never, false);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) throw systemError("failed reading", path, errno);
    // A folder of the system's own (such as /tmp) is as trusted as one of ours.
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        throw std::runtime_error("folder owned by another user: " + path);
    // Mode 1777 passes because the sticky bit keeps users from removing or renaming each other's
    // files; 0755 passes too, while 0775 without the bit is refused.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
        throw std::runtime_error("refusing folder " + path +
                                 ": other users can write to it and it is not sticky");
}

int acquireInstanceLock(const std::string& lockPath) {
    // A flock belongs to the open file, so a child that inherited the descriptor across exec could
    // keep the lock after the daemon is gone; O_CLOEXEC prevents that.
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw systemError("failed opening lock", lockPath, errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK) return -1;
        throw systemError("failed locking", lockPath, e);
    }
    // The lock lasts while this descriptor is open, so the caller must not close it before it is
    // done with the state folder.
    return fd;
}

void bindPrivateSocket(asio::local::stream_protocol::acceptor& acceptor, const std::string& path) {
    quor_sys::ListenOptions options;
    options.refuse_live = true;
    options.max_path = 104;
    auto listening = quor_sys::listen_private_socket(path, options);
    if (listening.error) {
        using Step = quor_sys::ListenError::Step;
        const int code = listening.error->code;
        switch (listening.error->step) {
            case Step::path:
                throw std::runtime_error("socket path too long: " + path);
            case Step::not_socket:
                throw std::runtime_error("refusing to replace " + path + ": not a socket");
            case Step::live:
                throw std::runtime_error("another process is listening on " + path);
            case Step::unlink:
                throw systemError("failed removing stale socket", path, code);
            case Step::socket:
            case Step::bind:
                throw systemError("failed binding", path, code);
            case Step::chmod:
                throw systemError("failed setting 0600 on", path, code);
            case Step::listen:
                throw systemError("failed listening on", path, code);
        }
    }
    // release() gives up ownership as the acceptor takes it; otherwise both would close the same
    // descriptor.
    acceptor.assign(asio::local::stream_protocol(), listening.fd.release());
}

bool peerIsOurUser(asio::local::stream_protocol::socket& socket) {
    return quor_sys::peer_is_same_user(socket.native_handle());
}

}  // namespace quord
