// The daemon's control socket: one connection per request, the request line out, the reply
// line back, then close (a typed key's connection may have been made ahead, after the reply
// before it). Every wait (connect, each write, each read) has the whole time-out of
// its own; a cancellable exchange that has to wait on a worker also watches a pipe that a
// cancellation writes one byte to, one waiting on its thread's event loop is ended by an event. The caller's thread connects and sends what goes without waiting, takes a
// reply that comes within a fraction of a millisecond at once (a cancellation meanwhile is seen
// at the end of that short wait), else awaits it on its own event loop and reads it
// there; a large one is decoded on a worker. A connect or a write that must
// wait, and every `utility` call (long polls, history pages), run on a worker pool of the call's
// priority, which also runs the reader of the reply.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "client/Cancellation.hpp"
#include "client/Environment.hpp"
#include "client/WorkerPools.hpp"
#include "sys/fd.hpp"

namespace quorlex::client {

// Runs with the reply bytes, on the caller's thread or a worker; what it throws is the call's
// failure.
using ReplyReader = std::function<void(std::string reply)>;

// A reader that keeps the bytes in `into`, which must outlive the call.
ReplyReader keepReply(std::string& into);

// A pipe that wakes a blocked exchange; nothing ever reads it, so once signalled every later
// wait sees it ready. Both ends close on exec and when the last holder lets go.
class ReadCancellation {
  public:
    // Fails with `connectionFailed` and the system's text when no pipe can be made.
    static std::shared_ptr<ReadCancellation> create();
    ReadCancellation(const ReadCancellation&) = delete;
    ReadCancellation& operator=(const ReadCancellation&) = delete;

    int reader() const { return reader_.get(); }
    // Writes the cancel byte; never fails visibly.
    void signal() const noexcept;

  private:
    ReadCancellation(quor_sys::Fd reader, quor_sys::Fd writer)
        : reader_(std::move(reader)), writer_(std::move(writer)) {}
    quor_sys::Fd reader_;
    quor_sys::Fd writer_;
};

class UnixSocketTransport {
  public:
    static constexpr std::size_t readBufferBytes = 16384;

    // QUOR_CONTROL_SOCKET trimmed, with a leading "~" expanded; else the default under the
    // home folder.
    static std::string defaultSocketPath(const Environment& environment);

    // `waitsBriefly`: a reply that comes within a moment of the request is taken without a turn
    // of the caller's event loop; off for replies that wait on something slower.
    // `readySocket`: the exchange sends on a connection made ahead for it (one per process,
    // used while it is to the same path, young and open; one to another path is closed), and
    // one whose reply is read on the caller's thread makes the next once the caller has acted
    // on the reply, so the connect and the daemon's accept come after a reply instead of
    // before a request.
    UnixSocketTransport(std::string socketPath, std::int32_t timeoutMs, bool waitsBriefly = true,
                        bool readySocket = false)
        : socketPath_(std::move(socketPath)),
          timeoutMs_(timeoutMs),
          waitsBriefly_(waitsBriefly),
          readySocket_(readySocket) {}

    const std::string& socketPath() const { return socketPath_; }
    std::int32_t timeoutMs() const { return timeoutMs_; }

    // Not cancellable, at `userInitiated` / `userInteractive`.
    QCoro::Task<void> sendRawLine(std::string request, ReplyReader read) const;
    QCoro::Task<void> sendInteractiveLine(std::string request, ReplyReader read) const;
    // The only entry that reacts to the token: an already cancelled token fails at once with
    // `Cancelled` and the socket is never touched; a cancellation during any wait ends the
    // exchange at once.
    QCoro::Task<void> sendCancellableLine(std::string request, std::optional<std::int64_t> maxBytes,
                                          WorkPriority priority, CancellationToken cancel,
                                          ReplyReader read) const;

    // The blocking exchange on the calling thread. With a cap, a reply whose chunks read so far
    // add up to more than `maxBytes` fails with "History response too large".
    std::string exchange(std::string_view request, const ReadCancellation* cancellation,
                         std::optional<std::int64_t> maxBytes) const;

    // The exchange in two halves: `begin` checks the path, connects and sends what the socket
    // takes without waiting; `finish` waits for the rest and reads the reply.
    struct Connection;
    std::shared_ptr<Connection> begin(std::string_view request) const;
    std::string finish(Connection& connection, const ReadCancellation* cancellation,
                       std::optional<std::int64_t> maxBytes) const;

  private:
    QCoro::Task<void> send(std::string request, bool cancellable, CancellationToken cancel,
                           std::optional<std::int64_t> maxBytes, WorkPriority priority,
                           ReplyReader read) const;

    std::string socketPath_;
    std::int32_t timeoutMs_;
    bool waitsBriefly_;
    bool readySocket_;
};

}  // namespace quorlex::client
