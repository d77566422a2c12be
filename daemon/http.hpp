// The daemon's small HTTP/1.1 layer: a listener for one JSON POST per connection (plain on
// loopback, or TLS with the user's certificate) with bounded headers, body, time and rate,
// where each kind of caller has its share of the connections and its budgets, and the owner
// is always served; and the client that reaches a paired daemon's endpoint.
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

#include "daemon/http_tcp.hpp"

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

// Who a request's token says it comes from. The owner (the tunnel's "admin" and
// "stream_steer" tokens) is always served; a paired router with grants has a share of its
// own; a token without grants, or not yet presented (an unused pairing token, a paired router
// nobody let in), has a small share with short budgets, so it can never hold what the owner
// needs.
enum class CallerKind { owner, peer, limited };

struct Caller {
    std::string id;  // the key of its request allowance
    CallerKind kind = CallerKind::limited;
};

struct HttpLimits {
    std::size_t maxHeaderBytes = 16u << 10;
    std::size_t maxBodyBytes = 1u << 20;
    std::size_t maxLimitedBodyBytes = 64u << 10;  // also without a valid token
    // Each step of a request has its own deadline: the first bytes from the accept (idle ones
    // go early), the TLS handshake, the head, then the body by the caller's kind.
    std::chrono::milliseconds firstBytesTimeout{2000};
    std::chrono::milliseconds handshakeTimeout{2000};
    std::chrono::milliseconds headTimeout{2000};
    std::chrono::milliseconds bodyTimeout{5000};
    std::chrono::milliseconds limitedBodyTimeout{1000};
    std::chrono::milliseconds writeTimeout{5000};
    // Connections whose caller is not known yet (no head read so far, or no valid token).
    // When all are taken a newcomer pushes out the one that has carried no bytes for the
    // longest (either way, since its accept or its last bytes), and only one quiet for
    // `stalledAfter` at least; when none has stalled, the one that has sent the fewest bytes
    // for its time among those that have waited that long, whatever its rate, unless none has
    // sent more for its time (one not judged yet counted as if it sent nothing more until it
    // is), and only one from the address holding the most waiting connections. A client sends
    // its handshake and its head in one go, so to keep a slot one must outpace the others, and
    // one still going through them steadily is never pushed out for those not yet judged, nor
    // for many from elsewhere. Until one can go, newcomers wait in the listen queue.
    std::size_t maxWaiting = 128;
    std::chrono::milliseconds stalledAfter{250};
    // Connections of known callers: all of them the owner's if need be; the routers with
    // grants and the limited tokens never more than their share, and the owner takes theirs
    // when it needs. Each router and each limited token has a share of its own within its
    // kind's, and when those are all taken, one holding fewer takes the oldest of the one
    // holding the most, so one can never lock the others of its kind out.
    std::size_t maxConnections = 64;
    std::size_t maxPeerConnections = 16;
    std::size_t maxConnectionsPerPeer = 8;
    std::size_t maxLimitedConnections = 4;
    std::size_t maxConnectionsPerLimitedToken = 2;
    // Requests per caller (token), averaged; bursts up to the burst.
    double ratePerSecond = 50;
    double rateBurst = 200;
    double limitedRatePerSecond = 2;
    double limitedBurst = 10;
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
    using Authenticate = std::function<std::optional<Caller>(const HttpRequest& head)>;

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
    // One open connection, oldest first; `kind` is none until its caller is known, `cut`
    // closes it, `progress` reads its traffic.
    struct Slot {
        std::uint64_t serial;
        std::optional<CallerKind> kind;
        std::string caller;  // the token's allowance key, once known
        std::chrono::steady_clock::time_point since;
        std::function<void()> cut;
        std::function<TcpProgress()> progress;
        std::uint64_t receivedBefore = 0;  // in the listen queue, before its accept
        asio::ip::address from{};
    };
    enum class Admission { served, tooMany, busy };

    asio::awaitable<void> acceptLoop();
    template <class Stream>
    void admit(std::shared_ptr<Stream> stream);
    template <class Stream>
    asio::awaitable<void> serve(std::shared_ptr<Stream> stream, std::uint64_t serial);
    // Gives a waiting connection a slot of its caller's kind, cutting a peer's or a limited
    // token's connection for the owner when all are taken; false when there is none.
    bool promote(std::uint64_t serial, const Caller& caller);
    // With every waiting slot taken, pushes out the one stalled longest, else the slowest for
    // its time of the address holding the most, if another has done better; otherwise says how
    // long until one could go.
    std::optional<std::chrono::milliseconds> pushOutStalled();
    // Room among the connections of `kind` (a router's or a limited token's) for one more of
    // `caller`, by cutting another caller's of that kind if that is fair; false when there is
    // none.
    bool roomInShare(CallerKind kind, const std::string& caller);
    void release(std::uint64_t serial);
    void cut(std::list<Slot>::iterator slot);
    std::size_t count(std::optional<CallerKind> kind) const;
    std::size_t knownCallers() const { return slots_.size() - count(std::nullopt); }
    // Authenticates the head, moves the connection to its caller's slots, and spends from the
    // caller's allowance or from the one shared by requests without a token.
    Admission admitRequest(const HttpRequest& head, std::uint64_t serial,
                           std::optional<CallerKind>& kind);
    bool takeRateToken(const std::optional<Caller>& caller);

    asio::io_context& io_;
    Handler handler_;
    Authenticate authenticate_;
    HttpLimits limits_;
    asio::ip::tcp::acceptor acceptor_;
    std::unique_ptr<asio::ssl::context> tls_;
    std::list<Slot> slots_;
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
