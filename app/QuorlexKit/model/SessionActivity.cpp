// The screen readers and the phase of a session. Text is compared by character (code point);
// the few patterns are matched by hand, each in the function named after it.
#include "model/SessionActivity.hpp"

#include <algorithm>
#include <array>

#include "protocol/code_points.hpp"
#include "protocol/utf8.hpp"

namespace quorlex {

namespace {

using Text = std::u32string;
using View = std::u32string_view;

// Matching, indexing and length limits below work on code points, so a limit such as 165 counts
// characters, not bytes, and a cut can't land inside a UTF-8 sequence.
Text decode(std::string_view s) {
    return quor_protocol::utf8::utf8_code_points(s);
}

std::string encode(View t) {
    std::string out;
    for (char32_t c : t) quor_protocol::utf8::utf8_encode(out, c);
    return out;
}

// The platform's whitespace: the space separators and tab.
bool isBlank(char32_t c) {
    return c == U'\t' || c == U' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}
// Covers LF, VT, FF and CR, then NEL and the line and paragraph separators. It is kept apart from
// isBlank because the middle of a shell prompt may hold blanks but no line break.
bool isNewline(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}
// The White_Space property, which `\s` and splitting use.
bool isSpace(char32_t c) {
    return isBlank(c) || isNewline(c);
}
bool isDigit(char32_t c) {
    return c >= U'0' && c <= U'9';
}
bool isAsciiAlnum(char32_t c) {
    return isDigit(c) || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

// The result is a view into the caller's text, so that text must outlive it. `drop` chooses what
// goes: isBlank leaves line breaks in place, isSpace removes them too.
View trim(View t, bool (*drop)(char32_t)) {
    while (!t.empty() && drop(t.front())) t.remove_prefix(1);
    while (!t.empty() && drop(t.back())) t.remove_suffix(1);
    return t;
}

// The pieces are views into `t`, so the text behind it must stay alive while they are used. Runs
// of white space give no empty pieces, and a blank text gives an empty list.
std::vector<View> splitOnSpace(View t) {
    std::vector<View> pieces;
    std::size_t i = 0;
    while (i < t.size()) {
        while (i < t.size() && isSpace(t[i])) ++i;
        const std::size_t start = i;
        while (i < t.size() && !isSpace(t[i])) ++i;
        // After trailing white space the scan stands at the end with nothing read; this test keeps
        // that empty piece out.
        if (i > start) pieces.push_back(t.substr(start, i - start));
    }
    return pieces;
}

// `substr` clamps the length, so a text shorter than the prefix compares unequal instead of
// reading past its end.
bool startsWith(View t, View p) {
    return t.substr(0, p.size()) == p;
}
bool contains(View t, View p) {
    return t.find(p) != View::npos;
}
// Folds ASCII letters and leaves other characters as they are, which is enough for model names,
// effort words and the pager's hints. One character maps to one, so positions don't move.
char32_t lower(char32_t c) {
    return c >= U'A' && c <= U'Z' ? c + 32 : c;
}
Text lowered(View t) {
    Text out(t);
    for (auto& c : out) c = lower(c);
    return out;
}

constexpr std::array<View, 3> kPromptMarkers = {U"\u203A", U"\u00BB", U"\u276F"};
// Each entry is two characters long, and codexExcerpt drops exactly two to reach the text. An
// entry of another length would need a change there.
constexpr std::array<View, 2> kAnswerBullets = {U"\u2022 ", U"\u23FA "};
// The first bullet also opens answers, so the bullet alone doesn't tell a working line from an
// answer; isCodexWorkingLine looks at the rest of the line.
constexpr std::array<View, 2> kWorkingBullets = {U"\u2022 ", U"\u25E6 "};
// A line opening with one of these characters below the answer hint makes screenQuestionCount give
// up.
constexpr View kChromeFirst = U"\u2022\u25E6\u203A\u00BB\u276F?";
// Text after a bullet that starts like this records a tool step, so codexExcerpt passes over it.
// The trailing spaces matter: without the one in "Ran ", an answer starting with "Ranking" would
// be skipped too.
constexpr std::array<View, 13> kToolPrefixes = {
    U"Ran ",    U"Running ", U"Exited (",   U"Called ",     U"Read ",     U"Searched ", U"Explored",
    U"Edited ", U"Completed `", U"Spawned ", U"Waiting for ", U"Bash(", U"Read("};

template <std::size_t N>
bool startsWithAny(View t, const std::array<View, N>& list) {
    return std::any_of(list.begin(), list.end(), [&](View p) { return startsWith(t, p); });
}
bool startsWithPromptMarker(View t) {
    return startsWithAny(t, kPromptMarkers);
}

// (?i)\A(?:GPT-[0-9][A-Za-z0-9.\-]*|claude-[a-zA-Z0-9.\-]+)\z
bool isModelName(View t) {
    const Text l = lowered(t);
    const auto tailOk = [](View rest) {
        // `all_of` holds for an empty tail. That is right for "gpt-5", whose digit is checked
        // separately, but "claude-" alone would pass too, hence the length test on its line.
        return std::all_of(rest.begin(), rest.end(),
                           [](char32_t c) { return isAsciiAlnum(c) || c == U'.' || c == U'-'; });
    };
    const View v(l);
    if (startsWith(v, U"gpt-")) return v.size() > 4 && isDigit(v[4]) && tailOk(v.substr(5));
    if (startsWith(v, U"claude-")) return v.size() > 7 && tailOk(v.substr(7));
    return false;
}

// One duration token at the start of `t`: ([0-9]{1,8})([dhms])\s*. Answers the seconds and
// the characters read.
std::optional<std::pair<std::int64_t, std::size_t>> durationToken(View t) {
    std::size_t digits = 0;
    while (digits < t.size() && isDigit(t[digits])) ++digits;
    // Nine or more digits refuse the whole token rather than reading part of it. With at most
    // eight, the largest result is 99,999,999 days, about 8.6 trillion seconds, well inside 64
    // bits. Digits with no unit after them are refused as well.
    if (digits < 1 || digits > 8 || digits >= t.size()) return std::nullopt;
    std::int64_t unit = 0;
    switch (t[digits]) {
        case U'd': unit = 86400; break;
        case U'h': unit = 3600; break;
        case U'm': unit = 60; break;
        case U's': unit = 1; break;
        default: return std::nullopt;
    }
    std::int64_t n = 0;
    for (std::size_t i = 0; i < digits; ++i) n = n * 10 + (t[i] - U'0');
    // The white space after the unit belongs to the token, so the next one starts right behind it:
    // "1m 05s" gives 60 seconds and 3 characters, then 5 seconds and 3 characters.
    std::size_t end = digits + 1;
    while (end < t.size() && isSpace(t[end])) ++end;
    return std::pair{n * unit, end};
}

// \s\((?:[0-9]+[dhms]\s*)+[•·]\s+esc to interrupt\)(?:$|\s+· ), anywhere in `t`.
bool matchesCodexWorking(View t) {
    // Each white space followed by a bracket is tried as a start, so an earlier bracket that
    // doesn't fit won't hide a later one that does. In "• Working (1m 05s • esc to interrupt)" the
    // match begins at the space before the bracket.
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        if (!isSpace(t[i]) || t[i + 1] != U'(') continue;
        std::size_t at = i + 2;
        bool token = false;
        // Reads one or more durations without adding them up. Digits without a unit leave `at` on
        // the first digit, so the bullet test after the loop fails and the search moves on to the
        // next bracket.
        while (at < t.size() && isDigit(t[at])) {
            std::size_t d = at;
            while (d < t.size() && isDigit(t[d])) ++d;
            if (d >= t.size() || (t[d] != U'd' && t[d] != U'h' && t[d] != U'm' && t[d] != U's'))
                break;
            at = d + 1;
            while (at < t.size() && isSpace(t[at])) ++at;
            token = true;
        }
        if (!token || at >= t.size() || (t[at] != U'\u2022' && t[at] != U'\u00B7')) continue;
        std::size_t spaces = at + 1;
        while (spaces < t.size() && isSpace(t[spaces])) ++spaces;
        // At least one white space must stand between the bullet and the words.
        if (spaces == at + 1) continue;
        const View rest = t.substr(spaces);
        constexpr View words = U"esc to interrupt)";
        if (!startsWith(rest, words)) continue;
        const View after = rest.substr(words.size());
        // The closing bracket must end the text or be followed by white space and "· ". Prose that
        // merely quotes the hint and carries on is therefore not taken for a running turn.
        if (after.empty()) return true;
        std::size_t s = 0;
        while (s < after.size() && isSpace(after[s])) ++s;
        if (s > 0 && startsWith(after.substr(s), U"\u00B7 ")) return true;
    }
    return false;
}

// \? ([1-9][0-9]{0,3}) (questions?)(?: · [0-9smh :]+)?, over the whole line.
std::optional<std::uint32_t> questionLine(View t) {
    if (!startsWith(t, U"? ")) return std::nullopt;
    std::size_t at = 2, digits = 0;
    while (at + digits < t.size() && isDigit(t[at + digits])) ++digits;
    // The digit count is tested first, so `t[at]` is known to exist. Counts run from 1 to 9999,
    // and a leading zero is refused.
    if (digits < 1 || digits > 4 || t[at] == U'0') return std::nullopt;
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < digits; ++i) count = count * 10 + (t[at + i] - U'0');
    at += digits;
    View rest = t.substr(at);
    // The noun has to agree with the number. "? 1 questions" matches the singular, but the
    // leftover "s" is no separator and the line is refused; "? 2 question" fails at once.
    const View noun = count == 1 ? View(U" question") : View(U" questions");
    if (!startsWith(rest, noun)) return std::nullopt;
    rest.remove_prefix(noun.size());
    if (rest.empty()) return count;
    // A separator with nothing behind it is refused. "? 2 questions · 1m 05s" goes on to the clock
    // test and answers 2.
    if (!startsWith(rest, U" \u00B7 ") || rest.size() == 3) return std::nullopt;
    rest.remove_prefix(3);
    const bool clock = std::all_of(rest.begin(), rest.end(), [](char32_t c) {
        return isDigit(c) || c == U's' || c == U'm' || c == U'h' || c == U' ' || c == U':';
    });
    return clock ? std::optional(count) : std::nullopt;
}

// [A-Za-z0-9+\[\]⇧⇥⌃⌥⌘→←↑↓↵⏎\-]{1,32} to answer, over the whole line.
bool isAnswerHint(View t) {
    constexpr View words = U" to answer";
    // The strict length test demands at least one key character before the words.
    if (t.size() <= words.size() || t.substr(t.size() - words.size()) != words) return false;
    const View keys = t.substr(0, t.size() - words.size());
    constexpr View symbols = U"+[]\u21E7\u21E5\u2303\u2325\u2318\u2192\u2190\u2191\u2193\u21B5\u23CE-";
    // A space is not among the allowed characters, so "⌥+↑ to answer" passes while a sentence such
    // as "press tab to answer" does not.
    return keys.size() <= 32 && std::all_of(keys.begin(), keys.end(), [&](char32_t c) {
               return isAsciiAlnum(c) || symbols.find(c) != View::npos;
           });
}

// The keys are lower case, so the caller must fold the word first, as effortLabel does. "med" and
// "medium" share one label, and an unknown word gives no label instead of being shown raw.
std::optional<std::string> labelOf(View lowerCased) {
    struct Label {
        View key;
        const char* label;
    };
    static constexpr Label labels[] = {
        {U"none", "None"}, {U"minimal", "Minimal"}, {U"low", "Low"},       {U"med", "Medium"},
        {U"medium", "Medium"}, {U"high", "High"}, {U"xhigh", "Extra high"}, {U"max", "Max"},
        {U"ultra", "Ultra"}};
    for (const auto& l : labels)
        if (l.key == lowerCased) return std::string(l.label);
    return std::nullopt;
}

// `line` without the white space at its ends. A valid line (nearly every one) is cut where
// its first and last visible characters stand, without decoding what lies between.
std::string trimmedLine(std::string_view line) {
    namespace utf8 = quor_protocol::utf8;
    // The byte walk below relies on well-formed sequences, so a malformed line is decoded and
    // written again instead.
    if (!utf8::is_valid_utf8(line)) return encode(trim(decode(line), isSpace));
    const auto* data = reinterpret_cast<const unsigned char*>(line.data());
    std::size_t begin = 0, end = line.size();
    // A line of nothing but white space brings `begin` up to `end`; the second loop then doesn't
    // run and the result is empty, which recentLinesFrom uses to drop the line.
    while (begin < end) {
        const auto r = utf8::utf8_step(data + begin, end - begin);
        if (!isSpace(r.cp)) break;
        begin += r.length;
    }
    while (end > begin) {
        // Bytes of the form 10xxxxxx continue a character, so this steps back to its first byte. A
        // no-break space, C2 A0, is found from A0 by moving back one byte.
        std::size_t start = end - 1;
        while (start > begin && (data[start] & 0xC0) == 0x80) --start;
        if (!isSpace(utf8::utf8_step(data + start, end - start).cp)) break;
        end = start;
    }
    return std::string(line.substr(begin, end - begin));
}

// The last `limit` lines of `lines[from..]` that hold more than white space, trimmed.
std::vector<std::string> recentLinesFrom(const std::vector<std::string>& lines, std::size_t from,
                                         std::size_t limit) {
    std::vector<std::string> out;
    // Walks up from the bottom so that `limit` keeps the newest lines, which are then put back in
    // screen order: with a limit of 2, "a", "", "b", "c" gives "b", "c". Indexes into the result
    // don't match screen rows, since blank rows are gone.
    for (std::size_t i = lines.size(); i-- > from && out.size() < limit;) {
        std::string kept = trimmedLine(lines[i]);
        if (!kept.empty()) out.push_back(std::move(kept));
    }
    std::reverse(out.begin(), out.end());
    return out;
}

// The chrome of the composer found in the recent lines.
struct Chrome {
    // Decoded twin of the constructor's local `lines`: index i names the same row in both. The
    // indexes kept below refer to this list.
    std::vector<Text> recent;
    // The lowest row that starts with a prompt marker. Rows above it are read as conversation, and
    // the footer is looked for below it.
    std::optional<std::size_t> promptLine;
    std::optional<SessionActivity::Footer> footer;
    // True when a footer follows the prompt and one of the last five rows shows the shortcut hint,
    // the earlier-messages notice or a footer. Without a footer it stays false.
    bool composer = false;
    bool pager = false;
    // Set by the pager or by the notice in the last four rows. The end of the conversation may
    // then be out of view, so the screen is not taken as showing the current turn.
    bool earlierMessages = false;
    // Where the latest turn begins: the nearest row above the prompt that starts with a prompt
    // marker or reports the time worked.
    std::optional<std::size_t> boundary;
    std::optional<std::size_t> workingLine;
    bool shellPrompt = false;

