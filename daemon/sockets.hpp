// Private folders, the one-instance lock and unix listeners that only serve our own user.
#pragma once

#include <string>

#include <asio.hpp>

namespace quord {

// A folder of the daemon's own making (holder folders): created with missing parents 0700;
// an existing one must be a real folder owned by us, and is narrowed to 0700.
// Throws std::runtime_error.
void ensurePrivateDir(const std::string& path);

// The state folder: created with missing parents 0700; an existing one must be a real
// folder owned by us, and is narrowed to 0700 when it grants group or others anything, as
// the command line makes it before it starts the daemon. A sticky folder (such as /tmp) is
// the system's shared folder: it is taken as a caller's folder, never changed.
// Throws std::runtime_error.
void ensureStateFolder(const std::string& path);

// A folder the caller named (the sockets' folders): what is missing is
// created 0700; an existing folder is never changed, and is refused unless it is a real
// folder owned by us that others cannot write to (a sticky folder such as /tmp aside).
// Throws std::runtime_error.
void ensureCallerFolder(const std::string& path);

// Takes the exclusive lock of the state folder. Returns the lock's descriptor, or -1 when
// another process holds it. Throws std::runtime_error on other failures.
int acquireInstanceLock(const std::string& lockPath);

// Binds and listens at `path` with mode 0600. A leftover socket nobody listens on is
// replaced; a live one or any other kind of file is refused. Throws std::runtime_error.
void bindPrivateSocket(asio::local::stream_protocol::acceptor& acceptor, const std::string& path);

// True when the connected peer runs as our effective user.
bool peerIsOurUser(asio::local::stream_protocol::socket& socket);

}  // namespace quord
