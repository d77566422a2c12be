// Endpoint checks in their fixed order, the POST, and the reading of its status and body.
#include "client/HttpRpcTransport.hpp"

#include <qcoro/qcoronetworkreply.h>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <array>
#include <mutex>

#include "client/ReplyCap.hpp"
#include "model/JsonFields.hpp"
#include "model/QuorRPCError.hpp"
#include "model/RpcEnvelope.hpp"
#include "model/UrlParts.hpp"
#include "protocol/daemon_contract.hpp"

namespace quorlex::client {

namespace {

// Turns a configured address into a checked RPC URL, posts one JSON body to it and gives back the
// reply body or throws. The constructor runs the address checks, so a transport exists only with a
// URL that passed them. `sendRawJSON` then posts, waits, and sorts the outcome in a fixed order:
// over the cap, no HTTP status, status outside 200 to 299, empty body, success. While it waits, a
// `PendingReply` is shared with the cancellation callback, and its mutex decides whether a late
// cancellation may still touch the reply.
constexpr const char* enterAddress = "Enter the address of the remote daemon.";
constexpr std::size_t errorBodyBytes = 256;
// Compared with names that were percent-decoded and lower-cased first, so an entry with a capital
// letter here would never match.
constexpr std::array<std::string_view, 6> tokenQueryNames{"token", "access_token", "bearer",
                                                          "auth",  "api_key",      "key"};

// Folds ASCII letters only and leaves other bytes, UTF-8 included, as they are; the result does
// not depend on the locale.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The query as written, between "?" and "#"; absent without a "?".
std::optional<std::string_view> queryOf(std::string_view text) {
    const auto question = text.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    std::string_view query = text.substr(question + 1);
    // Without a "#", `find` gives npos and `substr` keeps the whole rest: "?a=1#top" gives "a=1",
    // "?a=1" gives "a=1", and a bare "?" gives an empty query rather than none.
    return query.substr(0, query.find('#'));
}

// Walks the items between "&" signs and compares each whole name, not a part of it. For
// "a=1&%74oken=x" the first name is "a", the second decodes to "token", and the result is true;
// "tokens=x" passes. An item without "=" counts as a name in full.
bool carriesTokenLikeItem(std::string_view query) {
    for (;;) {
        const auto amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        const std::string name =
            QUrl::fromPercentEncoding(
                QByteArray::fromStdString(std::string(item.substr(0, item.find('=')))))
                .toStdString();
        const std::string folded = lower(name);
        for (std::string_view refused : tokenQueryNames)
            if (folded == refused) return true;
        // Must come before the prefix is removed: npos + 1 wraps to 0, so the last item would be
        // read again without end.
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return false;
}

// Running it on its own result changes nothing, so a complete endpoint may be configured as well
// as a base address. With "/v1/rpc" as the suffix, "" and "/" give "/v1/rpc", "/base/" gives
// "/base/v1/rpc", and "/base/v1/rpc/" only loses its final slash. One trailing slash is removed,
// not a run of them.
std::string normalizedPath(std::string path) {
    const std::string_view suffix = quor_protocol::https_rpc_path;
    if (path.empty() || path == "/") return std::string(suffix);
    if (path.back() == '/') path.pop_back();
    // The length test comes first because the subtraction is unsigned: for a path shorter than the
    // suffix it would wrap and `compare` would throw.
    if (path.size() >= suffix.size() &&
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
        return path;
    return path + std::string(suffix);
}

// Shared between the awaiting call and a cancellation from any thread; the reply is only
// reached while the call still waits for it.
struct PendingReply {
    // Guards `reply` and `cancelled` once the cancellation callback is registered.
    std::mutex mutex;
    QNetworkReply* reply = nullptr;
    bool cancelled = false;
    bool tooLarge = false;  // set and read on the calling thread only

    // Holding the lock while queuing means a non-null `reply` has not been given up by `finish`
    // yet. The abort is queued because a QNetworkReply may only be used on its own thread, while a
    // cancellation can come from another.
    void abort() {
        std::lock_guard lock(mutex);
        cancelled = true;
        if (reply != nullptr)
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }
    // Clears the pointer and reads the flag under one lock, so a cancellation either counts in the
    // returned value or finds no reply to abort. It has to run before the reply is released.
    bool finish() {
        std::lock_guard lock(mutex);
        reply = nullptr;
        return cancelled;
    }
};

// Deletion waits for the event loop because the awaiting call can be resumed from inside the
// reply's own finished signal, where a direct delete would destroy the sender.
struct LaterDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

HttpTransportError transportError(const QNetworkReply& reply, bool cancelledByUs) {
    using Kind = HttpTransportError::Kind;
    const auto code = reply.error();
    // Stays the kind for whatever is not singled out below, such as an unknown host or a failed
    // TLS handshake.
    Kind kind = Kind::network;
    if (code == QNetworkReply::TimeoutError) kind = Kind::timedOut;
    // The transfer time-out also ends a reply as cancelled; only our own abort is a cancellation.
    if (code == QNetworkReply::OperationCanceledError)
        kind = cancelledByUs ? Kind::cancelled : Kind::timedOut;
    return HttpTransportError(kind, static_cast<int>(code), reply.errorString().toStdString());
}

// At most the first 256 bytes as UTF-8; empty when the cut leaves invalid UTF-8.
std::string errorBodyText(const QByteArray& body) {
    const QByteArray head = body.left(static_cast<qsizetype>(errorBodyBytes));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(head);
    // Read after the conversion to QString above, since `decode` does its work only when its
    // result is converted. Stateless makes a cut character an error: 255 ASCII bytes followed by a
    // two-byte letter leave a lone lead byte at the end, and the result is empty.
    if (decoder.hasError()) return {};
    return text.toStdString();
}

}  // namespace

// Exact statuses are tried first, then the hundred they fall in: 404 gives "not found", 418 gives
// "client error", 600 gives "unknown". The views point at string literals, so they may be kept for
// any length of time.
std::string_view httpReasonPhrase(long long status) {
    switch (status) {
        case 100:
            return "continue";
        case 101:
            return "switching protocols";
        case 200:
            return "no error";
        case 201:
            return "created";
        case 202:
            return "accepted";
        case 203:
            return "non-authoritative information";
        case 204:
            return "no content";
        case 205:
            return "reset content";
        case 206:
            return "partial content";
        case 300:
            return "multiple choices";
        case 301:
            return "moved permanently";
        case 302:
            return "found";
        case 303:
            return "see other";
        case 304:
            return "not modified";
        case 305:
            return "use proxy";
        case 307:
            return "temporarily redirected";
        case 308:
            return "permanently redirected";
        case 400:
            return "bad request";
        case 401:
            return "unauthorized";
        case 402:
            return "payment required";
        case 403:
            return "forbidden";
        case 404:
            return "not found";
        case 405:
            return "method not allowed";
        case 406:
            return "unacceptable";
        case 407:
            return "proxy authentication required";
        case 408:
            return "request timed out";
        case 409:
            return "conflict";
        case 410:
            return "no longer exists";
        case 411:
            return "length required";
        case 412:
            return "precondition failed";
        case 413:
            return "request too large";
        case 414:
            return "requested URL too long";
        case 415:
            return "unsupported media type";
        case 416:
            return "requested range not satisfiable";
        case 417:
            return "expectation failed";
        case 421:
            return "misdirected request";
        case 422:
            return "unprocessable content";
        case 428:
            return "precondition required";
        case 429:
            return "too many requests";
        case 431:
            return "request header fields too large";
        case 500:
            return "internal server error";
        case 501:
            return "unimplemented";
        case 502:
            return "bad gateway";
        case 503:
            return "service unavailable";
        case 504:
            return "gateway timed out";
        case 505:
            return "unsupported version";
        default:
            break;
    }
    if (status >= 100 && status < 200) return "informational";
    if (status >= 200 && status < 300) return "success";
    if (status >= 300 && status < 400) return "redirected";
    if (status >= 400 && status < 500) return "client error";
    if (status >= 500 && status < 600) return "server error";
    return "unknown";
}

// The order of the checks decides which error a doubly wrong address gets: scheme, host and user
// name come before the query, so an ftp address with a token in its query fails as
// `invalidEndpoint`. A port 8443 with path "/base/" ends up as ":8443/base/v1/rpc".
QUrl normalizedRpcEndpoint(std::string_view endpoint) {
    const std::string_view trimmed = quor_protocol::trim_unicode_whitespace(endpoint);
    if (trimmed.empty()) throw QuorRPCError::invalidEndpoint(enterAddress);
    const auto parts = UrlParts::split(trimmed);
    if (!parts) throw QuorRPCError::invalidEndpoint(enterAddress);
    const std::string scheme = lower(parts->scheme);
    if (scheme != "https" && scheme != "http") throw QuorRPCError::invalidEndpoint(enterAddress);
    if (!parts->host || parts->host->empty()) throw QuorRPCError::invalidEndpoint(enterAddress);
    if (parts->hasUser) throw QuorRPCError::invalidEndpoint(enterAddress);
    // Plain http has passed the scheme test above, so this is the check that can still turn it
    // down, with a message of its own.
    if (!carriesTokenSafely(*parts))
        throw QuorRPCError::invalidEndpoint("Use HTTPS for a remote daemon.");
    if (auto query = queryOf(trimmed); query && carriesTokenLikeItem(*query))
        throw QuorRPCError::tokenInQueryForbidden();
    // Any other query is dropped, and a fragment never travels.
    std::string text = parts->scheme + "://" + *parts->host;
    if (parts->port) text += ":" + *parts->port;
    text += normalizedPath(parts->path);
    // The text is already percent-encoded. Strict mode makes malformed input invalid where the
    // tolerant mode would repair it and send to something other than what was written.
    QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid()) throw QuorRPCError::invalidEndpoint(std::string(endpoint));
    return url;
}

// A token of nothing but whitespace becomes empty here, and `sendRawJSON` then sends no
// Authorization header. A null session is accepted and reported only at the first send.
HttpRpcTransport::HttpRpcTransport(std::string_view endpoint, std::string_view bearerToken,
                                   std::shared_ptr<QNetworkAccessManager> session)
    : endpointUrl_(normalizedRpcEndpoint(endpoint)),
      bearerToken_(quor_protocol::trim_unicode_whitespace(bearerToken)),
      session_(std::move(session)) {}

// The coroutine frame holds a plain pointer to this transport, which also keeps the session alive,
// so the transport must outlive the returned task. `sendOverHttps` does this by keeping it as a
// local until the await is over.
QCoro::Task<std::string> HttpRpcTransport::sendRawJSON(std::string body, double timeoutSeconds,
                                                       bool decodeRPCError,
                                                       CancellationToken cancel) const {
    // `normalizedRpcEndpoint` builds its URL without a query, so this repeats the rule at the
    // point of sending.
    if (endpointUrl_.hasQuery()) throw QuorRPCError::tokenInQueryForbidden();
    if (!session_)
        throw HttpTransportError(HttpTransportError::Kind::network, 0,
                                 "No HTTP session was given for the remote daemon.");
    QNetworkRequest request(endpointUrl_);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setRawHeader("Accept", "application/json");
    if (!bearerToken_.empty())
        request.setRawHeader("Authorization",
                             QByteArray("Bearer ") + QByteArray::fromStdString(bearerToken_));
    // A redirect comes back as an ordinary reply, and its 3xx status is treated below like any
    // other outside 200 to 299.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // Whole milliseconds, cut off: 1.5 becomes 1500, and anything under 0.001 becomes 0, which
    // turns the limit off in Qt. It limits the time without any transferred bytes, not the length
    // of the whole call.
    request.setTransferTimeout(static_cast<int>(timeoutSeconds * 1000));

    auto pending = std::make_shared<PendingReply>();
    const std::unique_ptr<QNetworkReply, LaterDeleter> reply(
        session_->post(request, QByteArray::fromStdString(body)));
    // Set without the lock because no other thread knows `pending` yet. It must come before the
    // registration, or a cancellation arriving at once would find no reply to abort.
    pending->reply = reply.get();
    const CancellationRegistration registration = cancel.onCancel([pending] { pending->abort(); });
    // The reply is dropped as soon as it announces or brings more than the cap.
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [pending, raw = reply.get()](qint64 received, qint64 total) {
                         // `total` is -1 when the length was not announced, which passes here, and
                         // `received` then does the limiting. A reply of exactly the cap is
                         // accepted.
                         if (received <= maxReplyBytes && total <= maxReplyBytes) return;
                         // Set before the abort, because `abort` emits finished at once and the
                         // waiting call may read the flag from there.
                         pending->tooLarge = true;
                         raw->abort();
                     });
    // Named before the await for the reason given in `QuorRadozuClient::call`: GCC 12 may destroy
    // temporaries of a co_await expression twice.
    auto finished = qCoro(reply.get()).waitForFinished();
    co_await std::move(finished);
    const bool cancelledByUs = pending->finish();
    // Comes before the other outcomes: this abort was not a cancellation by the caller, so
    // `transportError` would report it as a time-out.
    if (pending->tooLarge) throw replyTooLarge();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The status, not `error()`, separates the two kinds of failure, since Qt also sets an error
    // for answers such as 404.
    if (!status.isValid()) throw transportError(*reply, cancelledByUs);
    const QByteArray content = reply->readAll();
    const long long code = status.toLongLong();
    if (code < 200 || code > 299) {
        // For a 404 with the body "gone", the error text is "gone" without `decodeRPCError`; with
        // it, a body that is no daemon refusal gives "not found" instead.
        if (!decodeRPCError) throw QuorRPCError::httpStatus(code, errorBodyText(content));
        if (auto refusal = refusalInErrorBody(
                std::string_view(content.constData(), static_cast<std::size_t>(content.size()))))
            throw QuorRPCError::daemonError(refusal->code, refusal->message);
        throw QuorRPCError::httpStatus(code, std::string(httpReasonPhrase(code)));
    }
    if (content.isEmpty()) throw QuorRPCError::emptyResponse();
    co_return content.toStdString();
}

}  // namespace quorlex::client
