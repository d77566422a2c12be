// Readers of single screen lines.
#include "vt/line_readers.hpp"

#include <algorithm>
#include <array>

#include "protocol/text.hpp"
#include "vt/line_verdicts.hpp"

namespace quor_vt {
namespace {

using quor_protocol::ascii_lower;
using quor_protocol::trim_unicode_whitespace;

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes) {
    for (auto p : prefixes) {
        if (text.starts_with(p)) return true;
    }
    return false;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Characters a drawn rule may consist of, besides white space.
bool is_rule_char(char32_t cp) {
    switch (cp) {
        case U'-':
        case U'\u2500':
        case U'\u2501':
        case U'\u2502':
        case U'\u250C':
        case U'\u2510':
        case U'\u2514':
        case U'\u2518':
        case U'\u251C':
        case U'\u2524':
        case U'\u252C':
        case U'\u2534':
        case U'\u253C':
        case U'\u2550':
        case U'\u2581':
        case U'\u2594':
            return true;
        default:
            // Besides the listed code points, the four rounded box corners, U+256D to U+2570,
            // count as rule characters.
            return cp >= 0x256D && cp <= 0x2570;
    }
}

// The leading run of letters of a lowered label; `any_alpha` admits non-ASCII letters.
std::string_view leading_letters(std::string_view text, bool any_alpha) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = 0;
        std::size_t len = quor_protocol::utf8_decode_at(text, pos, cp);
        // ASCII is tested directly, and is_alphabetic is asked only about characters that took
        // more than one byte, so a stray non-ASCII byte ends the run. With any_alpha false the run
        // stops at the first non-ASCII character, whatever it is.
        bool letter = cp < 0x80 ? ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z'))
                                : (any_alpha && len > 1 && is_alphabetic(cp));
        if (!letter) break;
        pos += len;
    }
    return text.substr(0, pos);
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// Returns an owned copy, for callers that need the text to outlive the line; box_bars_trimmed does
// the work without one.
std::string strip_box_bars(std::string_view line) {
    return std::string(box_bars_trimmed(line));
}

// The result points into the caller's buffer and is valid only as long as that is. A line that is
// only white space and a bar comes back empty.
std::string_view box_bars_trimmed(std::string_view line) {
    std::string_view t = trim_unicode_whitespace(line);
    // At most one bar, light or heavy, comes off the left, so "│ │ x │" becomes "│ x" once the
    // right side is done too. A second bar is kept as content.
    for (auto bar : {std::string_view("\u2502"), std::string_view("\u2503")}) {
        if (t.starts_with(bar)) {
            t = quor_protocol::trim_unicode_whitespace_start(t.substr(bar.size()));
            break;
        }
    }
    // The right side is handled on its own: a line with a bar at one end only is still stripped
    // there, and the two bars need not be of the same weight.
    for (auto bar : {std::string_view("\u2502"), std::string_view("\u2503")}) {
        if (t.ends_with(bar)) {
            t = quor_protocol::trim_unicode_whitespace_end(t.substr(0, t.size() - bar.size()));
            break;
        }
    }
    return trim_unicode_whitespace(t);
}

bool is_rule_line(std::string_view line) {
    std::string_view t = trim_unicode_whitespace(line);
    // A blank line is not a rule. Without this test it would pass, since white space is accepted
    // below and the loop would find nothing to refuse.
    if (t.empty()) return false;
    std::size_t pos = 0;
    while (pos < t.size()) {
        char32_t cp = 0;
        std::size_t len = quor_protocol::utf8_decode_at(t, pos, cp);
        bool invalid = cp == 0xFFFD && len == 1;
        if (invalid || !(quor_protocol::is_unicode_whitespace(cp) || is_rule_char(cp)))
            return false;
        pos += len;
    }
    return true;
}

// The model word of a Codex footer line: "gpt-..." then an effort word, then "·".
static std::optional<std::string_view> codex_footer_model(std::string_view s) {
    std::size_t dot = s.find("\u00B7");
    if (dot == std::string_view::npos) return std::nullopt;
    // Only the text before the first dot is judged; whatever the footer shows after it does not
    // matter.
    std::string_view head = s.substr(0, dot);
    // Split at white space into at most three words.
    std::string_view words[3];
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < head.size()) {
        std::string_view rest = quor_protocol::trim_unicode_whitespace_start(head.substr(pos));
        if (rest.empty()) break;
        // `rest` is a suffix of `head`, so the difference in sizes is where the word begins. For
        // "gpt-5.5 xhigh fast " with pos 7, the sizes are 19 and 11, so the second word starts at
        // 8 and the inner loop ends it at 13.
        std::size_t start = head.size() - rest.size();
        std::size_t end = start;
        while (end < head.size()) {
            char32_t cp = 0;
            std::size_t len = quor_protocol::utf8_decode_at(head, end, cp);
            // Only decoded white space ends a word. A byte that does not decode stays part of the
            // word.
            if (len > 0 && quor_protocol::is_unicode_whitespace(cp) &&
                !(cp == 0xFFFD && len == 1)) {
                break;
            }
            end += len;
        }
        // Tested before the store, so a fourth word refuses the line instead of writing past the
        // array.
        if (count == 3) return std::nullopt;
        words[count++] = head.substr(start, end - start);
        pos = end;
    }
    if (count < 2 || !words[0].starts_with("gpt-")) return std::nullopt;
    static constexpr std::array<std::string_view, 9> kEfforts{
        "low", "medium", "high", "max", "none", "xhigh", "ultra", "default", "minimal"};
    // A third word names the service tier the program runs on ("gpt-5.5 xhigh fast").
    static constexpr std::array<std::string_view, 3> kTiers{"fast", "flex", "priority"};
    auto one_of = [](std::string_view word, const auto& list) {
        return std::find(list.begin(), list.end(), word) != list.end();
    };
    // Words are compared exactly and in lower case, which is why callers must lower the line
    // first. An unknown effort word refuses the whole line, so prose that merely begins with a
    // model name is not taken for a footer.
    if (!one_of(words[1], kEfforts)) return std::nullopt;
    if (count == 3 && !one_of(words[2], kTiers)) return std::nullopt;
    return words[0];
}

