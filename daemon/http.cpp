// Request reading with its bounds, the reply, TLS, and the paired-daemon client.
#include "daemon/http.hpp"

#include <netinet/in.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "daemon/async.hpp"
#include "daemon/log.hpp"
#include "daemon/rpc.hpp"
#include "model/RpcEnvelope.hpp"
#include "model/UrlParts.hpp"

namespace quord {

namespace {

using tcp = asio::ip::tcp;

// Only ASCII letters change, whatever the locale. Header names and URL schemes pass through here,
// so both compare without regard to case.
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Strips spaces and tabs at both ends, plus a carriage return at the back. A value made of blanks
// alone comes out empty.
std::string trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return std::string(text);
}

// A status that is not listed still gets a valid status line, with "Error" as its phrase, so a
// handler may return others.
const char* phrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 411: return "Length Required";
        case 413: return "Payload Too Large";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 501: return "Not Implemented";
        case 503: return "Service Unavailable";
        default: return "Error";
    }
}

// One connection carries one exchange, hence the Connection: close. The length counts the bytes of
// the body, and a 401 also names the scheme the client should use.
std::string replyText(const HttpReply& r) {
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + phrase(r.status) + "\r\n";
    out += "Content-Type: application/json\r\nContent-Length: " + std::to_string(r.body.size()) +
           "\r\nConnection: close\r\nCache-Control: no-store\r\n";
    if (r.status == 401) out += "WWW-Authenticate: Bearer\r\n";
    out += "\r\n" + r.body;
    return out;
}

HttpReply refusal(int status, std::string_view code, std::string_view message) {
    return {status, httpRefusalBody(code, message)};
}

// The head up to its blank line: request line and headers; absent when malformed.
std::optional<HttpRequest> parseHead(std::string_view head) {
    HttpRequest r;
    auto lineEnd = head.find("\r\n");
    std::string_view first = head.substr(0, lineEnd);
    // The method ends at the first space and the version starts after the last. For "POST /rpc
    // HTTP/1.1" these are at 4 and 9, which leaves "/rpc" as the target. With a single space both
    // searches find the same one, and the line is refused.
    auto sp1 = first.find(' ');
    auto sp2 = first.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1) return std::nullopt;
    r.method = std::string(first.substr(0, sp1));
    r.target = std::string(first.substr(sp1 + 1, sp2 - sp1 - 1));
    if (first.substr(sp2 + 1).rfind("HTTP/1.", 0) != 0) return std::nullopt;
    std::string_view rest = lineEnd == std::string_view::npos ? "" : head.substr(lineEnd + 2);
    // The head passed in still ends with its blank line, so the loop normally stops at the empty
    // line after the last header. A header without a colon, or with nothing before it, makes the
    // whole head malformed.
    while (!rest.empty()) {
        auto end = rest.find("\r\n");
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
        if (line.empty()) break;
        auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return std::nullopt;
        std::string name = lower(std::string(line.substr(0, colon)));
        // A repeated header could smuggle a second length or token: refuse it.
        if (!r.headers.emplace(name, trim(line.substr(colon + 1))).second) return std::nullopt;
    }
    return r;
}

// Gives the TCP socket beneath either kind of stream, so that deadlines, cutting and closing work
// the same for plain and TLS connections.
template <class Stream>
tcp::socket& tcpOf(Stream& s) {
    if constexpr (std::is_same_v<Stream, tcp::socket>)
        return s;
    else
        return s.next_layer();
}

}  // namespace

std::string httpRefusalBody(std::string_view code, std::string_view message) {
    return quorlex::errorResponse("", code, message).dump();
}

