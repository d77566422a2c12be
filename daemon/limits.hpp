// Bounds on what callers may store or relay through the daemon, so that one request cannot
// make every later snapshot slow or a holder refuse its line. Over-long texts are refused
// with "invalid_params" naming the field and its bound.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/rpc.hpp"
#include "protocol/text.hpp"

namespace quord {

inline constexpr std::size_t kMaxNameBytes = quor_protocol::max_name_bytes;
inline constexpr std::size_t kMaxTitleBytes = quor_protocol::max_title_bytes;
inline constexpr std::size_t kMaxBodyBytes = quor_protocol::max_body_bytes;
inline constexpr std::size_t kMaxPathBytes = quor_protocol::max_path_bytes;
inline constexpr std::size_t kMaxInputBytes = 8u << 20;  // one input request
// Input goes to the holder in pieces whose request lines it takes (bytes travel as numbers).
inline constexpr std::size_t kInputChunkBytes = 64u << 10;
inline constexpr std::size_t kMaxHolderNoteChars = 2000;  // a holder's notification text
inline constexpr std::size_t kMaxStatusPills = 32;
inline constexpr std::size_t kMaxQueuedPrompts = 200;
// The prompts queued over all sessions together: every workspace reply carries them, and the
// app refuses a reply past its size cap whole, so a few full queues must not cost the user
// the whole view.
inline constexpr std::size_t kMaxQueuedPromptBytes = 16u << 20;
// A paired router's prompts together take at most this share of it (counted over theirs
// only): routers granted "send" can never leave the owner's queue.add without room.
inline constexpr std::size_t kPeerQueuedPromptShareDivisor = 2;
// Tests reach the bound with a few prompts by lowering it here; it is never raised.
inline constexpr const char* kQueuedPromptBytesEnv = "QUORD_MAX_QUEUED_PROMPT_BYTES";

// What a paired router reports is held to what this router would report of itself: sessions
// per router, hosts in its directory (only its own is read), events of an activity page, and
// a conversation page's messages, each message's text and the page's texts together.
inline constexpr std::size_t kMaxPeerSessions = 500;
inline constexpr std::size_t kMaxPeerHosts = 16;
inline constexpr std::size_t kMaxActivityEvents = 200;
inline constexpr std::size_t kMaxPageMessageBytes = quor_protocol::max_page_message_bytes;
inline constexpr std::size_t kMaxPeerPageBytes = quor_protocol::max_page_text_bytes;
// The rows of a paired router's screen shown as a streamed session's screen.
inline constexpr std::size_t kMaxScreenLines = 1000;

// A task's labels and needs go into every workspace reply, so they are held like its text.
inline constexpr std::size_t kMaxTaskLabels = 64;
inline constexpr std::size_t kMaxTaskNeeds = 64;

inline void checkLength(std::string_view field, std::string_view text, std::size_t max) {
    if (text.size() > max)
        throw RpcError(error_code::invalid_params,
                       std::string(field) + " is longer than " + std::to_string(max) + " bytes");
}

// What arrives from a paired router is cut to the same bounds instead, at a character's start.
using quor_protocol::clip_to_bytes;

template <class T>
void checkLength(std::string_view field, const std::optional<T>& text, std::size_t max) {
    if (text) checkLength(field, *text, max);
}

}  // namespace quord
