/*
 * Turns session messages into history records and decides which earlier records can stand in for
 * them. buildRecords looks each message up by id among the existing records and copies an
 * unchanged one whole. Any other message goes through make, which stamps a new revision and, for
 * the user's text, tries to read it as question replies. That reading takes the message entirely
 * or not at all. messageTurns is a separate pass over such messages and shares no state with the
 * rest.
 */
#include "conversation/ConversationHistoryRecord.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <random>
#include <unordered_map>

namespace quorlex::conversation {

namespace {

constexpr std::string_view openTag = "<send_user_message_question_reply>";
constexpr std::string_view closeTag = "</send_user_message_question_reply>";

// `at` must lie inside `s`. `width` takes the byte length of the newline found: 1 for LF, VT, FF
// and CR, 2 for U+0085, 3 for U+2028 and U+2029. It is also 1 when the answer is false and means
// nothing then.
bool isNewline(std::string_view s, std::size_t at, std::size_t& width) {
    const auto c = static_cast<unsigned char>(s[at]);
    width = 1;
    if (c >= 0x0A && c <= 0x0D) return true;
    if (c == 0xC2 && at + 1 < s.size() && static_cast<unsigned char>(s[at + 1]) == 0x85) {
        width = 2;
        return true;
    }
    if (c == 0xE2 && at + 2 < s.size() && static_cast<unsigned char>(s[at + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[at + 2]) == 0xA8 || static_cast<unsigned char>(s[at + 2]) == 0xA9)) {
        width = 3;
        return true;
    }
    return false;
}

std::string_view trimNewlines(std::string_view s) {
    std::size_t width = 0;
    while (!s.empty() && isNewline(s, 0, width)) s.remove_prefix(width);
    // A newline is one to three bytes long, so the end is probed at each length. Requiring `width
    // == back` makes the newline reach exactly to the end: for LF followed by x, the probe two
    // bytes back finds LF with width 1, and cutting two bytes would take the x as well.
    for (bool trimmed = true; trimmed && !s.empty();) {
        trimmed = false;
        for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
            if (isNewline(s, s.size() - back, width) && width == back) {
                s.remove_suffix(back);
                trimmed = true;
                break;
            }
        }
    }
    return s;
}

// Blank after white space and newlines are taken from both ends (ASCII and the common
// Unicode separators).
bool blank(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t width = 0;
        if (c == ' ' || c == '\t' || isNewline(text, i, width)) {
            // A space or tab is settled before isNewline runs and leaves `width` at 0; the max
            // turns that into 1, without which the loop would stand still.
            i += std::max<std::size_t>(width, 1);
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0) {
            i += 2;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   static_cast<unsigned char>(text[i + 2]) <= 0x8A) {
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string freshRevision() {
    // Each thread seeds its own generator on first use, so concurrent callers need no lock.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    const std::uint64_t a = random(), b = random();
    char text[37];
    // The layout is that of a version 4 UUID: a fixed 4 opens the third group, and 0x8000 over 14
    // random bits makes the fourth begin with 8, 9, a or b. The 36 characters and the closing null
    // fill `text` exactly.
    std::snprintf(text, sizeof text, "%08x-%04x-4%03x-%04x-%012llx", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFF),
                  static_cast<unsigned>(0x8000 | ((b >> 48) & 0x3FFF)),
                  static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
    return text;
}

ConversationHistoryRecord ConversationHistoryRecord::make(std::string id, std::string author,
                                                          std::string text,
                                                          std::optional<std::int64_t> timestamp,
                                                          std::vector<std::string> images) {
    ConversationHistoryRecord r;
    r.id = std::move(id);
    r.revision = freshRevision();
    r.images = std::move(images);
    r.timestamp = timestamp;
    r.author = std::move(author);
    r.text = std::move(text);
    // fromUser reads `r.author`, so the author has to be in place by now; the parameters have been
    // moved from, hence `r.text` below.
    r.markdown = !r.fromUser();
    if (r.fromUser()) r.questionReplies = questionRepliesIn(r.text);
    return r;
}

std::optional<std::vector<QuestionReply>> ConversationHistoryRecord::questionRepliesIn(std::string_view text) {
    const auto trimmed = trimNewlines(text);
    // The length is tested first, so the two tags cannot share bytes and the subtraction for
    // `inner` cannot wrap below zero.
    if (trimmed.size() < openTag.size() + closeTag.size() || trimmed.substr(0, openTag.size()) != openTag ||
        trimmed.substr(trimmed.size() - closeTag.size()) != closeTag)
        return std::nullopt;
    const auto inner = trimmed.substr(openTag.size(), trimmed.size() - openTag.size() - closeTag.size());
    // With exceptions off, malformed JSON gives a discarded value, which is no array and leaves by
    // the next test.
    const auto json = nlohmann::json::parse(inner, nullptr, false);
    if (!json.is_array() || json.empty()) return std::nullopt;
    std::vector<QuestionReply> out;
    for (const auto& item : json) {
        if (!item.is_object() || item.size() != 3) return std::nullopt;
        for (const auto& [key, value] : item.items())
            if (!value.is_string()) return std::nullopt;
        const auto id = item.find("questionItemId");
        const auto question = item.find("question");
        const auto answer = item.find("answer");
        // With exactly three members, finding these three rules out any other key. The id must not
        // be empty, but it is not kept in the reply.
        if (id == item.end() || question == item.end() || answer == item.end()) return std::nullopt;
        if (id->get_ref<const std::string&>().empty() || blank(question->get<std::string>()) ||
            blank(answer->get<std::string>()))
            return std::nullopt;
        out.push_back({question->get<std::string>(), answer->get<std::string>()});
    }
    return out;
}

std::vector<ConversationHistoryRecord> buildRecords(const std::vector<SessionMessage>& messages,
                                                    const std::vector<ConversationHistoryRecord>& existing,
                                                    const client::CancellationToken& cancel) {
    std::unordered_map<std::string, const ConversationHistoryRecord*> byId;
    // When ids repeat, emplace keeps the first record. The map points into `existing`, which must
    // not change during the loop.
    for (const auto& r : existing) byId.emplace(r.id, &r);
    std::vector<ConversationHistoryRecord> out;
    out.reserve(messages.size());
    for (const auto& m : messages) {
        if (cancel.isCancelled()) break;
        const std::string author(m.role == "user" ? ConversationHistoryRecord::youAuthor
                                                  : ConversationHistoryRecord::assistantAuthor);
        const auto found = byId.find(m.id);
        if (found != byId.end()) {
            const auto& old = *found->second;
            // make derives `markdown` and `questionReplies` from the author and text, so those two
            // need no comparison of their own.
            if (old.text == m.text && old.author == author && old.timestamp == m.timestamp &&
                old.images == m.images) {
                out.push_back(old);
                continue;
            }
        }
        out.push_back(ConversationHistoryRecord::make(m.id, author, m.text, m.timestamp, m.images));
    }
    return out;
}

std::map<std::string, ProviderTurn> messageTurns(const std::vector<SessionMessage>& messages) {
    std::map<std::string, ProviderTurn> out;
    for (const auto& m : messages) {
        if (m.providerTurn) {
            out[m.id] = *m.providerTurn;
        } else {
            // The last message of a repeated id decides, so one without a turn removes what an
            // earlier one stored.
            out.erase(m.id);
        }
    }
    return out;
}

}  // namespace quorlex::conversation
