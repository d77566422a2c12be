// A session's conversation as the daemon serves it: its transcript, its pages and its tokens.
#pragma once

#include <optional>
#include <span>

#include "daemon/methods/methods.hpp"
#include "daemon/session.hpp"
#include "daemon/transcript.hpp"

namespace quord {

// session.history, session.usage, chat.* and session.pair_handoff.
std::span<const MethodEntry> conversationMethods();

// The session's transcript, found once and then kept for it; absent for a session whose
// provider keeps none or whose file cannot be told apart.
std::optional<TranscriptFile> transcriptOf(const Session& s);

// The conversation's tokens when its transcript can be read.
std::optional<TranscriptTokens> conversationTokens(Supervisor& d, const Session& s);

}  // namespace quord
