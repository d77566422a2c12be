// The board records: BoardChannelSubscription, BoardTaskView, BoardThreadSummary,
// BoardMessageDetail, and BoardSnapshot (the board connection with its channels, tasks and
// threads, whose lists read all-or-nothing).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/Hashing.hpp"
#include "model/JsonFields.hpp"

namespace quorlex {

// One subscribed channel with its settings and unread count. The channel name doubles as the
// record's identity.
struct BoardChannelSubscription {
    std::string channel;
    std::optional<std::string> project;
    bool autoClaim = false;
    std::int64_t unreadCount = 0;
    std::vector<std::string> syncTargets;

    // Returns a reference into the record, so it must not outlive it, and it follows any change to
    // `channel`. It is not a separate JSON key.
    const std::string& id() const { return channel; }

    // Covers the fields that the defaulted comparison covers, so equal records hash alike. The
    // comparison picks up a new field by itself, but this list must be extended by hand; a field
    // left out only causes more collisions.
    std::size_t hashValue() const {
        return hashFields(channel, project, autoClaim, unreadCount, syncTargets);
    }
    static BoardChannelSubscription fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const BoardChannelSubscription&) const = default;
};

// A task as the board reports it. The initialisers are repeated as literals in fromJson, so both
// must change together.
struct BoardTaskView {
    std::string id;
    std::string channel = "dev";
    std::string text;
    std::string state = "ready";
    std::optional<std::string> owner;
    std::optional<std::string> claimedBy;
    std::optional<std::int64_t> claimEpoch;
    // The map is ordered by key, so labels compare equal however they were inserted, while the
    // order of `needs` counts in comparison.
    std::map<std::string, std::string> labels;
    std::vector<std::string> needs;
    std::optional<std::string> blockedReason;
    std::optional<std::string> sessionId;
    std::optional<std::string> prUrl;
    // Compared and hashed as text: two spellings of one moment make two tasks unequal.
    std::string createdAt;

    std::size_t hashValue() const {
        return hashFields(id, channel, text, state, owner, claimedBy, claimEpoch, labels, needs,
                          blockedReason, sessionId, prUrl, createdAt);
    }
    static BoardTaskView fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const BoardTaskView&) const = default;
};

// A thread in brief: it holds the number of replies and the latest one, while the replies
// themselves travel as BoardMessageDetail records in BoardThreadReadResult.
struct BoardThreadSummary {
    std::string id;
    std::string channel = "dev";
    std::string text;
    std::string author = "member";
    std::int64_t replyCount = 0;
    std::optional<std::string> latestReply;
    std::map<std::string, std::string> labels;
    std::vector<std::string> syncedPlatforms;
    bool mentionsMe = false;
    std::string createdAt;

    std::size_t hashValue() const {
        return hashFields(id, channel, text, author, replyCount, latestReply, labels,
                          syncedPlatforms, mentionsMe, createdAt);
    }
    static BoardThreadSummary fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const BoardThreadSummary&) const = default;
};

// One message, used for both the root and the replies of a thread.
struct BoardMessageDetail {
    // A message sent without an id gets a new random one on every read.
    std::string id;
    // Stays absent when not given; it does not fall back to "dev" as the channel of a task or
    // thread does.
    std::optional<std::string> channel;
    std::string author = "member";
    // Read from `text`, else from the older `body`; written under `text`.
    std::string text;
    std::string createdAt;
    std::vector<std::string> syncedPlatforms;
    std::map<std::string, std::string> labels;

    std::size_t hashValue() const {
        return hashFields(id, channel, author, text, createdAt, syncedPlatforms, labels);
    }
    static BoardMessageDetail fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const BoardMessageDetail&) const = default;
};

// Comparison goes through all three lists element by element, in order, so the same tasks in
// another order make a different snapshot. Unlike its records it has no hashValue.
struct BoardSnapshot {
    bool connected = false;
    // The connection mode's raw text, held as free text.
    std::string mode = "local";
    std::optional<std::string> boardID;
    std::optional<std::string> boardUrl;
    std::optional<std::string> scope;
    std::string boardName = "default";
    std::string actor = "local:user";
    std::vector<BoardChannelSubscription> subscribedChannels;
    std::vector<BoardTaskView> tasks;
    std::vector<BoardThreadSummary> threads;

    static BoardSnapshot fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const BoardSnapshot&) const = default;
};

}  // namespace quorlex
