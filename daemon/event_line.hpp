// The events socket's line reader: hook and status-line events as the command line's bridges
// send them. Depends on nlohmann only, so the fuzz tree builds it alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace quord {

// A Claude Code hook, by its event name.
struct HookEvent {
    std::optional<std::string> sessionId;
    std::string event;
    // The payload's "rate_limits", when it carries an object there.
    std::optional<nlohmann::json> rateLimits{};
};

// A status-line reading: the session's model, and the profile's usage windows.
struct StatuslineEvent {
    std::optional<std::string> sessionId;
    std::optional<std::string> profileId;  // absent when missing or empty
    std::optional<std::string> model;
    // "window_5h" and "window_7d" as sent (each an object or null), when present.
    nlohmann::json windows = nlohmann::json::object();
};

using DaemonEvent = std::variant<HookEvent, StatuslineEvent>;

// Absent for a line that is not an event this daemon knows.
std::optional<DaemonEvent> readEventLine(std::string_view line);

}  // namespace quord
