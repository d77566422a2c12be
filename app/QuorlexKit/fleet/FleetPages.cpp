// The open conversation of one remote session: the newest page first, older pages on
// request, pieces spliced and joined into records, the turn times, and the paging cursor.
#include <QPointer>

#include <algorithm>
#include <set>
#include <unordered_map>

#include "fleet/FleetReply.hpp"
#include "fleet/NativeFleetStore.hpp"
#include "model/FleetReadouts.hpp"

namespace quorlex::fleet {

namespace {

// The same messages as a local history shows; repeats go once the pages are spliced.
std::vector<SessionMessage> keptPieces(const NativeFleetPage& page) {
    // Pieces keep the order of the page. An exception while reading one leaves this function and
    // makes loadPage give up the whole page.
    std::vector<SessionMessage> out;
    for (const auto& raw : page.messages) {
        auto message = SessionMessage::fromJson(Json(raw));
        if (admissible(message)) out.push_back(std::move(message));
    }
    return out;
}

// The first piece with an id stays: a, b, b, c becomes a, b, c. As loadPage puts an older page in
// front, that page's copy wins where the two overlap.
std::vector<SessionMessage> withoutRepeats(std::vector<SessionMessage> pieces) {
    std::set<std::string> seen;
    std::erase_if(pieces, [&](const SessionMessage& m) { return !seen.insert(m.id).second; });
    return pieces;
}

// An unchanged message keeps its record, so its revision stays. The earlier records are
// looked up by id, so a long history merges in linear time.
class EarlierRecords {
public:
    // Keeps pointers into the list it is given, so that list must not change while records are
    // still being looked up.
    explicit EarlierRecords(const std::vector<PairedMessageRecord>& previous) {
        byID_.reserve(previous.size());
        for (const auto& record : previous) byID_[record.id].push_back(&record);
    }

