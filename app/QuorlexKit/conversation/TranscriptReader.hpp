// Reads a provider transcript that grows while it is read: backward pages of at most twelve
// messages, the pages a saved bookmark describes, and a live forward read that follows the
// file and tells whether the agent is working. Reads are bounded (chunks of 512 KiB, lines of
// at most 8 MiB held) and never load a whole transcript; each read opens the file anew
// through its guard, so a file replaced or rewritten under the reader fails the read.
// Every call blocks on file reads: run it off the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "conversation/TranscriptRecords.hpp"
#include "model/FileReadError.hpp"
#include "store/TranscriptBookmark.hpp"
#include "terminal/GuardedFiles.hpp"
#include "terminal/TerminalConversationHistory.hpp"

namespace quorlex::conversation {

inline constexpr std::size_t transcriptChunk = 524'288;
inline constexpr std::size_t transcriptLineLimit = 8'388'608;
inline constexpr std::size_t transcriptPageMessages = 12;
inline constexpr std::size_t liveBoundary = 128;

using TranscriptReadError = FileReadError;

struct TranscriptPage {
    std::vector<TranscriptMessage> messages;  // oldest first
    std::optional<std::uint64_t> earlier;     // absent when the page reached the start
    std::uint64_t end = 0;
};

using store::TranscriptBookmark;

struct LiveCursor {
    std::uint64_t offset = 0;
    std::string fragment;
    bool skippingOversizedLine = false;
    std::string boundary;  // up to 128 bytes that end at `offset`
};

struct LiveBatch {
    std::vector<TranscriptMessage> messages;
    std::optional<Activity> activity;
    LiveCursor cursor;
    bool caughtUp = false;
};

// An opened transcript: the guard checks it is still the file it was found as.
struct TranscriptSource {
    std::function<terminal::VerifiedFile()> open;
    TranscriptDialect dialect = TranscriptDialect::codexResponses;
    std::int32_t device = 0;
    std::uint64_t inode = 0;
    std::function<bool()> cancelled;
    // The resolved Codex transcript, whose user messages then carry their images.
    std::optional<terminal::TerminalConversationHistory> history;

    // A resolved Codex transcript, reopened with its identity checks on every read.
    static TranscriptSource codex(const terminal::TerminalConversationHistory& history, TranscriptDialect dialect);
    // A transcript file of ours at `path` (Claude Code's are found by the daemon's rules).
    static TranscriptSource file(const std::string& path, TranscriptDialect dialect);
};

// The resolved transcript opened again: the same file, the registry unchanged, the header
// still naming the thread.
terminal::VerifiedFile reopen(const terminal::TerminalConversationHistory& history);

TranscriptPage readPage(const TranscriptSource& source, std::optional<std::uint64_t> before);
std::optional<TranscriptPage> restorePage(const TranscriptSource& source, const TranscriptBookmark& bookmark);
// Live reads always read a Codex transcript's event records.
LiveBatch readLive(const TranscriptSource& source, const std::optional<LiveCursor>& after);

}  // namespace quorlex::conversation
