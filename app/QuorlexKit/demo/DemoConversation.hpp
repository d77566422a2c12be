// The conversation the demo workspace shows for its agent sessions: prompts, the agent's work
// between them and its answers with lists and code, as the daemon's history would give them.
#pragma once

#include <cstdint>
#include <vector>

#include "model/SessionMessagePage.hpp"

namespace quorlex::demo {

// Oldest first, the last answer written `now`.
std::vector<SessionMessage> demoConversation(std::int64_t now);

}  // namespace quorlex::demo