    explicit Chrome(const std::vector<std::string>& screenLines);
};

Chrome::Chrome(const std::vector<std::string>& screenLines) {
    // A screen list may be long; the chrome is looked for in its last 120 rows, and of those in
    // the last 18 that aren't blank.
    const std::size_t from = screenLines.size() > 120 ? screenLines.size() - 120 : 0;
    const auto lines = recentLinesFrom(screenLines, from, 18);
    for (const auto& l : lines) recent.push_back(decode(l));
    for (std::size_t i = recent.size(); i-- > 0;)
        if (startsWithPromptMarker(recent[i])) {
            promptLine = i;
            break;
        }
    if (promptLine) footer = SessionActivity::footer(*promptLine, lines);
    if (footer) {
        // A footer under an old prompt can still be on screen after other output has followed, so
        // some sign of the composer must also stand within the last five rows.
        for (std::size_t i = recent.size() > 5 ? recent.size() - 5 : 0; i < recent.size(); ++i)
            if (contains(recent[i], U"for shortcuts") ||
                startsWith(recent[i], U"Earlier messages available.") ||
                SessionActivity::Footer::parse(lines[i]))
                composer = true;
    }
    if (!recent.empty()) {
        Text joined;
        // The pager's key hints may be spread over several rows, so the last three are joined
        // before looking. All four hints must be there.
        for (std::size_t i = recent.size() > 3 ? recent.size() - 3 : 0; i < recent.size(); ++i) {
            if (!joined.empty()) joined += U' ';
            joined += recent[i];
        }
        const Text l = lowered(joined);
        pager = contains(l, U"\u2191/\u2193 to scroll") && contains(l, U"pgup/pgdn") &&
                contains(l, U"home/end") && contains(l, U"q to quit");
    }
    const std::vector<std::string> lastFour(
        lines.begin() + static_cast<std::ptrdiff_t>(lines.size() > 4 ? lines.size() - 4 : 0),
        lines.end());
    earlierMessages = pager || SessionActivity::hasEarlierMessagesNotice(lastFour);
    // With no prompt on screen, the whole list counts as conversation.
    const std::size_t above = promptLine ? *promptLine : recent.size();
    for (std::size_t i = above; i-- > 0;)
        if (startsWithPromptMarker(recent[i]) ||
            (contains(recent[i], U"Worked for ") && SessionActivity::isWorkedForLine(lines[i]))) {
            boundary = i;
            break;
        }
    // Starting below the boundary keeps a working line left from an earlier turn from marking the
    // present one as running.
    const std::size_t first = boundary ? *boundary + 1 : 0;
    for (std::size_t i = above; i-- > first;)
        if (SessionActivity::isCodexWorkingLine(lines[i])) {
            workingLine = i;
            break;
        }
    shellPrompt = SessionActivity::isShellPrompt(lines.empty() ? std::string() : lines.back());
}

// Any one sign is enough. An exit code counts by being present, so a clean exit with 0 ends the
// session too.
bool ended(const SessionSnapshot& s) {
    return s.endedAt || s.exitCode || s.state == AgentState::done || s.state == AgentState::failed;
}

}  // namespace

// ---- Readers ---------------------------------------------------------------------------

std::vector<std::string> SessionActivity::recentLines(const std::vector<std::string>& lines,
                                                      std::size_t limit) {
    return recentLinesFrom(lines, 0, limit);
}

std::optional<SessionActivity::Footer> SessionActivity::Footer::parse(std::string_view line) {
    const Text t = decode(line);
    // Text without the " · " separator is no footer, even if it starts with a model name. What
    // follows the first separator is not looked at.
    const auto cut = View(t).find(U" \u00B7 ");
    if (cut == View::npos) return std::nullopt;
    const auto pieces = splitOnSpace(View(t).substr(0, cut));
    if (pieces.empty() || !isModelName(pieces[0])) return std::nullopt;
    Footer f{encode(pieces[0]), std::nullopt};
    // An effort is read when exactly two words stand before the separator: "gpt-5 high · ..."
    // gives model "gpt-5" and effort "High". With three words the model is kept and the effort
    // stays absent.
    if (pieces.size() == 2) f.effort = effortLabel(encode(pieces[1]));
    return f;
}

std::optional<SessionActivity::Footer> SessionActivity::footer(
    std::size_t promptIndex, const std::vector<std::string>& recent) {
    // Looks at no more than four rows below the prompt and takes the first that parses.
    // `promptIndex` must be an index into this same list.
    for (std::size_t i = promptIndex + 1; i < recent.size() && i <= promptIndex + 4; ++i)
        if (auto f = Footer::parse(recent[i])) return f;
    return std::nullopt;
}

std::optional<std::string> SessionActivity::effortLabel(const std::optional<std::string>& effort) {
    if (!effort) return std::nullopt;
    return labelOf(lowered(decode(*effort)));
}

std::optional<std::int64_t> SessionActivity::workDuration(std::string_view text) {
    const Text t = decode(text);
    View rest(t);
    // Under a second is a known duration of 0, which differs from the absent value given when no
    // duration can be read.
    if (startsWith(rest, U"<1s")) return 0;
    // Stays absent until a first token is read, so "soon" gives no value. Adding stops at the
    // first thing that is not a token: "1h 2m 3s" gives 3723, and "1m 05s • esc" gives 65.
    std::optional<std::int64_t> total;
    while (auto token = durationToken(rest)) {
        total = total.value_or(0) + token->first;
        rest.remove_prefix(token->second);
    }
    return total;
}

bool SessionActivity::isCodexWorkingLine(std::string_view line) {
    const Text t = decode(line);
    const View v(t);
    if (!startsWithAny(v, kWorkingBullets) || !contains(v, U"esc to interrupt")) return false;
    View head = v;
    // A vertical bar is taken as the edge of a neighbouring column, so what lies to its right is
    // cut off before the line is compared.
    const auto bar = v.find(U'\u2502');
    if (bar != View::npos) head = bar == 0 ? v.substr(1) : v.substr(0, bar);
    head = trim(head, isBlank);
    if (head.empty()) head = v;
    // Without a timer the wording must match exactly. With one, the bracket decides and the word
    // before it is free.
    return head == U"\u2022 Working (esc to interrupt)" ||
           head == U"\u25E6 Working (esc to interrupt)" || matchesCodexWorking(head);
}

std::optional<std::uint32_t> SessionActivity::screenQuestionCount(
    const std::vector<std::string>& lines) {
    std::vector<Text> t;
    for (const auto& l : lines) t.push_back(decode(l));
    // Takes the lowest queue heading, so an older one further up doesn't count. Lines are compared
    // whole, so they must arrive trimmed, as the constructor's do.
    std::optional<std::size_t> queued;
    for (std::size_t i = t.size(); i-- > 0;)
        if (t[i] == U"\u2022 Queued follow-up inputs" || t[i] == U"Queued follow-up inputs") {
            queued = i;
            break;
        }
    if (!queued || *queued + 1 >= t.size()) return std::nullopt;
    std::optional<std::size_t> question;
    for (std::size_t i = t.size(); i-- > *queued + 1;)
        if (startsWith(t[i], U"? ")) {
            question = i;
            break;
        }
    if (!question || *question + 1 >= t.size()) return std::nullopt;
    const auto count = questionLine(t[*question]);
    if (!count || !isAnswerHint(t[*question + 1])) return std::nullopt;
    // The question and its hint must sit at the bottom, with three lines at most after them. "•
    // Queued follow-up inputs", "? 2 questions", "⌥+↑ to answer" gives 2.
    const std::size_t after = t.size() - (*question + 2);
    if (after > 3) return std::nullopt;
    // A bullet, a prompt marker, a question mark or a time report after the hint means the screen
    // has moved on, so the count is dropped.
    for (std::size_t i = *question + 2; i < t.size(); ++i)
        if ((!t[i].empty() && kChromeFirst.find(t[i][0]) != View::npos) ||
            contains(t[i], U"Worked for "))
            return std::nullopt;
    return count;
}

std::optional<std::string> SessionActivity::codexExcerpt(const std::vector<std::string>& lines) {
    std::vector<Text> t;
    for (const auto& l : lines) t.push_back(decode(l));
    // Rows from the lowest prompt marker down belong to the composer. Without a marker the whole
    // list is searched.
    std::size_t cut = t.size();
    for (std::size_t i = t.size(); i-- > 0;)
        if (startsWithPromptMarker(trim(t[i], isBlank))) {
            cut = i;
            break;
        }
    for (std::size_t i = cut; i-- > 0;) {
        const View line(t[i]);
        // Reaching an earlier prompt before any answer means the latest message has no answer yet;
        // an older answer must not be shown in its place.
        if (startsWithPromptMarker(line)) return std::nullopt;
        if (!startsWithAny(line, kAnswerBullets)) continue;
        const View text = trim(line.substr(2), isBlank);
        // These rows carry the same bullet as an answer but hold status or tool steps, so the
        // search goes on upwards.
        if (isCodexWorkingLine(lines[i]) || text == U"Queued follow-up inputs" ||
            startsWithAny(text, kToolPrefixes))
            continue;
        std::string joined = encode(text);
        // An answer may wrap, so up to three further rows join it while they keep the two-space
        // indent. This is why the rows must come with their leading spaces intact.
        for (std::size_t k = i + 1; k < cut && k <= i + 3; ++k) {
            if (!startsWith(t[k], U"  ")) break;
            const auto piece = normalizedExcerpt(encode(t[k]));
            if (!piece || piece->starts_with("\u2514") || piece->starts_with("+ ")) break;
            joined += " " + *piece;
            // normalizedExcerpt cuts at 165 characters, so longer text would be thrown away.
            if (decode(joined).size() >= 165) break;
        }
        return normalizedExcerpt(joined);
    }
    return std::nullopt;
}

std::optional<std::string> SessionActivity::normalizedExcerpt(std::string_view text) {
    const Text t = decode(text);
    Text joined;
    // Looks at the first 300 characters, which bounds the work on a long text; splitting and
    // joining turns line breaks and runs of spaces into single spaces.
    for (View piece : splitOnSpace(View(t).substr(0, 300))) {
        if (!joined.empty()) joined += U' ';
        joined += piece;
    }
    // Blank text gives an absent value rather than an empty one, so the constructor can tell that
    // a source had nothing to show.
    if (joined.empty()) return std::nullopt;
    return encode(View(joined).substr(0, 165));
}

bool SessionActivity::hasEarlierMessagesNotice(const std::vector<std::string>& lines) {
    return std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("Earlier messages available.");
    });
}