// A token bucket: time passed adds tokens up to the burst, and each granted request takes one.
// With 2 per second and a burst of 10, ten requests pass at once, the eleventh is refused, and
// half a second later 0.5 * 2 = 1 token lets one more through.
bool RateBucket::take(double perSecond, double burst, std::chrono::steady_clock::time_point now) {
    // A bucket whose refill time is still the epoch has not been used yet, so it starts full
    // instead of being credited for the clock's whole past.
    if (refilled == std::chrono::steady_clock::time_point{}) {
        tokens = burst;
    } else {
        tokens = std::min(burst, tokens + std::chrono::duration<double>(now - refilled).count() * perSecond);
    }
    // Moved forward on a refusal too, because the time up to now is already credited in tokens.
    // Leaving it would credit the same span twice.
    refilled = now;
    if (tokens < 1) return false;
    tokens -= 1;
    return true;
}

HttpServer::HttpServer(asio::io_context& io, Handler handler, Authenticate authenticate,
                       HttpLimits limits)
    : io_(io),
      handler_(std::move(handler)),
      authenticate_(std::move(authenticate)),
      limits_(limits),
      acceptor_(io) {}

// The context is filled in a local and stored only once both files have loaded, so a throw leaves
// tls_ as it was. The accept loop looks at tls_ for each new connection, so call this before
// listen to have every one served over TLS.
void HttpServer::useTls(const std::string& certificateFile, const std::string& keyFile) {
    auto ctx = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    ctx->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                     asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                     asio::ssl::context::no_tlsv1_1);
    std::error_code ec;
    ctx->use_certificate_chain_file(certificateFile, ec);
    if (ec) throw std::runtime_error("cannot read the certificate " + certificateFile);
    ctx->use_private_key_file(keyFile, asio::ssl::context::pem, ec);
    if (ec) throw std::runtime_error("cannot read the private key " + keyFile);
    tls_ = std::move(ctx);
}

// The server must be owned by a shared_ptr before this is called, since the accept loop is started
// through shared_from_this.
std::uint16_t HttpServer::listen(const std::string& host, std::uint16_t port) {
    std::error_code ec;
    auto address = asio::ip::make_address(host, ec);
    if (ec) throw std::runtime_error("not an address: " + host);
    tcp::endpoint endpoint(address, port);
    acceptor_.open(endpoint.protocol(), ec);
    // Each step runs only if the ones before it succeeded, so ec still holds the first failure
    // when the message is built.
    if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        acceptor_.close();
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": " +
                                 errorText(ec));
    }
    // Read back from the socket because with port 0 the system chooses the number.
    port_ = acceptor_.local_endpoint().port();
    asio::co_spawn(io_, [self = shared_from_this()] { return self->acceptLoop(); },
                   asio::detached);
    return port_;
}

// Ends accepting only: a pending accept fails, and acceptLoop then sees the closed acceptor and
// stops. Connections already admitted run on to their end in serve.
void HttpServer::close() {
    std::error_code ec;
    acceptor_.close(ec);
}

// The slot comes before the allowance, so a caller turned away as busy has spent nothing. Once
// promoted, the connection keeps its kind even when the allowance then refuses the request. A
// request without a known caller stays in a waiting slot and draws on the shared bucket.
HttpServer::Admission HttpServer::admitRequest(const HttpRequest& head, std::uint64_t serial,
                                               std::optional<CallerKind>& kind) {
    const auto caller = authenticate_ ? authenticate_(head) : std::nullopt;
    if (caller) {
        if (!promote(serial, *caller)) return Admission::busy;
        kind = caller->kind;
    }
    return takeRateToken(caller) ? Admission::served : Admission::tooMany;
}

bool HttpServer::takeRateToken(const std::optional<Caller>& caller) {
    const auto now = std::chrono::steady_clock::now();
    if (!caller)
        return unauthenticated_.take(limits_.unauthenticatedRatePerSecond,
                                     limits_.unauthenticatedBurst, now);
    // Callers are issued tokens, so few; a withdrawn one's allowance goes with the next clear.
    if (callers_.size() > 1024 && !callers_.contains(caller->id)) callers_.clear();
    const bool limited = caller->kind == CallerKind::limited;
    // Indexing creates the bucket on a caller's first request. Owners and peers share the same
    // rates, but each id spends from its own bucket.
    return callers_[caller->id].take(limited ? limits_.limitedRatePerSecond : limits_.ratePerSecond,
                                     limited ? limits_.limitedBurst : limits_.rateBurst, now);
}

