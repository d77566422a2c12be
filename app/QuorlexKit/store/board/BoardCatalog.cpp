/*
 * Turns a board snapshot and per-channel histories into one list of entries, newest first, joining
 * a task and a thread that share an id. BoardCatalog::of starts from an empty catalog, while
 * makeEntries rebuilds only the given channels and copies entries whose task and thread are
 * unchanged. New entries go through makeBoardEntry, which cleans the text before it reads title
 * and brief from it and builds the search text last, from the finished fields. The parsing helpers
 * work on UTF-8 bytes and answer with an empty optional when a value does not parse.
 */
#include "store/board/BoardCatalog.hpp"

#include "model/ProductNames.hpp"
#include "store/CommandPalette.hpp"
#include "store/board/BoardManagedLookup.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <unordered_map>

#include <QString>
#include <QTextBoundaryFinder>

#include "model/JsonFields.hpp"

namespace quorlex::store {

// Anything but the three final statuses counts as open, including an empty status, "Unconfirmed"
// and words the status table does not know.
bool BoardEntry::isOpenTask() const {
    return kind == "task" && status != "Completed" && status != "Failed" && status != "Canceled";
}

// Lowercases the state and maps known aliases to one label. Other states become capitalised words,
// so "waiting_on_review" gives "Waiting On Review". "failed" has no table row and gets its label
// "Failed" this way, which other functions here compare by exact text.
std::string boardTaskStatus(const std::string& state) {
    std::string raw = state;
    // The cast matters because std::tolower is undefined for negative values, which the bytes of
    // non-ASCII text can be where char is signed.
    for (auto& c : raw) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::map<std::string, std::string> labels = {
        {"done", "Completed"},        {"completed", "Completed"},   {"succeeded", "Completed"},
        {"open", "Ready"},            {"ready", "Ready"},           {"in_progress", "Working"},
        {"running", "Working"},       {"working", "Working"},       {"executing", "Working"},
        {"needs_you", "Needs input"}, {"needs_input", "Needs input"}, {"canceled", "Canceled"},
        {"cancelled", "Canceled"},    {"unknown", "Unconfirmed"},
    };
    if (const auto found = labels.find(raw); found != labels.end()) return found->second;
    std::string word = raw;
    bool start = true;
    for (auto& c : word) {
        if (c == '_') c = ' ';
        if (start && c != ' ') c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        start = c == ' ';
    }
    return word;
}

namespace {

// The first and last second a record time may name: 0001-01-01 and the end of year 9999.
constexpr std::int64_t firstRecordSecond = -62'135'596'800;
constexpr std::int64_t lastRecordSecond = 253'402'300'799;

using Labels = std::map<std::string, std::string>;

// The pointer refers into the map and is valid only while that label exists. Null means the label
// is absent, which callers can tell from a label with an empty value.
const std::string* labelOf(const Labels& labels, const char* key) {
    const auto found = labels.find(key);
    return found == labels.end() ? nullptr : &found->second;
}

// The length of the line break at `i` (a carriage return and line feed are one), or 0.
std::size_t breakAt(std::string_view text, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    if (c == '\n' || c == '\v' || c == '\f') return 1;
    // In UTF-8 these two bytes are the next-line character U+0085. The three-byte case after it
    // covers the line and paragraph separators U+2028 and U+2029.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return 2;
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9))
        return 3;
    return 0;
}

// The length of the space or tab at `i` (Unicode space separators included), or 0.
std::size_t spaceAt(std::string_view text, std::size_t i) {
    // Reads past the end give 0, so a sequence cut off at the end of the text matches none of the
    // cases below.
    const auto byte = [&](std::size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    const unsigned c = byte(i);
    if (c == ' ' || c == '\t') return 1;
    if (c == 0xC2 && byte(i + 1) == 0xA0) return 2;
    if (c == 0xE1 && byte(i + 1) == 0x9A && byte(i + 2) == 0x80) return 3;
    // Covers U+2000 to U+200A and the narrow no-break space U+202F. The lower bound keeps out the
    // 0 that stands for a missing byte.
    if (c == 0xE2 && byte(i + 1) == 0x80 && (byte(i + 2) <= 0x8A || byte(i + 2) == 0xAF) && byte(i + 2) >= 0x80)
        return 3;
    if (c == 0xE2 && byte(i + 1) == 0x81 && byte(i + 2) == 0x9F) return 3;
    if (c == 0xE3 && byte(i + 1) == 0x80 && byte(i + 2) == 0x80) return 3;
    return 0;
}

// Returns a view into the argument, so the caller must keep that text alive. Line breaks are not
// trimmed.
std::string_view trimSpaces(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size())
        if (const auto n = spaceAt(text, start)) start += n; else break;
    std::size_t end = text.size();
    // Spaces are found from the front only; a trailing one is found by trying each start.
    for (bool trimmed = true; trimmed && end > start;) {
        trimmed = false;
        // The width found must reach exactly to the end, so no character is cut in half. The
        // letter U+00E0 ends in byte 0xA0, but its two bytes C3 A0 are not a space and it stays.
        for (std::size_t width = 1; width <= 3 && width <= end - start; ++width)
            if (spaceAt(text, end - width) == width) {
                end -= width;
                trimmed = true;
                break;
            }
    }
    return text.substr(start, end - start);
}