bool SessionActivity::isAwaitingOriginal(const std::vector<StatusPill>& pills) {
    return std::any_of(pills.begin(), pills.end(), [](const StatusPill& p) {
        return p.key == "transfer" && p.text == "Awaiting original";
    });
}

std::optional<std::size_t> SessionActivity::lastTurnIndex(const std::vector<TurnItem>& turns) {
    // Turns with other roles are passed over, so one at the end doesn't hide the last turn of the
    // conversation.
    for (std::size_t i = turns.size(); i-- > 0;)
        if (turns[i].role == "assistant" || turns[i].role == "user" || turns[i].role == "tool")
            return i;
    return std::nullopt;
}

// ^(?:[─━•· ]+)?Worked for (?:[0-9]|<1s)
bool SessionActivity::isWorkedForLine(std::string_view line) {
    const Text t = decode(line);
    View v(t);
    while (!v.empty() && View(U"\u2500\u2501\u2022\u00B7 ").find(v.front()) != View::npos)
        v.remove_prefix(1);
    if (!startsWith(v, U"Worked for ")) return false;
    // 11 is the length of "Worked for ". A digit or "<1s" must follow, so "── Worked for 2m 10s
    // ──" passes and "Worked for hours" does not.
    v.remove_prefix(11);
    return (!v.empty() && isDigit(v[0])) || startsWith(v, U"<1s");
}

