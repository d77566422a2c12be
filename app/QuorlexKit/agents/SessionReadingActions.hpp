// What the window's menu can do for the session the agents workspace shows.
#pragma once

#include <functional>
#include <optional>

#include "conversation/ConversationReaderToolbar.hpp"

namespace quorlex::agents {

using conversation::ConversationHeaderControls;

struct SessionReadingActions {
    // The conversation history reader is open.
    bool readingHistory = false;
    // The session has an activity stream to show.
    bool canShowActivity = false;
    // The session's view can switch between the conversation and the full terminal.
    bool canExpandTerminal = false;
    // The open reader's controls; none while no reader with them is open.
    std::optional<ConversationHeaderControls> reader;
    // Opens the reader when closed, closes it when open.
    std::function<void()> toggleHistory;
};

}  // namespace quorlex::agents
