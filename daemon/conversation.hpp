// A session's conversation as the daemon serves it: its transcript, its pages and its tokens.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "daemon/methods/methods.hpp"
#include "daemon/session.hpp"
#include "daemon/transcript.hpp"

namespace quord {

// session.history, session.usage, chat.* and session.pair_handoff.
std::span<const MethodEntry> conversationMethods();

// The session's transcript, found once and then kept for it; absent for a session whose
// provider keeps none or whose file cannot be told apart.
std::optional<TranscriptFile> transcriptOf(Supervisor& d, const Session& s);

// The provider folder a session of `s`'s provider has on the account `profileId`.
std::string accountHome(Supervisor& d, const Session& s, const std::string& profileId);

// The program's words that resume `from`'s conversation in a session whose provider folder is
// `toHome` (the conversation's file is copied there when it lies elsewhere); none when there
// is no conversation to resume.
std::vector<std::string> resumeConversation(Supervisor& d, const Session& from,
                                            const std::string& toHome);

// What one count of the session's transcript tells: its tokens, whether they are counted to
// the file's end, and the provider's own id of the conversation (a UUID) where the transcript
// names one.
struct ConversationReading {
    std::optional<TranscriptTokens> tokens;
    std::optional<std::string> thread;
    bool complete = false;
};
// What is known now, without reading; a count of what is new goes on in the background.
ConversationReading knownConversation(Supervisor& d, const Session& s);
// The same after the count has read on, at most `steps` steps and `wait` (see
// daemon/usage_counts.hpp).
asio::awaitable<ConversationReading> countConversation(Supervisor& d, std::shared_ptr<Session> s,
                                                       int steps, std::chrono::milliseconds wait);

}  // namespace quord
