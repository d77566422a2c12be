// Where the conversation-history overlay of a terminal was left: the transcript file (device
// and inode), the span of messages shown and the scroll fraction. The overlay reopens there;
// the workspace restoration keeps one per session across relaunches.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/JsonFields.hpp"

namespace quorlex::store {

struct TranscriptBookmark {
    std::int32_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t first = 0;  // id of the oldest message shown
    std::uint64_t end = 0;    // end of the newest page shown
    std::int64_t count = 0;
    double position = 0;  // scroll fraction
    bool operator==(const TranscriptBookmark&) const = default;

    std::string toJson() const;
    OrderedJson toJsonValue() const;
    // None for anything but an object with all six keys, integers where integers belong and
    // no negative file position.
    static std::optional<TranscriptBookmark> fromJson(const std::string& text);
    static std::optional<TranscriptBookmark> fromJsonValue(const Json& value);
};

}  // namespace quorlex::store
