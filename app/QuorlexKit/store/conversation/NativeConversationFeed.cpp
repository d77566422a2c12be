/*
 * Keeps a run's messages in two forms: the raw pieces that splicing and paging work on, and the
 * joined list handed out in a Snapshot. The public coroutines each wrap an inner one: the inner
 * reads pages and changes the held state, the outer decides what a failure means for it. The inner
 * ones collect into local lists and a local page state, and write to the feed only after their
 * last wait, once a counter or cursor shows that nothing overtook them. Both directions complete a
 * split front message the same way before they store anything.
 */
#include "store/conversation/NativeConversationFeed.hpp"

#include <algorithm>
#include <exception>

#include "model/QuorRPCError.hpp"
#include "protocol/daemon_contract.hpp"
#include "store/conversation/ConversationStore.hpp"

namespace quorlex::store {

namespace {

QCoro::Task<SessionMessagePage> daemonPage(std::shared_ptr<client::QuorRadozuClient> client,
                                           std::optional<std::string> socket, std::string sessionID,
                                           std::int64_t startedAt, std::optional<std::string> before,
                                           client::CancellationToken cancel) {
    // Thrown inside the coroutine, so the feed sees it as a failed page read, just like an error
    // from the daemon.
    if (!socket)
        throw QuorRPCError::daemonError(std::string(quor_protocol::error_code::history_unavailable),
                                        "This connection has no local conversation source.");
    auto reading = ConversationStore::readHistoryPage(std::move(client), std::move(*socket),
                                                      {std::move(sessionID), startedAt, std::move(before)}, std::move(cancel));
    co_return co_await std::move(reading);
}

// Counts stored bytes, not characters, for the comparison with fillBytes: texts of 1000 and 500
// bytes give 1500.
std::size_t textBytes(const std::vector<SessionMessage>& messages) {
    std::size_t bytes = 0;
    for (const auto& m : messages) bytes += m.text.size();
    return bytes;
}

bool sameImages(const SessionMessage& a, const SessionMessage& b) { return a.images == b.images; }

// What the splice compares: the provider's turn may be added to a message later.
bool sameMessage(const SessionMessage& a, const SessionMessage& b) {
    return a.id == b.id && a.role == b.role && a.timestamp == b.timestamp && sameImages(a, b) && a.text == b.text;
}

}  // namespace

NativeConversationFeed::NativeConversationFeed(std::string sessionID, std::int64_t startedAt, PageReader read)
    : sessionID_(std::move(sessionID)), startedAt_(startedAt), read_(std::move(read)) {}

std::shared_ptr<NativeConversationFeed> NativeConversationFeed::overDaemon(
    std::shared_ptr<client::QuorRadozuClient> client, std::optional<std::string> socket, std::string sessionID,
    std::int64_t startedAt) {
    // The captures are copies: the reader runs once per page and must keep its values between
    // calls, and `sessionID` itself is moved into the feed below.
    auto read = [client, socket, sessionID, startedAt](std::optional<std::string> before,
                                                        client::CancellationToken cancel) {
        return daemonPage(client, socket, sessionID, startedAt, std::move(before), std::move(cancel));
    };
    return std::make_shared<NativeConversationFeed>(std::move(sessionID), startedAt, std::move(read));
}

NativeConversationFeed::Snapshot NativeConversationFeed::current() const {
    return {complete_, pages_.before, pages_.skippedOversizedRecords};
}

// Both counters advance so that reads in flight find themselves outdated: latestRefresh_ stops a
// snapshot, sourceRevision_ an earlier-page read. With head_ empty, the next loadEarlier starts
// with a snapshot again.
void NativeConversationFeed::reset() {
    ++sourceRevision_;
    ++latestRefresh_;
    head_.reset();
    messages_.clear();
    complete_.clear();
    pages_ = {};
}

// Has to follow each change of messages_, since current() hands out complete_ and would otherwise
// show the former list.
void NativeConversationFeed::joinMessages() { complete_ = mergedMessages(messages_); }

// A list that opens with a later piece of a message gets the pieces before it from older pages.
QCoro::Task<std::vector<SessionMessage>> NativeConversationFeed::completeSplit(std::vector<SessionMessage> list,
                                                                               SessionMessagePages& pages,
                                                                               client::CancellationToken cancel) {
    if (list.empty()) co_return list;
    const auto first = parseMessageID(list.front().id);
    if (!first || first->second == 0) co_return list;
    const std::string base = first->first;
    // Reads back until the front is piece 0, belongs to another message, or no cursor is left. If
    // the list opens with piece 2 and the older page holds X, piece 0, piece 1, the front becomes
    // X and the loop ends. A page that adds nothing leaves the front as it is, and the next cursor
    // is tried.
    for (;;) {
        const auto front = list.empty() ? std::nullopt : parseMessageID(list.front().id);
        if (!front || front->first != base || front->second == 0 || !pages.before) break;
        auto reading = read_(pages.before, cancel);
        const auto page = co_await std::move(reading);
        cancel.throwIfCancelled();
        auto older = pages.accept(page, sessionID_, startedAt_);
        list.insert(list.begin(), older.begin(), older.end());
    }
    co_return list;
}

QCoro::Task<NativeConversationFeed::Snapshot> NativeConversationFeed::snapshot(
    std::shared_ptr<NativeConversationFeed> feed, bool refresh, client::CancellationToken cancel) {
    const std::uint64_t run = ++feed->latestRefresh_;
    std::exception_ptr failure;
    try {
        auto reading = readSnapshot(feed, refresh, cancel, run);
        co_return co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    // The order of these checks matters. A cancelled caller gets Cancelled whatever the read
    // threw, and the held list stays as it is. An overtaken run returns the current state rather
    // than throwing. Only the run still in charge may let its failure empty the feed.
    if (cancel.isCancelled()) throw client::Cancelled();
    // A later snapshot or a reset took over: this run's failure is nobody's.
    if (feed->latestRefresh_ != run) co_return feed->current();
    if (!isDaemonUnreachable(failure)) feed->reset();
    std::rethrow_exception(failure);
}

QCoro::Task<NativeConversationFeed::Snapshot> NativeConversationFeed::readSnapshot(
    std::shared_ptr<NativeConversationFeed> feed, bool refresh, client::CancellationToken cancel, std::uint64_t run) {
    // The shared pointer is a coroutine parameter and lives in its frame, so `f` stays valid
    // across the waits even if the view drops its feed meanwhile.
    auto& f = *feed;
    auto reading = f.read_(std::nullopt, cancel);
    const SessionMessagePage newest = co_await std::move(reading);
    cancel.throwIfCancelled();
    if (f.latestRefresh_ != run) co_return f.current();
    // Nothing changed: nothing else is read or computed.
    if (f.head_ && *f.head_ == newest) co_return f.current();
    // Page state for this read alone. pages_ is not touched until the splice, so giving up halfway
    // leaves the held cursor and messages consistent.
    SessionMessagePages fresh;
    auto admitted = fresh.accept(newest, f.sessionID_, f.startedAt_);
    auto completing = f.completeSplit(std::move(admitted), fresh, cancel);
    // Awaited apart from the list it joins: gcc 12 cannot build a list around a co_await.
    auto newestChunk = co_await std::move(completing);
    std::vector<std::vector<SessionMessage>> chunks;
    chunks.push_back(std::move(newestChunk));
    cancel.throwIfCancelled();
    std::optional<SessionMessage> first;
    if (!chunks[0].empty()) first = chunks[0].front();
    std::size_t count = chunks[0].size();
    std::size_t bytes = textBytes(chunks[0]);
    while (fresh.before) {
        // The collected messages begin after the last held one: what lies between is unread.
        const bool gap = !f.messages_.empty() && first && precedes(f.messages_.back(), *first);
        // All three limits must still be open. A first page of 5 messages and 900 bytes reads on;
        // 4 more messages make 9, past the 8 of fillMessages, and the fill stops.
        const bool fill = refresh && !f.head_ && count < fillMessages && bytes < fillBytes && chunks.size() < fillLists;
        if (!gap && !fill && first) break;
        if (f.latestRefresh_ != run) co_return f.current();
        auto older = f.read_(fresh.before, cancel);
        const SessionMessagePage page = co_await std::move(older);
        cancel.throwIfCancelled();
        auto accepted = fresh.accept(page, f.sessionID_, f.startedAt_);
        auto completingOlder = f.completeSplit(std::move(accepted), fresh, cancel);
        auto list = co_await std::move(completingOlder);
        cancel.throwIfCancelled();
        // Skipped before it is stored, so pages that bring nothing do not use up fillLists.
        if (list.empty()) continue;
        first = list.front();
        count += list.size();
        bytes += textBytes(list);
        chunks.push_back(std::move(list));
    }
    // The last check: no wait follows, so the messages, head_ and the joined list change together.
    if (f.latestRefresh_ != run) co_return f.current();
    std::vector<SessionMessage> combined;
    // Lists were collected newest first, so they are joined in reverse: [G,H] then [E,F] gives
    // E,F,G,H.
    for (auto it = chunks.rbegin(); it != chunks.rend(); ++it) combined.insert(combined.end(), it->begin(), it->end());
    f.spliceOrReplace(newest, std::move(combined), std::move(fresh));
    f.head_ = newest;
    f.joinMessages();
    co_return f.current();
}

void NativeConversationFeed::spliceOrReplace(const SessionMessagePage& newest, std::vector<SessionMessage> combined,
                                             SessionMessagePages fresh) {
    const auto replace = [&] {
        // An earlier page still being read belongs to the list replaced here; readEarlier compares
        // this number and drops it.
        ++sourceRevision_;
        messages_ = std::move(combined);
        pages_ = std::move(fresh);
    };
    // Without a cursor there is nothing older than the newest page, so what was collected is
    // already the entire conversation.
    if (!newest.before || combined.empty()) return replace();
    const auto held = std::find_if(messages_.rbegin(), messages_.rend(),
                                   [&](const SessionMessage& m) { return m.id == combined.front().id; });
    if (held == messages_.rend()) return replace();
    const std::size_t n = messages_.size();
    // Turns the reverse position into an index: with 10 held messages and a match two from the
    // end, k is 10 - 1 - 2 = 7. Held messages 7 to 9 are then compared with the first three
    // collected ones, and the rest starts at index 3.
    const std::size_t k = n - 1 - static_cast<std::size_t>(held - messages_.rbegin());
    for (std::size_t i = 0; k + i < n; ++i) {
        if (i == combined.size()) return replace();  // the held list goes on past what was read
        if (!sameMessage(combined[i], messages_[k + i])) return replace();
    }
    const std::size_t overlap = n - k;
    for (std::size_t i = 0; i < overlap; ++i)
        if (combined[i].providerTurn) messages_[k + i] = combined[i];
    const std::vector<SessionMessage> rest(combined.begin() + static_cast<std::ptrdiff_t>(overlap), combined.end());
    const auto added = pages_.admit(rest);
    messages_.insert(messages_.end(), added.begin(), added.end());
    if (newest.oversizedRecordsSkipped.value_or(0) >= 1) pages_.skippedOversizedRecords = true;
}

QCoro::Task<NativeConversationFeed::Snapshot> NativeConversationFeed::loadEarlier(
    std::shared_ptr<NativeConversationFeed> feed, client::CancellationToken cancel) {
    if (!feed->head_) {
        auto first = snapshot(feed, false, cancel);
        co_return co_await std::move(first);
    }
    if (!feed->pages_.before) co_return feed->current();
    const std::uint64_t revision = feed->sourceRevision_;
    // Copied before the wait, to tell afterwards whether the list was replaced or another earlier
    // read got there first. A snapshot that only appends does not advance the revision.
    const std::string cursor = *feed->pages_.before;
    std::exception_ptr failure;
    try {
        auto reading = readEarlier(feed, cancel, revision, cursor);
        co_return co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (cancel.isCancelled()) throw client::Cancelled();
    if (feed->sourceRevision_ != revision || feed->pages_.before != cursor) co_return feed->current();
    if (!isDaemonUnreachable(failure)) feed->reset();
    std::rethrow_exception(failure);
}

QCoro::Task<NativeConversationFeed::Snapshot> NativeConversationFeed::readEarlier(
    std::shared_ptr<NativeConversationFeed> feed, client::CancellationToken cancel, std::uint64_t revision,
    std::string cursor) {
    auto& f = *feed;
    const auto stale = [&] { return f.sourceRevision_ != revision || f.pages_.before != cursor; };
    auto reading = f.read_(cursor, cancel);
    const SessionMessagePage page = co_await std::move(reading);
    cancel.throwIfCancelled();
    if (stale()) co_return f.current();
    // Works on a copy, so a failed or outdated read does not move the held cursor past a page that
    // was never stored.
    SessionMessagePages pages = f.pages_;
    auto accepted = pages.accept(page, f.sessionID_, f.startedAt_);
    auto completing = f.completeSplit(std::move(accepted), pages, cancel);
    auto older = co_await std::move(completing);
    cancel.throwIfCancelled();
    if (stale()) co_return f.current();
    f.pages_ = std::move(pages);
    // Ids a snapshot added while the page was read are recorded in the adopted state.
    f.pages_.admit(f.messages_);
    // Takes messages_ as it is now, after the waits, so messages appended by a snapshot meanwhile
    // are kept.
    older.insert(older.end(), f.messages_.begin(), f.messages_.end());
    f.messages_ = std::move(older);
    f.joinMessages();
    co_return f.current();
}

}  // namespace quorlex::store
