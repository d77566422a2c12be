// Where a client sends its calls: the local daemon's control socket, or a remote daemon over
// HTTPS with its bearer token and the HTTP session to use.
#pragma once

#include <memory>
#include <string>
#include <variant>

class QNetworkAccessManager;

namespace quorlex::client {

struct UnixSocketTarget {
    std::string path;
};

struct RemoteHttpTarget {
    std::string endpoint;
    // Sent only in the Authorization header; never logged or shown.
    std::string bearerToken;
    std::shared_ptr<QNetworkAccessManager> session;
};

using ConnectionTarget = std::variant<UnixSocketTarget, RemoteHttpTarget>;

inline bool isRemote(const ConnectionTarget& target) {
    return std::holds_alternative<RemoteHttpTarget>(target);
}

}  // namespace quorlex::client
