// The fleet store's state, its resets, composer drafts and the directory refresh with its
// reconciliation of stored receipts and turn times.
#include "fleet/NativeFleetStore.hpp"

#include <QPointer>

#include <algorithm>

#include "model/FleetReadouts.hpp"
#include "client/WorkerPools.hpp"
#include "model/QuorRPCError.hpp"

namespace quorlex::fleet {

namespace {

bool hasCapability(const NativeFleetHost& host, std::string_view word) {
    return std::find(host.capabilities.begin(), host.capabilities.end(), word) !=
           host.capabilities.end();
}

// Identifies a session whichever pairing it is reached through, so the other fields of the target
// are left out.
bool sameSessionKey(const NativeFleetTarget& a, const NativeFleetTarget& b) {
    return a.hostID == b.hostID && a.sessionID == b.sessionID && a.startedAt == b.startedAt;
}

}  // namespace

// Serves for message IDs and for request tokens alike; storing a new token makes the earlier ones
// stale.
Uuid freshUuid() { return Uuid{quor_protocol::random_uuid_v4()}; }

// Without receipts the store still sends, but open deliveries then exist in memory only and are
// lost on exit.
NativeFleetStore::NativeFleetStore(FleetConnection connection,
                                   std::optional<NativeFleetReceipts> receipts, QObject* parent)
    : QObject(parent),
      connection_(std::move(connection)),
      permissionGeneration_(freshUuid()),
      directoryRequest_(freshUuid()),
      pageRequest_(freshUuid()),
      receipts_(std::move(receipts)) {}

std::optional<Delivery> NativeFleetStore::delivery(const NativeFleetTarget& target) const {
    const auto found = deliveries_.find(target);
    if (found == deliveries_.end()) return std::nullopt;
    return found->second;
}

bool NativeFleetStore::isReconciled(const Uuid& messageID) const {
    return std::find(reconciledLookups_.begin(), reconciledLookups_.end(), messageID) !=
           reconciledLookups_.end();
}

// Creates the draft on first use, so the result is not null. A holder keeps its object after
// drafts_ is cleared, but the next call for that target returns a different one.
std::shared_ptr<PairedComposerDraft> NativeFleetStore::sharedDraft(const NativeFleetTarget& target) {
    auto& slot = drafts_[target];
    if (!slot) slot = std::make_shared<PairedComposerDraft>();
    return slot;
}

// Both comparisons are needed. source_ changes only when the directory is refreshed, so after a
// reconnection it can still name the old connection while connectedClient already names the new
// one. None is not current.
bool NativeFleetStore::isCurrent(const std::optional<NativeFleetSource>& started) const {
    return sameSource(source_, started) && sameSource(connection_.connectedClient(), started);
}

bool NativeFleetStore::readable(const NativeFleetTarget& target) const {
    return directory_ && fleet::canInspect(*directory_, target);
}

// Like the setters below, it emits only on a real change, so callers may set the same value
// repeatedly.
void NativeFleetStore::setReadStatus(ReadStatus status) {
    if (readStatus_ == status) return;
    readStatus_ = status;
    emit directoryChanged();
}

void NativeFleetStore::setHistoryState(std::string state) {
    if (historyState_ == state) return;
    historyState_ = std::move(state);
    emit conversationChanged();
}

void NativeFleetStore::setReading(bool reading) {
    if (reading_ == reading) return;
    reading_ = reading;
    emit conversationChanged();
}

// Does not touch the page; open and deselect pair it with resetPage so that one session's messages
// are not shown under another.
void NativeFleetStore::setSelected(std::optional<NativeFleetTarget> target) {
    if (selected_ == target) return;
    selected_ = std::move(target);
    emit conversationChanged();
}

// None removes the entry, which makes the target look as if nothing had been sent to it.
void NativeFleetStore::setDelivery(const NativeFleetTarget& target,
                                   std::optional<Delivery> delivery) {
    if (this->delivery(target) == delivery) return;
    if (delivery)
        deliveries_[target] = *delivery;
    else
        deliveries_.erase(target);
    emit deliveriesChanged();
}

void NativeFleetStore::clearPermissions() {
    // The generation changes even when both collections are already empty; only the signal depends
    // on something having been cleared.
    permissionGeneration_ = freshUuid();
    const bool changed = !pendingPermissions_.empty() || !failedPermissions_.empty();
    pendingPermissions_.clear();
    failedPermissions_.clear();
    if (changed) emit permissionsChanged();
}

void NativeFleetStore::resetPage() {
    // The page request gets a new token even if the page is already blank, so the one held by an
    // earlier request no longer matches.
    pageRequest_ = freshUuid();
    // Worked out before the fields are cleared, because afterwards there is nothing left to
    // compare.
    const bool changed = !messages_.empty() || before_ || historyState_ != "loading" || reading_;
    messages_.clear();
    messagePieces_.clear();
    before_.reset();
    historyState_ = "loading";
    reading_ = false;
    if (changed) emit conversationChanged();
}

// Deliveries, origin and pending receipts stay: they belong to this machine's installation
// and survive a reconnection to the same router.
void NativeFleetStore::reset() {
    drafts_.clear();
    const bool turnTimesWereEmpty = turnTimes_.empty();
    turnTimes_.clear();
    // Taken before the fields go, for the signal further down.
    const bool hadDirectory = source_ || directory_ || readStatus_ != ReadStatus::loading;
    source_.reset();
    preview_ = false;
    directoryRequest_ = freshUuid();
    directory_.reset();
    readStatus_ = ReadStatus::loading;
    clearPermissions();
    // Listeners see no directory here but still the old selection, which is dropped just below.
    if (hadDirectory) emit directoryChanged();
    const bool hadConversation = selected_ || !turnTimesWereEmpty;
    selected_.reset();
    resetPage();
    // resetPage signals only changes of the page itself, so a lost selection or lost turn times
    // need a signal of their own.
    if (hadConversation) emit conversationChanged();
}

// source_ stays empty after the reset, so open and send refuse to act on a preview.
void NativeFleetStore::showPreview(NativeFleetDirectory directory) {
    reset();
    preview_ = true;
    directory_ = std::move(directory);
    readStatus_ = ReadStatus::ready;
    emit directoryChanged();
}

std::optional<NativeFleetDirectory> NativeFleetStore::directoryFor(
    const std::optional<NativeFleetSource>& connected) const {
    // The preview is handed out only while nothing is connected. With a connection, the directory
    // must have come from that same one.
    if (preview_ && !connected) return directory_;
    if (!sameSource(source_, connected)) return std::nullopt;
    return directory_;
}

void NativeFleetStore::deselect() {
    setSelected(std::nullopt);
    resetPage();
}

void NativeFleetStore::open(const NativeFleetTarget& target) {
    if (!source_ || !sameSource(source_, connection_.connectedClient())) return;
    if (!directory_ || !fleet::sessionFor(*directory_, target)) return;
    // Opening the selected session again keeps the page it has already loaded.
    if (selected_ == target) return;
    // The new page first: a view that follows the selection asks for its newest page at once.
    resetPage();
    setSelected(target);
}

// Returns the directory only if it was applied. None covers a missing connection, a failed call
// and a reply that came too late, and only the first two change the state.
QCoro::Task<std::optional<NativeFleetDirectory>> NativeFleetStore::refreshDirectory() {
    const auto started = connection_.connectedClient();
    // The demo's directory stays until its workspace is left.
    if (!started && preview_) co_return std::nullopt;
    if (!started) {
        reset();
        co_return std::nullopt;
    }
    if (!sameSource(source_, started)) {
        reset();
        // Set before the request goes out, so isCurrent already accepts the new connection while
        // its directory is on the way.
        source_ = started;
        emit directoryChanged();
    }
    const Uuid token = freshUuid();
    // If a second refresh starts while the first is waiting, it stores its own token here. The
    // first then finds a mismatch and drops its reply, whichever of the two arrives first.
    directoryRequest_ = token;
    const auto client = connection_.client();
    QPointer<NativeFleetStore> self(this);
    std::optional<NativeFleetDirectory> reply;
    // Held back until the checks below have passed, so that a late failure cannot wipe the
    // directory of a newer refresh.
    std::exception_ptr failure;
    try {
        // Thrown inside the try so that a missing client ends in the same unavailable state as a
        // failed call.
        if (!client) throw QuorRPCError::connectionFailed("No daemon client.");
        auto listing = client->fleetList();
        reply = co_await std::move(listing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !sameSource(connection_.connectedClient(), started) ||
        !(directoryRequest_ == token))
        co_return std::nullopt;
    if (reply) {
        std::vector<NativeFleetReceipts::Pending> stored;
        // The file is read only when the local host differs from the one already loaded. Otherwise
        // memory is ahead of it, with deliveries that are being sent right now.
        if (const auto origin = fleet::localHostID(*reply); origin != origin_) {
            auto reading = storedReceipts(origin);
            stored = co_await std::move(reading);
            // Reading the receipts suspended again, so the same conditions have to be checked a
            // second time.
            if (!self || !sameSource(connection_.connectedClient(), started) ||
                !(directoryRequest_ == token))
                co_return std::nullopt;
        }
        applyDirectory(*reply, stored);
        co_return reply;
    }
    bool unsupported = false;
    try {
        std::rethrow_exception(failure);
    } catch (const QuorRPCError& error) {
        // Only a daemon that answers that it does not know the method counts as unsupported; a
        // lost connection or any other error is unavailable.
        unsupported = error.kind() == QuorRPCError::Kind::daemonError &&
                      (error.code() == "unknown_method" || error.code() == "method_not_found");
    } catch (...) {
    }
    // The source, the selection and the deliveries are kept, so a later refresh on the same
    // connection can carry on from them.
    directory_.reset();
    emit directoryChanged();
    setReadStatus(unsupported ? ReadStatus::unsupported : ReadStatus::unavailable);
    resetPage();
    // Has to follow resetPage, which sets the state back to "loading".
    setHistoryState("unavailable");
    co_return std::nullopt;
}

QCoro::Task<std::vector<NativeFleetReceipts::Pending>> NativeFleetStore::storedReceipts(
    std::optional<std::string> origin) {
    std::vector<NativeFleetReceipts::Pending> records;
    if (!origin || !receipts_) co_return records;
    // Copied, together with the time, so that the worker does not touch the store, which may be
    // gone before the read ends.
    const NativeFleetReceipts receipts = *receipts_;
    const double now = receiptsNow_();
    bool aside = false;
    QPointer<NativeFleetStore> self(this);
    try {
        records = co_await client::onWorker(client::WorkPriority::userInitiated, [receipts, origin, now, &aside] {
            return receipts.pending(*origin, now, &aside);
        });
    } catch (const std::exception&) {
        // Nothing is loaded; the directory still applies.
    }
    if (self && aside) emit receiptsSetAside();
    co_return records;
}

// Everything held for the previous local host is dropped, since its receipts belong to another
// origin.
void NativeFleetStore::startOrigin(const std::optional<std::string>& origin,
                                   const std::vector<NativeFleetReceipts::Pending>& stored) {
    drafts_.clear();
    turnTimes_.clear();
    clearPermissions();
    origin_ = origin;
    deliveries_.clear();
    pending_.clear();
    // Lookups are not stored in the file, so each loaded receipt has to be looked up again before
    // it can be cleared.
    reconciledLookups_.clear();
    for (const auto& record : stored) {
        // No reply can still arrive for a message from an earlier run, so it starts as unknown,
        // which also blocks a new send to that session.
        deliveries_[record.target] = Delivery::unknown;
        pending_.insert_or_assign(record.target, record);
    }
    emit deliveriesChanged();
}

// A session now reached through another pairing keeps its unconfirmed delivery.
void NativeFleetStore::movePendingToNewTargets(const NativeFleetDirectory& next) {
    bool moved = false;
    for (const auto& session : fleet::visibleSessions(next)) {
        // A target with an open message of its own keeps it; moving another one here would
        // overwrite it.
        if (pending_.count(session.target)) continue;
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            // A delivery still being sent stays where it is, because send looks it up under the
            // old target when the reply arrives.
            if (!sameSessionKey(it->first, session.target) ||
                delivery(it->first) != Delivery::unknown)
                continue;
            auto record = it->second;
            // Must come before the next line, since erasing the entry invalidates the iterator
            // whose key is used here.
            deliveries_.erase(it->first);
            pending_.erase(it);
            // Only the key changes. The record keeps its original target, so it still equals the
            // one in the file and removeReceipt can find it.
            pending_.insert_or_assign(session.target, std::move(record));
            deliveries_[session.target] = Delivery::unknown;
            moved = true;
            // The loop cannot go on with an erased iterator, and one record is enough for a
            // session.
            break;
        }
    }
    if (moved) emit deliveriesChanged();
}

// Has to run while directory_ still holds the previous listing, because it compares each session's
// phase before and after.
void NativeFleetStore::pruneTurnTimes(const NativeFleetDirectory& next) {
    std::erase_if(turnTimes_, [&](const auto& entry) {
        const auto& target = entry.first;
        const auto session = fleet::sessionFor(next, target);
        if (!session || !session->canInspect) return true;
        const auto host = fleet::hostFor(next, target);
        if (!host || !hasCapability(*host, "inspect")) return true;
        // With no earlier listing a new turn cannot be detected, so the times are kept.
        if (!directory_) return false;
        const auto earlier = fleet::sessionFor(*directory_, target);
        // A new turn has begun since the times were taken.
        const auto phase = pairedPhase(*session);
        // A step from ready to working or tool drops the times. A step from working to tool
        // belongs to the same turn and keeps them.
        return earlier && pairedPhase(*earlier) == SessionActivity::Phase::ready &&
               (phase == SessionActivity::Phase::working || phase == SessionActivity::Phase::tool);
    });
}

void NativeFleetStore::applyDirectory(NativeFleetDirectory next,
                                      const std::vector<NativeFleetReceipts::Pending>& stored) {
    const auto origin = fleet::localHostID(next);
    // Comes first so that the receipts just loaded can also be moved to new targets below.
    if (origin != origin_) startOrigin(origin, stored);
    movePendingToNewTargets(next);
    pruneTurnTimes(next);
    directory_ = std::move(next);
    readStatus_ = ReadStatus::ready;
    emit directoryChanged();
    emit conversationChanged();
    // Judged against the new directory. The selection itself stays, and only its page is emptied
    // and marked unavailable.
    if (selected_ && !readable(*selected_)) {
        resetPage();
        setHistoryState("unavailable");
    }
}

}  // namespace quorlex::fleet
