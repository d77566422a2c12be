// The daemon's small HTTP/1.1 layer: a listener for one JSON POST per connection (plain on
// loopback, or TLS with the user's certificate) with bounded headers, body, time and rate,
// where callers without a valid token share a small part of the slots and the rate; and the
// client that reaches a paired daemon's endpoint.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <asio.hpp>
#include <asio/ssl.hpp>

namespace quord {

struct HttpRequest {
    std::string method;
    std::string target;                          // path and query as sent
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;

    const std::string* header(const std::string& lowerName) const {
        auto it = headers.find(lowerName);
        return it == headers.end() ? nullptr : &it->second;
    }
};

struct HttpReply {
    int status = 200;
    std::string body;
};

struct HttpLimits {
    std::size_t maxHeaderBytes = 16u << 10;
    std::size_t maxBodyBytes = 1u << 20;
    std::chrono::milliseconds firstBytesTimeout{2000};  // from the accept: idle ones go early
    std::chrono::milliseconds readTimeout{5000};        // for the whole request
    std::size_t maxConnections = 64;
    // Connections not yet authenticated may hold only these; when they are all taken the
    // oldest goes, so a caller with a token always gets in.
    std::size_t maxUnauthenticated = 32;
    // Requests per caller (token), averaged; bursts up to `rateBurst`.
    double ratePerSecond = 50;
    double rateBurst = 200;
    // All requests without a valid token together.
    double unauthenticatedRatePerSecond = 10;
    double unauthenticatedBurst = 20;
};

// A request allowance refilled over time.
struct RateBucket {
    double tokens = 0;
    std::chrono::steady_clock::time_point refilled{};
    bool take(double perSecond, double burst, std::chrono::steady_clock::time_point now);
};

// The body of an endpoint refusal: the socket's error envelope.
std::string httpRefusalBody(std::string_view code, std::string_view message);

class HttpServer : public std::enable_shared_from_this<HttpServer> {
  public:
    using Handler = std::function<asio::awaitable<HttpReply>(HttpRequest)>;
    // Names the caller of a request from its head (without the body), or nothing when the
    // request carries no valid credential.
    using Authenticate = std::function<std::optional<std::string>(const HttpRequest& head)>;

    HttpServer(asio::io_context& io, Handler handler, Authenticate authenticate,
               HttpLimits limits = {});

    // Serves TLS with this certificate chain and key (PEM files). Throws std::runtime_error.
    void useTls(const std::string& certificateFile, const std::string& keyFile);
    // Binds host:port (port 0 picks one) and starts accepting; returns the bound port.
    // Throws std::runtime_error.
    std::uint16_t listen(const std::string& host, std::uint16_t port);
    void close();
    bool listening() const { return acceptor_.is_open(); }
    bool tls() const { return tls_ != nullptr; }
    std::uint16_t port() const { return port_; }

  private:
    // A connection not yet authenticated, oldest first; `cut` closes it.
    struct Waiting {
        std::uint64_t serial;
        std::function<void()> cut;
    };

    asio::awaitable<void> acceptLoop();
    template <class Stream>
    void admit(std::shared_ptr<Stream> stream);
    template <class Stream>
    asio::awaitable<void> serve(std::shared_ptr<Stream> stream, std::uint64_t serial);
    // Moves a connection from the waiting ones to the authenticated ones.
    bool promote(std::uint64_t serial);
    void release(std::uint64_t serial, bool authenticated);
    // Authenticates the head, moving a caller's connection to the slots kept for callers, and
    // spends from the caller's allowance or from the one shared by requests without a token.
    bool allowed(const HttpRequest& head, std::uint64_t serial, bool& authenticated);
    bool takeRateToken(const std::optional<std::string>& caller);

    asio::io_context& io_;
    Handler handler_;
    Authenticate authenticate_;
    HttpLimits limits_;
    asio::ip::tcp::acceptor acceptor_;
    std::unique_ptr<asio::ssl::context> tls_;
    std::list<Waiting> waiting_;
    std::size_t authenticated_ = 0;
    std::uint64_t nextSerial_ = 0;
    std::uint16_t port_ = 0;
    RateBucket unauthenticated_;
    std::map<std::string, RateBucket> callers_;
};

struct HttpResponse {
    int status = 0;
    std::string body;
};

// One POST of a JSON body to an http(s) address (the path given is used as it is). The
// certificate of an https host is verified against the system's authorities. Throws
// std::runtime_error when the host cannot be reached or the reply cannot be read.
asio::awaitable<HttpResponse> httpPost(asio::io_context& io, const std::string& url,
                                       const std::map<std::string, std::string>& headers,
                                       std::string body, std::chrono::milliseconds timeout);

}  // namespace quord
