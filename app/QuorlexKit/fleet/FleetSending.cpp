// Sending text to a remote session: the receipt is filed before the request goes out, the
// reply settles the delivery, an open one can be looked up later and, once looked up, cleared.
#include <QPointer>

#include <algorithm>

#include "client/WorkerPools.hpp"
#include "fleet/FleetReply.hpp"
#include "fleet/NativeFleetStore.hpp"
#include "model/FleetReadouts.hpp"
#include "model/ProfileSummary.hpp"
#include "protocol/text.hpp"

namespace quorlex::fleet {

namespace {

using Pending = NativeFleetReceipts::Pending;

// The same text goes out with the request and is compared with the messageID of the reply, so send
// and checkReceipt both build it here.
std::string wireID(const Uuid& id) { return quor_protocol::uuid_to_string(id.bytes); }

// Just these two words end a delivery. Any other status, an empty one included, leaves it open.
bool settles(const std::string& status) { return status == "delivered" || status == "unavailable"; }

// Call this only after settles has returned true, because every word other than "delivered" maps
// to unavailable here.
Delivery settled(const std::string& status) {
    return status == "delivered" ? Delivery::delivered : Delivery::unavailable;
}

}  // namespace

// Line by line, so the one allowed control, the line feed, is never looked at.
bool NativeFleetStore::hasControlScalars(std::string_view text) {
    // For "a\nb" the first pass checks "a" and moves to 2, the second finds no line feed, checks
    // "b" and moves to 4, past the size of 3. A text that ends in a line feed gets one last pass
    // over an empty piece.
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (hasControlOrFormatCharacter(text.substr(at, end - at))) return true;
        at = end + 1;
    }
    return false;
}

bool NativeFleetStore::isSendable(std::string_view text) {
    // Trimming serves this test only; the text itself is sent with its outer whitespace.
    if (quor_protocol::trim_unicode_whitespace(text).empty()) return false;
    // The limit counts bytes, so a character that takes three bytes in UTF-8 uses up three.
    return text.size() <= maxTextBytes && !hasControlScalars(text);
}

// The check to repeat after every suspension: meanwhile the origin may have changed, or the entry
// may have been settled, replaced or moved to another target. The whole record is compared, not
// just its ID.
bool NativeFleetStore::holdsPending(const NativeFleetTarget& target, const Pending& record) const {
    const auto found = pending_.find(target);
    return origin_ == record.origin && found != pending_.end() && found->second == record;
}

// Returns false when the edit or the file operation failed, and true when the store has no
// receipts file, so callers need no separate path for that case.
QCoro::Task<bool> NativeFleetStore::editReceipts(double now, NativeFleetReceipts::Edit edit) {
    if (!receipts_) co_return true;
    // The worker gets its own copy, because the store may be destroyed while the edit runs. The
    // flag can be passed by reference since it lives in this coroutine's frame, which waits for
    // the worker.
    const NativeFleetReceipts receipts = *receipts_;
    bool aside = false;
    bool done = true;
    QPointer<NativeFleetStore> self(this);
    try {
        co_await client::onWorker(client::WorkPriority::userInitiated,
                                  [receipts, now, edit, &aside] { receipts.update(now, edit, &aside); });
    } catch (const std::exception&) {
        done = false;
    }
    if (self && aside) emit receiptsSetAside();
    co_return done;
}

// Matches the whole record, so a later message to the same session is not removed by mistake.
QCoro::Task<bool> NativeFleetStore::removeReceipt(Pending record) {
    auto editing = editReceipts(receiptsNow_(), [record](std::vector<Pending>& list) {
        NativeFleetReceipts::remove(record, list);
    });
    co_return co_await std::move(editing);
}

// Changes memory only. Callers take the record out of the file first, then check holdsPending,
// because that removal suspends.
void NativeFleetStore::settle(const NativeFleetTarget& target, const Pending& record,
                              Delivery result) {
    std::erase(reconciledLookups_, record.messageID);
    pending_.erase(target);
    deliveries_[target] = result;
    emit deliveriesChanged();
}