bool is_codex_model_footer(std::string_view s) {
    return codex_footer_model(s).has_value();
}

bool is_codex_model_status(std::string_view s) {
    auto model = codex_footer_model(s);
    // The footer's shape is required first; the tier test then narrows it. A "gpt-" model that
    // yields none of the four tiers is still a footer, but not a status.
    if (!model) return false;
    auto tier = quor_protocol::parse_model_tier(*model);
    using quor_protocol::ModelTier;
    return tier && (*tier == ModelTier::sol || *tier == ModelTier::astra ||
                    *tier == ModelTier::terra || *tier == ModelTier::luna);
}

namespace {

bool reads_as_chrome(ProviderKind provider, std::string_view line) {
    // Lowered and stripped once here, because the footer readers called below expect both.
    std::string s = ascii_lower(box_bars_trimmed(line));
    bool codex = provider == ProviderKind::codex;
    if (codex && s.starts_with("\u2190 for agents \u00B7 ? for shortcuts")) return true;
    // What the footer's hints turn into after one Esc.
    if (codex && s.starts_with("esc again to edit previous message")) return true;
    // The wider footer test is used rather than the status test, so a model outside the four tiers
    // still counts as chrome. From the next test on, the phrases apply to every provider.
    if (codex && is_codex_model_footer(s)) return true;
    if (starts_with_any(s, {"? for shortcuts", "ctrl+"})) return true;
    // These phrases may stand anywhere in the line. "tokens" and "model" are common words on their
    // own, so only the two together count.
    if (contains(s, "context left") || contains(s, "shift+tab to cycle") ||
        contains(s, "bypass permissions") || (contains(s, "tokens") && contains(s, "model"))) {
        return true;
    }
    return is_permission_mode_footer(s);
}

}  // namespace

// The line is remembered as given, before its box bars are stripped, so a framed and a bare copy
// of the same text are read and kept separately.
bool is_chrome_line(ProviderKind provider, std::string_view line) {
    return remembered_verdict(LineVerdict::chrome, provider, line,
                              [&] { return reads_as_chrome(provider, line); });
}