// \A[^\s@]+@[^\s]+\s.{0,160}[%$]\z
bool SessionActivity::isShellPrompt(std::string_view line) {
    const Text t = decode(line);
    const View v(t);
    std::size_t i = 0;
    while (i < v.size() && !isSpace(v[i]) && v[i] != U'@') ++i;
    // The part before the @ must not be empty or hold white space.
    if (i == 0 || i >= v.size() || v[i] != U'@') return false;
    std::size_t host = ++i;
    while (i < v.size() && !isSpace(v[i])) ++i;
    if (i == host || i >= v.size()) return false;
    // The host may not end at its last character, so one whitespace must follow somewhere
    // inside; the middle then runs to the last character, which must be % or $.
    if (v.back() != U'%' && v.back() != U'$') return false;
    // The host may hold no white space, so only the first one after it can succeed as the split.
    // In "user@host ~ %" it stands at 9 and the middle is the two characters "~ ".
    for (std::size_t s = host + 1; s < v.size(); ++s) {
        if (!isSpace(v[s])) continue;
        // Can't go below zero: the last character is % or $, so a white space stands at the
        // second-last place at the latest.
        const std::size_t middle = v.size() - 1 - (s + 1);
        const View mid = v.substr(s + 1, middle);
        const bool plain =
            std::none_of(mid.begin(), mid.end(), [](char32_t c) { return isNewline(c); });
        bool hostOk = true;
        for (std::size_t h = host; h < s; ++h) hostOk = hostOk && !isSpace(v[h]);
        if (hostOk && plain && middle <= 160) return true;
    }
    return false;
}

