// The fleet family: the daemon relays each call to the paired router that serves it. The
// calls go through the one timed call; their time-outs and send rules are the defaults.
#include "client/QuorRadozuClient.hpp"

namespace quorlex::client {

namespace {

namespace m = quor_protocol::method;

// "fleet.activity" answers null when the router has no page for the device.
struct OptionalActivityPage {
    // Empty stands for a null answer, not for a page without entries.
    std::optional<DeviceActivityPage> page;

    static OptionalActivityPage fromJson(const Json& value) {
        // The null test comes first so that the page's own decoder is never handed a null.
        if (value.is_null()) return {};
        return {DeviceActivityPage::fromJson(value)};
    }
    // A default-built OrderedJson is null, so an empty wrapper is written back as the same null it
    // was read from.
    OrderedJson toJson() const { return page ? page->toJson() : OrderedJson(); }
};

}  // namespace

QCoro::Task<NativeFleetDirectory> QuorRadozuClient::fleetList(CancellationToken cancel) const {
    return call<NativeFleetDirectory>(std::string(m::fleet_list), EmptyParams{}, std::move(cancel));
}

// An unset `before` is passed on as unset; no starting point is made up here.
QCoro::Task<NativeFleetPage> QuorRadozuClient::fleetInspect(NativeFleetTarget target,
                                                            std::optional<std::string> before,
                                                            CancellationToken cancel) const {
    return call<NativeFleetPage>(std::string(m::fleet_inspect),
                                 FleetInspectQuery{std::move(target), std::move(before)},
                                 std::move(cancel));
}

// The caller supplies the message id and should keep it together with the target, because
// fleetReceipt needs both to ask about this message later.
QCoro::Task<NativeFleetSendReceipt> QuorRadozuClient::fleetSend(NativeFleetTarget target,
                                                                std::string messageID,
                                                                std::string text,
                                                                CancellationToken cancel) const {
    return call<NativeFleetSendReceipt>(
        std::string(m::fleet_send),
        FleetSendParams{std::move(target), std::move(messageID), std::move(text)},
        std::move(cancel));
}

// Answers with the same receipt type as fleetSend, so one handler can serve the first reply and
// later queries. It carries no text and sends only the target and id.
QCoro::Task<NativeFleetSendReceipt> QuorRadozuClient::fleetReceipt(NativeFleetTarget target,
                                                                   std::string messageID,
                                                                   CancellationToken cancel) const {
    return call<NativeFleetSendReceipt>(std::string(m::fleet_receipt),
                                        FleetReceiptQuery{std::move(target), std::move(messageID)},
                                        std::move(cancel));
}

// Request and reply share one type, but the returned value is decoded from the answer and is not
// the decision that was passed in. Callers should read the reply to learn what was answered.
QCoro::Task<NativeFleetTrust> QuorRadozuClient::fleetTrust(NativeFleetTrust decision,
                                                           CancellationToken cancel) const {
    return call<NativeFleetTrust>(std::string(m::fleet_trust), std::move(decision),
                                  std::move(cancel));
}

// Incoming trust has its own type, so the compiler rejects a decision meant for fleetTrust.
QCoro::Task<NativeFleetIncomingTrust> QuorRadozuClient::fleetTrustIncoming(
    NativeFleetIncomingTrust decision, CancellationToken cancel) const {
    return call<NativeFleetIncomingTrust>(std::string(m::fleet_trust_incoming),
                                          std::move(decision), std::move(cancel));
}

QCoro::Task<std::optional<DeviceActivityPage>> QuorRadozuClient::fleetActivity(
    FleetActivityQuery query, CancellationToken cancel) const {
    // The lambda strips the wrapper, so callers see an empty optional for a null answer, while a
    // failed call still surfaces as a failure of the task.
    return detail::picked(call<OptionalActivityPage>(std::string(m::fleet_activity),
                                                     std::move(query), std::move(cancel)),
                          [](OptionalActivityPage reply) { return std::move(reply.page); });
}

// Takes a different request type and method from fleetActivity but shares its reply handling, so a
// change to OptionalActivityPage affects both.
QCoro::Task<std::optional<DeviceActivityPage>> QuorRadozuClient::deviceActivity(
    DeviceActivityRequest request, CancellationToken cancel) const {
    return detail::picked(call<OptionalActivityPage>(std::string(m::device_activity),
                                                     std::move(request), std::move(cancel)),
                          [](OptionalActivityPage reply) { return std::move(reply.page); });
}

}  // namespace quorlex::client
