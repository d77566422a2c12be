// Reading history pages; paging refuses anything that would not make progress, so a reader
// that keeps asking for older pages always ends.
#include "model/SessionMessagePage.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <regex>

#include "protocol/text.hpp"

namespace quorlex {

namespace {

// Only ASCII whitespace counts as blank, and an empty string is blank too.
bool blank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

bool conversational(const std::string& role) { return role == "user" || role == "assistant"; }

// Rounds toward minus infinity, also before 1970: -500 gives -(1499 / 1000) = -1, where plain
// division would give 0; -1000 stays -1.
std::int64_t floorSeconds(std::int64_t ms) { return ms >= 0 ? ms / 1000 : -((999 - ms) / 1000); }

}  // namespace

// Provider transcripts stamp messages with fractional seconds. The zone is written without a
// colon: Z or a signed offset such as +0200.
std::optional<std::int64_t> parseMessageTimeMs(std::string_view text) {
    std::string whole(text);
    std::int64_t ms = 0;
    // The date and time up to the seconds take 19 characters, so a fraction can only start at
    // index 19.
    if (const auto dot = whole.find('.', 19); dot == 19) {
        auto end = dot + 1;
        while (end < whole.size() && std::isdigit(static_cast<unsigned char>(whole[end]))) {
            // Digits past the third are skipped but still consumed, so .123456 counts as 123 ms.
            if (end - dot <= 3) ms = ms * 10 + (whole[end] - '0');
            ++end;
        }
        // Pads short fractions to milliseconds: .5 is read as 5 and becomes 500.
        for (auto digits = end - dot - 1; digits < 3; ++digits) ms *= 10;
        // A dot without digits stays in the text, and the length or sign check below then refuses
        // it.
        if (end > dot + 1) whole.erase(dot, end - dot);
    }
    // Without the fraction, 20 characters is the Z form and 24 the offset form. The colon goes in
    // at index 22, turning +0200 into +02:00 for the parser; an offset already written with a
    // colon makes 25 and is refused.
    if (whole.size() == 24) {
        if (whole[19] != '+' && whole[19] != '-') return std::nullopt;
        whole.insert(22, 1, ':');
    } else if (whole.size() != 20) {
        return std::nullopt;
    }
    const auto seconds = parseInternetDateTime(whole);
    if (!seconds) return std::nullopt;
    return *seconds * 1000 + ms;
}

std::optional<std::int64_t> parseMessageTime(std::string_view text) {
    const auto ms = parseMessageTimeMs(text);
    if (!ms) return std::nullopt;
    return floorSeconds(*ms);
}

// A missing id, role or text fails the decode, while a timestamp that is no string or cannot be
// parsed just leaves the field empty. Images and the provider turn are read for user messages
// alone.
SessionMessage SessionMessage::fromJson(const Json& value) {
    const ObjectReader in(value);
    SessionMessage out;
    out.id = in.required<std::string>("id");
    out.role = in.required<std::string>("role");
    out.text = in.required<std::string>("text");
    quor_protocol::clip_to_bytes(out.id, quor_protocol::max_name_bytes);
    quor_protocol::clip_to_bytes(out.role, quor_protocol::max_name_bytes);
    if (const Json* stamp = in.get("timestamp"); stamp && stamp->is_string())
        out.timestamp = parseMessageTime(stamp->get_ref<const std::string&>());
    if (out.role == "user") {
        if (const Json* images = in.get("images")) {
            if (!images->is_array()) throw DecodeError("expected an array", "images");
            // What lies past the kept images is never looked at.
            for (std::size_t i = 0; i < std::min(images->size(), maxImages); ++i) {
                auto id = ObjectReader((*images)[i]).required<std::string>("id");
                quor_protocol::clip_to_bytes(id, quor_protocol::max_name_bytes);
                out.images.push_back(std::move(id));
            }
        }
        out.providerTurn = in.lenient<ProviderTurn>("provider_turn");
    }
    return out;
}

OrderedJson SessionMessage::toJson() const {
    ObjectWriter out;
    out.put("id", id).put("role", role).put("text", text);
    if (timestamp) out.put("timestamp", formatInternetDateTime(*timestamp));
    OrderedJson json = out.take();
    // A user message gets an images array even when it has none; other roles get no such key.
    if (role == "user") {
        json["images"] = OrderedJson::array();
        for (const auto& image : images) json["images"].push_back({{"id", image}});
        if (providerTurn) json["provider_turn"] = providerTurn->toJson();
    }
    return json;
}

OrderedJson SessionMessagePage::toJson() const {
    ObjectWriter out;
    out.put("id", id).put("started_at", startedAt).put("messages", messages);
    out.putOptional("before", before).putOptional("oversized_records_skipped",
                                                  oversizedRecordsSkipped);
    return out.take();
}

SessionMessagePage SessionMessagePage::fromJson(const Json& value) {
    const ObjectReader in(value);
    SessionMessagePage out;
    out.id = in.required<std::string>("id");
    out.startedAt = in.required<std::int64_t>("started_at");
    out.messages = in.required<std::vector<SessionMessage>>("messages");
    out.before = in.optional<std::string>("before");
    out.oversizedRecordsSkipped = in.optional<std::int64_t>("oversized_records_skipped");
    return out;
}

// Splits "m_<24 hex>_<hex>_<piece>" into the base shared by all pieces of one message and the
// piece number. The shortest such id has 2 + 24 + 1 + 1 + 1 + 1 = 30 characters, hence the length
// test.
std::optional<std::pair<std::string, std::int64_t>> parseMessageID(const std::string& id) {
    // Most ids are plain (a daemon's record offsets): no pattern is run for them.
    if (id.size() < 30 || id.compare(0, 2, "m_") != 0) return std::nullopt;
    static const std::regex piece("(m_[0-9a-f]{24}_[0-9a-f]{1,16})_([0-9a-f]{1,16})");
    std::smatch match;
    if (!std::regex_match(id, match, piece)) return std::nullopt;
    const std::string part = match[2].str();
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number, 16);
    // Sixteen hex digits can exceed a signed 64-bit number; such an id counts as plain.
    if (error != std::errc{} || end != part.data() + part.size()) return std::nullopt;
    return std::pair{match[1].str(), number};
}

