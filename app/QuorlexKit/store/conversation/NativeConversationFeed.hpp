// A live copy of one run's conversation as the daemon records it, read page by page with
// session.history. Every snapshot reads the newest page and splices it onto what is held; it
// reads further back only to complete a message split across pages, to close a gap between
// what is held and the newest page, to pass pages that bring nothing, or, on a live view's first
// load, to fill its first screen. A newest page that no longer continues what is held (the
// program began a new transcript, a message was rewritten) replaces it.
//
// Calls may overlap (each page read is a wait): a snapshot applies its result only when no later
// snapshot or reset began meanwhile, an earlier page only when the held list was not replaced and
// no other earlier read moved the cursor. A failure other than an unreachable daemon empties the
// feed, so the next snapshot starts again from the newest page.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "client/Cancellation.hpp"
#include "model/SessionMessagePage.hpp"

namespace quorlex::client {
class QuorRadozuClient;
}

namespace quorlex::store {

class NativeConversationFeed {
  public:
    // One session.history page: the newest without a cursor, else the one before it. The token is
    // the calling task's: a cancelled one ends the call in flight.
    using PageReader = std::function<QCoro::Task<SessionMessagePage>(std::optional<std::string> before,
                                                                     client::CancellationToken cancel)>;

    struct Snapshot {
        std::vector<SessionMessage> messages;  // split messages joined, oldest first
        std::optional<std::string> before;     // present while older pages remain
        bool skippedOversizedRecords = false;
        bool operator==(const Snapshot&) const = default;
    };

    // The first-screen fill stops at this many collected lists, messages or text bytes.
    static constexpr std::size_t fillLists = 4;
    static constexpr std::size_t fillMessages = 8;
    static constexpr std::size_t fillBytes = 2400;

    NativeConversationFeed(std::string sessionID, std::int64_t startedAt, PageReader read);
    // Reads through `client` while it talks to the daemon at `socket`; without a socket every read
    // refuses, as history_unavailable.
    static std::shared_ptr<NativeConversationFeed> overDaemon(std::shared_ptr<client::QuorRadozuClient> client,
                                                              std::optional<std::string> socket,
                                                              std::string sessionID, std::int64_t startedAt);

    // The newest page spliced on; `refresh` lets a first load fill the first screen.
    static QCoro::Task<Snapshot> snapshot(std::shared_ptr<NativeConversationFeed> feed, bool refresh,
                                          client::CancellationToken cancel = {});
    // The page before the oldest held one (more when a split message must be completed).
    static QCoro::Task<Snapshot> loadEarlier(std::shared_ptr<NativeConversationFeed> feed,
                                             client::CancellationToken cancel = {});
    void reset();

    Snapshot current() const;
    bool loaded() const { return head_.has_value(); }
    std::uint64_t sourceRevision() const { return sourceRevision_; }
    const std::string& sessionID() const { return sessionID_; }
    std::int64_t startedAt() const { return startedAt_; }

  private:
    QCoro::Task<std::vector<SessionMessage>> completeSplit(std::vector<SessionMessage> list,
                                                           SessionMessagePages& pages,
                                                           client::CancellationToken cancel);
    void spliceOrReplace(const SessionMessagePage& newest, std::vector<SessionMessage> combined,
                         SessionMessagePages fresh);
    static QCoro::Task<Snapshot> readSnapshot(std::shared_ptr<NativeConversationFeed> feed, bool refresh,
                                              client::CancellationToken cancel, std::uint64_t run);
    static QCoro::Task<Snapshot> readEarlier(std::shared_ptr<NativeConversationFeed> feed,
                                             client::CancellationToken cancel, std::uint64_t revision,
                                             std::string cursor);
    void joinMessages();

    std::string sessionID_;
    std::int64_t startedAt_ = 0;
    PageReader read_;
    std::vector<SessionMessage> messages_;  // admitted pieces, oldest first, not yet joined
    std::vector<SessionMessage> complete_;
    SessionMessagePages pages_;
    std::optional<SessionMessagePage> head_;
    std::uint64_t sourceRevision_ = 0;
    std::uint64_t latestRefresh_ = 0;
};

}  // namespace quorlex::store
