// The one shape in which every conversation reader hands a message to the history views:
// daemon history pages and provider transcripts alike become these records, and the views
// render only records. A record's revision is new with every build, so a reading place kept
// on a revision is dropped when the message it points at was rewritten.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/Cancellation.hpp"
#include "model/SessionMessagePage.hpp"

namespace quorlex::conversation {

struct QuestionReply {
    std::string question;
    std::string answer;
    bool operator==(const QuestionReply&) const = default;
};

struct ConversationHistoryRecord {
    std::string id;
    std::string revision;
    std::optional<std::uint64_t> fileOffset;  // the line's offset, for a transcript message
    std::vector<std::string> images;           // attachment ids, in message order
    std::optional<std::int64_t> timestamp;     // whole seconds
    std::string author;                        // "You", or the agent's name
    std::string text;
    // The agent's text is shown as markdown; the user's never is.
    bool markdown = false;
    std::optional<std::vector<QuestionReply>> questionReplies;

    bool operator==(const ConversationHistoryRecord&) const = default;
    bool fromUser() const { return author == youAuthor; }
    static constexpr std::string_view youAuthor = "You";
    static constexpr std::string_view assistantAuthor = "Assistant";

    // A record with a fresh revision; the user's records carry their question replies.
    static ConversationHistoryRecord make(std::string id, std::string author, std::string text,
                                          std::optional<std::int64_t> timestamp,
                                          std::vector<std::string> images = {});
    // The answers of a question-reply message, none for any other text.
    static std::optional<std::vector<QuestionReply>> questionRepliesIn(std::string_view text);
};

std::string freshRevision();

// Daemon history messages as records: "You" for the role "user", "Assistant" for any other.
// A record of `existing` with the same id, author, text, time and images is kept as it was,
// revision included, so a reading place on it survives the rebuild. Once `cancel` is cancelled
// it stops after the message in hand and returns what it has so far, which nobody wants.
std::vector<ConversationHistoryRecord> buildRecords(const std::vector<SessionMessage>& messages,
                                                    const std::vector<ConversationHistoryRecord>& existing,
                                                    const client::CancellationToken& cancel = {});
// The provider turn of each message that carries one, by message id.
std::map<std::string, ProviderTurn> messageTurns(const std::vector<SessionMessage>& messages);

}  // namespace quorlex::conversation
