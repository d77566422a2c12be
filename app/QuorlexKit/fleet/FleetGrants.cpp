// Grant changes: recorded at once as pending, sent by one task per target that always sends
// the newest grant asked for, refused when the router no longer shows what the user decided
// on, applied to the local directory on an exact echo, else verified by a fresh read.
#include <QPointer>

#include <algorithm>

#include "fleet/FleetReply.hpp"
#include "fleet/NativeFleetStore.hpp"
#include "model/FleetReadouts.hpp"

namespace quorlex::fleet {

namespace {

// None when the decision turns everything off.
std::optional<NativeFleetGrant> expectedGrant(const std::string& host, bool inspect, bool send,
                                              std::optional<bool> activity) {
    // An absent activity counts as off here, so false, false and absent give none, while false,
    // false and true give a grant.
    if (!inspect && !send && !activity.value_or(false)) return std::nullopt;
    return NativeFleetGrant{host, inspect, send, activity};
}

// Returns a copy, so applyGrant can keep the entry over a wait during which the directory is
// replaced.
template <class T, class Matches>
std::optional<T> firstWhere(const std::vector<T>& list, Matches matches) {
    const auto found = std::find_if(list.begin(), list.end(), matches);
    if (found == list.end()) return std::nullopt;
    return *found;
}

void dropCapability(NativeFleetHost& host, std::string_view word) {
    std::erase(host.capabilities, word);
}

// The two sides a grant is set on: what the directory lists for it and how it is asked for.
template <class Trust>
struct GrantSide;

// What this device may do on a peer's host.
template <>
struct GrantSide<NativeFleetTrust> {
    static std::optional<NativeFleetHost> find(const NativeFleetDirectory& directory,
                                               const NativeFleetTrust& trust) {
        return firstWhere(fleet::uniqueRemoteHosts(directory),
                          [&](const NativeFleetHost& h) { return h.peerID == trust.peerID; });
    }
    static const std::optional<NativeFleetGrant>& grant(const NativeFleetHost& h) { return h.localGrant; }
    // The peer may have come back behind another host.
    static bool sameEntry(const NativeFleetHost& a, const NativeFleetHost& b) {
        return a.observedHostID == b.observedHostID;
    }
    static auto ask(client::QuorRadozuClient& c, const NativeFleetTrust& trust) { return c.fleetTrust(trust); }
};

// What a peer's host may do here.
template <>
struct GrantSide<NativeFleetIncomingTrust> {
    static std::optional<NativeFleetIncomingPeer> find(const NativeFleetDirectory& directory,
                                                       const NativeFleetIncomingTrust& trust) {
        return firstWhere(fleet::uniqueIncomingPeers(directory),
                          [&](const NativeFleetIncomingPeer& p) { return p.hostID == trust.hostID; });
    }
    static const std::optional<NativeFleetGrant>& grant(const NativeFleetIncomingPeer& p) {
        return p.incomingGrant;
    }
    // Incoming entries are looked up by the host's own id, so one that is found again has nothing
    // further to compare.
    static bool sameEntry(const NativeFleetIncomingPeer&, const NativeFleetIncomingPeer&) { return true; }
    static auto ask(client::QuorRadozuClient& c, const NativeFleetIncomingTrust& trust) {
        return c.fleetTrustIncoming(trust);
    }
};

}  // namespace

// Asked again after waits: work begun under another generation or source must not touch the
// present state.
bool NativeFleetStore::permissionStillCurrent(const Uuid& generation,
                                              const NativeFleetSource& seen) const {
    return permissionGeneration_ == generation && isCurrent(seen);
}

void NativeFleetStore::setGrant(const NativeFleetGrant& grant, const PermissionTarget& target,
                                const std::optional<NativeFleetGrant>& previous,
                                const NativeFleetSource& seen) {
    // A decision made on an outdated source is dropped without a signal.
    if (!isCurrent(seen)) return;
    failedPermissions_.erase(target);
    // Has to be read before the insert below, after which every target would seem to be travelling
    // and no task would start.
    const bool travelling = pendingPermissions_.count(target) > 0;
    pendingPermissions_.insert_or_assign(target, grant);
    emit permissionsChanged();
    // A running task picks up the new grant by itself once its reply is in. It keeps its own
    // previous grant, so the one passed here is used only for a new task.
    if (!travelling) permissionTask(target, previous, seen, permissionGeneration_);
}

// The parameters are taken by value because the task outlives the caller's references.
QCoro::Task<void> NativeFleetStore::permissionTask(PermissionTarget target,
                                                   std::optional<NativeFleetGrant> previous,
                                                   NativeFleetSource seen, Uuid generation) {
    // Becomes null when the store is destroyed during a wait, so it is tested before members are
    // used again.
    QPointer<NativeFleetStore> self(this);
    for (;;) {
        if (!permissionStillCurrent(generation, seen)) co_return;
        const auto found = pendingPermissions_.find(target);
        if (found == pendingPermissions_.end()) co_return;
        // Copied, because setGrant may replace the entry during the wait and the comparison below
        // needs what was really sent.
        const NativeFleetGrant asked = found->second;
        bool confirmed = false;
        if (target.kind == PermissionTarget::Kind::outgoing) {
            auto applying = applyGrant(
                NativeFleetTrust{target.peer, target.host, asked.inspect, asked.send, asked.activity},
                previous, seen);
            confirmed = co_await std::move(applying);
        } else {
            auto applying = applyGrant(
                NativeFleetIncomingTrust{target.host, asked.inspect, asked.send, asked.activity},
                previous, seen);
            confirmed = co_await std::move(applying);
        }
        if (!self || !permissionStillCurrent(generation, seen)) co_return;
        // Failure ends the task and clears the target's pending entry, so the next setGrant starts
        // a new task.
        if (!confirmed) {
            failedPermissions_.insert(target);
            pendingPermissions_.erase(target);
            emit permissionsChanged();
            co_return;
        }
        const auto now = pendingPermissions_.find(target);
        // Done only if the confirmed grant is still the one wanted. If inspect was sent and the
        // user has since added send, the two differ and the loop sends again. If the entry is
        // gone, the loop ends at its next lookup.
        if (now != pendingPermissions_.end() && now->second == asked) {
            pendingPermissions_.erase(now);
            emit permissionsChanged();
            co_return;
        }
        // Asked for something newer meanwhile: what was just confirmed is what the router shows.
        previous = expectedGrant(asked.hostID.value_or(""), asked.inspect, asked.send, asked.activity);
        // expectedGrant takes a plain string, so an absent host id went in as empty text. The
        // optional is put back, since the next round compares this grant with the directory's.
        if (previous) previous->hostID = asked.hostID;
    }
}

template <class Trust>
QCoro::Task<bool> NativeFleetStore::applyGrant(Trust trust, std::optional<NativeFleetGrant> previous,
                                               NativeFleetSource seen) {
    using Side = GrantSide<Trust>;
    if (!isCurrent(seen) || !directory_) co_return false;
    const auto entry = Side::find(*directory_, trust);
    // Nothing is sent unless the directory still lists the entry with the very grant the user
    // decided on. On the task's second round that is the grant just confirmed.
    if (!entry || Side::grant(*entry) != previous || !fleet::accepts(*entry, trust)) co_return false;
    const Uuid generation = permissionGeneration_;
    const auto expected = expectedGrant(trust.hostID, trust.inspect, trust.send, trust.activity);

    QPointer<NativeFleetStore> self(this);
    auto asking = replyOrNone<Trust>(connection_.client(), [&](auto& c) { return Side::ask(c, trust); });
    const auto echo = co_await std::move(asking);
    if (!self || !permissionStillCurrent(generation, seen)) co_return false;
    // The reply has to repeat the request in full; one differing field leads to the verification
    // below.
    if (echo && *echo == trust) {
        // A refresh started before the change can no longer put the old grant back.
        directoryRequest_ = freshUuid();
        // Applied before the refresh, so the change shows without waiting for it.
        applyEchoedGrant(trust, *entry, previous, expected);
        auto refreshing = refreshDirectory();
        co_await std::move(refreshing);
        // The echo has already confirmed the grant, so the refresh's result is not looked at. Only
        // the store and the generation are checked again after this second wait.
        co_return self && permissionStillCurrent(generation, seen);
    }
    // Not an exact echo, or no reply: the router's own state decides.
    auto verifying = refreshDirectory();
    const auto verified = co_await std::move(verifying);
    // Without a fresh directory the change counts as not confirmed. The generation is checked by
    // permissionTask as soon as this returns.
    if (!self || !verified) co_return false;
    const auto now = Side::find(*verified, trust);
    // When everything was turned off, expected is none: the entry must still be listed, but
    // without a grant.
    co_return now && Side::sameEntry(*entry, *now) && Side::grant(*now) == expected;
}

void NativeFleetStore::applyEchoedGrant(const NativeFleetTrust& trust, const NativeFleetHost& before,
                                        const std::optional<NativeFleetGrant>& previous,
                                        const std::optional<NativeFleetGrant>& expected) {
    if (directory_) {
        // Looked up again, because the directory may have been replaced while the request was out.
        const auto h = std::find_if(directory_->hosts.begin(), directory_->hosts.end(),
                                    [&](const NativeFleetHost& at) { return at.peerID == trust.peerID; });
        // Changed only if it is still the same host with the old grant; an entry that already
        // shows something else is left alone.
        if (h != directory_->hosts.end() && h->observedHostID == before.observedHostID &&
            h->localGrant == previous) {
            h->localGrant = expected;
            // Capabilities are only taken away here. One that was just allowed can appear only
            // with the refresh that follows. For activity, absent is treated like false.
            if (!trust.inspect) dropCapability(*h, "inspect");
            if (!trust.send) dropCapability(*h, "send");
            if (trust.activity != true) dropCapability(*h, "activity");
        }
    }
    // An open conversation of this peer is closed whichever right changed.
    if (selected_ && selected_->peerID == trust.peerID) {
        resetPage();
        setHistoryState("unavailable");
    }
    // The peer's sessions go as well, even if its host entry did not match above; the refresh may
    // list them again.
    if (directory_)
        std::erase_if(directory_->sessions, [&](const NativeFleetSession& s) {
            return s.target.peerID == trust.peerID;
        });
    emit directoryChanged();
}

void NativeFleetStore::applyEchoedGrant(const NativeFleetIncomingTrust& trust,
                                        const NativeFleetIncomingPeer& /*before*/,
                                        const std::optional<NativeFleetGrant>& previous,
                                        const std::optional<NativeFleetGrant>& expected) {
    // With no list of incoming peers there is nothing to change and no signal is sent.
    if (!directory_ || !directory_->incomingPeers) return;
    auto& peers = *directory_->incomingPeers;
    const auto p = std::find_if(peers.begin(), peers.end(),
                                [&](const NativeFleetIncomingPeer& at) { return at.hostID == trust.hostID; });
    if (p != peers.end() && p->incomingGrant == previous) {
        // With everything off this becomes none, while the effective grant below is still a value,
        // with its rights false and no host id.
        p->incomingGrant = expected;
        p->effectiveIncomingGrant =
            NativeFleetGrant{std::nullopt, trust.inspect, trust.send, trust.activity};
    }
    emit directoryChanged();
}

}  // namespace quorlex::fleet
