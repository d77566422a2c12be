// Parameter and result records of the prompt-queue and notification methods. Fields are read
// strictly; nested queued prompts and notifications by their own lenient rules, a refused
// element failing the whole reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/DaemonNotification.hpp"
#include "model/Enumerations.hpp"
#include "model/JsonFields.hpp"
#include "model/QueuedPrompt.hpp"

namespace quorlex {

// The reply of queue.list, queue.remove and queue.move: the queue after the request, first to
// be delivered first.
struct QueueListResult {
    std::vector<QueuedPrompt> queuedPrompts;

    static QueueListResult fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const QueueListResult&) const = default;
};

struct QueueRemoveParams {
    std::string id;
    std::string promptId;

    static QueueRemoveParams fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const QueueRemoveParams&) const = default;
};

// `index` is the zero-based position the prompt moves to.
struct QueueMoveParams {
    std::string id;
    std::string promptId;
    std::int64_t index = 0;

    static QueueMoveParams fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const QueueMoveParams&) const = default;
};

struct QueueClearResult {
    std::int64_t cleared = 0;

    static QueueClearResult fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const QueueClearResult&) const = default;
};

struct QueueFlushResult {
    bool delivered = false;
    std::optional<std::string> heldReason{};

    static QueueFlushResult fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const QueueFlushResult&) const = default;
};

struct NotificationListParams {
    std::optional<bool> unreadOnly{};

    static NotificationListParams fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const NotificationListParams&) const = default;
};

struct NotificationListResult {
    std::vector<DaemonNotification> notifications;

    static NotificationListResult fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const NotificationListResult&) const = default;
};

struct NotificationPostParams {
    std::optional<std::string> id{};
    std::optional<std::string> sessionId{};
    std::optional<NotificationLevel> level{};
    std::string title;
    std::optional<std::string> body{};

    static NotificationPostParams fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const NotificationPostParams&) const = default;
};

// The selectors are alternatives: `all` true, an equal id, or an equal session id.
struct NotificationAckParams {
    std::optional<std::string> id{};
    std::optional<std::string> sessionId{};
    std::optional<bool> all{};

    static NotificationAckParams fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const NotificationAckParams&) const = default;
};

struct NotificationAckResult {
    std::int64_t acked = 0;

    static NotificationAckResult fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const NotificationAckResult&) const = default;
};

// `all` true removes every notification; otherwise only the read ones go.
struct NotificationClearParams {
    std::optional<bool> all{};

    static NotificationClearParams fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const NotificationClearParams&) const = default;
};

struct NotificationClearResult {
    std::int64_t cleared = 0;

    static NotificationClearResult fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const NotificationClearResult&) const = default;
};

}  // namespace quorlex
