// The client's state, the timed call's start and end, and the send-and-decode step.
#include "client/QuorRadozuClient.hpp"

#include "client/CallPolicy.hpp"
#include "client/HttpRpcTransport.hpp"
#include "client/RoundTripOutcome.hpp"
#include "diagnostics/InteractionMetrics.hpp"

namespace quorlex::client {

namespace detail {

// Holds what copies of a client share and does the parts of a call that do not depend on its
// result type. The `call` template drives them in order: `startCall` copies the target and notes
// the time, `nextRequestId` draws a number, `sendEncoded` takes the socket or HTTPS route, and
// `finishSucceeded` or `finishFailed` reports the end. The mutex guards the target alone; the
// counter is atomic, and the diagnostics pointer is fixed at construction, so it is read without a
// lock.
class ClientCore {
  public:
    ClientCore(ConnectionTarget target,
               std::shared_ptr<diagnostics::WorkspaceDiagnostics> diagnostics)
        : target_(std::move(target)), diagnostics_(std::move(diagnostics)) {}

    void setTarget(ConnectionTarget target) {
        std::lock_guard lock(mutex_);
        target_ = std::move(target);
    }
    // Returns a copy made under the lock; a reference would let callers read the target while
    // `setTarget` replaces it.
    ConnectionTarget target() const {
        std::lock_guard lock(mutex_);
        return target_;
    }
    // Numbers follow the order in which calls draw them, from 1, wrapping around.
    std::uint64_t nextNumber() { return sequence_.fetch_add(1) + 1; }
    const std::shared_ptr<diagnostics::WorkspaceDiagnostics>& diagnostics() const {
        return diagnostics_;
    }