// None means that no request was made for this text. Unknown means either that the request went
// out without a usable answer, or that an earlier message to the session is still open and this
// one was held back.
QCoro::Task<std::optional<Delivery>> NativeFleetStore::send(std::string text,
                                                            NativeFleetTarget target) {
    if (!source_ || !isCurrent(source_) || selected_ != target) co_return std::nullopt;
    if (!directory_ || !fleet::canSendTo(*directory_, target)) co_return std::nullopt;
    // A delivery that was settled or failed in storage does not block a new attempt; only an open
    // one does.
    if (const auto now = delivery(target); now == Delivery::sending || now == Delivery::unknown)
        co_return std::nullopt;
    if (!isSendable(text)) co_return std::nullopt;

    const Pending candidate{*fleet::localHostID(*directory_), target, freshUuid(), receiptsNow_()};
    // Shared because the edit writes it on a worker and this coroutine reads it afterwards. It
    // starts equal to the candidate, so a store without a receipts file passes the comparison
    // below and goes on to send.
    auto filed = std::make_shared<Pending>(candidate);
    QPointer<NativeFleetStore> self(this);
    if (receipts_) {
        const NativeFleetReceipts receipts = *receipts_;
        // Nothing else may start a send to this target while the receipt is filed.
        deliveries_[target] = Delivery::sending;
        emit deliveriesChanged();
        auto reserving = editReceipts(candidate.created, [receipts, candidate, filed](std::vector<Pending>& list) {
            *filed = receipts.reserve(candidate, list);
        });
        const bool stored = co_await std::move(reserving);
        if (!self) co_return std::nullopt;
        if (!stored) {
            setDelivery(target, Delivery::storageUnavailable);
            co_return Delivery::storageUnavailable;
        }
        // Filing suspended this coroutine, so the connection or the local host may be another one
        // now. Nothing has been sent yet, and the send can still be withdrawn.
        if (!isCurrent(source_) || !directory_ || fleet::localHostID(*directory_) != candidate.origin) {
            setDelivery(target, std::nullopt);
            // If reserve returned an earlier record, that one belongs to a message still open and
            // has to stay in the file.
            if (*filed == candidate) co_await removeReceipt(candidate);
            co_return std::nullopt;
        }
    }
    pending_.insert_or_assign(target, *filed);
    if (!(*filed == candidate)) {
        // An earlier message to this session is still open: it must be settled first.
        deliveries_[target] = Delivery::unknown;
        emit deliveriesChanged();
        co_return Delivery::unknown;
    }
    deliveries_[target] = Delivery::sending;
    emit deliveriesChanged();

    // The lambda below borrows the target, this ID and the text from the coroutine's frame, which
    // stays alive until the reply is in.
    const std::string messageID = wireID(filed->messageID);
    auto sending = replyOrNone<NativeFleetSendReceipt>(connection_.client(), [&](auto& c) {
        return c.fleetSend(target, messageID, std::move(text));
    });
    const auto reply = co_await std::move(sending);
    if (!self) co_return Delivery::unknown;
    // A failed call, a reply for another ID and an unfamiliar status all stay unknown, since the
    // message may have arrived regardless.
    Delivery result = Delivery::unknown;
    if (reply && reply->messageID == messageID && settles(reply->status))
        result = settled(reply->status);
    // An unknown result leaves the record in the file, so that it can be looked up later, even
    // after a restart.
    if (result != Delivery::unknown) {
        co_await removeReceipt(*filed);
        if (!self) co_return result;
    }
    // If the entry was replaced or moved during the wait, the result is still returned but the
    // maps are left alone.
    if (holdsPending(target, *filed)) {
        if (result == Delivery::unknown)
            setDelivery(target, Delivery::unknown);
        else
            settle(target, *filed, result);
    }
    co_return result;
}

// Asks what became of an open message without sending it again. A failed lookup changes nothing,
// so it can be repeated.
QCoro::Task<void> NativeFleetStore::checkReceipt(NativeFleetTarget target) {
    const auto started = source_;
    if (!started || !isCurrent(started) || selected_ != target) co_return;
    const auto found = pending_.find(target);
    if (delivery(target) != Delivery::unknown || found == pending_.end()) co_return;
    // Copied because the map may change during the waits below and leave the iterator dangling.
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
        co_await removeReceipt(record);
        // Removing the record suspended once more, so the entry has to be checked again before it
        // is settled.
        if (!self || !holdsPending(target, record)) co_return;
        settle(target, record, settled(reply->status));
    } else if ((reply->status == "unknown" || reply->status == "unseen") &&
               !isReconciled(record.messageID)) {
        // Notes that the far side was asked and could not confirm the message, which
        // canClearReceipt requires. The ID is added once, so repeated lookups emit no further
        // signals.
        reconciledLookups_.push_back(record.messageID);
        emit deliveriesChanged();
    }
}

bool NativeFleetStore::canClearReceipt(const NativeFleetTarget& target) const {
    const auto found = pending_.find(target);
    if (selected_ != target || delivery(target) != Delivery::unknown || found == pending_.end())
        return false;
    // Clearing gives up on an answer, so it is offered only after a lookup on a live connection
    // came back without one.
    if (!isReconciled(found->second.messageID) || !source_ || !isCurrent(source_)) return false;
    if (!directory_ || fleet::localHostID(*directory_) != found->second.origin) return false;
    if (!fleet::sessionFor(*directory_, target)) return false;
    const auto host = fleet::hostFor(*directory_, target);
    if (!host) return false;
    const auto& caps = host->capabilities;
    // Either capability is enough; a host that offers neither keeps the receipt from being
    // cleared.
    return std::find(caps.begin(), caps.end(), "inspect") != caps.end() ||
           std::find(caps.begin(), caps.end(), "send") != caps.end();
}

// The message stays unconfirmed; the composer is free again.
QCoro::Task<bool> NativeFleetStore::clearReceipt(NativeFleetTarget target) {
    if (!canClearReceipt(target)) co_return false;
    const Pending record = pending_.at(target);
    QPointer<NativeFleetStore> self(this);
    // The file comes first: if the removal fails, the delivery stays unknown in memory as well and
    // clearing can be tried again.
    const bool removed = co_await removeReceipt(record);
    if (!self || !removed || !holdsPending(target, record)) co_return false;
    pending_.erase(target);
    std::erase(reconciledLookups_, record.messageID);
    // With the entry gone, delivery returns none and send accepts this target again.
    deliveries_.erase(target);
    emit deliveriesChanged();
    co_return true;
}

}  // namespace quorlex::fleet