// The text split at every line break, blank pieces dropped, each trimmed of spaces and tabs.
std::vector<std::string> textLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The loop runs one step past the last byte and treats the end as a break of width 1, so a
    // last line without a line break is collected too.
    for (std::size_t i = 0; i <= text.size();) {
        const std::size_t width = i < text.size() ? breakAt(text, i) : 1;
        if (!width) {
            ++i;
            continue;
        }
        if (const auto piece = trimSpaces(text.substr(start, i - start)); !piece.empty())
            lines.emplace_back(piece);
        i += width;
        start = i;
    }
    return lines;
}

// An imported record split at each line feed, empty pieces kept; a line feed after a carriage
// return belongs to it and does not split.
std::vector<std::string> recordLines(const std::string& text) {
    // Empty pieces are kept because boardRecordedOutcomeDate finds the header by line number. "a",
    // two line feeds and "b" give three lines, and empty text gives one empty line.
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    lines.push_back(text.substr(start));
    return lines;
}

// Goes through QString so that letters beyond ASCII are lowercased as well.
std::string lowered(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString(); }

// Counts grapheme clusters, so a letter followed by a combining accent is one character.
std::size_t characters(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    std::size_t count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

// The lines as one paragraph of at most 220 characters, leading blanks and repeats of the
// title skipped.
std::optional<std::string> briefText(const std::vector<std::string>& lines, std::size_t from,
                                     const std::string& title) {
    // The title is compared without regard to case, so a first line that repeats it in capitals is
    // skipped too.
    const std::string folded = lowered(title);
    while (from < lines.size() && (lines[from].empty() || lowered(lines[from]) == folded)) ++from;
    std::string joined;
    for (; from < lines.size(); ++from) joined += (joined.empty() ? "" : " ") + lines[from];
    const auto trimmed = trimSpaces(joined);
    if (trimmed.empty()) return std::nullopt;
    // A character takes at least one byte, so text of at most 220 bytes fits without being
    // counted.
    if (trimmed.size() <= 220) return std::string(trimmed);
    const QString text = QString::fromUtf8(trimmed.data(), static_cast<qsizetype>(trimmed.size()));
    if (characters(text) <= 220) return std::string(trimmed);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // Stepping over 219 characters leaves room for the ellipsis: a text of 300 characters becomes
    // 219 plus one, 220 in all. Cutting at a boundary keeps a cluster whole.
    for (int n = 0; n < 219; ++n) finder.toNextBoundary();
    return (text.left(finder.position()) + QChar(0x2026)).toStdString();
}

// These names end the field before them. A line with another word before its colon counts as a
// continuation, so a field missing here would be swallowed into the brief above it.
constexpr std::array<std::string_view, 19> recordFieldKeys = {
    "recordedState", "brief", "acceptance", "recipe", "preferredRole", "node", "priority",
    "budgetMinutes", "capabilities", "locks", "backlog", "parent", "goal", "created",
    "updated", "delivery", "discussion", "recordRefs", "attempts"};

// The whole text before the first colon must match, with case. "goal: ship" opens a field, while
// "Goal: ship" and "see goal: ship" do not.
bool opensRecordField(const std::string& line) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) return false;
    const std::string_view key(line.data(), colon);
    return std::find(recordFieldKeys.begin(), recordFieldKeys.end(), key) != recordFieldKeys.end();
}