// ---- Phase and readouts ------------------------------------------------------------------

const char* SessionActivity::title(Phase phase) {
    // These texts are also what phaseFromTitle and matches compare with, so they must stay
    // distinct, and a changed title changes which labels are accepted.
    switch (phase) {
        case Phase::working: return "Working";
        case Phase::tool: return "Running a tool";
        case Phase::ready: return "Ready";
        case Phase::input: return "Needs input";
        case Phase::permission: return "Needs permission";
        case Phase::limit: return "At limit";
        case Phase::handoff: return "Transferring";
        case Phase::shell: return "Shell prompt";
        case Phase::starting: return "Starting";
        case Phase::open: return "Open";
        case Phase::done: return "Finished";
        case Phase::failed: return "Failed";
    }
    return "Open";
}

std::optional<SessionActivity::Phase> SessionActivity::phaseFromTitle(std::string_view text) {
    // Tries the values from 0 up to `failed`, so that one has to remain the last phase; a phase
    // placed after it would not be found by its title.
    for (int i = 0; i <= static_cast<int>(Phase::failed); ++i)
        if (text == title(static_cast<Phase>(i))) return static_cast<Phase>(i);
    return std::nullopt;
}

bool SessionActivity::needsOperator(Phase phase) {
    return phase == Phase::input || phase == Phase::permission || phase == Phase::limit;
}

