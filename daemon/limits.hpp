// Bounds on what callers may store or relay through the daemon, so that one request cannot
// make every later snapshot slow or a holder refuse its line. Over-long texts are refused
// with "invalid_params" naming the field and its bound.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/rpc.hpp"
#include "protocol/json_writer.hpp"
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
// Every workspace reply carries all queued prompts, the listed screen lines, all board tasks,
// every local session and the kept notifications, and the app refuses a reply past its 64 MiB
// cap whole. So each of these budgets counts what its texts take in the reply, escapes
// included (a control character takes six bytes there): 8 each for the prompts, the screens
// and the board's tasks, 4 each for the paired computers' sessions, the local sessions' own
// texts and the notifications, 36 MiB in all. The 100 newest board threads (two 16 KiB texts
// each) take 19 MiB more when all escaped six-fold, which leaves 9 MiB for the keys, ids and
// numbers of up to 40,000 queued prompts and 10,000 tasks, and the lists bounded by their
// count alone: 256 board subscriptions, the router's profiles and pins, the devices.
inline std::size_t wireBytes(std::string_view text) { return quor_protocol::json_escaped_size(text); }
// The prompts queued over all sessions together, and the one each was last given (which
// replaces the one taken from its queue, or is checked as it is given), so that a few full
// queues never cost the user the whole view.
inline constexpr std::size_t kMaxQueuedPromptBytes = 8u << 20;
// A paired router's prompts together take at most this share of it (counted over theirs
// only): routers granted "send" can never leave the owner's queue.add without room.
inline constexpr std::size_t kPeerQueuedPromptShareDivisor = 2;
// Tests reach the bound with a few prompts by lowering it here; it is never raised.
inline constexpr const char* kQueuedPromptBytesEnv = "QUORD_MAX_QUEUED_PROMPT_BYTES";

// Every local session, ended ones until closed, goes into each workspace reply with its
// screen (at most 200 rows of 400 cells, as the holder clamps them), so their number is held
// to what keeps that reply under the app's size cap.
inline constexpr std::size_t kMaxLocalSessions = 200;
inline constexpr const char* kLocalSessionsEnv = "QUORD_MAX_LOCAL_SESSIONS";
// Their own texts (title, folder, names, status pills, badges) share one budget, each
// session also at a fixed cost for its keys and numbers and each pill for its own. A spawn or a change that would take them past it is refused; one that shrinks a
// session never is, so sessions stored past a lowered bound can still be tidied.
inline constexpr std::size_t kMaxLocalSessionBytes = 4u << 20;
inline constexpr std::size_t kLocalSessionEntryBytes = 2048;
inline constexpr std::size_t kStatusPillEntryBytes = 48;
inline constexpr const char* kLocalSessionBytesEnv = "QUORD_MAX_LOCAL_SESSION_BYTES";
// A reply that lists sessions carries each one's screen lines cut to what the app shows of a
// line, and all of them together within one budget, so long lines of many screens (a cell
// holds combining marks too) never take it past the app's size cap.
inline constexpr std::size_t kMaxListedLineBytes = 8u << 10;
inline constexpr std::size_t kMaxListedScreenBytes = 8u << 20;
inline constexpr const char* kListedScreenBytesEnv = "QUORD_MAX_LISTED_SCREEN_BYTES";
// Each paired computer streams up to kMaxPeerSessions sessions into the workspace.
inline constexpr std::size_t kMaxRemoteDevices = 16;
inline constexpr const char* kRemoteDevicesEnv = "QUORD_MAX_REMOTE_DEVICES";
// The sessions paired computers stream (up to 16 × kMaxPeerSessions) share one budget in each
// listing, their texts counted escaped and each also at a fixed cost for its keys and
// numbers. Each computer has an even part of it, and what one leaves goes to the others; a
// computer's sessions past its part are left out of that listing in the order they come,
// and stay on their computer.
inline constexpr std::size_t kMaxRemoteSessionBytes = 4u << 20;
inline constexpr std::size_t kRemoteSessionEntryBytes = 512;
inline constexpr const char* kRemoteSessionBytesEnv = "QUORD_MAX_REMOTE_SESSION_BYTES";
// Every task of the board, done ones too, goes into each workspace reply. Its text, channel,
// labels, needs and the reason it was blocked count against one budget, each label and need
// also at the cost of a value of its own, so neither long texts nor many tiny entries take
// that reply past the app's bounds.
inline constexpr std::size_t kMaxBoardTasks = 10000;
inline constexpr std::size_t kMaxBoardTaskBytes = 8u << 20;
inline constexpr std::size_t kBoardEntryBytes = 160;
// The board's subscriptions (a channel and a project name each), all in every reply.
inline constexpr std::size_t kMaxBoardChannels = 256;
inline constexpr const char* kBoardTasksEnv = "QUORD_MAX_BOARD_TASKS";
inline constexpr const char* kBoardTaskBytesEnv = "QUORD_MAX_BOARD_TASK_BYTES";
// The kept notifications together, counted as they go on the wire.
inline constexpr std::size_t kMaxNotificationBytes = 4u << 20;
inline constexpr const char* kNotificationBytesEnv = "QUORD_MAX_NOTIFICATION_BYTES";

// `bound`, or a smaller one the environment variable `env` names; tests use it to reach a
// bound with a few requests, and it can never raise one.
inline std::size_t loweredBound(const char* env, std::size_t bound) {
    const char* v = std::getenv(env);
    if (!v || !*v) return bound;
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(v, &end, 10);
    if (errno != 0 || *end != '\0' || n >= bound) return bound;
    return static_cast<std::size_t>(n);
}

// What a paired router reports is held to what this router would report of itself: sessions
// per router, hosts in its directory (only its own is read), events of an activity page, and
// a conversation page's messages, each message's text and the page's texts together.
inline constexpr std::size_t kMaxPeerSessions = kMaxLocalSessions;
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
