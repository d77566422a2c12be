// What the window's menu can do for the session the agents workspace shows.
#pragma once

#include <functional>

namespace quorlex::agents {

struct SessionReadingActions {
    // The conversation history reader is open.
    bool readingHistory = false;
    // Opens the reader when closed, closes it when open.
    std::function<void()> toggleHistory;
};

}  // namespace quorlex::agents
