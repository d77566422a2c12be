// Sending text to a remote session: the receipt is filed before the request goes out, the
// reply settles the delivery, an open one can be looked up later and, once looked up, cleared.
#include <QPointer>

#include <algorithm>

#include "fleet/FleetReply.hpp"
#include "fleet/NativeFleetStore.hpp"
#include "model/FleetReadouts.hpp"
#include "model/ProfileSummary.hpp"
#include "protocol/text.hpp"

namespace quorlex::fleet {

namespace {

using Pending = NativeFleetReceipts::Pending;

std::string wireID(const Uuid& id) { return quor_protocol::uuid_to_string(id.bytes); }

bool settles(const std::string& status) { return status == "delivered" || status == "unavailable"; }

Delivery settled(const std::string& status) {
    return status == "delivered" ? Delivery::delivered : Delivery::unavailable;
}

}  // namespace

// Line by line, so the one allowed control, the line feed, is never looked at.
bool NativeFleetStore::hasControlScalars(std::string_view text) {
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (hasControlOrFormatCharacter(text.substr(at, end - at))) return true;
        at = end + 1;
    }
    return false;
}

bool NativeFleetStore::isSendable(std::string_view text) {
    if (quor_protocol::trim_unicode_whitespace(text).empty()) return false;
    return text.size() <= maxTextBytes && !hasControlScalars(text);
}

bool NativeFleetStore::holdsPending(const NativeFleetTarget& target, const Pending& record) const {
    const auto found = pending_.find(target);
    return origin_ == record.origin && found != pending_.end() && found->second == record;
}

bool NativeFleetStore::removeReceipt(const Pending& record) const {
    if (!receipts_) return true;
    try {
        receipts_->update(receiptsNow_(),
                          [&](std::vector<Pending>& list) { NativeFleetReceipts::remove(record, list); });
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void NativeFleetStore::settle(const NativeFleetTarget& target, const Pending& record,
                              Delivery result) {
    std::erase(reconciledLookups_, record.messageID);
    pending_.erase(target);
    deliveries_[target] = result;
    emit deliveriesChanged();
}

QCoro::Task<std::optional<Delivery>> NativeFleetStore::send(std::string text,
                                                            NativeFleetTarget target) {
    if (!source_ || !isCurrent(source_) || selected_ != target) co_return std::nullopt;
    if (!directory_ || !fleet::canSendTo(*directory_, target)) co_return std::nullopt;
    if (const auto now = delivery(target); now == Delivery::sending || now == Delivery::unknown)
        co_return std::nullopt;
    if (!isSendable(text)) co_return std::nullopt;

    const Pending candidate{*fleet::localHostID(*directory_), target, freshUuid(), receiptsNow_()};
    Pending filed = candidate;
    if (receipts_) {
        try {
            receipts_->update(candidate.created, [&](std::vector<Pending>& list) {
                filed = receipts_->reserve(candidate, list);
            });
        } catch (const std::exception&) {
            setDelivery(target, Delivery::storageUnavailable);
            co_return Delivery::storageUnavailable;
        }
    }
    pending_.insert_or_assign(target, filed);
    if (!(filed == candidate)) {
        // An earlier message to this session is still open: it must be settled first.
        deliveries_[target] = Delivery::unknown;
        emit deliveriesChanged();
        co_return Delivery::unknown;
    }
    deliveries_[target] = Delivery::sending;
    emit deliveriesChanged();

    const std::string messageID = wireID(filed.messageID);
    QPointer<NativeFleetStore> self(this);
    auto sending = replyOrNone<NativeFleetSendReceipt>(connection_.client(), [&](auto& c) {
        return c.fleetSend(target, messageID, std::move(text));
    });
    const auto reply = co_await std::move(sending);
    if (!self) co_return Delivery::unknown;
    Delivery result = Delivery::unknown;
    if (reply && reply->messageID == messageID && settles(reply->status))
        result = settled(reply->status);
    if (result != Delivery::unknown) removeReceipt(filed);
    if (holdsPending(target, filed)) {
        if (result == Delivery::unknown)
            setDelivery(target, Delivery::unknown);
        else
            settle(target, filed, result);
    }
    co_return result;
}

QCoro::Task<void> NativeFleetStore::checkReceipt(NativeFleetTarget target) {
    const auto started = source_;
    if (!started || !isCurrent(started) || selected_ != target) co_return;
    const auto found = pending_.find(target);
    if (delivery(target) != Delivery::unknown || found == pending_.end()) co_return;
    const Pending record = found->second;
    if (!directory_ || fleet::localHostID(*directory_) != record.origin) co_return;

    const std::string messageID = wireID(record.messageID);
    QPointer<NativeFleetStore> self(this);
    auto asking = replyOrNone<NativeFleetSendReceipt>(
        connection_.client(), [&](auto& c) { return c.fleetReceipt(target, messageID); });
    const auto reply = co_await std::move(asking);
    if (!self || !reply || reply->messageID != messageID) co_return;
    if (!sameSource(connection_.connectedClient(), started) || !holdsPending(target, record))
        co_return;
    if (settles(reply->status)) {
        removeReceipt(record);
        settle(target, record, settled(reply->status));
    } else if ((reply->status == "unknown" || reply->status == "unseen") &&
               !isReconciled(record.messageID)) {
        reconciledLookups_.push_back(record.messageID);
        emit deliveriesChanged();
    }
}

bool NativeFleetStore::canClearReceipt(const NativeFleetTarget& target) const {
    const auto found = pending_.find(target);
    if (selected_ != target || delivery(target) != Delivery::unknown || found == pending_.end())
        return false;
    if (!isReconciled(found->second.messageID) || !source_ || !isCurrent(source_)) return false;
    if (!directory_ || fleet::localHostID(*directory_) != found->second.origin) return false;
    if (!fleet::sessionFor(*directory_, target)) return false;
    const auto host = fleet::hostFor(*directory_, target);
    if (!host) return false;
    const auto& caps = host->capabilities;
    return std::find(caps.begin(), caps.end(), "inspect") != caps.end() ||
           std::find(caps.begin(), caps.end(), "send") != caps.end();
}

// The message stays unconfirmed; the composer is free again.
bool NativeFleetStore::clearReceipt(const NativeFleetTarget& target) {
    if (!canClearReceipt(target)) return false;
    const Pending record = pending_.at(target);
    if (!removeReceipt(record)) return false;
    pending_.erase(target);
    std::erase(reconciledLookups_, record.messageID);
    deliveries_.erase(target);
    emit deliveriesChanged();
    return true;
}

}  // namespace quorlex::fleet
