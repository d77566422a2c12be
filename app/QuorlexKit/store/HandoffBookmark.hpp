// The selected session run as the saved workspace presentation remembers it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/JsonFields.hpp"
#include "model/SessionSnapshot.hpp"

namespace quorlex::store {

// One run of one session: a restarted session is another run.
struct BrowserSessionIdentity {
    std::string id;
    std::string deviceID;
    std::int64_t startedAt = 0;
    SessionKind kind = SessionKind::claude;
    std::string provider;
    std::string profileID;

    static BrowserSessionIdentity of(const SessionSnapshot& session);
    static BrowserSessionIdentity fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const BrowserSessionIdentity&) const = default;
};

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
