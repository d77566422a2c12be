// The terminal input queue: enqueue with its guards and coalescing, one drain per session
// run, delivery with the screen the user saw, and the bounded wait at quit.
#include "client/CancellableSleep.hpp"
#include "protocol/daemon_contract.hpp"
#include "model/QuorRPCError.hpp"
#include "model/TerminalInputRefusal.hpp"
#include "store/QuorAppStore.hpp"

namespace quorlex::store {

namespace {

// Sends terminal bytes to sessions in the order they were queued, one packet in flight per queue.
// enqueueTerminalInput checks whether input can go out, then merges it into the queue or appends
// it; the first packet of a queue starts drainTerminalInput, which passes packets to deliver and
// stops at the first one not delivered. An entry in pendingTerminalInput_ means that a drain is at
// work on it, and the drain erases the entry at its end. A new input generation makes running
// drains stop without touching the queues.
std::string targetKey(const std::string& sessionId, const SessionSnapshot* session,
                      std::uint64_t generation) {
    // A restarted session, or another connection, gets a queue of its own.
    return sessionId + "\n" + std::to_string(session ? session->startedAt : -1) + "\n" +
           std::to_string(generation);
}

// Two packets join only if they were typed at the same run, screen and notice. Example: "l" and
// then "s" become one packet "ls", while a return key stays apart because its byte 0x0d is a
// control byte.
bool mayMerge(const TerminalPacket& last, const TerminalPacket& next) {
    return next.coalesces && last.coalesces &&
           last.operatorSessionStart == next.operatorSessionStart && last.screen == next.screen &&
           last.noticeAtEnqueue == next.noticeAtEnqueue;
}

}  // namespace

bool containsControlBytes(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Without the cast, bytes above 0x7f could be negative and count as below 0x20, so
        // accented letters in UTF-8 would pass for control bytes.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

void QuorAppStore::setTerminalFeedback(const std::string& sessionId, std::string text) {
    unsentTerminalDrafts_.modify([&](auto& drafts) { drafts.erase(sessionId); });
    postTerminalFeedback(sessionId, std::move(text));
}

// Why operator input for this run cannot be sent, or none.
std::optional<std::string> QuorAppStore::operatorInputRefusal(const std::string& sessionId,
                                                              std::int64_t sessionStart) const {
    const SessionSnapshot* s = session(sessionId);
    if (!s) return "session missing";
    // An id can outlive a restart, so the start time tells whether this is still the run the user
    // typed into.
    if (s->startedAt != sessionStart) return "restarted";
    if (connectionState_.get().kind != ConnectionBadgeState::Kind::liveSocket) return "not local";
    if (!s->isOpen()) return "ended";
    if (sessionStart < 1) return "no run";
    return std::nullopt;
}

// True means queued, not sent. onTaken runs later, once the daemon has written the whole packet,
// and not at all if delivery stops before that.
bool QuorAppStore::enqueueTerminalInput(const std::string& sessionId, std::string bytes,
                                        const std::shared_ptr<client::QuorRadozuClient>& captured,
                                        std::optional<std::int64_t> operatorSessionStart,
                                        std::optional<TerminalInputScreen> screen,
                                        std::function<void()> onTaken) {
    if (captured != client_ && !connection_.isPreview()) return false;
    if (connectionState_.get().kind == ConnectionBadgeState::Kind::disconnected) return false;
    if (bytes.empty()) return false;
    if (projectContinuations_.holdsBack(sessionId)) return false;
    if (operatorSessionStart && operatorInputRefusal(sessionId, *operatorSessionStart))
        return false;

    // The notice shown now is noted with the packet, so that its delivery clears this one and not
    // a later sentence.
    const auto& feedback = terminalFeedback_.get();
    const auto notice = feedback.find(sessionId);
    TerminalPacket packet{
        std::move(bytes), operatorSessionStart, screen,
        notice == feedback.end() ? std::nullopt : std::optional(notice->second.id), false};
    // Input without an operator start is never merged, nor is text with control bytes or text for
    // a screen that does not take typed text.
    packet.coalesces = operatorSessionStart && screen && screen->acceptsTypedText() &&
                       !containsControlBytes(packet.bytes);
    if (onTaken) packet.onTaken.push_back(std::move(onTaken));

    const std::string target = targetKey(sessionId, session(sessionId), terminalInputGeneration_);
    const auto existing = pendingTerminalInput_.find(target);
    // An entry may be present with no packets left, while its last one is being delivered. The
    // running drain picks up what is added here, so no second one is started.
    if (existing != pendingTerminalInput_.end()) {
        auto& packets = existing->second.packets;
        if (!packets.empty() && mayMerge(packets.back(), packet)) {
            // The last packet in the queue has not been sent yet: the drain takes a packet out
            // before delivering it.
            packets.back().bytes += packet.bytes;
            for (auto& taken : packet.onTaken) packets.back().onTaken.push_back(std::move(taken));
        } else {
            packets.push_back(std::move(packet));
        }
        return true;
    }
    pendingTerminalInput_[target].packets.push_back(std::move(packet));
    // Detached: the drain holds the store weakly and ends when its queue is empty.
    drainTerminalInput(target, sessionId, captured, terminalInputGeneration_);
    return true;
}

QCoro::Task<void> QuorAppStore::drainTerminalInput(
    std::string target, std::string sessionId, std::shared_ptr<client::QuorRadozuClient> captured,
    std::uint64_t generation) {
    Job counted;
    QPointer<QuorAppStore> self(this);
    // Starts after the enqueue has returned, so its caller sees the queue first.
    co_await client::sleepFor(std::chrono::milliseconds(0));
    while (self && terminalInputGeneration_ == generation) {
        // Looked up anew on each round, since the map may change while a delivery is suspended.
        const auto entry = pendingTerminalInput_.find(target);
        if (entry == pendingTerminalInput_.end() || entry->second.packets.empty()) break;
        TerminalPacket packet = std::move(entry->second.packets.front());
        entry->second.packets.pop_front();
        const auto notice = packet.noticeAtEnqueue;
        auto delivering = deliver(packet, sessionId, captured, generation);
        const Delivery outcome = co_await std::move(delivering);
        if (!self || terminalInputGeneration_ != generation) co_return;
        if (outcome == Delivery::delivered) {
            if (packet.operatorSessionStart) clearTerminalFeedback(sessionId, notice);
            for (const auto& taken : packet.onTaken) taken();
            // The callbacks are foreign code and may have ended the store or changed the
            // generation.
            if (!self || terminalInputGeneration_ != generation) co_return;
            continue;
        }
        if (outcome == Delivery::refused) {
            // The refused keys and everything queued after them wait for the user.
            std::string text = packet.bytes;
            // Example: "l" is refused while "s" waits in a packet of its own, and the draft
            // becomes "ls". The packets stay in the queue here and go with its entry below.
            const auto left = pendingTerminalInput_.find(target);
            if (left != pendingTerminalInput_.end())
                for (const auto& later : left->second.packets) text += later.bytes;
            // Must come before the draft is stored, because setting the sentence erases the
            // session's draft.
            setTerminalFeedback(sessionId, inputRefusedText);
            // Text with control bytes, such as "ls" with a return, is not kept as a draft; the
            // user then sees the sentence alone.
            if (!containsControlBytes(text) && packet.operatorSessionStart) {
                UnsentTerminalDraft draft{
                    *packet.operatorSessionStart,
                    packet.screen ? packet.screen->foregroundPGID : std::nullopt, text};
                unsentTerminalDrafts_.modify([&](auto& drafts) { drafts[sessionId] = draft; });
            }
        }
        break;
    }
    // Also discards packets left after a stop or a refusal, so they do not follow keys that never
    // arrived. The next enqueue then starts a new drain.
    if (self && terminalInputGeneration_ == generation) pendingTerminalInput_.erase(target);
}

QCoro::Task<QuorAppStore::Delivery> QuorAppStore::deliver(
    TerminalPacket packet, std::string sessionId,
    std::shared_ptr<client::QuorRadozuClient> captured, std::uint64_t generation) {
    QPointer<QuorAppStore> self(this);
    // Asked before sending and again after the answer; a change of client or generation in between
    // ends the delivery without a sentence.
    const auto current = [&] {
        return self && (client_ == captured || connection_.isPreview()) &&
               terminalInputGeneration_ == generation;
    };
    if (!current()) co_return Delivery::stop;
    std::int64_t written = -1;
    std::exception_ptr failure;
    try {
        if (!packet.operatorSessionStart) {
            const SessionInputParams params{sessionId, packet.bytes};
            if (connection_.isPreview()) {
                written = demoEngine_->sessionInput(params).written;
                applySnapshot(demoEngine_->snapshot(), false);
            } else {
                auto sending = captured->call<SessionInputResult>(
                    std::string(quor_protocol::method::session_input), params);
                written = (co_await std::move(sending)).written;
            }
        } else {
            // Asked again because the packet has waited: the session may have ended or restarted
            // since it was queued.
            if (operatorInputRefusal(sessionId, *packet.operatorSessionStart))
                co_return Delivery::stop;
            client::TerminalInput input{sessionId, *packet.operatorSessionStart, packet.bytes};
            // Tells the daemon which screen the user saw, so that it can refuse keys meant for one
            // that has changed.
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
        failure = std::current_exception();
    }
    if (!current()) co_return Delivery::stop;
    if (!failure) {
        // Counted in bytes, not characters. Example: 5 bytes sent and 3 written shows the partial
        // sentence and stops, since sending the packet again would repeat the first 3.
        if (written == static_cast<std::int64_t>(packet.bytes.size()))
            co_return Delivery::delivered;
        setTerminalFeedback(sessionId, partialInputText);
        co_return Delivery::stop;
    }
    // No sentence is set here: the drain sets it, together with the draft.
    if (isDaemonRefusal(failure, quor_protocol::error_code::screen_epoch_changed))
        co_return Delivery::refused;
    setTerminalFeedback(sessionId, terminalInputRefusalSentence(failure));
    co_return Delivery::stop;
}

QCoro::Task<bool> QuorAppStore::finishTerminalInputForQuit(std::chrono::milliseconds bound) {
    QPointer<QuorAppStore> self(this);
    // A steady clock keeps the bound right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (self && !pendingTerminalInput_.empty() && std::chrono::steady_clock::now() < deadline)
        co_await client::sleepFor(std::chrono::milliseconds(20));
    if (!self) co_return false;
    // Reports whether the restoration data was saved, not whether the queue emptied; input still
    // pending at the deadline does not hold up the quit.
    co_return flushWorkspaceRestoration();
}

}  // namespace quorlex::store
