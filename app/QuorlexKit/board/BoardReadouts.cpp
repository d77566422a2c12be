/*
 * Turns board entries and their metering rows into the values and texts that lists sort by, filter
 * on and show. Typed search text is split once by boardSearchTokens() into field terms and free
 * words, and BoardSearchTerms::matches() then tests an entry against the fields first and the
 * words after. Readings pass from recordMeasurements() through BoardMeasurements::fromRow(), where
 * instants and counts out of range become none, and the result feeds durationText() and
 * runtimeHelp(). Nothing is kept between calls except constant tables and one collator, built on
 * first use.
 */
#include "board/BoardReadouts.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <string_view>

#include <QCollator>
#include <QRegularExpression>
#include <QString>

#include "model/ProductNames.hpp"
#include "store/CommandPalette.hpp"
#include "store/board/BoardMetrics.hpp"

namespace quorlex::board {

namespace {

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Goes through QString so that letters outside ASCII are lowered too, which a byte by byte pass
// over UTF-8 would miss.
std::string lowered(const std::string& text) { return fromUtf8(text).toLower().toStdString(); }

// Blank pieces are dropped after trimming: " ui, ,board" gives "ui" and "board".
std::vector<std::string> commaWords(const std::string& value) {
    std::vector<std::string> out;
    for (const QString& piece : fromUtf8(value).split(u',', Qt::SkipEmptyParts))
        if (const QString word = piece.trimmed(); !word.isEmpty()) out.push_back(word.toStdString());
    return out;
}

// Null means the label is absent, which differs from a label with empty text. The pointer leads
// into the entry's own map and is good only while that entry and label exist.
const std::string* label(const BoardEntry& entry, const char* key) {
    const auto found = entry.labels.find(key);
    return found == entry.labels.end() ? nullptr : &found->second;
}

// Meant for both sides of a comparison: "Tarvell" and "quor" both fold to "quor", so either
// spelling finds the other.
std::string projectFold(std::string text) {
    text = lowered(text);
    return text == "tarvell" ? std::string("quor") : text;
}

}  // namespace

// The match is exact and case counts, so "completed" is not terminal; neither is "Disabled",
// though it ranks after these three.
bool isTerminalStatus(const std::string& status) {
    // On a view: a word of another length is passed over without comparing its letters.
    const std::string_view s = status;
    return s == "Completed" || s == "Failed" || s == "Canceled";
}

int statusRank(const std::string& status) {
    static const std::array<const char*, 16> order = {
        "Working", "Needs input", "Review", "Blocked", "Unconfirmed", "Claimed", "Ready", "Waiting",
        "Enabled", "Shaped", "Approved", "Draft", "Completed", "Failed", "Canceled", "Disabled"};
    for (std::size_t i = 0; i < order.size(); ++i)
        if (status == order[i]) return static_cast<int>(i);
    // An unknown status shares rank 10 with "Approved": after "Shaped" (9) and before "Draft"
    // (11). Inserting a status into the table moves the ranks, so this number has to be looked at
    // again.
    return 10;
}

// Numeric mode puts "Task 9" before "Task 10", where plain text order would reverse them. Texts
// differing only in case count as equal, so neither precedes the other.
bool localizedPrecedes(const std::string& a, const std::string& b) {
    static const QCollator collator = [] {
        QCollator c;
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator.compare(fromUtf8(a), fromUtf8(b)) < 0;
}

// Names decide only within one rank, which for different statuses means unknown ones and
// "Approved". Equal statuses give false both ways, as a sort's comparison must.
bool statusPrecedes(const std::string& a, const std::string& b) {
    const int ra = statusRank(a), rb = statusRank(b);
    if (ra != rb) return ra < rb;
    return localizedPrecedes(a, b);
}

std::string capitalised(const std::string& words) {
    QString text = fromUtf8(words).toLower();
    bool start = true;
    for (QChar& c : text) {
        if (start && c.isLetter()) c = c.toUpper();
        // Only white space starts a new word, and a leading character that is no letter uses up
        // the start: "3d VIEW" becomes "3d View", and "needs-input" becomes "Needs-input".
        start = c.isSpace();
    }
    return text.toStdString();
}

// These are the statuses that effectiveStatus() lets a session's phase replace; an empty status
// counts among them.
bool isLiveStatus(const std::string& status) {
    return status.empty() || status == "Claimed" || status == "Ready" || status == "Working" ||
           status == "Unconfirmed" || status == "Waiting";
}

std::string effectiveStatus(const BoardEntry& entry, std::optional<SessionActivity::Phase> phase) {
    using Phase = SessionActivity::Phase;
    // Only a task with a live status follows its session. A "Claimed" task whose session is in the
    // tool phase shows "Working", while a "Blocked" one stays "Blocked" whatever the session does.
    if (!phase || entry.kind != "task" || !isLiveStatus(entry.status)) return entry.status;
    switch (*phase) {
        case Phase::working:
        case Phase::tool: return "Working";
        case Phase::input:
        case Phase::permission: return "Needs input";
        case Phase::limit: return "Waiting";
        default: return entry.status;
    }
}

std::vector<std::string> metadataTags(const BoardEntry& entry) { return store::boardEntryTags(entry); }

namespace {

// Words are found as substrings, so "oar" matches "board". Every word must be found, in any order,
// and an empty list matches every entry.
bool foldedWordsMatch(const BoardEntry& entry, const std::vector<std::string>& folded) {
    return std::all_of(folded.begin(), folded.end(),
                       [&](const std::string& w) { return entry.searchText.find(w) != std::string::npos; });
}

}  // namespace

// Every word, folded the way the entry's search text was, is found in it.
bool entryMatches(const BoardEntry& entry, const std::vector<std::string>& words) {
    std::vector<std::string> folded;
    for (const auto& w : words) folded.push_back(store::foldForSearch(w));
    return foldedWordsMatch(entry, folded);
}

// "state:Ready roadmap" gives the field state with "ready" and the free word "roadmap". Keys are
// matched as typed, so "State:ready" is searched as a plain word.
BoardSearchTerms boardSearchTokens(const std::string& text) {
    using Field = BoardSearchTerms::Field;
    static const std::map<QString, Field> keys = {
        {QStringLiteral("id"), Field::id},       {QStringLiteral("channel"), Field::channel},
        {QStringLiteral("project"), Field::project}, {QStringLiteral("state"), Field::state},
        {QStringLiteral("kind"), Field::kind},   {QStringLiteral("tag"), Field::tag}};
    BoardSearchTerms terms;
    for (const QString& token : fromUtf8(text).split(QRegularExpression(QStringLiteral("\\s+")),
                                                     Qt::SkipEmptyParts)) {
        const auto colon = token.indexOf(u':');
        const auto key = colon > 0 ? keys.find(token.left(colon)) : keys.end();
        // A token with an unknown key, nothing before the colon or nothing after it is kept whole
        // as a word, so "id:" still searches for its own text.
        if (key == keys.end() || colon + 1 >= token.size()) {
            terms.words.push_back(token.toStdString());
            // Pushed in step with `words`; wordsMatch() relies on equal lengths to know that the
            // folded list can be used.
            terms.foldedWords.push_back(store::foldForSearch(terms.words.back()));
            continue;
        }
        // Only the first colon divides, so "id:a:b" looks for "a:b". The value is lowered here
        // because fieldMatches() compares it with lowered entry text.
        const std::string value = token.mid(colon + 1).toLower().toStdString();
        const auto [it, inserted] = terms.fields.emplace(key->second, value);
        // Repeating a field with the same value is harmless, but "kind:task kind:note" marks the
        // terms as conflicting. That mark stays even if a later token repeats an earlier value.
        if (!inserted) {
            if (it->second != value) terms.conflicting = true;
            it->second = value;
        }
    }
    return terms;
}

// Expects `value` in lower case, as boardSearchTokens() leaves it; the id, kind and tag cases do
// not lower it again.
bool fieldMatches(BoardSearchTerms::Field field, const std::string& value, const BoardEntry& entry) {
    using Field = BoardSearchTerms::Field;
    switch (field) {
        case Field::id: {
            if (lowered(entry.id) == value) return true;
            const auto* quorId = label(entry, "quor_id");
            return quorId && lowered(*quorId) == value;
        }
        case Field::channel:
            return canonicalProjectID(lowered(entry.channel)) == canonicalProjectID(value);
        case Field::project: {
            const auto* project = label(entry, "project");
            std::string text = project ? *project : entry.channel;
            // The channel stands in only when there is no project label, and then loses the nine
            // characters of "projects/": an entry in "projects/atlas" matches project:atlas.
            if (!project && text.starts_with("projects/")) text = text.substr(9);
            return projectFold(text) == projectFold(value);
        }
        // The typed value passes through boardTaskStatus() first, and both sides are lowered
        // because the entry's status keeps its capitals.
        case Field::state: return lowered(entry.status) == lowered(store::boardTaskStatus(value));
        case Field::kind: return lowered(entry.kind) == value;
        case Field::tag:
            // Either label may hold a comma separated list, and a tag must match as a whole: "ui,
            // board" answers to tag:board but not to tag:boa.
            for (const char* key : {"tag", "tags"})
                if (const auto* v = label(entry, key))
                    for (const auto& word : commaWords(*v))
                        if (lowered(word) == value) return true;
            return false;
    }
    return false;
}

// All fields must hold, and terms without fields pass. Conflicting terms match nothing, even for
// an entry that fits the value kept last.
bool BoardSearchTerms::fieldsMatch(const BoardEntry& entry) const {
    if (conflicting) return false;
    for (const auto& [field, value] : fields)
        if (!fieldMatches(field, value, entry)) return false;
    return true;
}

bool BoardSearchTerms::matches(const BoardEntry& entry) const { return fieldsMatch(entry) && wordsMatch(entry); }

// Only the lengths are compared, so code that changes `words` by hand must refill or clear
// `foldedWords`, or the old folded words are searched.
bool BoardSearchTerms::wordsMatch(const BoardEntry& entry) const {
    // Terms read by boardSearchTokens carry their folded words; folded here otherwise.
    return foldedWords.size() == words.size() ? foldedWordsMatch(entry, foldedWords) : entryMatches(entry, words);
}

namespace {

// An instant in range (1 s to the end of year 9999), else none.
std::optional<std::int64_t> instant(const std::optional<std::uint64_t>& v) {
    // Zero reads as no instant, and so does a time in milliseconds such as 1700000000000, which
    // lies above the limit.
    if (!v || *v < 1 || *v > 253402300799ull) return std::nullopt;
    return static_cast<std::int64_t>(*v);
}

std::optional<std::int64_t> signedCount(const std::optional<std::uint64_t>& v) {
    // A count beyond the signed range would turn negative in the cast, so it becomes none. Zero is
    // kept as a real count.
    if (!v || *v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(*v);
}

}  // namespace

BoardMeasurements BoardMeasurements::fromRow(const Json& row) {
    const ObjectReader in(row);
    const auto number = [&](const char* key) { return in.optional<std::uint64_t>(key); };
    BoardMeasurements m;
    m.updated = instant(number("updated_at"));
    m.completed = instant(number("completed_at"));
    m.terminal = instant(number("terminal_at"));
    m.elapsed = signedCount(number("runtime_seconds"));
    m.estimate = signedCount(number("estimate_seconds"));
    m.attemptWindow = signedCount(number("attempt_window_seconds"));
    m.tokens = signedCount(number("tokens"));
    // Millionths of a dollar become dollars: 1250000 gives 1.25.
    if (const auto micros = number("api_usd_micros")) m.apiUSD = static_cast<double>(*micros) / 1e6;
    // One coverage field sets both flags, and a missing one also differs from "complete", so usage
    // of unreported coverage counts as partial.
    m.tokensPartial = m.costPartial = in.optional<std::string>("usage_coverage") != "complete";
    m.runtimeCoverage = in.optional<std::string>("runtime_coverage");
    m.runtimeBasis = in.optional<std::string>("runtime_basis");
    m.turns = signedCount(number("turns"));
    m.agents = signedCount(number("subagents"));
    m.attempts = signedCount(number("attempts"));
    m.models = in.optionalOr<std::vector<std::string>>("models", {});
    return m;
}

// None means there are no readings or no record under this key. A record whose row fails to parse
// gives an empty BoardMeasurements instead, so a caller can tell the two apart and one bad row
// does not stop the listing.
std::optional<BoardMeasurements> recordMeasurements(const store::BoardTaskReadings* readings,
                                                    const store::BoardMetricKey& key) {
    if (!readings) return std::nullopt;
    const auto r = readings->records.find(key);
    if (r == readings->records.end()) return std::nullopt;
    try {
        return BoardMeasurements::fromRow(r->second.row);
    } catch (const std::exception&) {
        return BoardMeasurements{};
    }
}

// Units are cut off, not rounded: 125 gives "2m 5s" and 3725 gives "1h 2m", its last 5 seconds
// dropped. A negative length shows as "0s".
std::string durationText(std::int64_t seconds) {
    const std::int64_t s = std::clamp<std::int64_t>(seconds, 0, 3155760000);
    if (s < 60) return std::to_string(s) + "s";
    if (s < 3600) return std::to_string(s / 60) + "m " + std::to_string(s % 60) + "s";
    return std::to_string(s / 3600) + "h " + std::to_string(s / 60 % 60) + "m";
}

std::optional<std::string> runtimeBasisText(const BoardMeasurements& m) {
    if (!m.runtimeBasis) return std::nullopt;
    static const std::map<std::string, std::string> words = {
        {"process", "Process lifetime"},
        {"linked_session_until_request", "Linked session start to completion request"},
        {"claim-to-work-end", "Claim to end of work"},
        {"mixed", "Multiple measurement methods"}};
    const auto found = words.find(*m.runtimeBasis);
    // A method that was reported but is not in the table still gets a text; none is returned only
    // when no method was reported.
    return found == words.end() ? std::string("Other reported method") : found->second;
}

// A runtime of zero is still a measured one and reads "0s". Coverage that is absent and coverage
// with any other word both end as unreported.
std::string runtimeHelp(const BoardMeasurements& m) {
    if (!m.elapsed) return "Runtime unavailable";
    std::string help = "Measured runtime " + durationText(*m.elapsed);
    if (m.runtimeCoverage == "partial")
        help += " \u00B7 partial attempt coverage";
    else if (m.runtimeCoverage == "complete")
        help += " \u00B7 complete attempt coverage";
    else
        help += " \u00B7 attempt coverage unreported";
    return help;
}

}  // namespace quorlex::board
