/*
 * Keeps the devices area current and builds an activity feed for each device. The constructor
 * joins store, fleet and remote-access signals into `changed`, which also rereads activity sources
 * that differ from those last requested. One timer refreshes the fleet directory while the map is
 * shown, another reloads activity while that is shown. Each reload takes a new generation number,
 * which its reads carry across their waits; a result is stored only if that number and its source
 * still match. Methods that open a session or device check it against current data first.
 */
#include "store/StoreFleet.hpp"
#include "store/devices/DevicesStore.hpp"
#include "store/StoreContinuations.hpp"

#include <QPointer>

#include <chrono>
#include <set>

#include <qcoro/qcorotimer.h>

#include "model/FleetReadouts.hpp"
#include "model/ProductNames.hpp"
#include "model/QuorRPCError.hpp"
#include "store/QuorAppStore.hpp"
#include "store/palette/PaletteStore.hpp"
#include "store/status/WorkspaceStatusStore.hpp"

namespace quorlex::store {

namespace {

using Kind = ConnectionBadgeState::Kind;

bool hasWord(const std::vector<std::string>& words, const char* word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Rethrows the stored failure to learn its type. Only a daemon error with one of these three codes
// selects the fallback; a lost connection, for example, gives false and is shown as a failed read.
bool selectsFallback(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const QuorRPCError& error) {
        return error.kind() == QuorRPCError::Kind::daemonError &&
               (error.code() == "unknown_method" || error.code() == "method_not_found" ||
                error.code() == "insufficient_scope");
    } catch (...) {
    }
    return false;
}

}  // namespace

ActivityAccountLookup activityAccountLookup(const ProfileIdentities& identities) {
    // The lookup holds a reference, so `identities` must outlive it; the callers here keep both in
    // the same scope.
    return [&identities](const std::string& provider,
                         const std::string& profileID) -> std::optional<ActivityAccountIdentity> {
        const auto found = identities.byProfile.find(provider + ":" + profileID);
        // A profile key that stands for two or more identities names no account, since choosing
        // one could credit the wrong one.
        if (found == identities.byProfile.end() || found->second.size() != 1) return std::nullopt;
        const ProfileIdentity identity = identities.identity(*found->second.front());
        return ActivityAccountIdentity{identity.name, identity.colorSlot};
    };
}

SlicePtr<DevicesStore> makeDevicesSlice(QuorAppStore& store) {
    return SlicePtr<DevicesStore>(new DevicesStore(store));
}

void SliceDelete::operator()(DevicesStore* slice) const { delete slice; }

DevicesStore::DevicesStore(QuorAppStore& store, QObject* parent) : QObject(parent), store_(store) {
    for (auto signal : {&QuorAppStore::snapshotChanged, &QuorAppStore::connectionChanged,
                        &QuorAppStore::paletteChanged})
        connect(&store_, signal, this, &DevicesStore::changed);
    connect(this, &DevicesStore::remoteAccessChanged, this, &DevicesStore::changed);
    connect(&store_, &QuorAppStore::connectionChanged, this, &DevicesStore::followConnection);
    // The previous daemon's scoped token and pairing command are never offered for the next.
    connect(&store_.events(), &StoreEvents::connectionSwitching, this, [this] {
        // With nothing held there is nothing to withdraw, so no signal is sent.
        if (!activeLocalTunnel_ && !lastPairBootstrap_) return;
        activeLocalTunnel_.reset();
        lastPairBootstrap_.reset();
        emit remoteAccessChanged();
    });
    auto& fleet = store_.fleet().nativeFleet();
    for (auto signal : {&fleet::NativeFleetStore::directoryChanged,
                        &fleet::NativeFleetStore::permissionsChanged})
        connect(&fleet, signal, this, &DevicesStore::changed);
    directoryTimer_.setInterval(directoryRefreshMs);
    directoryTimer_.setTimerType(Qt::PreciseTimer);
    connect(&directoryTimer_, &QTimer::timeout, this, [this] { refreshDirectoryOnce(); });
    activityTimer_.setInterval(activityReloadMs);
    connect(&activityTimer_, &QTimer::timeout, this, &DevicesStore::reloadActivity);
    connect(this, &DevicesStore::changed, this, &DevicesStore::followActivitySources);
    followNeighbours();
}

// A source whose device, fleet host or connection changed is read again at once: its last
// result no longer applies and would otherwise wait for the next 30 s turn.
void DevicesStore::followActivitySources() {
    // A different client or terminal generation is left to reloadActivity, which starts the feed
    // over; comparing sources with requests made on the former connection would mix the two.
    if (!activityShown_ || store_.client().get() != activityClient_ ||
        store_.terminalInputGeneration() != activityTerminalGeneration_)
        return;
    for (const auto& source : activitySources()) {
        // A device seen for the first time gets an empty entry here, which differs from its real
        // source, so it is read as well.
        auto& requested = requested_[source.id];
        if (requested == source) continue;
        // Recorded before the read starts, so a `changed` that arrives while it runs does not
        // start the same read again.
        requested = source;
        // Uses the current generation rather than a new one, so reads of the other sources stay
        // valid.
        loadSource(source, activityGeneration_);
    }
}

fleet::NativeFleetStore& DevicesStore::fleet() const { return store_.fleet().nativeFleet(); }

std::optional<fleet::NativeFleetSource> DevicesStore::connectedClient() const {
    return store_.fleet().connectedClient();
}

std::optional<NativeFleetDirectory> DevicesStore::connectedDirectory() const {
    return fleet().directoryFor(connectedClient());
}

bool DevicesStore::connected() const { return store_.connectionState().kind != Kind::disconnected; }

// ---- Directory refresh -------------------------------------------------------------------

void DevicesStore::setMapShown(bool shown) {
    // Without this test a repeated call would restart the timer and read the directory again.
    if (mapShown_ == shown) return;
    mapShown_ = shown;
    followConnection();
}

// A new client or generation restarts the rhythm with a read at once.
void DevicesStore::followConnection() {
    directoryTimer_.stop();
    if (mapShown_ && connectedClient()) {
        refreshDirectoryOnce();
        directoryTimer_.start();
    }
    // Runs on a change of the map too, since setMapShown comes through here.
    if (activityShown_) reloadActivity();
}

QCoro::Task<void> DevicesStore::refreshDirectoryOnce() {
    if (!connectedClient()) co_return;
    auto reading = fleet().refreshDirectory();
    co_await std::move(reading);
}

// ---- Grants and connection checks ---------------------------------------------------------

void DevicesStore::setGrant(const NativeFleetGrant& grant,
                            const fleet::NativeFleetStore::PermissionTarget& target,
                            const std::optional<NativeFleetGrant>& previous,
                            const fleet::NativeFleetSource& seen) {
    fleet().setGrant(grant, target, previous, seen);
}

// Reads the directory twice with a pause of two seconds between, one check at a time. If the
// connection changes during the pause the second read is skipped, but checking_ is still cleared,
// so a new check can start.
QCoro::Task<void> DevicesStore::checkConnection(fleet::NativeFleetSource seen) {
    if (checking_ || !fleet::sameSource(connectedClient(), seen)) co_return;
    checking_ = true;
    emit changed();
    QPointer<DevicesStore> self(this);
    co_await fleet().refreshDirectory();
    // The slice may be destroyed during any of these waits, so `self` is tested after each before
    // a member is used.
    if (!self) co_return;
    QTimer pause;
    pause.setSingleShot(true);
    pause.start(std::chrono::seconds(2));
    co_await pause;
    if (!self) co_return;
    if (fleet::sameSource(connectedClient(), seen)) co_await fleet().refreshDirectory();
    if (!self) co_return;
    checking_ = false;
    emit changed();
}

void DevicesStore::openPairedDevice(const std::string& peerID, const fleet::NativeFleetSource& seen) {
    // Both must match what the view was drawn from: the connected client, and the source the held
    // directory was read from. Otherwise the peer id could be looked up in another daemon's
    // directory.
    if (!fleet::sameSource(connectedClient(), seen) || !fleet::sameSource(fleet().source(), seen)) return;
    const auto& directory = fleet().directory();
    if (!directory) return;
    for (const auto& host : fleet::uniqueRemoteHosts(*directory))
        if (host.peerID == peerID) {
            // Set before the section is switched, so the choice is already there for
            // takePaletteDevice when the devices view opens.
            store_.palette().paletteDeviceID_ = peerID;
            store_.selectWorkspace(AppSection::devices);
            return;
        }
}

bool DevicesStore::openFleetSession(const NativeFleetTarget& target, const fleet::NativeFleetSource& seen) {
    return store_.fleet().openNativeFleetSession(target, seen);
}

std::optional<std::string> DevicesStore::takePaletteDevice() {
    // Taking the choice uses it up: a second call returns nothing until another device is chosen.
    auto device = store_.palette().paletteDeviceID_.get();
    if (device) store_.palette().paletteDeviceID_ = std::nullopt;
    return device;
}

// ---- Activity -----------------------------------------------------------------------------

std::vector<DevicesStore::ActivitySource> DevicesStore::activitySources() const {
    const auto& devices = store_.snapshot().devices;
    const DeviceSummary* own = nullptr;
    for (const auto& d : devices)
        if (d.isLocal) {
            own = &d;
            break;
        }
    const auto kind = store_.connectionState().kind;
    // In the demo and while disconnected this is false, and with it privateRead for every source,
    // so loadSource falls back to visible sessions.
    const bool allowed = kind == Kind::liveSocket ||
                         (kind == Kind::remoteHTTP && own && own->tunnelScope == std::optional<std::string>("admin"));
    const auto directory = connectedDirectory();
    std::vector<ActivitySource> out;
    for (const auto& d : devices) {
        // A peer counts as online only with its stream enabled too: online with the stream off is
        // handled as offline. Fleet host and private read start empty and false and are filled in
        // below.
        ActivitySource s{d.id, displayCloudName(d.name), d.isLocal, d.isLocal || (d.online && d.streamEnabled),
                         std::nullopt, false, d.registeredDeviceID, d.tunnelUrl};
        std::optional<NativeFleetHost> host;
        if (!d.isLocal && directory)
            for (const auto& h : fleet::uniqueRemoteHosts(*directory))
                if (h.peerID == d.id) {
                    host = h;
                    break;
                }
        // Set only for a host that is online and lists the activity capability; loadSource then
        // reads through fleetActivity instead of deviceActivity.
        if (host && host->availability == "online" && hasWord(host->capabilities, "activity"))
            s.fleetHost = host->observedHostID;
        // Any one of these grounds is enough, but only on an allowed connection. A peer without a
        // fleet host still qualifies through an admin tunnel scope; the same peer on a
        // stream_steer connection does not.
        s.privateRead = allowed && (d.isLocal || s.fleetHost || d.tunnelScope == std::optional<std::string>("admin") ||
                                    (host && host->transportScope == std::optional<std::string>("admin")));
        out.push_back(std::move(s));
    }
    return out;
}

void DevicesStore::setActivityShown(bool shown) {
    if (activityShown_ == shown) return;
    activityShown_ = shown;
    // Hiding stops only the timer: held rows stay, and reads in flight may still store their
    // results.
    if (!shown) return activityTimer_.stop();
    reloadActivity();
    activityTimer_.start();
}

void DevicesStore::loadEarlierActivity() {
    // The larger limit stays for later reloads until the connection changes. Paging starts again
    // from the newest event and goes further back.
    limit_ += activityLimit;
    reloadActivity();
}

void DevicesStore::reloadActivity() {
    // Another connection starts the feed over.
    if (store_.client().get() != activityClient_ || store_.terminalInputGeneration() != activityTerminalGeneration_) {
        activityClient_ = store_.client().get();
        activityTerminalGeneration_ = store_.terminalInputGeneration();
        limit_ = activityLimit;
        activity_.clear();
    }
    // Reads begun under an older number stop at their next check.
    const auto generation = ++activityGeneration_;
    const auto sources = activitySources();
    std::set<std::string> ids;
    for (const auto& s : sources) ids.insert(s.id);
    // Only devices that are gone lose their rows. The others keep theirs until a new result
    // arrives, so the feed does not go blank during a reload.
    std::erase_if(activity_, [&](const auto& entry) { return !ids.count(entry.first); });
    requested_.clear();
    for (const auto& source : sources) {
        requested_[source.id] = source;
        loadSource(source, generation);
    }
}

QCoro::Task<void> DevicesStore::loadSource(ActivitySource source, std::uint64_t generation) {
    // The result carries the source as it was when asked for, which lets applyActivity notice that
    // it changed.
    ActivityResult result{source, {}, std::nullopt};
    const auto kind = store_.connectionState().kind;
    bool fallback = false;
    // These cases end without a daemon read. An offline source gets a notice and no rows, the demo
    // and a disconnected app show visible sessions without a notice, and a source that may not be
    // read shows them with one.
    if (!source.online) {
        result.notice = "Offline";
    } else if (kind == Kind::offlineDemo || kind == Kind::disconnected) {
        fallback = true;
    } else if (!source.privateRead) {
        fallback = true;
        result.notice = source.local ? "Showing visible sessions."
                                     : "Showing visible sessions. Allow Read device activity in "
                                       "Connections on both Radozus for the full feed.";
    }
    if (!source.online || fallback) {
        if (fallback) result.rows = activityRows(source, visibleSessionEvents(store_.snapshot().sessions, source.id));
        result.decisions = fallback && source.local && (source.privateRead || kind == Kind::offlineDemo);
        co_return applyActivity(std::move(result), generation);
    }

    const auto client = store_.client();
    QPointer<DevicesStore> self(this);
    std::vector<DeviceActivityEvent> events;
    std::set<std::string> seen;
    std::optional<std::string> before;
    bool supplement = false;
    try {
        while (client) {
            DeviceActivityRequest page;
            page.before = before;
            std::optional<DeviceActivityPage> reply;
            if (source.fleetHost) {
                auto reading = client->fleetActivity({source.id, *source.fleetHost, page});
                reply = co_await std::move(reading);
            } else {
                if (!source.local) page.deviceID = source.id;
                auto reading = client->deviceActivity(page);
                reply = co_await std::move(reading);
            }
            // Checked after each page, so an overtaken read stops paging instead of going on to
            // its limit.
            if (!self || activityGeneration_ != generation) co_return;
            if (!reply) throw QuorRPCError::decodingFailed("No activity page.");
            // A reply that names no device or registration is accepted only from the local source.
            // If a peer is registered as r1, a reply without a registration is refused, just like
            // one that says r2.
            const bool sameDevice = reply->deviceID ? *reply->deviceID == source.id : source.local;
            const bool sameRegistration = !source.registration ||
                                          (reply->registeredDeviceID ? reply->registeredDeviceID == source.registration
                                                                     : source.local);
            if (!sameDevice || !sameRegistration) {
                // Pages accepted earlier go too, so no rows of a doubtful device are shown.
                events.clear();
                result.notice = "Device registration changed.";
                break;
            }
            // A missing flag counts as no. One page without session events is enough to add the
            // visible sessions at the end.
            supplement = supplement || reply->includesSessionEvents != true;
            for (const auto& e : reply->events)
                if (seen.insert(e.id).second) events.push_back(e);
            // Cleared on each page, so the notice reflects the last page read.
            result.notice.reset();
            if (reply->persistencePending == true) result.notice = "Events are waiting to be saved.";
            // Stops when there is no cursor, when it did not move or when the page is empty;
            // without the last two tests a repeating reply would keep the loop going.
            if (!reply->nextBefore || reply->nextBefore == before || reply->events.empty()) break;
            // Whole pages are kept, so the count can pass the limit: with a limit of 100 and pages
            // of 60 it stops at 120. More is offered only while the limit can still grow.
            if (events.size() >= std::min(limit_, activityCeiling)) {
                result.more = limit_ < activityCeiling;
                break;
            }
            before = reply->nextBefore;
        }
    } catch (...) {
        if (!self) co_return;
        // Events from pages that did arrive are dropped, so a partial journal is not shown beside
        // the failure notice.
        events.clear();
        result.more = false;
        fallback = selectsFallback(std::current_exception());
        result.notice = fallback ? "Showing visible sessions. The full journal needs a compatible Radozu "
                                   "and activity access."
                                 : "Could not read activity. Refresh to try again.";
    }
    if (fallback || supplement)
        for (const auto& e : visibleSessionEvents(store_.snapshot().sessions, source.id)) events.push_back(e);
    result.rows = activityRows(source, events);
    // Policy decisions come from this machine's own snapshot, so they go with the local source
    // only, and only when its journal could not be read.
    result.decisions = fallback && source.local;
    applyActivity(std::move(result), generation);
}

std::vector<DeviceActivityRow> DevicesStore::shownRows(const ActivityResult& result) const {
    std::vector<DeviceActivityRow> rows = result.rows;
    // Decisions are added when rows are asked for, not when they are stored, so they follow the
    // current snapshot without another read.
    if (!result.decisions) return rows;
    const auto identities = ProfileIdentities::of(store_.snapshot().profiles);
    const auto accounts = activityAccountLookup(identities);
    const auto& decisions = store_.snapshot().policy.recentDecisions;
    for (std::size_t i = 0; i < decisions.size(); ++i)
        rows.push_back(deviceActivityRow(decisions[i], i, result.source.label, accounts));
    return rows;
}

std::vector<DeviceActivityRow> DevicesStore::activityRows(const ActivitySource& source,
                                                          const std::vector<DeviceActivityEvent>& events) const {
    // This router's accounts name this computer's events; a paired one's are not known here.
    static const std::vector<ProfileSummary> none;
    const auto identities = ProfileIdentities::of(source.local ? store_.snapshot().profiles : none);
    const auto accounts = activityAccountLookup(identities);
    std::vector<DeviceActivityRow> rows;
    rows.reserve(events.size());
    for (const auto& e : events) rows.push_back(deviceActivityRow(e, source.id, source.label, accounts));
    return rows;
}

bool DevicesStore::canOpenLocalSession(const DeviceActivityRow& row) const {
    if (!row.sessionID || !row.deviceID) return false;
    int runs = 0;
    for (const auto& s : store_.snapshot().sessions)
        if (s.id == *row.sessionID) {
            // Exactly one run may carry the id, on the row's device and, if the row has a start
            // time, with that start. A second run with the same id makes the row ambiguous, and it
            // is refused.
            if (++runs > 1 || s.deviceId != *row.deviceID || (row.sessionStart && s.startedAt != *row.sessionStart))
                return false;
        }
    if (runs != 1) return false;
    const auto& sources = store_.continuations().index().sources;
    const auto source = sources.find(*row.sessionID);
    // When the continuation index has a source for this session, the sidebar is searched for the
    // source's id instead of the row's.
    const std::string shown = source != sources.end() ? source->second.id : *row.sessionID;
    const auto& members = store_.workspaceStatus().sidebarHeadingMembers();
    return std::any_of(members.begin(), members.end(), [&](const auto& m) { return m.id == shown; });
}

void DevicesStore::openLocalSession(const DeviceActivityRow& row) {
    if (!canOpenLocalSession(row)) return;
    // session() is given the id alone, so the device is compared again before opening.
    if (const auto* s = store_.session(*row.sessionID); s && s->deviceId == *row.deviceID) store_.openSession(s->id);
}

std::optional<NativeFleetTarget> DevicesStore::pairedSessionTarget(const DeviceActivityRow& row) const {
    // A start time is required here, while a local row may lack one: the paired target is matched
    // by peer, session and start together.
    if (!connectedClient() || !row.sessionStart || !row.sessionID || !row.deviceID) return std::nullopt;
    const auto directory = connectedDirectory();
    if (!directory) return std::nullopt;
    for (const auto& s : directory->sessions)
        if (s.target.peerID == *row.deviceID && s.target.sessionID == *row.sessionID &&
            s.target.startedAt == *row.sessionStart)
            return s.target;
    return std::nullopt;
}

void DevicesStore::applyActivity(ActivityResult result, std::uint64_t generation) {
    if (generation != activityGeneration_) return;
    const auto sources = activitySources();
    // The generation alone is not enough, because followActivitySources rereads a changed source
    // under the same number. If a peer goes offline during its read, the result still carries
    // online as true, matches no current source and is dropped.
    if (std::find(sources.begin(), sources.end(), result.source) == sources.end()) return;
    activity_[result.source.id] = std::move(result);
    emit activityChanged();
}

}  // namespace quorlex::store