// True only when the order is certain. False can also mean plain ids, different roots or pieces of
// the same message, so it does not imply that b comes first.
bool precedes(const SessionMessage& a, const SessionMessage& b) {
    const auto first = parseMessageID(a.id);
    const auto second = parseMessageID(b.id);
    if (!first || !second) return false;
    // "m_<root>_<sequence>": the same root, and a smaller sequence number.
    const auto fields = [](const std::string& base) -> std::optional<std::pair<std::string, std::uint64_t>> {
        const auto one = base.find('_');
        const auto two = base.find('_', one + 1);
        if (one == std::string::npos || two == std::string::npos || base.find('_', two + 1) != std::string::npos)
            return std::nullopt;
        const std::string sequence = base.substr(two + 1);
        std::uint64_t n = 0;
        const auto [end, error] = std::from_chars(sequence.data(), sequence.data() + sequence.size(), n, 16);
        if (error != std::errc{} || end != sequence.data() + sequence.size()) return std::nullopt;
        return std::pair{base.substr(one + 1, two - one - 1), n};
    };
    const auto x = fields(first->first);
    const auto y = fields(second->first);
    return x && y && x->first == y->first && x->second < y->second;
}

// Joins adjacent pieces of one message under the first piece's id and passes plain messages
// through. A run must count 0, 1, 2 and so on with one role and one timestamp; a run such as 0, 2
// or one starting at 1 is left out whole, not shown with a gap.
std::vector<SessionMessage> mergedMessages(const std::vector<SessionMessage>& messages) {
    std::vector<SessionMessage> out;
    for (std::size_t i = 0; i < messages.size();) {
        const auto head = parseMessageID(messages[i].id);
        if (!head) {
            out.push_back(messages[i++]);
            continue;
        }
        std::size_t j = i + 1;
        bool consistent = head->second == 0;
        // The scan goes on after a mismatch so that j ends past the whole run and no leftover
        // piece is taken as a new head.
        for (; j < messages.size(); ++j) {
            const auto next = parseMessageID(messages[j].id);
            if (!next || next->first != head->first) break;
            consistent = consistent && next->second == static_cast<std::int64_t>(j - i) &&
                         messages[j].role == messages[i].role &&
                         messages[j].timestamp == messages[i].timestamp;
        }
        if (consistent) {
            // Pieces of a reply of any length join to at most a message's bound; a byte past it lets
            // the cut find the start of a character.
            SessionMessage joined = messages[i];
            // The size test also keeps the unsigned subtraction in the append from wrapping.
            for (std::size_t k = i + 1; k < j && joined.text.size() < SessionMessage::maxJoinedTextBytes; ++k)
                joined.text.append(messages[k].text, 0, SessionMessage::maxJoinedTextBytes - joined.text.size() + 1);
            quor_protocol::clip_to_bytes(joined.text, SessionMessage::maxJoinedTextBytes);
            out.push_back(std::move(joined));
        }
        i = j;
    }
    return out;
}