// An imported record's brief: the first of its brief, acceptance and goal fields that reads as
// a sentence (not a JSON value), with the lines that follow it up to the next field.
std::optional<std::string> sourceBrief(const std::vector<std::string>& lines, const std::string& title) {
    // The order is one of preference, not of position: a usable brief wins even if the goal line
    // comes first. Only the first line for each key is considered.
    for (const std::string_view key : {"brief", "acceptance", "goal"}) {
        const std::string head = std::string(key) + ":";
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [&](const std::string& l) { return l.starts_with(head); });
        if (line == lines.end()) continue;
        // The first piece is empty when the field's text starts on the next line; briefText skips
        // such leading blanks.
        std::vector<std::string> block{std::string(trimSpaces(std::string_view(*line).substr(head.size())))};
        for (auto next = line + 1; next != lines.end() && !opensRecordField(*next); ++next) block.push_back(*next);
        const auto candidate = briefText(block, 0, title);
        if (candidate && !candidate->starts_with('{') && !candidate->starts_with('[')) return candidate;
    }
    return std::nullopt;
}

// A decimal floating-point number, the whole text; finite only.
std::optional<double> decimalNumber(std::string_view text) {
    // std::from_chars does not accept a leading plus, so one is removed here. A second one, as in
    // "++5", is refused.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+' || std::isspace(static_cast<unsigned char>(text.front())))
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must use up the whole text, so "12abc" fails. std::from_chars also reads "inf"
    // and "nan", which the finite test turns away.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<std::int64_t> inRecordRange(double seconds) {
    // The negated form also refuses NaN, for which both comparisons are false. The check must come
    // before the cast, since converting a double that does not fit the integer is undefined.
    if (!(seconds >= static_cast<double>(firstRecordSecond) && seconds <= static_cast<double>(lastRecordSecond)))
        return std::nullopt;
    // Rounds down rather than toward zero, so -0.5 becomes -1 and times before 1970 stay in the
    // second they fall in.
    return static_cast<std::int64_t>(std::floor(seconds));
}

// On failure `out` may hold 0 or a partial number, so it counts only when true is returned. For
// "+0530", two digits at position 1 give 5.
bool digitsAt(std::string_view s, std::size_t at, std::size_t count, int& out) {
    if (at + count > s.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// "YYYY-MM-DDTHH:MM:SS", optional fractional seconds, then "Z" or an offset (with or without
// a colon), or nothing for UTC.
std::optional<std::int64_t> isoInstant(std::string_view s) {
    // 19 is the length of the date and time without fraction or zone. Their content is left to
    // parseInternetDateTime; only what follows them is examined here.
    if (s.size() < 19) return std::nullopt;
    std::size_t end = 19;
    if (end < s.size() && s[end] == '.') {
        ++end;
        const std::size_t digits = end;
        while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
        if (end == digits) return std::nullopt;
    }
    std::string_view zone = s.substr(end);
    // Builds one normal form without the fraction. "2024-05-01T10:00:00.250+0530" becomes
    // "2024-05-01T10:00:00+05:30", and a missing zone becomes "Z".
    std::string normal(s.substr(0, 19));
    if (zone.empty() || zone == "Z") {
        normal += 'Z';
    } else if ((zone.size() == 5 || zone.size() == 6) && (zone[0] == '+' || zone[0] == '-')) {
        int h = 0, m = 0;
        // The minutes start at position 4 in "+05:30" and at position 3 in "+0530".
        const std::size_t minutes = zone.size() == 6 ? 4 : 3;
        if (!digitsAt(zone, 1, 2, h) || (zone.size() == 6 && zone[3] != ':') || !digitsAt(zone, minutes, 2, m))
            return std::nullopt;
        normal += std::string(1, zone[0]) + std::string(zone.substr(1, 2)) + ":" + std::string(zone.substr(minutes, 2));
    } else {
        return std::nullopt;
    }
    return parseInternetDateTime(normal);
}

// The creation time of the "created: " trailer of an imported record: the last such line.
std::optional<std::int64_t> trailerCreation(const std::vector<std::string>& lines) {
    // Searches from the end, so a "created: " line quoted earlier in the body loses to the
    // trailer. If the last one has a bad, zero or negative value, the search stops there instead
    // of falling back to an earlier one.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (!line->starts_with("created: ")) continue;
        const auto value = decimalNumber(std::string_view(*line).substr(9));
        if (!value || *value <= 0) return std::nullopt;
        return inRecordRange(*value);
    }
    return std::nullopt;
}

}  // namespace