  private:
    mutable std::mutex mutex_;
    ConnectionTarget target_;
    std::atomic<std::uint64_t> sequence_{0};
    const std::shared_ptr<diagnostics::WorkspaceDiagnostics> diagnostics_;
};

namespace {

using diagnostics::ContinuousClock;
using diagnostics::WorkspaceDiagnostics;

WorkspaceDiagnostics::Transport transportOf(const ConnectionTarget& target) {
    return isRemote(target) ? WorkspaceDiagnostics::Transport::http
                            : WorkspaceDiagnostics::Transport::socket;
}

QCoro::Task<void> sendOverSocket(std::string request, std::string method, UnixSocketTarget target,
                                 CancellationToken cancel, ReplyReader read) {
    // Built per call with the method's time-out; the target itself holds none.
    const SocketPolicy policy = socketPolicy(method);
    const UnixSocketTransport transport(std::move(target.path), socketTimeoutMs(method),
                                        policy.waitsBriefly, policy.readySocket);
    // Called on the spot to choose one send and return its task. It is not a coroutine, so its
    // by-reference captures are finished with before the await. Only the cancellable send receives
    // the token; with the other two, a cancellation does not reach the transport.
    auto sending = [&] {
        switch (policy.send) {
            case SocketSend::interactiveLine:
                return transport.sendInteractiveLine(std::move(request), std::move(read));
            case SocketSend::cancellableLine:
                return transport.sendCancellableLine(std::move(request), policy.replyCap,
                                                     policy.priority, std::move(cancel),
                                                     std::move(read));
            case SocketSend::plainLine:
                break;
        }
        return transport.sendRawLine(std::move(request), std::move(read));
    }();
    co_await std::move(sending);
}

// A failed endpoint check is thrown inside this coroutine, so it surfaces when the task is
// awaited, like a failed send.
QCoro::Task<void> sendOverHttps(std::string request, std::string method, RemoteHttpTarget target,
                                CancellationToken cancel, ReplyReader read) {
    // Built per call, so the endpoint is checked again every time.
    const HttpRpcTransport transport(target.endpoint, target.bearerToken, target.session);
    auto sending = transport.sendRawJSON(std::move(request), httpsTimeoutSeconds(method),
                                         readsHttpErrorBody(method), std::move(cancel));
    std::string reply = co_await std::move(sending);
    // A remote daemon may answer with anything up to the cap: a large reply is decoded on a
    // worker, so the window and its signals never wait on it.
    if (reply.size() <= smallReplyBytes) {
        // Decodes on the thread that awaited the reply; a reply of exactly `smallReplyBytes` still
        // goes this way.
        read(std::move(reply));
        co_return;
    }
    // The worker gets references to `read` and `reply`, which live in this frame. Awaiting the
    // task is what keeps them valid, so it must not be left to run on its own.
    auto decoding = onWorker(socketPolicy(method).priority, [&read, &reply] { read(std::move(reply)); });
    co_await std::move(decoding);
}

}  // namespace

// The one copy of the target serves both the send and the log line, so a `setTarget` in between
// cannot make them disagree. The clock starts before the request is written, so the logged time
// includes encoding and decoding.
TimedCall startCall(ClientCore& core, const std::string& method) {
    ConnectionTarget target = core.target();
    return TimedCall{method, std::move(target), ContinuousClock::now(), core.diagnostics()};
}

std::string nextRequestId(ClientCore& core) {
    return std::string(quor_protocol::app_request_id_prefix) + std::to_string(core.nextNumber());
}

// The metric is sampled with or without diagnostics, but only for methods that `callMetric` gives
// one for.
void finishSucceeded(const TimedCall& call, std::string_view outcome) {
    const auto elapsed = ContinuousClock::now() - call.start;
    if (auto metric = callMetric(call.method))
        diagnostics::InteractionMetrics::shared().record(
            *metric, diagnostics::fractionalMilliseconds(elapsed));
    if (call.diagnostics)
        call.diagnostics->logRoundTrip(call.method, transportOf(call.target), std::string(outcome),
                                       elapsed);
}

// Failures are logged but not sampled as a metric, so the interaction figures cover successful
// calls only.
void finishFailed(const TimedCall& call, const std::exception_ptr& failure) {
    if (!call.diagnostics) return;
    const auto elapsed = ContinuousClock::now() - call.start;
    call.diagnostics->logRoundTrip(call.method, transportOf(call.target), roundTripOutcome(failure),
                                   elapsed);
}

// Chooses the route and returns that coroutine's task without being one itself. `target` ends with
// this function, which is why both routes take their alternative by value. A target that is not
// remote must hold a `UnixSocketTarget`, or `std::get` throws.
QCoro::Task<void> sendEncoded(std::string request, std::string method, ConnectionTarget target,
                              CancellationToken cancel, ReplyReader read) {
    if (auto* remote = std::get_if<RemoteHttpTarget>(&target))
        return sendOverHttps(std::move(request), std::move(method), *remote, std::move(cancel),
                             std::move(read));
    return sendOverSocket(std::move(request), std::move(method), std::get<UnixSocketTarget>(target),
                          std::move(cancel), std::move(read));
}

// Called by `replyReader` right after a `state_snapshot` reply is decoded, on whichever thread
// decoded it. The time covers the decoding alone, and the byte count goes under the size metric
// the caller chose.
void recordWorkspaceReply(std::chrono::steady_clock::time_point decodeStart,
                          diagnostics::InteractionMetric size, std::size_t bytes) {
    auto& metrics = diagnostics::InteractionMetrics::shared();
    metrics.record(
        diagnostics::InteractionMetric::workspaceDecode,
        diagnostics::fractionalMilliseconds(std::chrono::steady_clock::now() - decodeStart));
    metrics.record(size, static_cast<double>(bytes));
}

}  // namespace detail

QuorRadozuClient::QuorRadozuClient(ConnectionTarget target,
                                   std::shared_ptr<diagnostics::WorkspaceDiagnostics> diagnostics)
    : core_(std::make_shared<detail::ClientCore>(std::move(target), std::move(diagnostics))) {}

void QuorRadozuClient::setTarget(ConnectionTarget target) {
    core_->setTarget(std::move(target));
}

// A copy of the moment: another holder of the same client may set a new target right after it is
// taken.
ConnectionTarget QuorRadozuClient::currentTarget() const {
    return core_->target();
}

}  // namespace quorlex::client
