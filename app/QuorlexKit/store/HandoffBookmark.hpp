// The selected session run as the saved workspace presentation remembers it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/JsonFields.hpp"
#include "model/SessionSnapshot.hpp"
#include "store/BrowserSessionIdentity.hpp"

namespace quorlex::store {

// The selected run as the saved presentation keeps it.
struct HandoffBookmark {
    BrowserSessionIdentity session;
    std::optional<std::string> registration;
    std::optional<std::string> peerEndpoint;
    // Shell runs only: their ids are not unique enough on their own.
    std::optional<std::int64_t> holderPID;
    bool viewedLive = false;

    static HandoffBookmark fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const HandoffBookmark&) const = default;
};

}  // namespace quorlex::store
