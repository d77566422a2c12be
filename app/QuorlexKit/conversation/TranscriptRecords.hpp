// One line of a provider transcript as at most one conversation message. A Codex transcript
// carries the conversation twice, as event records and as response items; a Claude Code
// transcript once, as user and assistant records. Lines of other kinds, malformed lines and
// filtered records give nothing; parsing never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorlex::terminal {
struct TerminalConversationHistory;
}

namespace quorlex::conversation {

struct TranscriptMessage {
    std::uint64_t id = 0;  // the offset of the message's line
    std::string author;    // "You", or the agent
    std::string text;
    std::optional<std::int64_t> timestamp;
    std::vector<std::string> images;
    bool operator==(const TranscriptMessage&) const = default;
};

enum class Activity { working, ready };

struct EventLine {
    std::optional<TranscriptMessage> message;
    std::optional<Activity> activity;
};

// Which of a transcript's records a page shows.
enum class TranscriptDialect { codexEvents, codexResponses, claude };

inline constexpr std::string_view codexAuthor = "Codex";
inline constexpr std::string_view claudeAuthor = "Claude";

// With a resolved Codex transcript given, a user message carries the images of its line.
EventLine eventMessage(std::string_view line, std::uint64_t id,
                       const terminal::TerminalConversationHistory* history = nullptr);
std::optional<TranscriptMessage> responseMessage(std::string_view line, std::uint64_t id,
                                                 const terminal::TerminalConversationHistory* history = nullptr);
std::optional<TranscriptMessage> claudeMessage(std::string_view line, std::uint64_t id);
std::optional<TranscriptMessage> transcriptMessage(TranscriptDialect dialect, std::string_view line,
                                                   std::uint64_t id,
                                                   const terminal::TerminalConversationHistory* history = nullptr);

// A record's time stamp read as the daemon's history messages are, in whole seconds.
std::optional<std::int64_t> transcriptTime(std::string_view text);

}  // namespace quorlex::conversation