const std::string* boardLabel(const Labels& labels, std::string_view key) {
    // In the map's order; most names differ from the key at their first letter.
    const auto first = [](std::string_view s) { return s.empty() ? -1 : static_cast<unsigned char>(s.front()); };
    for (const auto& [name, value] : labels) {
        const int a = first(key), b = first(name);
        // The full comparison runs only when the first bytes are equal. An empty string counts as
        // -1 and sorts before everything, which agrees with the map's order.
        const int order = a != b ? (a < b ? -1 : 1) : key.compare(name);
        if (order == 0) return &value;
        // The names come in ascending order, so once the key sorts before a name no later one can
        // match. Looking for "project" stops at "quor_id".
        if (order < 0) break;
    }
    return nullptr;
}

// The answer decides how makeBoardEntry treats a record: whether its text is unwrapped, its brief
// is taken from named fields and its creation time comes from the trailer.
bool isBoardSourceRecord(const Labels& labels) {
    const std::string* source = labelOf(labels, "quor_source");
    return source && (*source == "tarvell-d1-v1" || *source == "quor-d1-v1");
}

// Unwraps an imported record that is either one text block or a revision line with a JSON string
// block. Text that fits neither form comes back unchanged.
std::string boardCleanedText(const std::string& raw, bool isSource) {
    if (!isSource) return raw;
    constexpr std::string_view open = "```text\n", close = "\n```", json = "\n```json\n";
    // The opening and closing marks can share a line feed. An empty block of 11 bytes passes both
    // tests although the marks add up to 12, so the size check keeps the subtraction from wrapping
    // around.
    if (raw.starts_with(open) && raw.ends_with(close))
        return raw.size() >= open.size() + close.size() ? raw.substr(open.size(), raw.size() - open.size() - close.size())
                                                        : std::string();
    if (raw.starts_with("Source revision: ") && raw.ends_with(close)) {
        const auto marker = raw.find(json);
        // The same overlap can occur here, so the JSON mark must end before the closing mark
        // begins.
        if (marker != std::string::npos && marker + json.size() <= raw.size() - close.size()) {
            const auto start = marker + json.size();
            // With exceptions switched off, bad JSON gives a discarded value. That is not a
            // string, and neither is an object or array, so in these cases the raw text is
            // returned.
            const auto decoded = Json::parse(raw.substr(start, raw.size() - close.size() - start), nullptr, false);
            if (decoded.is_string()) return decoded.get<std::string>();
        }
    }
    return raw;
}

// Stricter than boardRecordTime: a number must be whole seconds from 1 to the end of year 9999,
// and milliseconds are not converted.
std::optional<std::int64_t> boardRecordDate(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const bool sign = text.front() == '+' || text.front() == '-';
    // A sign with no digits does not count as a number. It falls through and is refused for lack
    // of a "T".
    if (text.size() > (sign ? 1u : 0u) &&
        std::all_of(text.begin() + (sign ? 1 : 0), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        std::int64_t value = 0;
        // Only a plus is skipped, since std::from_chars reads the minus itself. A negative value
        // then fails the lower bound, and one too large for 64 bits sets the error.
        const char* first = text.data() + (text.front() == '+' ? 1 : 0);
        const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > lastRecordSecond)
            return std::nullopt;
        return value;
    }
    if (text.find('T') == std::string::npos) return std::nullopt;
    return isoInstant(text);
}