    PairedMessageRecord recordFor(const SessionMessage& message) const {
        // Any role but user is shown as Assistant. applyTurnTimes finds the prompt by the word
        // "You", so the two must agree.
        const std::string author = message.role == "user" ? "You" : "Assistant";
        if (const auto found = byID_.find(message.id); found != byID_.end())
            for (const auto* record : found->second)
                if (record->author == author && record->text == message.text &&
                    record->timestamp == message.timestamp)
                    return *record;
        // New or changed in author, text or time: the id stays, but a fresh revision marks the
        // record as different.
        return {message.id, quor_protocol::uuid_to_string(freshUuid().bytes), author, message.text,
                message.timestamp};
    }

private:
    std::unordered_map<std::string, std::vector<const PairedMessageRecord*>> byID_;
};

}  // namespace

// Only the latest read may end the reading state. One that was overtaken has an old token and
// changes nothing.
void NativeFleetStore::finishPageRead(const Uuid& token) {
    if (pageRequest_ == token && reading_) setReading(false);
}

std::optional<std::string> NativeFleetStore::nextCursor(const std::optional<std::string>& returned,
                                                        const std::optional<std::string>& asked) {
    // A cursor equal to the one just asked for would fetch the same page again and again, so it
    // counts as the end, like an absent or empty one.
    if (!returned || returned->empty() || returned == asked) return std::nullopt;
    return returned;
}

void NativeFleetStore::markUnavailable(const NativeFleetTarget& target, const Uuid& token) {
    // Signals only if there was a time to remove.
    if (turnTimes_.erase(target)) emit conversationChanged();
    resetPage();
    setHistoryState("unavailable");
    finishPageRead(token);
}

void NativeFleetStore::applyTurnTimes(const NativeFleetTarget& target, bool older) {
    const auto you = std::find_if(messages_.rbegin(), messages_.rend(),
                                  [](const PairedMessageRecord& r) { return r.author == "You"; });
    // Without a dated prompt, a newest page clears the stored times, while loading an older page
    // leaves them as they are.
    if (you == messages_.rend() || !you->timestamp) {
        if (!older) turnTimes_.erase(target);
        return;
    }
    // The last reply may be older than the last prompt, when the answer is still to come; turnTime
    // compares the two.
    const auto reply = std::find_if(messages_.rbegin(), messages_.rend(),
                                    [](const PairedMessageRecord& r) { return r.author != "You"; });
    TurnTimes times{*you->timestamp, std::nullopt};
    if (reply != messages_.rend()) times.reply = reply->timestamp;
    turnTimes_[target] = times;
}

QCoro::Task<void> NativeFleetStore::loadPage(NativeFleetTarget target, bool older) {
    const auto started = source_;
    if (!started || !isCurrent(started) || selected_ != target) co_return;
    // An older page is not asked for during another read. A newest page is: its new token
    // overtakes the read under way.
    if (older && reading_) co_return;
    if (!readable(target)) co_return;
    std::optional<std::string> cursor;
    if (older) {
        // No cursor means that there is nothing older to ask for.
        if (!before_) co_return;
        cursor = before_;
    }
    const Uuid token = freshUuid();
    // From here on the reply to an earlier read no longer matches and is dropped.
    pageRequest_ = token;
    reading_ = true;
    emit conversationChanged();

    QPointer<NativeFleetStore> self(this);
    auto asking = replyOrNone<NativeFleetPage>(
        connection_.client(), [&](auto& c) { return c.fleetInspect(target, cursor); });
    const auto page = co_await std::move(asking);
    if (!self) co_return;
    // Everything may have changed during the wait: a newer read, another selection or another
    // connection.
    const bool stillAsked = pageRequest_ == token && selected_ == target &&
                            sameSource(connection_.connectedClient(), started);
    // A failed read clears the conversation only if it is still the one wanted; otherwise it would
    // wipe what has been opened since.
    if (!page) {
        if (stillAsked)
            markUnavailable(target, token);
        else
            finishPageRead(token);
        co_return;
    }
    // A newer read now owns the reading state, so this one leaves without touching it.
    if (!(pageRequest_ == token)) co_return;
    // Still the latest read, but the selection, connection or right to read has changed: the page
    // is dropped and the reading state ended.
    if (!stillAsked || !readable(target)) {
        finishPageRead(token);
        co_return;
    }
    // A reply for another session, or in a state other than these two, is treated like no reply.
    if (!(page->target == target) ||
        (page->historyState != "history" && page->historyState != "excerpt")) {
        markUnavailable(target, token);
        co_return;
    }

    std::vector<SessionMessage> fresh;
    try {
        fresh = keptPieces(*page);
    } catch (const std::exception&) {
        markUnavailable(target, token);
        co_return;
    }
    // A newest page that starts inside the full history already held extends it in place.
    bool replaced = true;
    std::vector<SessionMessage> spliced;
    if (older) {
        spliced = fresh;
        spliced.insert(spliced.end(), messagePieces_.begin(), messagePieces_.end());
        replaced = false;
    } else if (historyState_ == "history" && page->historyState == "history" && !fresh.empty()) {
        // Holding a, b, c, d and receiving c, d, e, the match is c: a and b are kept and the new
        // page follows, giving a to e.
        const auto at = std::find_if(messagePieces_.begin(), messagePieces_.end(),
                                     [&](const SessionMessage& m) { return m.id == fresh.front().id; });
        if (at != messagePieces_.end()) {
            spliced.assign(messagePieces_.begin(), at);
            spliced.insert(spliced.end(), fresh.begin(), fresh.end());
            replaced = false;
        }
    }
    // Without a common message there may be a gap between the two, so the pages held so far are
    // let go.
    if (replaced) spliced = fresh;

    auto pieces = withoutRepeats(std::move(spliced));
    std::vector<PairedMessageRecord> records;
    const EarlierRecords earlier(messages_);
    // Must be finished before messages_ is replaced below, because earlier points into it.
    for (const auto& merged : mergedMessages(pieces)) records.push_back(earlier.recordFor(merged));
    messagePieces_ = std::move(pieces);
    messages_ = std::move(records);
    // Reads messages_, so it comes after the new records are in place.
    applyTurnTimes(target, older);
    // When the page only extended the history, the old cursor stays: it still leads to what lies
    // before the oldest piece held.
    if (older || replaced) before_ = nextCursor(page->before, cursor);
    historyState_ = page->historyState;
    emit conversationChanged();
    finishPageRead(token);
}

std::optional<PairedTurnTime> NativeFleetStore::turnTime(const NativeFleetSession& session,
                                                         std::int64_t now) const {
    const auto& target = session.target;
    // Stored times are shown only while the session may be inspected.
    if (!directory_ || !fleet::canInspect(*directory_, target)) return std::nullopt;
    const auto found = turnTimes_.find(target);
    if (found == turnTimes_.end()) return std::nullopt;
    const auto& times = found->second;
    // A prompt from before the session's start, or later than now, gives no usable duration.
    if (times.prompt <= 0 || times.prompt < target.startedAt || now < times.prompt)
        return std::nullopt;
    using Phase = SessionActivity::Phase;
    using Style = PairedTurnTime::Style;
    // Waiting and working grow with now; finished is fixed. With a prompt at 100, a reply at 160
    // and now 200, the first two show 100 and finished shows 60.
    switch (pairedPhase(session)) {
        case Phase::input:
        case Phase::permission:
        case Phase::limit: return PairedTurnTime{now - times.prompt, Style::waiting};
        case Phase::working:
        case Phase::tool: return PairedTurnTime{now - times.prompt, Style::working};
        case Phase::ready:
        case Phase::done:
        case Phase::failed:
            // A reply at 90 to a prompt at 100 belongs to an earlier turn, so no time is shown.
            if (times.reply && *times.reply >= times.prompt && now >= *times.reply)
                return PairedTurnTime{*times.reply - times.prompt, Style::finished};
            return std::nullopt;
        default: return std::nullopt;
    }
}

}  // namespace quorlex::fleet