bool SessionActivity::isBusy(Phase phase) {
    return phase == Phase::working || phase == Phase::tool;
}

bool SessionActivity::matches(std::string_view label) const {
    // An empty label matches any session. "Needs input" also finds a session with a pending
    // question count while its phase is something else, such as working.
    return label.empty() || label == title(phase) ||
           (label == "Needs input" && pendingQuestionCount.has_value());
}

namespace {

using Phase = SessionActivity::Phase;

// Rule 9: the phase from the screen state and the reported state.
Phase phaseOf(const SessionSnapshot& s, const Chrome& c, bool handoffWait, Phase screenPhase,
              const std::optional<std::pair<std::string, std::string>>& account) {
    // Tested first because an ended session may still show a prompt or dialog on its last screen.
    // A non-zero exit code gives failed even when the reported state is done.
    if (ended(s))
        return s.state == AgentState::failed || (s.exitCode && *s.exitCode != 0) ? Phase::failed
                                                                                 : Phase::done;
    if (handoffWait) return Phase::handoff;
    const bool unrecognized = s.screenState == ScreenState::unrecognized;
    // The pager covers the conversation, so in a codex session the screen can't tell whether a
    // turn is running.
    if (unrecognized && c.pager &&
        ((account && account->first == "codex") || s.kind == SessionKind::codex))
        return Phase::open;
    if (s.kind == SessionKind::shell && c.shellPrompt) return Phase::shell;
    // A recognized dialog outranks the reported state, which is consulted further down.
    switch (s.screenState) {
        case ScreenState::limit_dialog:
        case ScreenState::client_reset_wait: return Phase::limit;
        case ScreenState::folder_trust_dialog:
        case ScreenState::permission_prompt: return Phase::permission;
        case ScreenState::reset_ready_prompt: return Phase::input;
        default: break;
    }
    // Used where the reported state doesn't settle the phase. A visible composer decides first; a
    // shell without one is just open, and an unrecognized screen is never called ready unless the
    // state is idle.
    const auto fallback = [&] {
        if (c.composer) return screenPhase;
        if (s.kind == SessionKind::shell) return Phase::open;
        if (s.state == AgentState::idle) return Phase::ready;
        if (unrecognized) return s.state == AgentState::starting ? Phase::starting : Phase::open;
        return Phase::ready;
    };
    switch (s.state) {
        case AgentState::thinking:
            // In a shell with an unrecognized screen and a visible composer, the screen is
            // believed over a report of thinking.
            return s.kind == SessionKind::shell && unrecognized && c.composer ? screenPhase
                                                                             : Phase::working;
        case AgentState::tool_running: return Phase::tool;
        case AgentState::needs_permission:
            // A visible composer contradicts a pending permission question, so the screen wins. On
            // a recognized screen the permission dialog was already handled above, and the
            // fallback decides.
            if (unrecognized) return c.composer ? screenPhase : Phase::permission;
            return fallback();
        case AgentState::needs_input: return Phase::input;
        case AgentState::rate_limited: return Phase::limit;
        case AgentState::idle:
            return s.kind != SessionKind::shell && unrecognized ? Phase::ready : fallback();
        default: return fallback();
    }
}

}  // namespace

