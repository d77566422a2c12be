// A remote daemon over HTTPS: the configured address checked and normalised to its "/v1/rpc"
// endpoint on every call, one POST with the bearer token in the Authorization header, and the
// reply body back. Redirects are never followed, so the token never travels to another host.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>
#include <QUrl>

#include "client/Cancellation.hpp"

class QNetworkAccessManager;

namespace quorlex::client {

// A failure of the HTTP client itself (time-out, unreachable host, certificate, cancelled
// request), passed to the caller as it is rather than as a QuorRPCError.
class HttpTransportError : public std::exception {
  public:
    enum class Kind { timedOut, cancelled, network };

    HttpTransportError(Kind kind, int networkError, std::string text)
        : kind_(kind), networkError_(networkError), text_(std::move(text)) {}

    Kind kind() const { return kind_; }
    // The QNetworkReply::NetworkError value.
    int networkError() const { return networkError_; }
    const char* what() const noexcept override { return text_.c_str(); }

  private:
    Kind kind_;
    int networkError_;
    std::string text_;
};

// The phrase of a status as the HTTP client names it ("not found"); a class word otherwise.
std::string_view httpReasonPhrase(long long status);

class HttpRpcTransport {
  public:
    // Fails with `invalidEndpoint` or `tokenInQueryForbidden` (QuorRPCError) before anything is
    // sent. `session` is used on the thread that calls sendRawJSON, which must be its own.
    HttpRpcTransport(std::string_view endpoint, std::string_view bearerToken,
                     std::shared_ptr<QNetworkAccessManager> session);

    const QUrl& endpointUrl() const { return endpointUrl_; }
    const std::string& bearerToken() const { return bearerToken_; }

    // With `decodeRPCError`, a refused status whose body is a daemon refusal fails with that
    // refusal; otherwise with `httpStatus`.
    QCoro::Task<std::string> sendRawJSON(std::string body, double timeoutSeconds,
                                         bool decodeRPCError, CancellationToken cancel) const;

  private:
    QUrl endpointUrl_;
    std::string bearerToken_;
    std::shared_ptr<QNetworkAccessManager> session_;
};

// The checked endpoint of a configured address; exposed for the connection settings.
QUrl normalizedRpcEndpoint(std::string_view endpoint);

}  // namespace quorlex::client
