/*
 * Turns one JSON line into at most one message, plus an activity for event records.
 * transcriptMessage picks the parser for the dialect; each parser checks the record's shape from
 * the outside in, takes the text out and passes it to made, which adds time and images and drops
 * blank messages. A check that does not hold ends in an empty result instead of an exception, so
 * callers can feed in half-written or foreign lines. The functions share no state, and the id is
 * passed through as the caller gave it.
 */
#include "conversation/TranscriptRecords.hpp"

#include <nlohmann/json.hpp>

#include "conversation/TranscriptImages.hpp"
#include "model/JsonFields.hpp"
#include "model/SessionMessagePage.hpp"

namespace quorlex::conversation {

namespace {

using nlohmann::json;

// The pointer leads into `object` and lives no longer than it. A key holding JSON null gives a
// pointer to that null, not nullptr, so present and absent keys stay distinct.
const json* member(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Accepts nullptr, so the result of member can be passed straight in. The type is tested first
// because get_ref throws on a mismatch.
bool isString(const json* value, std::string_view text) {
    return value && value->is_string() && value->get_ref<const std::string&>() == text;
}

std::optional<std::string> stringAt(const json& object, const char* key) {
    const auto* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<json> objectLine(std::string_view line) {
    // With exceptions turned off, bad JSON comes back as a discarded value, so a line cut in the
    // middle simply gives nothing.
    auto parsed = json::parse(line, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

// Empty text counts as blank. Only these ASCII characters are white space here, so a no-break
// space counts as text.
bool blankText(const std::string& text) {
    return text.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

// The pieces of `content` whose "type" is `type` and that carry a string "text"; none when
// the content is not a list of objects.
std::optional<std::string> joinedPieces(const json* content, std::string_view type) {
    if (!content || !content->is_array()) return std::nullopt;
    std::string text;
    bool any = false;
    for (const auto& piece : *content) {
        // One element that is not an object voids the whole list, while an object of another type
        // is just skipped. A list without a match therefore gives an empty string, not nullopt.
        if (!piece.is_object()) return std::nullopt;
        const auto* t = member(piece, "text");
        if (!isString(member(piece, "type"), type) || !t || !t->is_string()) continue;
        // The flag, not the text's length, decides on the separator, so an empty first piece still
        // gets its line break: "" and "a" give "\na".
        if (any) text += '\n';
        text += t->get_ref<const std::string&>();
        any = true;
    }
    return text;
}

std::optional<std::int64_t> lineTime(const json& line) {
    const auto text = stringAt(line, "timestamp");
    return text ? transcriptTime(*text) : std::nullopt;
}

// A user message keeps its images even when it has no words.
std::optional<TranscriptMessage> made(const json& line, std::uint64_t id, std::string_view author,
                                      std::optional<std::string> text,
                                      const terminal::TerminalConversationHistory* history = nullptr,
                                      std::string_view bytes = {}) {
    // No text at all means the record did not have the expected shape, and then images are not
    // looked for either.
    if (!text) return std::nullopt;
    std::vector<std::string> images;
    // The image ids are derived from the raw bytes and offset of the line, so `bytes` must be the
    // very line that was parsed.
    if (history && author == "You") images = importedImageIDs(*history, bytes, id);
    if (blankText(*text) && images.empty()) return std::nullopt;
    return TranscriptMessage{id, std::string(author), std::move(*text), lineTime(line), std::move(images)};
}

}  // namespace

std::optional<std::int64_t> transcriptTime(std::string_view text) { return parseMessageTime(text); }

EventLine eventMessage(std::string_view text, std::uint64_t id, const terminal::TerminalConversationHistory* history) {
    const auto line = objectLine(text);
    if (!line || !isString(member(*line, "type"), "event_msg")) return {};
    const auto* payload = member(*line, "payload");
    if (!payload || !payload->is_object()) return {};
    const auto kind = stringAt(*payload, "type");
    if (!kind) return {};
    // Turn marks carry no message, only the activity that readLive reports; transcriptMessage
    // drops it.
    if (*kind == "task_started" || *kind == "turn_started") return {std::nullopt, Activity::working};
    if (*kind == "task_complete" || *kind == "turn_complete" || *kind == "turn_aborted")
        return {std::nullopt, Activity::ready};
    // The object the text is taken from and visibleRecord judges: the payload itself, or the item
    // inside it for item_completed.
    const json* source = payload;
    std::string_view author;
    std::optional<std::string> body;
    if (*kind == "item_completed") {
        source = member(*payload, "item");
        if (!source || !source->is_object()) return {};
        const auto item = stringAt(*source, "type");
        if (!item) return {};
        // A finished tool step shows no text, but the turn goes on, so it still reports working.
        if (*item == "CommandExecution" || *item == "McpToolCall" || *item == "WebSearch" || *item == "FileChange")
            return {std::nullopt, Activity::working};
        if (*item != "UserMessage" && *item != "AgentMessage") return {};
        author = *item == "UserMessage" ? "You" : codexAuthor;
        // The piece types differ in case, "text" for the user and "Text" for the agent, and the
        // comparison is exact.
        body = joinedPieces(member(*source, "content"), *item == "UserMessage" ? "text" : "Text");
    } else if (*kind == "user_message" || *kind == "agent_message") {
        author = *kind == "user_message" ? "You" : codexAuthor;
        // A missing message becomes empty text rather than nullopt, so a user record with only
        // images still passes made.
        body = stringAt(*payload, "message").value_or("");
    } else {
        return {};
    }
    if (!visibleRecord(*source)) return {};
    return {made(*line, id, author, std::move(body), history, text), std::nullopt};
}

std::optional<TranscriptMessage> responseMessage(std::string_view text, std::uint64_t id,
                                                 const terminal::TerminalConversationHistory* history) {
    const auto line = objectLine(text);
    if (!line || !isString(member(*line, "type"), "response_item")) return std::nullopt;
    const auto* payload = member(*line, "payload");
    if (!payload || !payload->is_object() || !isString(member(*payload, "type"), "message")) return std::nullopt;
    const auto role = stringAt(*payload, "role");
    const auto* content = member(*payload, "content");
    if (!role || !content || !content->is_array()) return std::nullopt;
    for (const auto& piece : *content)
        if (!piece.is_object()) return std::nullopt;
    // An absent recipient is accepted, but a present one must be the string "all"; even a null
    // drops the message.
    const auto* recipient = member(*payload, "recipient");
    if (recipient && !isString(recipient, "all")) return std::nullopt;
    if (*role == "user") {
        // Only the pieces the user typed: the kinds list tells them from injected context.
        const auto* meta = member(*payload, "internal_chat_message_metadata_passthrough");
        const auto* kinds = meta && meta->is_object() ? member(*meta, "content_item_kinds") : nullptr;
        // Kinds and content are matched by index, so three pieces with two kinds cannot be told
        // apart and the message is dropped.
        if (!kinds || !kinds->is_array() || kinds->size() != content->size()) return std::nullopt;
        std::string body;
        bool any = false;
        for (std::size_t i = 0; i < content->size(); ++i) {
            // A kind that is not a string drops the message, even if earlier pieces were already
            // taken.
            if (!(*kinds)[i].is_string()) return std::nullopt;
            const auto& piece = (*content)[i];
            const auto* t = member(piece, "text");
            if ((*kinds)[i] != "user.text" || !isString(member(piece, "type"), "input_text") || !t ||
                !t->is_string())
                continue;
            if (any) body += '\n';
            body += t->get_ref<const std::string&>();
            any = true;
        }
        return made(*line, id, "You", std::move(body), history, text);
    }
    if (*role != "assistant") return std::nullopt;
    // The phase is required: an assistant message without one, or with another value, is dropped.
    const auto* phase = member(*payload, "phase");
    if (!isString(phase, "commentary") && !isString(phase, "final_answer")) return std::nullopt;
    if (isString(member(*payload, "channel"), "analysis")) return std::nullopt;
    return made(*line, id, codexAuthor, joinedPieces(content, "output_text").value_or(""));
}

std::optional<TranscriptMessage> claudeMessage(std::string_view text, std::uint64_t id) {
    const auto line = objectLine(text);
    if (!line) return std::nullopt;
    const auto type = stringAt(*line, "type");
    if (!type || (*type != "user" && *type != "assistant")) return std::nullopt;
    // Side chains are sub-agents' own talk; meta records are the program's, not the user's.
    const auto* side = member(*line, "isSidechain");
    const auto* meta = member(*line, "isMeta");
    // Only a boolean true filters the record; a missing flag or one of another type lets it
    // through.
    if ((side && side->is_boolean() && side->get<bool>()) || (meta && meta->is_boolean() && meta->get<bool>()))
        return std::nullopt;
    const auto* message = member(*line, "message");
    if (!message || !message->is_object()) return std::nullopt;
    const auto* content = member(*message, "content");
    const std::string_view author = *type == "user" ? std::string_view("You") : claudeAuthor;
    if (content && content->is_string()) return made(*line, id, author, content->get<std::string>());
    // A user record whose list has no text pieces gives an empty body here, which made then drops.
    auto body = joinedPieces(content, "text");
    // Tool calls of the agent show as one line each, so the reader sees what it did.
    if (*type == "assistant" && content && content->is_array()) {
        for (const auto& piece : *content) {
            if (!piece.is_object() || !isString(member(piece, "type"), "tool_use")) continue;
            const auto name = stringAt(piece, "name").value_or("tool");
            // The body is unset if the list held something other than an object, but tool lines
            // are still shown. They follow all the text: "A", a tool named Bash, then "B" gives
            // "A", "B" and "`Bash`" on three lines.
            if (!body) body.emplace();
            if (!body->empty()) *body += '\n';
            *body += "`" + name + "`";
        }
    }
    return made(*line, id, author, std::move(body));
}

std::optional<TranscriptMessage> transcriptMessage(TranscriptDialect dialect, std::string_view line,
                                                   std::uint64_t id,
                                                   const terminal::TerminalConversationHistory* history) {
    switch (dialect) {
        case TranscriptDialect::codexEvents:
            return eventMessage(line, id, history).message;
        case TranscriptDialect::codexResponses:
            return responseMessage(line, id, history);
        case TranscriptDialect::claude:
            return claudeMessage(line, id);
    }
    // The switch has no default, so a compiler can warn about a dialect left out; this line is
    // reached only by a value outside the enum.
    return std::nullopt;
}

}  // namespace quorlex::conversation