SessionActivity::SessionActivity(const SessionSnapshot& s) {
    const Chrome c(s.screenLines);
    // With earlier messages in view, a missing working line proves nothing, so the screen yields
    // open instead of ready.
    const Phase screenPhase =
        c.earlierMessages ? Phase::open : (c.workingLine ? Phase::working : Phase::ready);
    // The pill alone isn't enough: a composer, a shell prompt or a current writer shows that the
    // terminal is already in use here.
    const bool handoffWait = s.kind == SessionKind::shell && !c.composer && !c.shellPrompt &&
                             !s.currentWriter && s.screenState == ScreenState::unrecognized &&
                             isAwaitingOriginal(s.statusPills);
    const bool isEnded = ended(s);
    const auto account = terminalAccount(s);
    const std::string providerWord =
        account ? account->first
                : (s.kind == SessionKind::claude ? "claude"
                                                 : s.kind == SessionKind::codex ? "codex" : "shell");

    std::optional<Footer> kept = c.footer;
    // In these cases the footer may be left over from before, so its model and effort are not
    // used.
    if (kept && (isEnded || c.shellPrompt || handoffWait || c.earlierMessages)) kept.reset();
    if (kept && providerWord != "shell") {
        // Footer parsing accepts two families of names, so whatever isn't "gpt-" is "claude-". A
        // footer of the other family than the session's provider is dropped. A shell without an
        // account has nothing to compare with and keeps it.
        const std::string family = lowered(decode(kept->model)).starts_with(U"gpt-") ? "codex"
                                                                                     : "claude";
        if (family != providerWord) kept.reset();
    }

    std::optional<std::string> snapshotModel;
    if (s.kind == SessionKind::shell) {
        if (account && s.currentWriter) snapshotModel = s.currentWriter->model;
    } else if (!s.model.empty()) {
        snapshotModel = s.model;
    }
    // The footer shows what the screen is using now, so it goes before the snapshot's model.
    model = kept ? std::optional(kept->model) : snapshotModel;

    // The snapshot's effort words describe the snapshot's model. If the footer names another
    // model, pairing them would be wrong, so they are ignored.
    bool useLabels = true;
    if (s.kind == SessionKind::shell || isEnded || c.shellPrompt)
        useLabels = false;
    else if (kept)
        useLabels = snapshotModel && lowered(decode(*snapshotModel)) == lowered(decode(kept->model));
    const auto native = useLabels ? effortLabel(s.nativeEffort) : std::nullopt;
    const auto configured = useLabels ? effortLabel(s.configuredEffort) : std::nullopt;
    // The footer's effort comes first, then the native one, then the configured one. The last is
    // flagged, so a reader can tell a setting from an observed value.
    if (kept && kept->effort)
        effort = kept->effort;
    else if (native)
        effort = native;
    else if (configured) {
        effort = configured;
        effortIsConfigured = true;
    }

    // The duration, question count and excerpt below depend on the phase, so it has to be set
    // before them.
    phase = phaseOf(s, c, handoffWait, screenPhase, account);

    if (c.composer && !c.earlierMessages) {
        // The boundary may be a prompt row instead of a time report, hence the second check before
        // reading. "Worked for 2m 10s" gives 130.
        if (phase == Phase::ready && c.boundary) {
            const std::string line = encode(c.recent[*c.boundary]);
            const auto at = line.find("Worked for ");
            if (at != std::string::npos && isWorkedForLine(line))
                reportedWorkSeconds = workDuration(std::string_view(line).substr(at + 11));
        } else if ((phase == Phase::working || phase == Phase::tool) && c.workingLine) {
            // The time stands after the last opening bracket: "• Working (1m 05s • esc to
            // interrupt)" gives 65. Without a timer no token is read and the value stays absent.
            const std::string line = encode(c.recent[*c.workingLine]);
            const auto paren = line.rfind('(');
            if (line.find(" Working (") != std::string::npos && paren != std::string::npos)
                reportedWorkSeconds = workDuration(std::string_view(line).substr(paren + 1));
        }
    }

    const bool asks = phase == Phase::working || phase == Phase::tool || phase == Phase::ready ||
                      phase == Phase::input || phase == Phase::starting || phase == Phase::open;
    if (asks && !c.pager && !(s.kind == SessionKind::shell && !account)) {
        // A non-zero count from the snapshot is used as it stands. Zero or absent leaves the
        // screen to be read, provided a "gpt-" footer was kept and no earlier messages are in
        // view.
        if (s.pendingQuestionCount && *s.pendingQuestionCount != 0) {
            pendingQuestionCount = s.pendingQuestionCount;
        } else if (kept && lowered(decode(kept->model)).starts_with(U"gpt-") && !c.earlierMessages) {
            std::vector<std::string> above;
            // The rows stop at the prompt because screenQuestionCount allows just three after the
            // hint; the composer and footer would use those up or break its checks.
            const std::size_t end = c.promptLine ? *c.promptLine : c.recent.size();
            for (std::size_t i = 0; i < end; ++i) above.push_back(encode(c.recent[i]));
            pendingQuestionCount = screenQuestionCount(above);
        }
    }

    // At a shell prompt the excerpt stays absent, so text from a finished agent isn't shown as
    // current.
    if (phase == Phase::shell) return;
    if (phase == Phase::handoff) {
        excerpt = "Waiting for the original terminal on " + s.deviceLabel;
        return;
    }
    if (c.pager || (c.composer && c.earlierMessages)) {
        excerpt = "Viewing earlier messages";
        return;
    }
    if (const auto last = lastTurnIndex(s.turns)) {
        const auto& turn = s.turns[*last];
        // A tool turn's summary is shown while a tool runs. If the last turn is the user's,
        // nothing is taken here and the later sources get their chance.
        if (turn.role == "assistant" || (turn.role == "tool" && phase == Phase::tool))
            excerpt = normalizedExcerpt(turn.summary);
    }
    // While busy, the progress label replaces the turn's text; a blank label leaves that text in
    // place.
    if ((phase == Phase::working || phase == Phase::tool) && s.progress)
        if (auto label = normalizedExcerpt(s.progress->label)) excerpt = label;
    if (excerpt) return;
    if (s.providerExcerpt && !s.providerExcerpt->empty()) {
        excerpt = normalizedExcerpt(*s.providerExcerpt);
    } else if (c.composer && !c.shellPrompt) {
        // Passes the raw rows, not Chrome's trimmed ones, because codexExcerpt finds wrapped lines
        // by their indent.
        const std::size_t from = s.screenLines.size() > 120 ? s.screenLines.size() - 120 : 0;
        excerpt = codexExcerpt(std::vector<std::string>(
            s.screenLines.begin() + static_cast<std::ptrdiff_t>(from), s.screenLines.end()));
    }
}