bool is_permission_mode_footer(std::string_view s) {
    // Claude Code's footer: the permission mode ("⏸ manual mode on", "⏵⏵ accept edits on")
    // with hints after it, and its effort line above the input box.
    return starts_with_any(s, {"\u23F8 ", "\u23F5\u23F5 "}) || contains(s, " \u00B7 ? for shortcuts") ||
           s.ends_with("\u00B7 /effort");
}

std::optional<QuestionKind> classify_question(std::string_view line) {
    std::string l = ascii_lower(line);
    // `rest` only ever loses bytes at its end, so it stays a prefix of `l`, and l[rest.size()] is
    // the first byte that was cut off. The "allow" test near the end relies on this.
    std::string_view rest = l;
    // Both answer hints are six bytes with their leading space. "Do you trust this directory?
    // [y/N]" loses the hint, then the question mark, and matches the table as "do you trust this
    // directory".
    if (rest.ends_with(" [y/n]") || rest.ends_with(" (y/n)")) rest.remove_suffix(6);
    while (!rest.empty() && (rest.back() == '?' || rest.back() == ':')) rest.remove_suffix(1);
    struct Entry {
        std::string_view text;
        QuestionKind kind;
    };
    static constexpr std::array<Entry, 11> kQuestions{{
        {"approve command", QuestionKind::permission},
        {"allow this action", QuestionKind::permission},
        {"do you want to proceed", QuestionKind::permission},
        {"would you like to run the following command", QuestionKind::permission},
        {"trust this directory", QuestionKind::folder_trust},
        {"do you trust this directory", QuestionKind::folder_trust},
        {"do you trust the files in this folder", QuestionKind::folder_trust},
        {"quick safety check: is this a project you trust", QuestionKind::folder_trust},
        {"quick safety check: is this a project you created or one you trust",
         QuestionKind::folder_trust},
        {"trust this folder", QuestionKind::folder_trust},
        {"do you trust the contents of this directory", QuestionKind::folder_trust},
    }};
    // The whole remaining text must equal an entry, so a sentence that only quotes one of these
    // questions is not classified. Surrounding white space or box bars also prevent a match;
    // callers strip them first.
    for (const auto& e : kQuestions) {
        if (rest == e.text) return e.kind;
    }
    // Claude Code names the file it asks about, and asks at start-up whether to use a key.
    if (starts_with_any(rest, {"do you want to create ", "do you want to make this edit to ",
                               "do you want to overwrite ", "do you want to delete "}) ||
        rest == "do you want to use this api key") {
        return QuestionKind::permission;
    }
    // Codex asks whether to allow a tool by naming it ("Allow the … server to run tool …?").
    if (rest.starts_with("allow ") && rest.size() < l.size() && l[rest.size()] == '?') {
        // The first byte cut off must be the question mark: "Allow x?" and "Allow x? [y/n]"
        // qualify, while "Allow x:" and "Allow x [y/n]" do not.
        return QuestionKind::permission;
    }
    return std::nullopt;
}

std::optional<QuestionKind> classify_yes_no_question(std::string_view line) {
    std::string l = ascii_lower(line);
    // Stricter than classify_question: the question mark must stand directly before the hint.
    // "Approve command: [y/n]" is a question there, but not here.
    if (!l.ends_with("? [y/n]") && !l.ends_with("? (y/n)")) return std::nullopt;
    return classify_question(line);
}

