// SessionTerminalModes: the terminal modes in force on a session's screen (alternate screen,
// DEC mouse tracking and encoding modes, alternate scroll, the cursor shown), read strictly.
#pragma once

#include <cstdint>
#include <optional>

#include "model/JsonFields.hpp"

namespace quorlex {

struct SessionTerminalModes {
    bool alternateScreen = false;
    std::uint16_t mouseTracking = 0;
    std::uint16_t mouseEncoding = 0;
    std::optional<bool> alternateScroll;
    std::optional<bool> cursorVisible;

    static SessionTerminalModes fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const SessionTerminalModes&) const = default;
};

}  // namespace quorlex
