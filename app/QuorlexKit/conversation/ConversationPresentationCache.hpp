// What the live conversations last showed: for the few most recently shown sessions, the
// rendered records, their turns, the feed that read them and the reading place, so that a
// view opened again on the same run shows it at once, before the daemon answers. An entry
// belongs to one run precisely (its Source) and to one terminal state (its Frame); it counts
// only while the session still shows that state and it was confirmed within five minutes.
// Main thread only. The store keeps the one cache as its child object.
#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <qcoro/qcorotask.h>

#include "conversation/ConversationHistoryRecord.hpp"
#include "conversation/ConversationReadingAnchor.hpp"
#include "store/conversation/NativeConversationFeed.hpp"
#include "model/SessionMessagePage.hpp"
#include "model/SessionSnapshot.hpp"

namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::conversation {

class ConversationPresentationCache : public QObject {
    Q_OBJECT
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t maxEntries = 8;
    static constexpr std::size_t maxRecords = 200;
    static constexpr std::size_t maxTextBytes = 524288;
    static constexpr std::chrono::seconds currentFor{300};

    // The terminal state a rendering was made for.
    struct Frame {
        std::int64_t outputAt = 0;
        std::string tail;
        std::optional<std::string> outputRevision;
        std::vector<std::string> rows;
        std::optional<std::string> lastTurnID;
        std::optional<std::int64_t> lastTurnSequence;

        bool operator==(const Frame&) const = default;
        // None for a session without an output time, without a process, or without output.
        static std::optional<Frame> of(const SessionSnapshot& session);
    };

    // One run of one session under one daemon client and connection generation.
    struct Source {
        const void* client = nullptr;  // identity only, never dereferenced
        std::uint64_t generation = 0;
        std::string device;
        std::string host;
        std::string session;
        std::string kind;
        std::string provider;
        std::string profile;
        std::int64_t startedAt = 0;
        std::optional<std::int64_t> pid;
        std::optional<std::int64_t> holder;

        bool operator==(const Source&) const = default;
        // The writer's provider and profile when the session has a writer, else its own.
        static Source of(const void* client, std::uint64_t generation, const SessionSnapshot& session,
                         std::string host);
        // Whether the session has a live conversation to key at all: an agent session has;
        // a plain shell only while an agent shows in it (the terminal's account names one,
        // or its screen shows a model) or its original conversation was found.
        static bool keysConversation(const SessionSnapshot& session, bool hasOriginal);
        // The frame of the live session while this Source still describes it under the
        // store's connection: the local socket `nativeSocket` names, the same client and
        // generation, the same run, a hosting device online that serves history.
        std::optional<Frame> liveFrame(const std::optional<std::string>& nativeSocket,
                                              const store::QuorAppStore& store) const;
    };
    struct SourceHash {
        std::size_t operator()(const Source& source) const;
    };

    // The reading place, shared with the view that scrolls it.
    struct Position {
        double fraction = 1.0;  // 1.0 is the end
        std::optional<ConversationReadingAnchor> anchor;
    };

    // The feed a restored view takes over: it goes on from what it read.
    using Feed = std::shared_ptr<store::NativeConversationFeed>;

    struct Entry {
        Frame frame;
        Feed feed;
        std::vector<ConversationHistoryRecord> records;
        std::map<std::string, ProviderTurn> turns;
        std::optional<std::string> before;
        std::shared_ptr<Position> position;
        Clock::time_point lastVerified;

        // Shown without reloading: the same frame, confirmed less than five minutes before.
        bool isCurrent(const std::optional<Frame>& now, Clock::time_point at) const;
    };

    explicit ConversationPresentationCache(QObject* parent = nullptr);
    // The store's one cache, made with the first look.
    static ConversationPresentationCache& of(store::QuorAppStore& store);

    // A hit makes the Source the most recently used.
    std::shared_ptr<Entry> entry(const Source& source);
    bool isCurrent(const Entry& entry, const std::optional<Frame>& frame) const {
        return entry.isCurrent(frame, now_());
    }
    // Renews the stamp when the frame still matches; the order stays.
    void markVerified(const Source& source, const std::optional<Frame>& frame);
    void remove(const Source& source);
    // Replaces the Source's entry; stores nothing (and keeps nothing) without a frame, with no
    // or too many records, or with too much text. The ninth Source evicts the least recent.
    void store(const Source& source, const std::optional<Frame>& frame, Feed feed,
               std::vector<ConversationHistoryRecord> records, std::map<std::string, ProviderTurn> turns,
               std::optional<std::string> before, std::shared_ptr<Position> position);

    const std::vector<Source>& order() const { return order_; }
    std::size_t size() const { return entries_.size(); }
    void setClock(std::function<Clock::time_point()> now) { now_ = std::move(now); }

  private:
    std::unordered_map<Source, std::shared_ptr<Entry>, SourceHash> entries_;
    std::vector<Source> order_;  // least recently used first
    std::function<Clock::time_point()> now_ = [] { return Clock::now(); };
};

}  // namespace quorlex::conversation