// ---- Shared readings of a snapshot -------------------------------------------------------

std::optional<AgentWorkspaceStatus> agentWorkspaceStatusFromRaw(int raw) {
    // Casting an unchecked number could make a status no `switch` knows. The upper bound has to
    // follow the enumeration's last value.
    if (raw < 0 || raw > 4) return std::nullopt;
    return static_cast<AgentWorkspaceStatus>(raw);
}

std::optional<std::pair<std::string, std::string>> terminalAccount(const SessionSnapshot& s) {
    std::optional<std::pair<std::string, std::string>> account;
    // Kind and provider must agree. Unlike the shell case below, this account remains after the
    // session has ended.
    if (s.kind == SessionKind::claude && s.provider == "claude") account = {s.provider, s.profileId};
    if (s.kind == SessionKind::codex && s.provider == "codex") account = {s.provider, s.profileId};
    if (s.kind == SessionKind::shell && !ended(s) && s.currentWriter &&
        (s.currentWriter->provider == "codex" || s.currentWriter->provider == "claude"))
        account = {s.currentWriter->provider, s.currentWriter->profileId};
    // An account without a profile identifies nobody, so callers get an absent value rather than a
    // half-filled pair.
    if (account && account->second.empty()) return std::nullopt;
    return account;
}

bool hasQueuedFollowUpInputs(const SessionSnapshot& s) {
    if (s.pendingQuestionCount && *s.pendingQuestionCount != 0) return true;
    // A looser test than screenQuestionCount: the heading may stand anywhere in the last 64 rows
    // and at any place in a row, and neither a question nor a hint has to follow.
    const std::size_t from = s.screenLines.size() > 64 ? s.screenLines.size() - 64 : 0;
    return std::any_of(s.screenLines.begin() + static_cast<std::ptrdiff_t>(from), s.screenLines.end(),
                       [](const std::string& l) {
                           return l.find("Queued follow-up inputs") != std::string::npos;
                       });
}

}  // namespace quorlex