// A piece is kept even when its text is blank: dropping it would leave a gap in the numbering, and
// mergedMessages would then discard the whole message.
bool admissible(const SessionMessage& m) {
    if (!conversational(m.role) || m.id.empty()) return false;
    return !blank(m.text) || !m.images.empty() || parseMessageID(m.id);
}

std::vector<SessionMessage> messagesFromExcerpts(const std::vector<TurnItem>& turns) {
    std::vector<SessionMessage> out;
    std::set<std::string> seen;
    for (const auto& turn : turns) {
        if (!conversational(turn.role) || turn.id.empty() || blank(turn.summary)) continue;
        // Checked after the blank test, so a blank turn does not use up its id and a later turn
        // with the same id and some text still counts.
        if (!seen.insert(turn.id).second) continue;
        SessionMessage message{turn.id, turn.role, turn.summary, std::nullopt, {}};
        // Zero or negative means no known time, and the field stays empty.
        if (turn.timestamp >= 1) message.timestamp = turn.timestamp;
        out.push_back(std::move(message));
    }
    return out;
}

SessionMessagePages::Rejected::Rejected(Invalid reason)
    : std::runtime_error("history page refused"), why(reason) {}

// Every check runs before any member changes, so a refused page leaves the cursor and the seen ids
// as they were. The result holds just the messages not admitted before and may be empty although
// the cursor moved on.
std::vector<SessionMessage> SessionMessagePages::accept(const SessionMessagePage& page,
                                                        const std::string& id,
                                                        std::int64_t startedAt) {
    if (page.id != id || page.startedAt != startedAt) throw Rejected(Invalid::identity);
    if (page.messages.size() > SessionMessagePage::maxMessages) throw Rejected(Invalid::pageSize);
    // A cursor handed out earlier would send the reader round in a circle: after a and b, a second
    // a is refused.
    if (page.before && (page.before->empty() || visited.contains(*page.before)))
        throw Rejected(Invalid::cursor);
    if (page.before) visited.insert(*page.before);
    // A page without a cursor clears this one, which marks the end of the history.
    before = page.before;
    if (page.oversizedRecordsSkipped.value_or(0) > 0) skippedOversizedRecords = true;
    return admit(page.messages);
}

// Keeps the given order and drops ids already admitted, including those from earlier pages, since
// the id set outlives the call. The admissible test comes first, so a rejected message does not
// block a later one with its id.
std::vector<SessionMessage> SessionMessagePages::admit(const std::vector<SessionMessage>& messages) {
    std::vector<SessionMessage> out;
    for (const auto& m : messages) {
        if (!admissible(m) || !ids.insert(m.id).second) continue;
        out.push_back(m);
    }
    return out;
}

}  // namespace quorlex
