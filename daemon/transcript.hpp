// A session's conversation read from its provider's own transcript: the per-project JSON
// lines of Claude Code, the session files of Codex. Pages are read backwards from the end in
// bounded chunks, so a page costs the same on a transcript of any size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "daemon/rpc.hpp"
#include "model/ProviderTurn.hpp"

namespace quord {

enum class TranscriptDialect { claude, codex };

// Records longer than this are skipped (and counted), never held.
inline constexpr std::size_t kMaxTranscriptRecord = 8u << 20;
inline constexpr std::size_t kMaxPageMessages = 40;
inline constexpr std::size_t kMaxMessageImages = 16;
// How far back one page reads before it answers with what it found.
inline constexpr std::size_t kMaxPageScanBytes = 16u << 20;

struct TranscriptFile {
    std::string path;
    TranscriptDialect dialect = TranscriptDialect::claude;
};

// What the transcript of a session must match: its provider, folder and start.
struct TranscriptOwner {
    std::string provider;  // "claude" or "codex"
    std::string cwd;
    std::int64_t startedAt = 0;
    std::optional<std::int64_t> endedAt;
    std::string home;  // the provider's home folder ($HOME/.claude or $HOME/.codex)
    std::vector<std::string> taken;  // files already known to be other sessions'
};

// The one transcript written by that session: a regular file of ours, reached without
// symbolic links, modified while the session ran. Refuses "history_unavailable" when there
// is none and "history_ambiguous" when several sessions' files would fit.
TranscriptFile findTranscript(const TranscriptOwner& owner);

// A record's time in milliseconds. A provider may write the zone as Z, +0200 or +02:00.
std::optional<std::int64_t> transcriptTimeMs(std::string_view stamp);

// The transcript the running agent `pid` writes now, as the program itself tells it: Claude
// Code's record of its process (<home>/sessions/<pid>.json names the conversation, and /clear
// names a new one), or the one rollout file of the folder that a Codex process of its tree
// holds open. None when the program tells nothing, or tells of a file that is not a private
// regular file of `owner`'s folder.
std::optional<TranscriptFile> liveTranscript(const TranscriptOwner& owner, int pid);

// The provider's own id of the conversation (a Codex session's id), read from its header.
std::optional<std::string> transcriptConversationId(const TranscriptFile& file);

struct TranscriptMessage {
    std::string id;  // the byte offset of its record
    std::string role;
    std::string text;
    std::optional<std::string> timestamp;
    std::int64_t imageCount = 0;
    // The provider's turn a user message began, as far as the transcript tells it.
    std::optional<quorlex::ProviderTurn> turn;
};

// One user or assistant message of a record, in either dialect; none for any other record.
std::optional<TranscriptMessage> transcriptMessageOf(const std::string& line,
                                                     TranscriptDialect dialect);

// Gives each user message of `messages` (ids are record offsets) the turn it began: read
// forward from the message, at most kMaxPageScanBytes each, until the program ends the turn
// or the next one begins. A message whose turn tells nothing beyond its start gets none.
void readPromptTurns(int fd, std::size_t size, TranscriptDialect dialect,
                     std::vector<TranscriptMessage>& messages);

struct TranscriptPage {
    std::vector<TranscriptMessage> messages;  // oldest first
    std::optional<std::string> before;
    std::int64_t oversizedSkipped = 0;
};

// The page ending before `before` (a cursor an earlier page gave), newest when absent. An
// unfinished last record (being written) is left for the next read.
TranscriptPage readTranscriptPage(const TranscriptFile& file,
                                  const std::optional<std::string>& before, std::size_t limit);

// The image `id` ("<message id>.<index>") as base64 with its media type checked.
struct TranscriptImage {
    std::string id;
    std::string data;
};
TranscriptImage readTranscriptImage(const TranscriptFile& file, const std::string& id);

struct TranscriptTokens {
    std::uint64_t total = 0, input = 0, output = 0, cacheRead = 0, cacheWrite = 0;
    std::optional<std::uint64_t> reasoning;  // Codex counts it inside the output
    std::optional<std::string> model;
    bool any = false;
};
// How far a count has read one transcript, so the next count reads only what was appended.
// Claude streams one reply over consecutive records; only the latest replies are kept to
// tell a repeat from a new one, so the scan stays small on a conversation of any length.
struct TranscriptUsageScan {
    struct Reply {
        std::uint64_t input = 0, output = 0, cacheRead = 0, cacheWrite = 0;
    };
    static constexpr std::size_t kRecentReplies = 256;
    // The file read: its identity and its size when it was last read.
    std::uint64_t device = 0, inode = 0;
    std::size_t size = 0;
    std::size_t offset = 0;  // just past the last whole record read
    bool skipping = false;   // inside an oversized record at `offset`
    bool caughtUp = false;   // every whole record up to `size` is counted
    // Of the bytes just before `offset`: a file rewritten in place reads again from its start.
    std::uint64_t tailHash = 0;
    TranscriptTokens tokens;
    Reply sum;
    std::vector<std::pair<std::string, Reply>> recent;  // oldest first
    std::int64_t anonymous = 0;
    // The conversation's id, as transcriptConversationId() gives it, from the header record
    // once the count has read past it.
    std::optional<std::string> conversationId;
};

// The least one step of a count reads (unless the file ends first): more than one record
// may hold, so every step moves on.
inline constexpr std::size_t kMinUsageStepBytes = kMaxTranscriptRecord + (1u << 20);

// The conversation's token usage (streamed records of one reply counted once). Reads the
// file forward record by record, holding one record at a time, from where `scan` stopped,
// at most `budget` bytes (never less than kMinUsageStepBytes); `scan.caughtUp` tells whether
// it reached the end. Another file at the path, one cut shorter or one whose bytes before
// `scan.offset` changed is read again from its start; one that cannot be opened empties
// `scan`. The header record gives `scan.conversationId` on the way.
TranscriptTokens readTranscriptUsage(const TranscriptFile& file, TranscriptUsageScan& scan,
                                     std::size_t budget = SIZE_MAX);
TranscriptTokens readTranscriptUsage(const TranscriptFile& file);

}  // namespace quord