// With no kind given, this counts the waiting connections, since an empty optional equals another
// empty one.
std::size_t HttpServer::count(std::optional<CallerKind> kind) const {
    return static_cast<std::size_t>(
        std::count_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.kind == kind; }));
}

// The closing function lives inside the slot, so it is moved out before the slot is erased.
// Closing the socket makes the pending operation in serve fail, and serve then ends by itself. The
// iterator is invalid afterwards, while those to other slots stay good.
void HttpServer::cut(std::list<Slot>::iterator slot) {
    auto close = std::move(slot->cut);
    slots_.erase(slot);
    close();
}

template <class Stream>
void HttpServer::admit(std::shared_ptr<Stream> stream) {
    // The coroutine knows its slot by this number, not by an iterator, because the slot may be cut
    // while the coroutine is still running.
    const std::uint64_t serial = ++nextSerial_;
    // The slot holds the stream weakly, so the connection lives as long as serve and its timers
    // need it and not as long as the list does.
    const std::weak_ptr<Stream> weak = stream;
    slots_.push_back({serial, std::nullopt, {}, std::chrono::steady_clock::now(),
                      [weak] {
                          if (auto open = weak.lock()) {
                              std::error_code ignored;
                              tcpOf(*open).close(ignored);
                          }
                      },
                      [weak] {
                          auto open = weak.lock();
                          return open ? tcpProgress(tcpOf(*open).native_handle()) : TcpProgress{};
                      }});
    // The baseline that pushOutStalled subtracts, so that bytes queued before the accept do not
    // count towards the connection's rate.
    slots_.back().receivedBefore = slots_.back().progress().received.value_or(0);
    std::error_code ec;
    // If the peer is already gone, the error is dropped and the unspecified address is stored, so
    // such connections are grouped as one place.
    slots_.back().from = tcpOf(*stream).remote_endpoint(ec).address();
    asio::co_spawn(io_, serve(std::move(stream), serial), asio::detached);
}

