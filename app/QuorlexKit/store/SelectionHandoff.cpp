// The selected run kept in the saved presentation, and following its hand-off: when the run the
// user watched live ends, the device's activity log says which session took its work over.
#include <algorithm>
#include <set>

#include "protocol/daemon_contract.hpp"
#include "store/SelectionHandoff.hpp"
#include "store/StoreContinuations.hpp"

#include "store/QuorAppStore.hpp"
#include "store/SettingsDictionary.hpp"

namespace quorlex::store {

namespace {

// Reads are kept short: a hand-off confirmation lies near the newest end of the log.
constexpr std::size_t mostFollowedCursors = 3;

// The daemon may answer null: no page.
struct ActivityReply {
    std::optional<DeviceActivityPage> page;
    static ActivityReply fromJson(const Json& value) {
        if (value.is_null()) return {};
        return {DeviceActivityPage::fromJson(value)};
    }
    OrderedJson toJson() const { return page ? page->toJson() : OrderedJson(nullptr); }
};

}  // namespace

// Names where the activity log for this session can be read, or gives none when it can't be. The
// session's device must be unique and online, the snapshot must hold a local device, and the
// connection must be live. Callers compare whole scopes, so a new client, input generation,
// registration or peer address counts as a different place.
std::optional<SessionHandoffWatch::Scope> SelectionHandoff::handoffScope(
    const SessionSnapshot& session) const {
    const auto& devices = store_.snapshot_.get().devices;
    const DeviceSummary* device = nullptr;
    for (const auto& d : devices) {
        if (d.id != session.deviceId) continue;
        // Two devices with the same id leave the session's device ambiguous, so no scope is given
        // rather than taking the first match.
        if (device) return std::nullopt;
        device = &d;
    }
    if (!device || !device->online) return std::nullopt;
    const auto local = std::find_if(devices.begin(), devices.end(),
                                    [](const DeviceSummary& d) { return d.isLocal; });
    if (local == devices.end()) return std::nullopt;
    switch (store_.connectionState_.get().kind) {
        case ConnectionBadgeState::Kind::liveSocket:
            break;
        case ConnectionBadgeState::Kind::remoteHTTP:
            // Over the network only an admin connection may read the activity log.
            if (local->tunnelScope != "admin") return std::nullopt;
            break;
        case ConnectionBadgeState::Kind::offlineDemo:
        case ConnectionBadgeState::Kind::disconnected:
            return std::nullopt;
    }
    // A device other than the local one also needs a registered id, because each page read from it
    // is checked against that registration.
    if (!device->isLocal && (device->tunnelScope != "admin" || !device->registeredDeviceID))
        return std::nullopt;
    if (!store_.client_) return std::nullopt;
    return SessionHandoffWatch::Scope{store_.client_,
                                      store_.terminalInputGeneration_,
                                      device->id,
                                      device->registeredDeviceID,
                                      device->isLocal ? std::nullopt : device->tunnelUrl,
                                      !device->isLocal};
}

// Identifies one run rather than one session id, so a later run under the same id does not match.
// A run without a known start gets no bookmark. The holder process is kept for shells only.
std::optional<HandoffBookmark> SelectionHandoff::handoffBookmark(const SessionSnapshot& session,
                                                                 bool viewedLive) const {
    if (session.startedAt <= 0) return std::nullopt;
    const auto scope = handoffScope(session);
    if (!scope) return std::nullopt;
    return HandoffBookmark{
        BrowserSessionIdentity::of(session), scope->registration, scope->peerEndpoint,
        session.kind == SessionKind::shell ? session.holderPid : std::nullopt, viewedLive};
}

// Leaves the saved bookmark untouched while disconnected, outside the agents section or with
// nothing selected, so it survives until it can be restored. When the selected run has no scope,
// the bookmark is empty and clears the saved one.
void SelectionHandoff::syncSelectedSessionPresentation() {
    const auto& selected = store_.selectedSession_.get();
    if (!store_.connectionState_.get().isLive() ||
        store_.selectedSection_.get() != AppSection::agents || !selected)
        return;
    auto bookmark = handoffBookmark(*selected, selected->isOpen());
    // Writes only on a difference, so repeated calls for an unchanged selection do not set the
    // presentation again.
    if (bookmark == store_.restoration_->presentation().selectedConversation) return;
    auto presentation = store_.restoration_->presentation();
    presentation.selectedConversation = std::move(bookmark);
    store_.restoration_->setPresentation(std::move(presentation));
}

// Gives the bookmark of a run while it is still open. updateHandoffWatch builds the same value
// from the ended run, again with viewedLive true, and equality there proves that the run the user
// watched is the one that ended.
std::optional<HandoffBookmark> SelectionHandoff::selectedLiveBookmark() const {
    const auto& selected = store_.selectedSession_.get();
    if (store_.selectedSection_.get() != AppSection::agents || !selected || !selected->isOpen())
        return std::nullopt;
    return handoffBookmark(*selected, true);
}

std::vector<const SessionSnapshot*> SelectionHandoff::handoffCandidates(
    const SessionHandoffWatch& watch) const {
    return watch.candidates(store_.snapshot_.get().sessions);
}

// Drops the watch when the selection no longer fits, starts one when the watched run has just
// ended, then decides whether to read the log now. A new watch passes through the same checks
// below, so its first read can start in this very call.
void SelectionHandoff::updateHandoffWatch(const std::optional<HandoffBookmark>& previous,
                                          bool poll) {
    const auto& selected = store_.selectedSession_.get();
    if (store_.selectedSection_.get() != AppSection::agents || !selected ||
        selected->startedAt <= 0 || selected->isOpen()) {
        handoffWatch_.reset();
        return;
    }
    const auto& sessions = store_.snapshot_.get().sessions;
    if (std::count_if(sessions.begin(), sessions.end(),
                      [&](const SessionSnapshot& s) { return s.id == selected->id; }) != 1) {
        handoffWatch_.reset();
        return;
    }
    const auto scope = handoffScope(*selected);
    if (!scope) {
        handoffWatch_.reset();
        return;
    }
    const auto now = handoffNow();
    // Only the snapshot in which the live run is first seen ended starts a watch.
    if (previous && *previous == handoffBookmark(*selected, true))
        handoffWatch_ = std::make_shared<SessionHandoffWatch>(*scope, *selected, now);
    const auto watch = handoffWatch_;
    if (!watch) return;
    // A watch serves one run, one scope and a limited time. The deadline itself already counts as
    // expired.
    if (watch->original != BrowserSessionIdentity::of(*selected) || watch->scope != *scope ||
        !(now < watch->deadline)) {
        handoffWatch_.reset();
        return;
    }
    if (watch->reading) return;
    // The spacing holds back only calls that come from the background poll; other calls may read
    // at once.
    if (poll && now < watch->nextAutomaticRead) return;
    // Without a session that could have taken over, a log entry could not be acted on, so no
    // request is sent.
    if (handoffCandidates(*watch).empty()) return;
    // Both fields are set before the call because the coroutine runs at once up to its first
    // suspension. If it finished without suspending, setting the flag afterwards would leave the
    // watch marked as reading for good.
    watch->nextAutomaticRead = now + SessionHandoffWatch::readSpacing;
    watch->reading = true;
    readHandoffActivity(QPointer<QuorAppStore>(&store_), watch, *scope);
}

// Collects confirmations page by page and selects the successor. The arguments are held by value
// because they must outlive the suspension: the shared pointer keeps the watch alive for
// EndOfRead, and the QPointer turns null if the store is destroyed meanwhile.
QCoro::Task<void> SelectionHandoff::readHandoffActivity(QPointer<QuorAppStore> self,
                                                        std::shared_ptr<SessionHandoffWatch> watch,
                                                        SessionHandoffWatch::Scope scope) {
    QuorAppStore::Job counted;
    // However the read ends, the watch may read again.
    struct EndOfRead {
        SessionHandoffWatch& watch;
        ~EndOfRead() { watch.reading = false; }
    } endOfRead{*watch};

    std::vector<DeviceActivityEvent> collected;
    std::set<std::string> followed;
    std::optional<std::string> before;
    for (;;) {
        DeviceActivityRequest request;
        request.limit = SessionHandoffWatch::pageSize;
        request.before = before;
        // Only a peer is named in the request; for the local device the field stays unset.
        if (scope.isPeer) request.deviceID = scope.deviceID;
        std::optional<DeviceActivityPage> page;
        try {
            auto reading = scope.client->call<ActivityReply>(
                std::string(quor_protocol::method::device_activity), request);
            page = (co_await std::move(reading)).page;
        } catch (...) {
            // A failed read counts as no page; the next workspace read tries again.
        }
        // Everything may have changed during the wait, so the store is tested first, then whether
        // this is still the current watch. A replaced watch is a different object, even for the
        // same run.
        if (!self || self->handoff_->handoffWatch_ != watch ||
            !(self->handoff_->handoffNow() < watch->deadline))
            co_return;
        const auto& selected = self->selectedSession_.get();
        if (!selected || BrowserSessionIdentity::of(*selected) != watch->original) co_return;
        // For a shell the holder process must be known and unchanged as well; a missing one ends
        // the read.
        if (watch->original.kind == SessionKind::shell &&
            (!watch->holderPID || selected->holderPid != watch->holderPID))
            co_return;
        // The scope is worked out afresh, so a reconnection or a change of the device during the
        // read discards the answer, as does a run that is open again.
        if (self->handoff_->handoffScope(*selected) != scope || selected->isOpen() || !page)
            co_return;
        if (page->deviceID != scope.deviceID || page->registeredDeviceID != scope.registration)
            co_return;
        for (const auto& e : page->events)
            if (e.sourceSessionID == watch->original.id && e.reason == "confirmed_handoff")
                collected.push_back(e);
        if (page->nextBefore) {
            // Paging goes back to the end of the run, or to its start when no end is known. With
            // an end at 1000, a page whose last event is at 1200 or exactly 1000 leads to the next
            // page, while one ending at 900 stops the loop.
            const std::int64_t threshold = selected->endedAt.value_or(selected->startedAt);
            if (!page->events.empty() && page->events.back().at >= threshold) {
                // Older pages may still hold the confirmation, within a few pages.
                if (followed.size() > mostFollowedCursors) co_return;
                // A cursor that was already followed would request the same page again, so the
                // read ends here instead of looping.
                if (!followed.insert(*page->nextBefore).second) co_return;
                before = page->nextBefore;
                continue;
            }
            // An empty page that still offers a cursor gives no time to compare, so the read is
            // given up without a successor.
            if (page->events.empty()) co_return;
        }
        break;
    }
    // Nothing suspends after the checks in the last turn of the loop, so the store and the
    // selection are still those just checked.
    const auto& selected = *self->selectedSession_.get();
    const auto successor =
        watch->confirmedSuccessor(collected, self->handoff_->handoffCandidates(*watch), selected);
    if (!successor) co_return;
    const SessionSnapshot* found = self->session(*successor);
    if (!found || !self->isSessionListed(self->continuations().originSession(*found))) co_return;
    self->selectedSessionId_ = *successor;
}

// Returns the saved run if it is now ended and still the same run. One that was viewed live also
// needs a candidate to take it over; otherwise restoreSelection continues with its ordinary
// choices.
std::optional<std::pair<SessionSnapshot, HandoffBookmark>> SelectionHandoff::restoredHandoff()
    const {
    const auto& saved = store_.restoration_->presentation().selectedConversation;
    if (store_.selectedSection_.get() != AppSection::agents || !saved) return std::nullopt;
    const SessionSnapshot* remembered = store_.session(saved->session.id);
    if (!remembered || remembered->isOpen()) return std::nullopt;
    // The bookmark is rebuilt with the saved viewedLive, so this flag cannot cause a mismatch and
    // only the run and its place are compared.
    if (handoffBookmark(*remembered, saved->viewedLive) != saved) return std::nullopt;
    if (saved->viewedLive) {
        const auto scope = handoffScope(*remembered);
        if (!scope) return std::nullopt;
        // This temporary watch only serves to ask for candidates; it is never stored and starts no
        // read.
        const SessionHandoffWatch probe(*scope, *remembered, handoffNow());
        if (handoffCandidates(probe).empty()) return std::nullopt;
    }
    return std::pair{*remembered, *saved};
}

// Turns a remembered id into the one to select: an id without an entry in the continuation index
// stays as it is, and one with an entry becomes the id of its origin session.
std::optional<std::string> SelectionHandoff::restoredSelectionID(const std::string& id) const {
    const auto source = store_.continuations().index().sources.find(id);
    if (source == store_.continuations().index().sources.end()) return id;
    const auto& sessions = store_.snapshot_.get().sessions;
    if (source->second.index >= sessions.size()) return std::nullopt;
    const std::string origin = sessions[source->second.index].id;
    const SessionSnapshot* found = store_.session(id);
    if (!found) return std::nullopt;
    const auto& saved = store_.restoration_->presentation().selectedConversation;
    // When the saved bookmark names this id, it must still describe the same run; otherwise
    // nothing is restored for it.
    if (saved && saved->session.id == id)
        return handoffBookmark(*found, saved->viewedLive) == saved ? std::optional(origin)
                                                                   : std::nullopt;
    return origin;
}

// Tries the saved ended run first, then the remembered id, then the id stored for this socket,
// then the first listed session, and clears the selection when none is listed.
std::optional<HandoffBookmark> SelectionHandoff::restoreSelection(
    std::optional<HandoffBookmark> previous) {
    if (const auto restored = restoredHandoff(); restored && store_.session(restored->first.id)) {
        const auto& [ended, saved] = *restored;
        store_.selectedSessionId_ =
            store_.continuations().originSession(*store_.session(ended.id)).id;
        // The selection change saved the ended run as not watched live; the saved bookmark
        // still says it was, so the watch can follow it.
        auto presentation = store_.restoration_->presentation();
        presentation.selectedConversation = saved;
        store_.restoration_->setPresentation(std::move(presentation));
        // A run not viewed live gives none, which keeps updateHandoffWatch from starting a watch
        // if this result is passed on as its previous bookmark.
        return saved.viewedLive ? std::optional(saved) : std::nullopt;
    }
    std::optional<std::string> remembered = store_.rememberedSessionID_;
    if (!remembered && store_.connection_.isLocal() && !store_.snapshot_.get().sessions.empty()) {
        const auto stored = textDictionary(store_.selectionDefaults_, QuorAppStore::selectionKey);
        if (const auto it = stored.find(store_.socketPath_); it != stored.end())
            remembered = it->second;
    }
    const auto wanted = remembered ? restoredSelectionID(*remembered) : std::nullopt;
    const auto listed = store_.unarchivedSessions();
    // The wanted id counts only if navigation lists it; an archived or vanished session falls
    // through to the first listed one.
    const auto match = std::find_if(listed.begin(), listed.end(),
                                    [&](const auto* s) { return wanted && s->id == *wanted; });
    if (match != listed.end())
        store_.selectedSessionId_ = (*match)->id;
    else if (!listed.empty())
        store_.selectedSessionId_ = listed.front()->id;
    else
        store_.selectedSessionId_ = std::nullopt;
    return previous;
}

}  // namespace quorlex::store