// A readable date in the label for this status wins. Otherwise the "updated: " line of an imported
// D1 task may stand in, provided the record's header agrees with the labels.
std::optional<std::int64_t> boardRecordedOutcomeDate(const std::string& status, const Labels& labels,
                                                     const std::vector<std::string>& lines) {
    const char* key = status == "Completed" ? "quor_completed_at"
                      : status == "Failed"  ? "quor_failed_at"
                      : status == "Canceled" ? "quor_canceled_at"
                                             : nullptr;
    // Statuses other than the three final ones have no outcome, so they have no date.
    if (!key) return std::nullopt;
    if (const auto* stated = labelOf(labels, key))
        if (const auto at = boardRecordDate(*stated)) return at;
    const auto* kind = labelOf(labels, "quor_kind");
    const auto* task = labelOf(labels, "quor_id");
    if (!kind || *kind != "task" || !task || lines.size() < 6 || lines[2] != "D1 task " + *task ||
        !lines[3].starts_with("Source state: ") || !lines[4].starts_with("Source revision: "))
        return std::nullopt;
    // 17 is the length of "Source revision: ". The rest must be digits after an optional sign.
    std::string_view revision = std::string_view(lines[4]).substr(17);
    if (!revision.empty() && (revision.front() == '+' || revision.front() == '-')) revision.remove_prefix(1);
    // The state in the header must map to the entry's status. "Source state: done" supports
    // "Completed" but not "Failed", where the update time would belong to another outcome.
    if (revision.empty() || !std::all_of(revision.begin(), revision.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        boardTaskStatus(lines[3].substr(14)) != status)
        return std::nullopt;
    const std::string* updated = nullptr;
    for (const auto& line : lines) {
        if (!line.starts_with("updated: ")) continue;
        // Two "updated: " lines leave it unclear which one is the record's own, so no date is
        // given.
        if (updated) return std::nullopt;
        updated = &line;
    }
    return updated ? boardRecordDate(updated->substr(9)) : std::nullopt;
}

std::string recordKindLabel(const std::string& kind) {
    if (kind == "loop") return "Schedule";
    if (kind == "migration-control") return "Migration control";
    return capitalisedWords(QString::fromStdString(kind).toLower().toStdString());
}

// Collects the comma-separated words of several labels in a fixed key order. With tag "UI, api"
// and tags "ui,Docs" the result is "UI", "api", "Docs".
std::vector<std::string> boardEntryTags(const BoardEntry& entry) {
    // A tier the routing reads is no tag.
    std::vector<const char*> keys = {"tag", "tags", "priority"};
    if (!entry.routing.tier) keys.push_back("tier");
    std::vector<std::string> out;
    // Holds the lowercased words, so repeats are found without regard to case while the first
    // spelling is the one shown.
    std::set<std::string> seen;
    for (const char* key : keys)
        if (const auto* value = labelOf(entry.labels, key))
            for (const QString& piece : QString::fromStdString(*value).split(u',', Qt::SkipEmptyParts))
                if (const QString word = piece.trimmed(); !word.isEmpty() && seen.insert(word.toLower().toStdString()).second)
                    out.push_back(word.toStdString());
    return out;
}

namespace {

// The record's text, ids, channel, project, status, kind, author, source id and tags, then its
// routed device, model class and tier.
std::string searchTextOf(const BoardEntry& e) {
    // Reads the status, kind, project and routing of the entry, so those must be set before this
    // is called. The space after each part keeps neighbouring fields from running together into
    // one word.
    std::string tags;
    for (const auto& t : boardEntryTags(e)) tags += (tags.empty() ? "" : " ") + t;
    const auto* quorId = labelOf(e.labels, "quor_id");
    std::string joined;
    for (const std::string& part :
         {e.text, e.id, e.channel, canonicalProjectID(e.channel), e.project, e.status, recordKindLabel(e.kind),
          e.thread ? e.thread->author : std::string(), quorId ? *quorId : std::string(), tags})
        joined += part + " ";
    if (const auto device = e.routing.deviceLabel()) joined += *device + " ";
    if (e.routing.modelClass) joined += std::string(displayName(*e.routing.modelClass)) + " ";
    if (e.routing.tier) joined += std::string(displayName(*e.routing.tier)) + " ";
    return foldForSearch(joined);
}

}  // namespace

std::optional<std::int64_t> boardRecordTime(const std::string& text) {
    if (text.empty()) return std::nullopt;
    // Numbers above 1e10 are read as milliseconds: "1700000000000" becomes 1700000000, the same
    // moment as "1700000000". A number outside the record range ends here with an empty result.
    if (const auto number = decimalNumber(text)) return inRecordRange(*number > 1e10 ? *number / 1000 : *number);
    // A number that does not fit is refused, not read as a date.
    if (std::isdigit(static_cast<unsigned char>(text.front())) && text.find('T') == std::string::npos)
        return std::nullopt;
    return isoInstant(text);
}

// At least one of task and thread must be given. With both, the id and channel come from the task,
// while the labels, text and posting time come from the thread.
BoardEntry makeBoardEntry(const BoardTaskView* task, const BoardThreadSummary* thread,
                          const std::optional<std::string>& channelProject, const DeviceNames& deviceNames) {
    BoardEntry e;
    e.id = task ? task->id : thread->id;
    e.channel = task ? task->channel : thread->channel;
    e.labels = thread ? thread->labels : task->labels;
    // Needed first, because it decides how the text is cleaned and which parsers run on it.
    const bool source = isBoardSourceRecord(e.labels);
    e.text = boardCleanedText(thread ? thread->text : task->text, source);
    if (task) e.task = *task;
    if (thread) e.thread = *thread;
    const auto lines = textLines(e.text);
    // Left empty for ordinary records, which also closes the header fallback in
    // boardRecordedOutcomeDate to them.
    const auto record = source ? recordLines(e.text) : std::vector<std::string>{};
    e.routing = BoardRouting::of(e.labels, record, deviceNames);
    e.title = lines.empty() ? std::string("Untitled") : lines.front();
    e.brief = source ? sourceBrief(lines, e.title) : briefText(lines, 1, e.title);
    if (const auto* kind = labelOf(e.labels, "quor_kind"))
        e.kind = *kind;
    else
        e.kind = task ? "task" : "thread";
    // The label outranks the task's own state. A thread with neither is given no status here.
    if (const auto* state = labelOf(e.labels, "quor_state"))
        e.status = boardTaskStatus(*state);
    else if (task)
        e.status = boardTaskStatus(task->state);
    // The project comes from the label, then from the channel's project, then from the channel
    // name, where "projects/alpha" gives "alpha". Empty values are passed over.
    if (const auto* p = labelOf(e.labels, "project"); p && !p->empty())
        e.project = *p;
    else if (channelProject && !channelProject->empty())
        e.project = *channelProject;
    else
        e.project = e.channel.starts_with("projects/") ? e.channel.substr(9) : e.channel;
    e.project = foldedBoardProject(e.project);
    const auto stated = source ? trailerCreation(record) : std::nullopt;
    // An imported record without a usable trailer still gets its posting time here, so it can be
    // sorted. recordedCreationDate stays empty in that case, because the posting time is not the
    // time the record itself states.
    e.created = stated ? stated : boardRecordTime(thread ? thread->createdAt : task->createdAt);
    e.recordedCreationDate = source ? stated : e.created;
    // Needs the final status, which selects the label to read.
    e.recordedOutcomeDate = boardRecordedOutcomeDate(e.status, e.labels, record);
    e.searchText = searchTextOf(e);
    return e;
}

// Newest first, entries without a date last, and equal dates or two missing ones ordered by id.
// The id keeps the order the same from one rebuild to the next.
bool boardEntryNewer(const BoardEntry& a, const BoardEntry& b) {
    if (a.created != b.created) {
        if (!a.created || !b.created) return a.created.has_value();
        return *a.created > *b.created;
    }
    return a.id < b.id;
}

BoardCatalog BoardCatalog::of(const BoardSnapshot& board, const std::map<std::string, BoardChannelHistory>& histories,
                              const std::optional<std::string>& channel, const DeviceNames& deviceNames) {
    std::set<std::string> channels;
    for (const auto& s : board.subscribedChannels)
        if (!channel || s.channel == *channel) channels.insert(s.channel);
    // Passed as the previous catalog, because makeEntries takes the device names from there. It is
    // also the result when there is nothing to list.
    BoardCatalog empty;
    empty.deviceNames = deviceNames;
    auto built = makeEntries(channels, board, histories, {}, empty);
    if (!built) return empty;
    return std::move(*built);
}

// Returns an empty optional when nothing changed, so the caller can keep the catalog it has.
// Otherwise the result is a complete catalog, with the other channels' entries carried over.
std::optional<BoardCatalog> BoardCatalog::makeEntries(const std::set<std::string>& channels, const BoardSnapshot& board,
                                                      const std::map<std::string, BoardChannelHistory>& histories,
                                                      const std::set<std::string>& invalidated,
                                                      const BoardCatalog& previous) {
    if (channels.empty()) return std::nullopt;
    std::set<std::string> selected;
    std::map<std::string, std::string> projects;
    for (const auto& s : board.subscribedChannels) {
        // A requested channel that is no longer subscribed is not selected. It yields no records,
        // so its earlier entries drop out of the result.
        if (channels.contains(s.channel)) selected.insert(s.channel);
        if (s.project) projects[s.channel] = *s.project;
    }
    const auto historyOf = [&](const std::string& channel) -> const BoardChannelHistory* {
        if (!selected.contains(channel)) return nullptr;
        const auto found = histories.find(channel);
        return found == histories.end() ? nullptr : &found->second;
    };
    // A channel's history replaces the snapshot's copies of its threads and tasks.
    std::unordered_map<std::string, const BoardThreadSummary*> threads;
    // Both maps hold pointers into the snapshot and the histories, which must stay unchanged
    // during this call. The entries made from them keep copies.
    std::unordered_map<std::string, const BoardTaskView*> tasks;
    for (const auto& t : board.threads)
        if (selected.contains(t.channel) && !historyOf(t.channel)) threads[t.id] = &t;
    for (const auto& channel : selected)
        if (const auto* history = historyOf(channel)) {
            for (const auto& t : history->threads) threads[t.id] = &t;
            for (const auto& t : history->tasks) tasks[t.id] = &t;
        }
    for (const auto& t : board.tasks) {
        if (!selected.contains(t.channel)) continue;
        if (const auto* history = historyOf(t.channel)) {
            // With a history loaded, a snapshot task is used only if the history lacks native
            // tasks, has a thread with the same id and has no task of its own for it. This adds
            // the task side to a known thread without bringing back records the history left out.
            if (history->includesNativeTasks || !threads.contains(t.id) || tasks.contains(t.id)) continue;
            tasks.emplace(t.id, &t);
        } else {
            tasks[t.id] = &t;
        }
    }
    std::set<std::string> ids;
    for (const auto& [id, _] : threads) ids.insert(id);
    for (const auto& [id, _] : tasks) ids.insert(id);
    std::unordered_map<std::string, const BoardEntry*> before;
    for (const auto& e : previous.entries)
        if (channels.contains(e.channel)) before[e.id] = &e;
    // Differing counts reveal removed records. With equal counts, as when a and b become a and c,
    // the new id c has no earlier entry and is noticed in the loop below.
    bool changed = before.size() != ids.size();
    BoardCatalog next;
    next.deviceNames = previous.deviceNames;
    next.entries.reserve(previous.entries.size() + ids.size());
    for (const auto& e : previous.entries)
        if (!channels.contains(e.channel)) next.entries.push_back(e);
    for (const auto& id : ids) {
        const auto t = tasks.find(id);
        const auto h = threads.find(id);
        const BoardTaskView* task = t == tasks.end() ? nullptr : t->second;
        const BoardThreadSummary* thread = h == threads.end() ? nullptr : h->second;
        const std::string& channel = task ? task->channel : thread->channel;
        const auto old = before.find(id);
        // An entry is reused only if task and thread are each present or absent as before and
        // compare equal. The channel's project and the device names also shape an entry but are
        // not compared, so a change there needs the channel listed in `invalidated`.
        const bool same = old != before.end() && !invalidated.contains(channel) &&
                          (old->second->task ? task && *old->second->task == *task : !task) &&
                          (old->second->thread ? thread && *old->second->thread == *thread : !thread);
        if (same) {
            next.entries.push_back(*old->second);
            continue;
        }
        changed = true;
        const auto project = projects.find(channel);
        next.entries.push_back(makeBoardEntry(task, thread,
                                              project == projects.end() ? std::nullopt : std::optional(project->second),
                                              previous.deviceNames));
    }
    if (!changed) return std::nullopt;
    // Carried-over entries come first and the rest follow in id order, so the whole list has to be
    // sorted again.
    std::sort(next.entries.begin(), next.entries.end(), boardEntryNewer);
    return next;
}

// The pointer refers into `entries` and is lost when that list changes or the catalog goes away.
// If two channels share an id, the first match is returned, which in a sorted catalog is the newer
// one.
const BoardEntry* BoardCatalog::find(const std::string& id) const {
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const BoardEntry& e) { return e.id == id; });
    return it == entries.end() ? nullptr : &*it;
}

// Use this form when the channel is known: an entry with the right id in another channel does not
// match.
const BoardEntry* BoardCatalog::find(const std::string& id, const std::string& channel) const {
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const BoardEntry& e) {
        return e.id == id && e.channel == channel;
    });
    return it == entries.end() ? nullptr : &*it;
}

}  // namespace quorlex::store
