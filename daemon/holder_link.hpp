// The daemon's side of a session holder: one request line and its reply over the holder's
// socket, the launch file, starting the holder detached, and its metadata file.
#pragma once

#include <sys/types.h>

#include <chrono>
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

// Sends one request and returns the holder's reply when it carried the request out. Throws
// HolderRefusal for a refusal, RpcError "holder_unavailable" when the holder cannot be
// reached or does not answer within the time-out, and "holder_error" for an unreadable reply.
asio::awaitable<quor_protocol::HolderResponse> holderRequest(std::string socketPath,
                                                             quor_protocol::HolderRequest request,
                                                             std::chrono::milliseconds timeout);

// Writes `content` to a new private file at `path` (0600, never following a link).
void writePrivateFile(const std::string& path, const std::string& content);

// Starts `binary --spec specPath` in its own session, standard input and output on the null
// device and standard error into `errorPath`. Returns the process id.
pid_t startHolder(const std::string& binary, const std::string& specPath,
                  const std::string& errorPath);

// The holder's metadata file, or absent when it is missing or unreadable.
std::optional<quor_protocol::HolderMetadata> readHolderMetadata(const std::string& path);

// The last non-empty line of a small text file (a holder's standard error), or empty.
std::string lastLineOf(const std::string& path);

}  // namespace quord
