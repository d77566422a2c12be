// One page of a session's saved conversation as `session.history` answers it, the paging
// state of one reading pass, and the helpers that join split messages and turn recorded turn
// summaries into messages when no saved conversation can be read.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/JsonFields.hpp"
#include "model/ProviderTurn.hpp"
#include "model/TurnItem.hpp"

namespace quorlex {

struct SessionMessage {
    std::string id;
    std::string role;
    std::string text;
    // Whole seconds since 1970.
    std::optional<std::int64_t> timestamp;
    // Ids of the images of a user message; at most 16 are kept.
    std::vector<std::string> images;
    static constexpr std::size_t maxImages = 16;
    // The most text pieces of one message are joined to.
    static constexpr std::size_t maxJoinedTextBytes = std::size_t{1} << 20;
    // The provider's turn a user message began; an older daemon sends none. (Initialised
    // here so a message spelled without it still reads as complete.)
    std::optional<ProviderTurn> providerTurn = std::nullopt;

    static SessionMessage fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const SessionMessage&) const = default;
};

struct SessionMessagePage {
    static constexpr std::size_t maxMessages = 40;

    std::string id;
    std::int64_t startedAt = 0;
    std::vector<SessionMessage> messages;  // oldest first
    std::optional<std::string> before;
    std::optional<std::int64_t> oversizedRecordsSkipped;

    static SessionMessagePage fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const SessionMessagePage&) const = default;
};

// A transcript's time stamp (the internet form, with or without a fraction, its zone Z or
// +hhmm / -hhmm) in milliseconds, and in whole seconds.
std::optional<std::int64_t> parseMessageTimeMs(std::string_view text);
std::optional<std::int64_t> parseMessageTime(std::string_view text);

// A piece of a long message the daemon split: its base id and its part number.
std::optional<std::pair<std::string, std::int64_t>> parseMessageID(const std::string& id);
// True when `a` is an earlier message than `b` of the same conversation root (both pieces).
bool precedes(const SessionMessage& a, const SessionMessage& b);
// Joins each consistent run of pieces into one message; an inconsistent run is dropped.
std::vector<SessionMessage> mergedMessages(const std::vector<SessionMessage>& messages);
// A user or assistant message with an id that has words, images, or is a piece (a blank piece
// may belong to a longer split message).
bool admissible(const SessionMessage& message);
// The user and assistant turns with a summary, once per id.
std::vector<SessionMessage> messagesFromExcerpts(const std::vector<TurnItem>& turns);

struct SessionMessagePages {
    enum class Invalid { identity, cursor, pageSize };
    struct Rejected : std::runtime_error {
        explicit Rejected(Invalid why);
        Invalid why;
    };

    std::optional<std::string> before;
    bool skippedOversizedRecords = false;
    std::set<std::string> visited;
    std::set<std::string> ids;

    // The displayable messages of the page not seen before; throws Rejected and changes
    // nothing when the page belongs to another run, repeats a cursor or is too long.
    std::vector<SessionMessage> accept(const SessionMessagePage& page, const std::string& id,
                                       std::int64_t startedAt);
    std::vector<SessionMessage> admit(const std::vector<SessionMessage>& messages);
};

}  // namespace quorlex
