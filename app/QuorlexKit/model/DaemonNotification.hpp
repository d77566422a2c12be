// DaemonNotification: one notification the daemon reports, read from the current keys or the
// older key set (acked, unread, acked_at, read_at, timestamp, message), written with the
// current keys only; with the tests for notifications that wait on the user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/Enumerations.hpp"
#include "model/Hashing.hpp"
#include "model/JsonFields.hpp"

namespace quorlex {

struct DaemonNotification {
    std::string id;
    std::optional<std::string> sessionId;
    NotificationLevel level = NotificationLevel::info;
    std::string title = "Notification";
    std::optional<std::string> body;
    std::int64_t createdAt = 0;
    bool read = false;
    bool sound = false;

    // The id starts with "perm:", "ask:", "limit:" or "mention:".
    bool isBlockingPrefix() const;
    // Unread, and either a kind prefix or a warn or urgent level.
    bool isBlockingNow() const;

    std::size_t hashValue() const {
        return hashFields(id, sessionId, level, title, body, createdAt, read, sound);
    }
    static DaemonNotification fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const DaemonNotification&) const = default;
};

}  // namespace quorlex
