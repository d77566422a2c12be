// The conversation the demo workspace shows for its agent sessions: prompts (one with a pasted
// image), the agent's work between them and its answers with lists, code and an edit's diff,
// as the daemon's history would give them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/SessionMessagePage.hpp"

namespace quorlex::demo {

// Oldest first, the last answer written `now`.
std::vector<SessionMessage> demoConversation(std::int64_t now);

// The image a demo message names, as base64 PNG text; none for any other id.
inline constexpr std::string_view demoImageID = "m_demo_5.0";
std::optional<std::string> demoConversationImage(const std::string& id);

}  // namespace quorlex::demo