// Returns nothing when it has cut a connection or there is none to judge, and the caller may go on
// to accept. A returned duration means nothing was cut and it should look again after that long.
std::optional<std::chrono::milliseconds> HttpServer::pushOutStalled() {
    constexpr std::chrono::milliseconds kJustAccepted{50};
    const auto now = std::chrono::steady_clock::now();
    auto quietest = slots_.end(), slowest = slots_.end();
    auto longest = std::chrono::milliseconds::min(), youngest = std::chrono::milliseconds::min();
    double lowestRate = std::numeric_limits<double>::infinity(), highestRate = 0;
    // Judged by rank only beside those from the same address, and the one holding the most
    // goes first: many connections from one place cannot outrank another's one.
    std::map<asio::ip::address, std::size_t> held;
    std::size_t most = 0;
    for (const Slot& s : slots_)
        if (!s.kind) most = std::max(most, ++held[s.from]);
    for (auto it = slots_.begin(); it != slots_.end(); ++it) {
        if (it->kind) continue;
        const TcpProgress p = it->progress();
        const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(now - it->since);
        // Just accepted, what it sent while it waited in the listen queue may be read and not
        // yet looked at: it has not stalled. Only a moment, or a queue of stalled ones drains
        // at a quarter second each.
        const auto quiet = p.open && age < kJustAccepted ? std::min(p.quiet, age) : p.quiet;
        if (quiet > longest) {
            longest = quiet;
            quietest = it;
        }
        if (!p.received) continue;
        // What came while it waited in the listen queue says nothing of its pace since.
        const auto since = *p.received - std::min(*p.received, it->receivedBefore);
        // One not yet judged counts as if it sent nothing more until it is, so that it is
        // never taken for faster than it may prove.
        const auto judgedOver = std::max(age, limits_.stalledAfter);
        const double rate =
            static_cast<double>(since) * 1000.0 / static_cast<double>(judgedOver.count());
        // Taken before the address test below, so the slowest of the crowded address is measured
        // against waiting connections from everywhere.
        highestRate = std::max(highestRate, rate);
        // Addresses that tie for the most all stay eligible. When each address holds one
        // connection, that is everybody.
        if (held[it->from] < most) continue;
        if (age < limits_.stalledAfter) {
            youngest = std::max(youngest, age);
        } else if (rate < lowestRate) {
            lowestRate = rate;
            slowest = it;
        }
    }
    if (quietest == slots_.end()) return std::nullopt;
    // A real stall outranks the comparison of rates, and it counts from any address, since the
    // quietest was chosen before the address filter.
    if (longest >= limits_.stalledAfter) {
        cut(quietest);
    } else if (slowest != slots_.end() && lowestRate < highestRate) {
        // By rank, whatever the rate: to keep its slot a connection must outpace the others.
        // Unless it has made the most progress of all, when the least is among those not
        // judged yet.
        cut(slowest);
    } else {
        // One not judged yet may show its pace or stall meanwhile, so never wait for nothing.
        const auto left =
            limits_.stalledAfter - std::min(limits_.stalledAfter, std::max(longest, youngest));
        return std::max(left, std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

// May cut another caller's connection as part of answering, so it is to be called only when the
// slot will be taken if the answer is yes.
bool HttpServer::roomInShare(CallerKind kind, const std::string& caller) {
    const bool peer = kind == CallerKind::peer;
    const std::size_t each =
        peer ? limits_.maxConnectionsPerPeer : limits_.maxConnectionsPerLimitedToken;
    const std::size_t all = peer ? limits_.maxPeerConnections : limits_.maxLimitedConnections;
    std::map<std::string_view, std::size_t> held;
    for (const Slot& s : slots_)
        if (s.kind == kind) ++held[s.caller];
    // Indexing also enters the caller with zero if it holds none, so the search for the largest
    // holder below has at least one entry.
    const std::size_t mine = held[caller];
    if (mine >= each) return false;
    if (count(kind) < all) return true;
    // All taken: only from a caller holding at least two more, so that handing one over does
    // not just swap who holds more.
    auto most = std::max_element(held.begin(), held.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    // With 16 peer slots split 8 and 8, a third router holds 0, and 8 is at least 0 + 2, so it
    // gets one. At 6, 5 and 5, a router holding 5 is refused because 6 is less than 7, and the
    // shares settle there.
    if (most->second < mine + 2) return false;
    // The keys of held are views into the slots' own strings, so the name is copied before a slot
    // is erased.
    const std::string holder(most->first);
    // Slots are appended as connections are accepted and not reordered, so the first match is this
    // caller's oldest.
    cut(std::find_if(slots_.begin(), slots_.end(),
                     [&](const Slot& s) { return s.kind == kind && s.caller == holder; }));
    return true;
}

// Checks the limit of the caller's kind first and the total of known callers second. The kind is
// written only after both have passed, so a refused connection keeps its waiting slot while it
// gets its reply.
bool HttpServer::promote(std::uint64_t serial, const Caller& caller) {
    auto it = std::find_if(slots_.begin(), slots_.end(),
                           [&](const Slot& s) { return s.serial == serial; });
    if (it == slots_.end() || it->kind) return false;  // already cut
    const CallerKind kind = caller.kind;
    // An owner is bound by the total alone, while the others must find room in their share. With
    // 60 owner and 4 peer connections the default total of 64 is full: another peer is refused,
    // and another owner takes a peer's place.
    if (kind == CallerKind::owner ? count(kind) >= limits_.maxConnections
                                  : !roomInShare(kind, caller.id))
        return false;
    if (knownCallers() >= limits_.maxConnections) {
        if (kind != CallerKind::owner) return false;
        // The owner takes the oldest connection of a limited token, else of a paired router.
        auto taken = slots_.end();
        for (CallerKind other : {CallerKind::limited, CallerKind::peer}) {
            taken = std::find_if(slots_.begin(), slots_.end(),
                                 [&](const Slot& s) { return s.kind == other; });
            if (taken != slots_.end()) break;
        }
        if (taken == slots_.end()) return false;
        // The iterator to the connection being promoted survives this, because a list erase leaves
        // other iterators valid and a slot without a kind cannot be the one taken.
        cut(taken);
    }
    it->kind = kind;
    it->caller = caller.id;
    it->since = std::chrono::steady_clock::now();
    return true;
}

// Finding no such slot is normal: it may have been cut, or released already once the reply was
// written.
void HttpServer::release(std::uint64_t serial) {
    std::erase_if(slots_, [&](const Slot& s) { return s.serial == serial; });
}

asio::awaitable<void> HttpServer::acceptLoop() {
    auto self = shared_from_this();
    while (acceptor_.is_open()) {
        // Checked before each accept. Slots are added only by this loop, so the number waiting
        // cannot grow while the accept below is pending.
        if (count(std::nullopt) >= limits_.maxWaiting) {
            if (const auto wait = pushOutStalled()) {
                // Looked at again sooner too: a connection that ends or names its caller
                // meanwhile makes room as well.
                asio::steady_timer pause(io_, std::min(*wait, std::chrono::milliseconds(20)));
                co_await pause.async_wait(awaitTuple());
                continue;
            }
        }
        auto [ec, socket] = co_await acceptor_.async_accept(awaitTuple());
        if (ec) {
            if (!acceptor_.is_open()) break;
            // An accept can keep failing at once, for example when the process has no file
            // descriptors left. The pause keeps the loop from using a whole core meanwhile.
            asio::steady_timer pause(io_, std::chrono::milliseconds(50));
            co_await pause.async_wait(awaitTuple());
            continue;
        }
        if (tls_)
            admit(std::make_shared<asio::ssl::stream<tcp::socket>>(std::move(socket), *tls_));
        else
            admit(std::make_shared<tcp::socket>(std::move(socket)));
    }
}

template <class Stream>
asio::awaitable<void> HttpServer::serve(std::shared_ptr<Stream> stream, std::uint64_t serial) {
    // Declared before the guard below and therefore destroyed after it, so the server is still
    // alive when the guard releases the slot.
    auto self = shared_from_this();
    // Gives the slot back on every way out, early returns and exceptions from the handler
    // included.
    struct Release {
        HttpServer& server;
        std::uint64_t serial;
        ~Release() { server.release(serial); }
    } releasing{*this, serial};
    // Every step has its own deadline: a client that sends slowly, or not at all, is cut off
    // at the step it stalls in.
    auto timedOut = std::make_shared<bool>(false);
    asio::steady_timer deadline(io_);
    auto within = [&](std::chrono::milliseconds budget) {
        // Setting a new expiry cancels the wait before it, whose handler gets an error and
        // returns. One timer can so serve all the steps in turn.
        deadline.expires_after(budget);
        deadline.async_wait([stream, timedOut](std::error_code ec) {
            if (ec) return;
            *timedOut = true;
            std::error_code ignored;
            // The cancelled operation comes back with an error like any other, so the code after
            // each step looks at timedOut to tell a deadline from a broken connection.
            tcpOf(*stream).cancel(ignored);
        });
    };
    within(limits_.firstBytesTimeout);
    std::error_code ec;
    // Waits until the socket is readable without taking any bytes, so the handshake or the head is
    // read whole by the next step.
    std::tie(ec) = co_await tcpOf(*stream).async_wait(tcp::socket::wait_read, awaitTuple());
    if (ec || *timedOut) co_return;

    HttpReply reply;
    bool answered = false;
    std::string buffer;
    if constexpr (!std::is_same_v<Stream, tcp::socket>) {
        within(limits_.handshakeTimeout);
        std::tie(ec) = co_await stream->async_handshake(asio::ssl::stream_base::server, awaitTuple());
        // Without a finished handshake there is no channel to answer on, so the connection is
        // dropped without a reply.
        if (ec || *timedOut) co_return;
    }
    within(limits_.headTimeout);
    std::size_t headEnd = 0;
    // The buffer's limit bounds the head: when it is full and no blank line was found, the read
    // ends with not_found, answered below with 431. headEnd includes the blank line, and bytes
    // after it are the start of the body.
    std::tie(ec, headEnd) = co_await asio::async_read_until(
        *stream, asio::dynamic_buffer(buffer, limits_.maxHeaderBytes), "\r\n\r\n", awaitTuple());
    std::optional<HttpRequest> request;
    std::optional<CallerKind> kind;
    Admission admission = Admission::served;
    // Tested before the error code, since a read stopped by the deadline has an error set as well
    // and would otherwise be closed without its 408.
    if (*timedOut) {
        reply = refusal(408, error_code::invalid_request, "the request did not arrive in time");
    } else if (ec == asio::error::not_found) {
        reply = refusal(431, error_code::invalid_request, "the request headers are too large");
    } else if (ec) {
        co_return;
    } else if (!(request = parseHead(std::string_view(buffer).substr(0, headEnd)))) {
        reply = refusal(400, error_code::invalid_request, "malformed HTTP request");
    } else if (request->header("transfer-encoding")) {
        reply = refusal(411, error_code::invalid_request, "send the body with a Content-Length");
    } else if ((admission = admitRequest(*request, serial, kind)) == Admission::busy) {
        reply = refusal(503, error_code::invalid_request,
                        "too many connections with this kind of token; try again shortly");
    } else if (admission == Admission::tooMany) {
        reply = refusal(429, error_code::invalid_request, "too many requests; try again shortly");
    } else {
        // An unknown caller has no kind here and gets the smaller body and shorter time of a
        // limited token.
        const bool full = kind == CallerKind::owner || kind == CallerKind::peer;
        const std::size_t maxBody = full ? limits_.maxBodyBytes : limits_.maxLimitedBodyBytes;
        std::size_t length = 0;
        const std::string* given = request->header("content-length");
        if (given) {
            auto [p, err] = std::from_chars(given->data(), given->data() + given->size(), length);
            // The whole value must be digits that fit: "12x", "-1", an empty value and a number
            // too large are all refused. Without the header the length stays 0 and the body is
            // empty.
            if (err != std::errc() || p != given->data() + given->size()) {
                reply = refusal(400, error_code::invalid_request, "malformed Content-Length");
                answered = true;
            }
        }
        if (answered) {
        } else if (length > maxBody) {
            // Refused from the announced length, before waiting for any more of the body.
            reply = refusal(413, error_code::invalid_request,
                            "the request is larger than " + std::to_string(maxBody) + " bytes");
        } else {
            within(full ? limits_.bodyTimeout : limits_.limitedBodyTimeout);
            // What remains is the part of the body that arrived along with the head. With a head
            // of 300 bytes, a body of 1000 and 700 bytes read so far, 400 are here and 600 are
            // still to come.
            buffer.erase(0, headEnd);
            if (buffer.size() < length) {
                std::size_t have = buffer.size();
                buffer.resize(length);
                std::tie(ec, std::ignore) = co_await asio::async_read(
                    *stream, asio::buffer(buffer.data() + have, length - have), awaitTuple());
                if (*timedOut) {
                    reply = refusal(408, error_code::invalid_request, "the request did not arrive in time");
                    answered = true;
                } else if (ec) {
                    co_return;
                }
            }
            if (!answered) {
                // Drops anything sent beyond the announced length, so the handler sees exactly
                // that many bytes.
                buffer.resize(length);
                request->body = std::move(buffer);
                // The body is in, so the deadline must not fire while the handler works. The
                // handler's own time is not limited here.
                deadline.cancel();
                reply = co_await handler_(std::move(*request));
            }
        }
    }
    deadline.cancel();
    // Kept in a local of the coroutine because the write below refers to its bytes until it
    // completes.
    const std::string out = replyText(reply);
    // The reply itself gets a bounded time too.
    asio::steady_timer writeDeadline(io_, limits_.writeTimeout);
    writeDeadline.async_wait([stream](std::error_code e) {
        if (e) return;
        std::error_code ignored;
        tcpOf(*stream).cancel(ignored);
    });
    auto [wec, written] = co_await asio::async_write(*stream, asio::buffer(out), awaitTuple());
    std::error_code ignored;
    // What the client still sends is read and dropped for a moment, so closing does not
    // reset the connection before the client has read the reply. Answered, it holds no slot.
    tcpOf(*stream).shutdown(tcp::socket::shutdown_send, ignored);
    this->release(serial);
    if (!wec) {
        // Replaces the write deadline with one second for the whole drain, not for each read. The
        // drain also stops after maxBodyBytes or at the client's end of stream.
        writeDeadline.expires_after(std::chrono::seconds(1));
        writeDeadline.async_wait([stream](std::error_code e) {
            if (e) return;
            std::error_code ignored;
            tcpOf(*stream).cancel(ignored);
        });
        std::size_t dropped = 0;
        char sink[16384];
        while (dropped < limits_.maxBodyBytes) {
            // Reads from the TCP layer even under TLS, since the bytes are thrown away and need no
            // decryption.
            auto [rec, n] = co_await tcpOf(*stream).async_read_some(asio::buffer(sink), awaitTuple());
            if (rec) break;
            dropped += n;
        }
    }
    writeDeadline.cancel();
    tcpOf(*stream).close(ignored);
}

// ---- Client --------------------------------------------------------------------------------

namespace {

// An address taken apart for connecting, with the default port and path already filled in by
// targetOf.
struct Target {
    bool https = false;
    std::string host;  // without IPv6 brackets
    std::string port;
    std::string path;
};

Target targetOf(const std::string& url) {
    auto parts = quorlex::UrlParts::split(url);
    if (!parts || !parts->host || parts->host->empty())
        throw std::runtime_error("not an http(s) address");
    Target t;
    const std::string scheme = lower(parts->scheme);
    if (scheme != "https" && scheme != "http") throw std::runtime_error("not an http(s) address");
    t.https = scheme == "https";
    t.host = *parts->host;
    // The resolver and the certificate check need the bare address. httpPost puts the brackets
    // back for the Host header.
    if (t.host.size() > 2 && t.host.front() == '[') t.host = t.host.substr(1, t.host.size() - 2);
    t.port = parts->port && !parts->port->empty() ? *parts->port : (t.https ? "443" : "80");
    t.path = parts->path.empty() ? "/" : parts->path;
    return t;
}

// The status is read from the three characters after the first space, and stays 0 if they are not
// digits. In "HTTP/1.1 200 OK" the space is at 8 and the digits at 9 to 11. The body is everything
// after the blank line, up to where the server closed.
HttpResponse parseResponse(const std::string& raw) {
    auto headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string::npos || raw.rfind("HTTP/1.", 0) != 0)
        throw std::runtime_error("the reply is not HTTP");
    HttpResponse r;
    auto sp = raw.find(' ');
    if (sp == std::string::npos || sp > headEnd) throw std::runtime_error("the reply is not HTTP");
    std::from_chars(raw.data() + sp + 1, raw.data() + std::min(raw.size(), sp + 4), r.status);
    r.body = raw.substr(headEnd + 4);
    return r;
}

constexpr std::size_t kMaxReplyBytes = 16u << 20;

template <class Stream>
asio::awaitable<std::string> exchangeOn(Stream& stream, const std::string& request) {
    auto [ec, n] = co_await asio::async_write(stream, asio::buffer(request), awaitTuple());
    if (ec) throw std::runtime_error("sending failed: " + errorText(ec));
    std::string raw;
    for (;;) {
        char chunk[16384];
        auto [rec, got] = co_await stream.async_read_some(asio::buffer(chunk), awaitTuple());
        raw.append(chunk, got);
        // Checked after each chunk is appended, so at most one chunk beyond the 16 MiB limit is
        // held before this throws.
        if (raw.size() > kMaxReplyBytes) throw std::runtime_error("the reply is too large");
        // A socket closed by the deadline in httpPost ends the loop here too, without an
        // exception. That is why httpPost looks at timedOut before it parses what was read.
        if (rec) break;  // end of stream (the server closes after its reply)
    }
    co_return raw;
}

}  // namespace

asio::awaitable<HttpResponse> httpPost(asio::io_context& io, const std::string& url,
                                       const std::map<std::string, std::string>& headers,
                                       std::string body, std::chrono::milliseconds timeout) {
    const Target t = targetOf(url);
    // An IPv6 host contains colons, so it goes into the Host header in brackets to keep it apart
    // from the port.
    std::string request = "POST " + t.path + " HTTP/1.1\r\nHost: " +
                          (t.host.find(':') != std::string::npos ? "[" + t.host + "]" : t.host) +
                          ":" + t.port +
                          "\r\nContent-Type: application/json\r\nAccept: application/json\r\n"
                          "Connection: close\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n";
    // These follow the fixed headers above. The server in this file refuses a repeated name, so a
    // caller should not pass any of those again.
    for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
    request += "\r\n" + body;

    tcp::resolver resolver(io);
    auto [rec, endpoints] = co_await resolver.async_resolve(t.host, t.port, awaitTuple());
    if (rec) throw std::runtime_error("cannot resolve " + t.host);
    auto socket = std::make_shared<tcp::socket>(io);
    // Runs from here, after the name is resolved, and covers connecting, the handshake and the
    // exchange together. The socket is shared so that the handler can still close it if it runs
    // after this coroutine has ended.
    asio::steady_timer deadline(io, timeout);
    auto timedOut = std::make_shared<bool>(false);
    deadline.async_wait([socket, timedOut](std::error_code ec) {
        if (ec) return;
        *timedOut = true;
        std::error_code ignored;
        socket->close(ignored);
    });
    auto [cec, ep] = co_await asio::async_connect(*socket, endpoints, awaitTuple());
    if (cec) {
        deadline.cancel();
        throw std::runtime_error(*timedOut ? "timed out" : "cannot connect: " + errorText(cec));
    }
    std::string raw;
    try {
        if (t.https) {
            asio::ssl::context ctx(asio::ssl::context::tls_client);
            ctx.set_default_verify_paths();
            ctx.set_verify_mode(asio::ssl::verify_peer);
            // Wraps the socket by reference, so the deadline's handler still closes the same
            // socket during the handshake and the exchange.
            asio::ssl::stream<tcp::socket&> tls(*socket, ctx);
            // Names the host in the handshake, so a server with several certificates can pick the
            // right one. The callback set next then checks that the certificate is for this host,
            // besides the check of its chain.
            SSL_set_tlsext_host_name(tls.native_handle(), t.host.c_str());
            tls.set_verify_callback(asio::ssl::host_name_verification(t.host));
            auto [hec] = co_await tls.async_handshake(asio::ssl::stream_base::client, awaitTuple());
            if (hec) throw std::runtime_error("TLS handshake failed: " + errorText(hec));
            raw = co_await exchangeOn(tls, request);
        } else {
            raw = co_await exchangeOn(*socket, request);
        }
    } catch (...) {
        deadline.cancel();
        throw;
    }
    deadline.cancel();
    // Must come before parsing: a reply cut short by the deadline would otherwise be reported as
    // not HTTP, or returned with part of its body.
    if (*timedOut) throw std::runtime_error("timed out");
    co_return parseResponse(raw);
}

}  // namespace quord