std::optional<ParsedOptionRow> parse_option_row(std::string_view line, const LineStyle& style) {
    // A question such as "Allow the server to run tool x?" begins with an answer word and would
    // otherwise be read as an option below. The cheap test of the last character spares other
    // lines the classification.
    if ((line.ends_with("?") || line.ends_with(":")) && classify_question(line)) {
        return std::nullopt;
    }
    ParsedOptionRow row;
    std::string_view t = trim_unicode_whitespace(line);
    for (auto pointer : {"\u276F", "\u203A", "\u2022", "\u2192", ">"}) {
        std::string_view p(pointer);
        if (t.starts_with(p)) {
            row.marked = true;
            t = quor_protocol::trim_unicode_whitespace_start(t.substr(p.size()));
            // A pointer with nothing after it is no option.
            if (t.empty()) return std::nullopt;
            break;
        }
    }
    std::size_t dot = t.find(". ");
    bool numbered = false;
    // The number takes one or two characters before ". ", so "1. Yes", "01. Yes" and "+1. Yes" all
    // give 1. "10. Yes" gives 10, is out of range, and falls through to the later tests, which
    // refuse it too.
    if (dot == 1 || dot == 2) {
        std::string_view digits = t.substr(0, dot);
        if (digits.starts_with('+')) digits.remove_prefix(1);
        bool all_digits = !digits.empty();
        unsigned value = 0;
        for (char c : digits) {
            if (!is_digit(c)) all_digits = false;
            // With a non-digit the unsigned sum wraps to a meaningless value, which is harmless
            // because all_digits is then false and the value is ignored.
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (all_digits && value >= 1 && value <= 9) {
            row.number = value;
            row.label = std::string(trim_unicode_whitespace(t.substr(dot + 2)));
            numbered = true;
        }
    }
    // The bracketed form takes a single digit from 1 to 9 and needs no space after it. The label
    // may be empty, as for "[3]" alone.
    if (!numbered && t.size() >= 3 && t[0] == '[' && t[1] >= '1' && t[1] <= '9' && t[2] == ']') {
        row.number = static_cast<unsigned>(t[1] - '0');
        row.label = std::string(trim_unicode_whitespace(t.substr(3)));
        numbered = true;
    }
    if (!numbered) {
        if (t.empty()) return std::nullopt;
        // The answers are words of at most seven bytes and phrases of at most fifteen: the
        // lowered first sixteen bytes decide, a longer word and the code point after a short
        // one included. Most rows are not options, and are read without a copy.
        std::array<char, 16> start{};
        const std::size_t n = std::min(t.size(), start.size());
        for (std::size_t i = 0; i < n; ++i) start[i] = quor_protocol::ascii_lower_char(t[i]);
        const std::string_view lowered(start.data(), n);
        // Non-ASCII letters count here, so "Noël" does not read as "no"; likewise "Nothing" is
        // taken whole and refused, while "No, go back" gives "no".
        std::string_view word = leading_letters(lowered, true);
        bool answer = word == "no" || word == "yes" || word == "deny" || word == "allow" ||
                      word == "reject" || word == "approve" ||
                      starts_with_any(lowered, {"stop and wait", "switch to usage", "buy extra",
                                                "upgrade plan"});
        if (!answer) return std::nullopt;
        // The label keeps the full text in its original case, less any pointer; the sixteen
        // lowered bytes serve only for the decision.
        row.label = std::string(t);
    }
    row.fg = style.fg;
    row.inverse = style.inverse;
    row.bold = style.bold;
    return row;
}

// The parse ignores the provider, so one fixed value is used and all providers share the
// remembered answer.
bool is_option_row(std::string_view line) {
    return remembered_verdict(LineVerdict::option, ProviderKind::claude, line,
                              [&] { return parse_option_row(line).has_value(); });
}

// Kept under its own verdict because the same line can differ: "│ 1. Yes │" is an option here, but
// not for is_option_row.
bool is_boxed_option_row(std::string_view line) {
    return remembered_verdict(LineVerdict::boxed_option, ProviderKind::claude, line,
                              [&] { return parse_option_row(strip_box_bars(line)).has_value(); });
}

OptionPolarity option_polarity(std::string_view line) {
    auto row = parse_option_row(line);
    // Neutral therefore also covers lines that are not options at all; callers that must tell them
    // apart need is_option_row.
    if (!row) return OptionPolarity::neutral;
    // A named string, since `word` is a view into it.
    std::string lowered = ascii_lower(row->label);
    std::string_view word = leading_letters(lowered, false);
    // "cancel" is not among the words that make an unnumbered row an option, so "3. Cancel" is
    // negative while a bare "Cancel" has already returned neutral.
    if (word == "no" || word == "deny" || word == "reject" || word == "cancel")
        return OptionPolarity::negative;
    if (word == "yes" || word == "allow" || word == "approve") return OptionPolarity::positive;
    return OptionPolarity::neutral;
}

}  // namespace quor_vt
