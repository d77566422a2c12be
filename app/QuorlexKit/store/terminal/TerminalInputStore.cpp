// The terminal input queue: enqueue with its guards and coalescing, one drain per session
// run, delivery with the screen the user saw, the direct send, and the bounded wait at quit.
// The feedback sentences and unsent drafts it posts are the core's.
#include <algorithm>
#include <utility>

#include <QChar>
#include <QString>

#include "client/CancellableSleep.hpp"
#include "diagnostics/InteractionMetrics.hpp"
#include "model/QuorRPCError.hpp"
#include "model/TerminalInputRefusal.hpp"
#include "protocol/daemon_contract.hpp"
#include "store/StoreBanners.hpp"
#include "store/StoreContinuations.hpp"
#include "store/StoreDrafts.hpp"
#include "store/router/RouterStore.hpp"
#include "store/terminal/TerminalInputStore.hpp"
#include "term/MouseEncoder.hpp"

namespace quorlex::store {

namespace {

// Merging appends only the bytes, so the older packet's enqueue time and refresh callback stand
// for both and the newer callback is dropped. That is why both must have a callback or both lack
// one, and why run, screen and notice must agree: delivery and the draft check read them once for
// the whole packet.
bool mayMerge(const TerminalPacket& last, const TerminalPacket& next) {
    return next.coalesces && last.coalesces &&
           last.operatorSessionStart == next.operatorSessionStart && last.screen == next.screen &&
           last.noticeAtEnqueue == next.noticeAtEnqueue &&
           static_cast<bool>(last.refreshFrame) == static_cast<bool>(next.refreshFrame);
}

// The id of the sentence a session shows, if any.
std::optional<std::uint64_t> noticeOf(const std::map<std::string, TerminalNotice>& feedback,
                                      const std::string& id) {
    const auto found = feedback.find(id);
    if (found == feedback.end()) return std::nullopt;
    return found->second.id;
}

// After the sentence of a refusal: the refused keys and then every packet still queued (they
// leave the queue) become the draft "Copy unsent text" offers, continuing the session's draft.
void keepUnsent(Observable<std::map<std::string, UnsentTerminalDraft>>& drafts,
                const TerminalInputTarget& target, PendingTerminalInput* queue,
                TerminalPacket packet, const std::optional<UnsentTerminalDraft>& existing) {
    // The refused packet goes in front of what was queued behind it, so the draft reads in typing
    // order.
    std::vector<TerminalPacket> unsent{std::move(packet)};
    if (queue) {
        for (auto& later : queue->packets) unsent.push_back(std::move(later));
        queue->packets.clear();
    }
    // No draft as a result also erases the one the session had: a single packet that does not
    // qualify costs the earlier text too, rather than leaving an incomplete draft on offer.
    const auto draft = makeUnsentTerminalDraft(unsent, target.owner, existing);
    drafts.modify([&](auto& map) {
        if (draft)
            map.insert_or_assign(target.id, *draft);
        else
            map.erase(target.id);
    });
}

// How long a packet of operator input waited in its queue before it was taken.
void recordQueueWait(diagnostics::ContinuousClock::duration waited, bool first) {
    using diagnostics::InteractionMetric;
    // The first packet a drain takes shows how long starting it took; later ones waited behind
    // other packets. The two go to separate metrics so that a backlog does not distort the start
    // time.
    diagnostics::InteractionMetrics::shared().record(
        first ? InteractionMetric::inputDrainStartWait : InteractionMetric::inputBacklogWait,
        diagnostics::fractionalMilliseconds(waited));
}

bool takesTypedInput(const DeviceSummary& device) {
    const auto& caps = device.capabilities;
    return std::find(caps.begin(), caps.end(), "manual_terminal_input") != caps.end();
}

}  // namespace

SessionBrowser& TerminalInputStore::sessionBrowser() { return store_.router().sessionBrowser(); }

TerminalInputStore::TerminalInputStore(QuorAppStore& store, QObject* parent)
    : QObject(parent), store_(store) {
    // Queued input of an earlier connection no longer applies.
    QObject::connect(&store_.events(), &StoreEvents::connectionLost, this, [this] { pending_.clear(); });
}

// No QObject parent is passed, so the returned pointer is the sole owner and Qt does not delete
// the slice a second time.
SlicePtr<TerminalInputStore> makeTerminalInputSlice(QuorAppStore& store) {
    return SlicePtr<TerminalInputStore>(new TerminalInputStore(store));
}

void SliceDelete::operator()(TerminalInputStore* slice) const { delete slice; }

bool TerminalInputScreen::isMouseReport(std::string_view text) {
    return term::isMouseReports(text);
}

// Decoding to whole code points lets characters beyond the 16-bit range be classified correctly.
// Format characters count as well as controls: "ls" passes, while "ls\n", an escape sequence or an
// emoji built with a zero-width joiner does not.
bool containsControlCharacters(std::string_view text) {
    const QString decoded = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    for (const char32_t cp : decoded.toUcs4()) {
        const auto category = QChar::category(cp);
        if (category == QChar::Other_Control || category == QChar::Other_Format) return true;
    }
    return false;
}

// Builds the draft all or nothing: one packet other than a pointer report that was not plain text
// typed at the empty input box makes the result none, even if the packets before it qualified.
// Only Claude and Codex sessions with a known owner get a draft.
std::optional<UnsentTerminalDraft> makeUnsentTerminalDraft(
    const std::vector<TerminalPacket>& packets, const std::optional<TerminalAttachOwner>& owner,
    const std::optional<UnsentTerminalDraft>& previous) {
    if (!owner || (owner->kind != SessionKind::claude && owner->kind != SessionKind::codex))
        return std::nullopt;
    if (packets.empty()) return std::nullopt;
    // The foreground program the keys were typed for, read from the first packet.
    const auto& first = packets.front().screen;
    const std::optional<std::int64_t> group = first ? first->foregroundPGID : std::nullopt;
    std::string text;
    // Earlier text is continued only for the same run and the same known foreground process group.
    // Without a group there is nothing to show that the two texts were meant for one program, so
    // the draft starts empty.
    if (previous && group && previous->owner == *owner && previous->foregroundPGID == group)
        text = previous->text;
    for (const auto& packet : packets) {
        // Mouse reports carry no text, so they are passed over instead of spoiling the draft.
        if (packet.isPointer) continue;
        // Each packet must match the owner's run and the first packet's process group, so text
        // typed for two different programs is never joined.
        const bool typedAtPrompt = packet.screen && packet.screen->state == ScreenState::empty_input_box &&
                                   packet.operatorSessionStart == owner->startedAt &&
                                   packet.screen->foregroundPGID == group && packet.refreshFrame &&
                                   packet.coalesces;
        // The limit counts UTF-8 bytes and includes the continued text; a draft that lands exactly
        // on it is still accepted. Going over gives up the whole draft instead of cutting it
        // short.
        if (!typedAtPrompt || text.size() + packet.bytes.size() > unsentDraftLimit ||
            containsControlCharacters(packet.bytes))
            return std::nullopt;
        text += packet.bytes;
    }
    // Reached with no text when there were only pointer reports and no earlier draft to continue.
    if (text.empty()) return std::nullopt;
    return UnsentTerminalDraft{*owner, group, std::move(text)};
}

// Why operator input for this run cannot be sent, or none.
std::optional<std::string> TerminalInputStore::operatorInputRefusal(const std::string& sessionId,
                                                              std::int64_t sessionStart) const {
    // The session lookup comes first because the later checks read the record. Callers here test
    // only whether a reason came back, at enqueue and again just before the send.
    const SessionSnapshot* s = store_.session(sessionId);
    if (!s) return "session missing";
    if (s->startedAt != sessionStart) return "restarted";
    if (store_.connectionState_.get().kind != ConnectionBadgeState::Kind::liveSocket) return "not local";
    if (!s->isOpen()) return "ended";
    // A start of 0 can equal the session's own 0 and so pass the restart check above; it is
    // refused here because it names no actual run.
    if (sessionStart < 1) return "no run";
    const DeviceSummary* device = store_.radozuDevice(*s);
    if (!device) return "no device";
    if (!takesTypedInput(*device)) return "device takes no typed input";
    return std::nullopt;
}

// Asked before a write and again after it, since the client, the session or its run can change
// while the coroutine is suspended.
bool TerminalInputStore::inputStillCurrent(const TerminalInputTarget& target,
                                     const std::shared_ptr<client::QuorRadozuClient>& captured,
                                     std::uint64_t generation) const {
    if (store_.client_ != captured || store_.terminalInputGeneration_ != generation) return false;
    if (store_.continuations().index().holdsBack(target.id)) return false;
    // A target without an owner is not tied to a run: it passes without a session lookup, and a
    // restart of the session goes unnoticed.
    if (!target.owner) return true;
    const SessionSnapshot* s = store_.session(target.id);
    return s && target.owner->matches(*s);
}

// The pointer goes into a vector, so adding or erasing any entry can invalidate it. Look the entry
// up again after each suspension instead of keeping the pointer.
TerminalInputStore::PendingInput* TerminalInputStore::pendingInput(const TerminalInputTarget& target) {
    const auto found = std::find_if(pending_.begin(), pending_.end(),
                                    [&](const PendingInput& p) { return p.target == target; });
    return found == pending_.end() ? nullptr : &*found;
}

void TerminalInputStore::dropPendingInput(const TerminalInputTarget& target) {
    std::erase_if(pending_,
                  [&](const PendingInput& p) { return p.target == target; });
}

// An entry in `pending_` means that a drain is running for that target. The first packet creates
// the entry and starts the drain; later ones only join the queue, which keeps one session's keys
// in order. True means queued, not delivered.
bool TerminalInputStore::enqueueTerminalInput(const std::string& sessionId, std::string bytes,
                                        const std::shared_ptr<client::QuorRadozuClient>& captured,
                                        std::optional<std::int64_t> operatorSessionStart,
                                        std::optional<TerminalInputScreen> screen,
                                        std::function<void()> refreshFrame,
                                        ImagePasteCheck validateImagePaste) {
    if (captured != store_.client_) return false;
    if (store_.connectionState_.get().kind == ConnectionBadgeState::Kind::disconnected) return false;
    if (bytes.empty()) return false;
    if (store_.continuations().index().holdsBack(sessionId)) return false;
    if (operatorSessionStart && operatorInputRefusal(sessionId, *operatorSessionStart))
        return false;

    TerminalPacket packet;
    // The flags are worked out before `bytes` and `validateImagePaste` are moved into the packet
    // below; afterwards both would read as moved from.
    packet.isPointer = static_cast<unsigned char>(bytes.front()) == 0x1b &&
                       TerminalInputScreen::isMouseReport(bytes);
    // Only operator text typed on a screen that accepts it may be merged. Control characters such
    // as Return, and image pastes, stay packets of their own.
    packet.coalesces = operatorSessionStart && screen && screen->acceptsTypedText() &&
                       !validateImagePaste && !containsControlCharacters(bytes);
    packet.bytes = std::move(bytes);
    packet.operatorSessionStart = operatorSessionStart;
    packet.screen = screen;
    // Remembers which sentence was showing, so that a successful delivery clears that one and not
    // a newer one.
    packet.noticeAtEnqueue = noticeOf(store_.banners_->terminalFeedback_.get(), sessionId);
    packet.enqueuedAt = diagnostics::ContinuousClock::now();
    packet.refreshFrame = std::move(refreshFrame);
    packet.validateImagePaste = std::move(validateImagePaste);

    TerminalInputTarget target{sessionId, std::nullopt};
    if (const SessionSnapshot* s = store_.session(sessionId))
        target.owner = TerminalAttachOwner::of(*s, captured.get(), store_.terminalInputGeneration_);
    if (PendingInput* existing = pendingInput(target)) {
        auto& packets = existing->packets;
        // The queue can be empty while its entry exists, when the drain has taken the last packet
        // and is sending it. That packet is already out of the queue, so merging cannot alter it.
        // If "l" is still waiting when "s" arrives, the two become one packet "ls".
        if (!packets.empty() && mayMerge(packets.back(), packet))
            packets.back().bytes += packet.bytes;
        else
            packets.push_back(std::move(packet));
        return true;
    }
    // The entry and its packet must be in place before the drain is called, because the coroutine
    // runs inside this call until it first suspends and looks for them at once.
    pending_.push_back({target, {}});
    pending_.back().packets.push_back(std::move(packet));
    // Detached: the drain holds the store weakly and ends when its queue is empty.
    drainTerminalInput(std::move(target), captured, store_.terminalInputGeneration_);
    return true;
}

// Sends a target's packets one at a time, waiting for each outcome before taking the next. The
// arguments are held by value because the coroutine outlives the enqueue that started it.
QCoro::Task<void> TerminalInputStore::drainTerminalInput(
    TerminalInputTarget target, std::shared_ptr<client::QuorRadozuClient> captured,
    std::uint64_t generation) {
    QuorAppStore::Job counted;
    QPointer<TerminalInputStore> self(this);
    const std::string id = target.id;
    // `self` is tested first: `store_` is read through this object, which may have been destroyed
    // during a suspension.
    const auto stale = [&] { return !self || store_.terminalInputGeneration_ != generation; };
    const auto noticeNow = [&] { return noticeOf(store_.banners_->terminalFeedback_.get(), id); };
    const auto tellAndKeep = [&](TerminalPacket packet) {
        // The session's draft as it stood: the sentence posted now would take it along.
        const auto& drafts = store_.drafts_->unsentTerminalDrafts_.get();
        const auto current = drafts.find(id);
        const auto existing =
            current != drafts.end() ? std::optional(current->second) : std::nullopt;
        store_.banners().postTerminalFeedback(id, inputRefusedText);
        keepUnsent(store_.drafts_->unsentTerminalDrafts_, target, pendingInput(target),
                   std::move(packet), existing);
    };
    // Typed keys leave at once, from inside their key event: a turn of the event loop first
    // would put them behind whatever else is queued. Other input (and an image paste, whose
    // check must see the keys typed behind it) starts after the enqueue has returned, so its
    // caller sees the queue first.
    if (const PendingInput* entry = pendingInput(target);
        !entry || entry->packets.empty() || !entry->packets.front().operatorSessionStart ||
        entry->packets.front().validateImagePaste)
        co_await client::sleepFor(std::chrono::milliseconds(0));
    bool firstTaken = true;
    while (!stale()) {
        // Looked up afresh on each turn, since other sessions may have added or removed entries
        // during the awaits.
        PendingInput* entry = pendingInput(target);
        if (!entry || entry->packets.empty()) break;
        TerminalPacket packet = std::move(entry->packets.front());
        // The packet leaves the queue before it is sent but the entry stays, even when empty.
        // Input arriving meanwhile therefore joins this drain instead of starting a second one,
        // and the quit wait still sees input in flight.
        entry->packets.pop_front();
        const auto waited = diagnostics::ContinuousClock::now() - packet.enqueuedAt;
        const bool waitedFirst = std::exchange(firstTaken, false);
        const auto noteWait = [&] {
            if (packet.operatorSessionStart) recordQueueWait(waited, waitedFirst);
        };
        if (packet.validateImagePaste) {
            noteWait();
            auto checking = packet.validateImagePaste();
            const auto refusal = co_await std::move(checking);
            if (stale()) co_return;
            // The check may take a while, and the session can end or restart in that time; the
            // paste must not reach a different run.
            if (target.owner) {
                const SessionSnapshot* s = store_.session(id);
                if (!s || !target.owner->matches(*s)) break;
            }
            if (refusal) {
                // The paste key did nothing; the keys behind it are dropped with the queue.
                store_.banners().postTerminalFeedback(id, *refusal);
                break;
            }
        }
        // `deliver` gets its own copy, because this one is still needed afterwards for the notice,
        // the callback and possibly the draft.
        auto delivering = deliver(packet, target, captured, generation);
        // Typed keys are measured once they are on their way: the send starts before the
        // delivery first suspends.
        if (!packet.validateImagePaste) noteWait();
        const Delivery outcome = co_await std::move(delivering);
        if (stale()) co_return;
        // Copied out before a refusal moves the packet into the draft, as the callback runs after
        // that.
        const auto refresh = packet.refreshFrame;
        if (outcome == Delivery::delivered) {
            // A sentence posted after these keys were queued is news to the user: it stays.
            if (!packet.isPointer && (packet.operatorSessionStart || refresh) &&
                packet.noticeAtEnqueue && noticeNow() == packet.noticeAtEnqueue)
                store_.banners().clearTerminalFeedback(id, packet.noticeAtEnqueue);
        }
        // The refused keys and everything queued after them wait for the user.
        if (outcome == Delivery::refused) tellAndKeep(std::move(packet));
        // The callback is outside code and may tear down the store or change the connection, hence
        // the second stale check.
        if (outcome != Delivery::stop && refresh) {
            refresh();
            if (stale()) co_return;
        }
        // A pointer report refused for a changed screen loses only itself, so the queue goes on. A
        // refusal of keys or a stop ends the drain, and whatever is still queued goes with the
        // entry.
        if (outcome == Delivery::delivered || outcome == Delivery::pointerRefused) continue;
        break;
    }
    // Nothing suspends between finding the queue empty and this line, so no packet can slip in and
    // be lost. A stale drain leaves the queue alone, as it may no longer belong to it.
    if (!stale()) dropPendingInput(target);
}

QCoro::Task<std::optional<std::int64_t>> TerminalInputStore::writePlainInput(std::string id,
                                                                       std::string data,
                                                                       std::uint64_t generation) {
    const SessionInputParams params{std::move(id), std::move(data)};
    if (const auto target = store_.daemonClient()) {
        auto sending =
            target->call<SessionInputResult>(std::string(quor_protocol::method::session_input), params);
        // Uses no member after the await, so a store destroyed during the call does no harm here;
        // the caller checks for that before going on.
        co_return (co_await std::move(sending)).written;
    }
    const auto written = store_.demoEngine_->sessionInput(params).written;
    // None, unlike a count of 0, tells the caller that the input went stale; it then stops without
    // posting a sentence.
    if (store_.terminalInputGeneration_ != generation) co_return std::nullopt;
    if (store_.connection_.isPreview()) store_.applySnapshot(store_.demoEngine_->snapshot(), false);
    co_return written;
}

QCoro::Task<TerminalInputStore::Delivery> TerminalInputStore::deliver(
    TerminalPacket packet, TerminalInputTarget target,
    std::shared_ptr<client::QuorRadozuClient> captured, std::uint64_t generation) {
    QPointer<TerminalInputStore> self(this);
    const auto current = [&] { return self && inputStillCurrent(target, captured, generation); };
    if (!current()) co_return Delivery::stop;
    std::optional<std::int64_t> written;
    std::exception_ptr failure;
    try {
        if (!packet.operatorSessionStart) {
            auto sending = writePlainInput(target.id, packet.bytes, generation);
            written = co_await std::move(sending);
        } else {
            // Checked again because the session may have ended, restarted or lost its device while
            // the packet waited in the queue.
            if (operatorInputRefusal(target.id, *packet.operatorSessionStart))
                co_return Delivery::stop;
            client::TerminalInput input{target.id, *packet.operatorSessionStart, packet.bytes};
            // Sends along the screen the keys were typed for. A changed-screen error from the
            // daemon then becomes a refusal in `judgeWrite`, which lets the drain keep the keys as
            // a draft.
            if (packet.screen) {
                input.expectedScreenState = packet.screen->state;
                input.expectedScreenEpoch = packet.screen->epoch;
                input.expectedForegroundPgid = packet.screen->foregroundPGID;
            }
            auto sending = captured->call<SessionInputResult>(
                std::string(quor_protocol::method::session_terminal_input), input);
            written = (co_await std::move(sending)).written;
        }
    } catch (...) {
        // Held until the check below, so that a failure of input that is no longer current posts
        // nothing.
        failure = std::current_exception();
    }
    if (!current() || (!failure && !written)) co_return Delivery::stop;
    const Delivery outcome = judgeWrite(target.id, packet.bytes, written, failure);
    // Told why; only a refusal for a changed screen keeps the keys as a draft, since after a
    // partial write or another failure some of them may have arrived.
    co_return outcome;
}

// Posts nothing for a changed screen: the caller posts that sentence, because the drain must read
// the existing draft first.
TerminalInputStore::Delivery TerminalInputStore::judgeWrite(const std::string& id, const std::string& bytes,
                                                std::optional<std::int64_t> written,
                                                const std::exception_ptr& failure) {
    if (!failure) {
        // Counted in UTF-8 bytes, as the daemon counts.
        if (written == static_cast<std::int64_t>(bytes.size())) return Delivery::delivered;
        store_.banners().postTerminalFeedback(id, partialInputText);
        return Delivery::stop;
    }
    // The same error is split by content: a mouse report can be dropped quietly, while typed keys
    // have to be given back to the user.
    if (isDaemonRefusal(failure, quor_protocol::error_code::screen_epoch_changed))
        return TerminalInputScreen::isMouseReport(bytes) ? Delivery::pointerRefused
                                                         : Delivery::refused;
    store_.banners().postTerminalFeedback(id, terminalInputRefusalSentence(failure));
    return Delivery::stop;
}

// Bypasses `pending_`, so it can overtake keys still queued for the same session, and the quit
// wait does not cover it.
QCoro::Task<bool> TerminalInputStore::sendTerminalInput(std::string id, std::string data) {
    QPointer<TerminalInputStore> self(this);
    const auto captured = store_.client_;
    const auto generation = store_.terminalInputGeneration_;
    // Without an owner the checks cover the client, the generation and continuations, but not the
    // session's run.
    const TerminalInputTarget target{id, std::nullopt};
    const auto current = [&] { return self && inputStillCurrent(target, captured, generation); };
    if (!current()) co_return false;
    std::optional<std::int64_t> written;
    std::exception_ptr failure;
    try {
        auto sending = writePlainInput(id, data, generation);
        written = co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!current() || (!failure && !written)) co_return false;
    // No draft is kept here: the caller still has the text.
    const Delivery outcome = judgeWrite(id, data, written, failure);
    // A refused mouse report returns false without any sentence.
    if (outcome == Delivery::refused) store_.banners().postTerminalFeedback(id, inputRefusedText);
    co_return outcome == Delivery::delivered;
}

// Polls the queues every 20 ms. The deadline is tested only between sleeps, so a bound of 50 ms
// can last about 60, and a bound of zero does not wait at all.
QCoro::Task<bool> TerminalInputStore::finishTerminalInputForQuit(std::chrono::milliseconds bound) {
    QPointer<TerminalInputStore> self(this);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (self && !pending_.empty() && std::chrono::steady_clock::now() < deadline)
        co_await client::sleepFor(std::chrono::milliseconds(20));
    if (!self) co_return false;
    // Runs even when the wait timed out with input still queued; the result speaks only for the
    // save, not for the keys.
    co_return store_.flushWorkspaceRestoration();
}

}  // namespace quorlex::store
