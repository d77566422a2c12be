// The daemon's side of a session holder: one request line and its reply over the holder's
// socket, the launch file, starting the holder detached, and its metadata file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio.hpp>

#include "daemon/rpc.hpp"
#include "protocol/holder_metadata.hpp"
#include "protocol/holder_request.hpp"
#include "protocol/holder_response.hpp"

namespace quord {

// A refusal the holder answered with; code and message are the holder's own.
class HolderRefusal : public RpcError {
  public:
    using RpcError::RpcError;
};

// The nearest code callers branch on for a holder's refusal of a write.
RpcError callerError(const HolderRefusal& refusal);

inline std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The holder could not be reached, or did not answer in time ("holder_unavailable").
class HolderUnavailable : public RpcError {
  public:
    HolderUnavailable(bool timedOut, const std::string& message)
        : RpcError(error_code::holder_unavailable, message), timedOut_(timedOut) {}
    bool timedOut() const { return timedOut_; }

  private:
    bool timedOut_;
};

// Sends one request on a connection of its own and returns the holder's reply when it
// carried the request out. Throws HolderRefusal for a refusal, HolderUnavailable when the
// holder cannot be reached or does not answer within the time-out, and RpcError
// "holder_error" for an unreadable reply.
asio::awaitable<quor_protocol::HolderResponse> holderRequest(std::string socketPath,
                                                             quor_protocol::HolderRequest request,
                                                             std::chrono::milliseconds timeout);

// One connection to a holder kept open for many requests, one at a time: the watcher's,
// so that following an idle session costs no connects, and those of typed input and frame
// reads, which would otherwise pay a connect per key. A request made while another is out
// goes on a connection of its own. A failed or timed-out exchange closes it, and so does a
// pause long enough for the holder to drop the connection as idle; the next request
// connects again. Throws as holderRequest.
struct HolderLink;

class HolderChannel {
  public:
    // Well within the holder's own idle bound (a minute).
    static constexpr auto kKeptIdle = std::chrono::seconds(20);

    HolderChannel(asio::any_io_executor executor, std::string socketPath);
    asio::awaitable<quor_protocol::HolderResponse> request(quor_protocol::HolderRequest request,
                                                           std::chrono::milliseconds timeout);
    void close();

  private:
    asio::awaitable<quor_protocol::HolderResponse> exchange(quor_protocol::HolderRequest request,
                                                            std::chrono::milliseconds timeout);

    asio::any_io_executor executor_;
    std::string socketPath_;
    std::shared_ptr<HolderLink> link_;
    bool busy_ = false;
    std::chrono::steady_clock::time_point lastUsed_{};
};

// A wait that stays held in the holder (`repeat`) on a connection of its own: the holder
// answers each change there unasked, so a printing session's watch sends no request per line.
// Closing the stream ends the wait.
class HolderStream {
  public:
    HolderStream(asio::any_io_executor executor, std::string socketPath);
    // The next reply of the wait held for `wait`'s marks; when another wait or none is held,
    // `wait` is sent on a fresh connection and its first reply read. Throws as holderRequest,
    // and a failure closes the stream.
    asio::awaitable<quor_protocol::HolderResponse> next(quor_protocol::holder_op::WaitChange wait,
                                                        std::chrono::milliseconds timeout);
    void close();
    // The holder answered a held wait once only (an older build): ask it as before.
    bool unsupported() const { return unsupported_; }

  private:
    asio::any_io_executor executor_;
    std::string socketPath_;
    std::shared_ptr<HolderLink> link_;
    // The marks the holder watches from now, after its last reply.
    std::optional<quor_protocol::holder_op::WaitChange> armed_;
    bool unsupported_ = false;
};

// Writes `content` to a new private file at `path` (0600, never following a link).
void writePrivateFile(const std::string& path, const std::string& content);

// Starts `binary --spec specPath` in its own session, standard input and output on the null
// device and standard error into `errorPath`. Returns the process id.
pid_t startHolder(const std::string& binary, const std::string& specPath,
                  const std::string& errorPath);
// The holders started here that have not been waited for; a waited one is forgotten. Other
// children (a provider check's) are left to whoever started them.
std::vector<pid_t>& unreapedHolders();

// The holder's metadata file, or absent when it is missing or unreadable.
std::optional<quor_protocol::HolderMetadata> readHolderMetadata(const std::string& path);

// The last non-empty line of a small text file (a holder's standard error), or empty.
std::string lastLineOf(const std::string& path);

}  // namespace quord
