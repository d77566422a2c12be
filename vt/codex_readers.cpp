// Codex interface readers and usage-limit text readers.
#include "vt/codex_readers.hpp"

#include <algorithm>
#include <array>

#include "protocol/text.hpp"
#include "vt/line_readers.hpp"

namespace quor_vt {
namespace {

using quor_protocol::ascii_lower;
using quor_protocol::trim_unicode_whitespace;

// Recognises Codex prompts, status lines and usage-limit notices by matching fixed marks and
// phrases in lines of screen text, keeping nothing between calls. Single-line tests are the base;
// the functions that take a list of lines walk it, usually from the bottom up, and apply those
// tests by position. Limit text goes through read_limit_line first, which expects lower case, and
// the two reset-wait tests then judge its percentage or the text before its sign. The dialog code
// combines the answers to tell a waiting program from one that takes typing.
constexpr std::string_view kPromptArrow = "\u203A";  // ›
constexpr std::string_view kPromptGuill = "\u00BB";  // »
constexpr std::string_view kPromptHeavy = "\u276F";  // ❯

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The heavy mark "❯" is left out here, so the composer searches below ignore it; the prompt-line
// and status tests check it themselves.
bool starts_with_prompt_mark(std::string_view text) {
    return text.starts_with(kPromptArrow) || text.starts_with(kPromptGuill);
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    return ascii_lower(a) == ascii_lower(b);
}

// Removes every leading "›" and "»".
std::string_view strip_prompt_marks(std::string_view text) {
    // Each pass takes one mark, in either order. White space stops the loop and is kept, so "›»
    // hi" gives " hi" and callers trim the result.
    while (true) {
        if (text.starts_with(kPromptArrow)) {
            text.remove_prefix(kPromptArrow.size());
        } else if (text.starts_with(kPromptGuill)) {
            text.remove_prefix(kPromptGuill.size());
        } else {
            return text;
        }
    }
}

bool is_chrome_codex(std::string_view line) {
    return is_chrome_line(ProviderKind::codex, line);
}

// Whether any white-space separated word of the text is exactly `word`.
bool has_word(std::string_view text, std::string_view word) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::string_view rest = quor_protocol::trim_unicode_whitespace_start(text.substr(pos));
        if (rest.empty()) return false;
        // Trimming took bytes from the front alone, so the difference in size is the word's offset
        // in the full text.
        std::size_t start = text.size() - rest.size();
        std::size_t end = start;
        while (end < text.size()) {
            char32_t cp = 0;
            std::size_t len = quor_protocol::utf8_decode_at(text, end, cp);
            // A high byte that decodes with length one is not tested as white space, so it stays
            // part of the word.
            if (len > 1 || static_cast<unsigned char>(text[end]) < 0x80) {
                if (quor_protocol::is_unicode_whitespace(cp)) break;
            }
            end += len;
        }
        if (text.substr(start, end - start) == word) return true;
        // Stops on the white space after the word; the next pass trims it away.
        pos = end;
    }
    return false;
}

}  // namespace

bool is_codex_prompt_line(std::string_view line) {
    // Owns the characters that `view` and `rest` point into, so it must outlive them.
    std::string t = strip_box_bars(line);
    // These marks count only when they are the whole line: "> hello" is not a prompt line.
    if (t == ">" || t == kPromptHeavy || t == "codex>") return true;
    std::string_view view = t;
    std::string_view rest;
    if (view.starts_with(kPromptArrow)) {
        rest = view.substr(kPromptArrow.size());
    } else if (view.starts_with(kPromptGuill)) {
        rest = view.substr(kPromptGuill.size());
    } else {
        return false;
    }
    rest = trim_unicode_whitespace(rest);
    // A typed draft makes this false: "› fix it" fails, while "›" and "› Explain this codebase"
    // pass.
    return rest.empty() || is_codex_placeholder(rest);
}

bool is_codex_placeholder(std::string_view text) {
    // The composer's placeholder, and the suggestions it rotates through when empty.
    static constexpr std::array<std::string_view, 10> kPlaceholders{
        "ask codex to do anything",
        "type a message or /command",
        "explain this codebase",
        "summarize recent commits",
        "implement {feature}",
        "find and fix a bug in @filename",
        "write tests for @filename",
        "improve documentation in @filename",
        "run /review on my current changes",
        "use /skills to list available skills",
    };
    // The text must equal an entry in full, so entries in the table have to be written in lower
    // case without outer spaces.
    const std::string lowered = ascii_lower(trim_unicode_whitespace(text));
    return std::find(kPlaceholders.begin(), kPlaceholders.end(), lowered) != kPlaceholders.end();
}

CodexStatusKind codex_status_kind(std::string_view line) {
    std::string t = strip_box_bars(line);
    std::string_view view = t;
    // Tested before the status words, so a draft such as "› Worked for 3m" stays a prompt.
    if (starts_with_prompt_mark(view) || view.starts_with(kPromptHeavy)) {
        return CodexStatusKind::prompt;
    }
    std::string_view rest = view;
    // Peels rules, bullets and spaces in any order, so "── Worked for 1m 02s ──" is read from
    // "Worked" on. The marks taken off here are three bytes long in UTF-8.
    while (true) {
        if (rest.starts_with("\u2500")) {
            rest.remove_prefix(3);
        } else if (rest.starts_with("\u2501")) {
            rest.remove_prefix(3);
        } else if (rest.starts_with("\u2022") || rest.starts_with("\u25B8")) {
            rest.remove_prefix(3);
        } else if (rest.starts_with(" ")) {
            rest.remove_prefix(1);
        } else {
            break;
        }
    }
    // The turn was interrupted: whatever status stood above is over.
    if (rest.starts_with("\u25A0 Conversation interrupted") ||
        rest.starts_with("Conversation interrupted")) {
        return CodexStatusKind::interrupted;
    }
    if (rest.starts_with("Worked for ")) {
        std::string_view after = rest.substr(11);
        // A duration has to follow, so prose like "Worked for hours" is not taken for a finished
        // turn.
        if ((!after.empty() && after[0] >= '0' && after[0] <= '9') || after.starts_with("<1s")) {
            return CodexStatusKind::worked;
        }
    }
    // Without a bar, find gives npos and substr keeps the whole line. With one, text in a column
    // to its right cannot hide the hint at the end of the head.
    std::size_t bar = view.find("\u2502");
    std::string_view head = trim_unicode_whitespace(view.substr(0, bar));
    // Reads `view` rather than `rest`, because the loop above may have removed the very bullet
    // this test needs. "• Working (12s • esc to interrupt)" matches, also when " ·" and more text
    // follow the bracket.
    if ((head.starts_with("\u25E6") || head.starts_with("\u2022")) &&
        (head.ends_with("esc to interrupt)") || contains(head, "esc to interrupt) \u00B7"))) {
        return CodexStatusKind::working;
    }
    return CodexStatusKind::none;
}

Attention codex_attention_above(const std::vector<RowLine>& lines, unsigned last_row) {
    static constexpr std::array<std::string_view, 7> kPhrases{
        "usage limit reached", "approve command", "allow this action", "do you want to proceed",
        "trust this",          "do you trust",    "quick safety check"};
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        // Relies on rows in ascending order, since the first far line ends the walk. With last_row
        // 20, row 14 is still read and row 13 stops it. Adding to the row avoids the unsigned wrap
        // that a subtraction would give for rows below last_row.
        if (it->row + 7 <= last_row) return Attention::not_near;
        std::string lowered = ascii_lower(it->text);
        for (auto phrase : kPhrases) {
            if (contains(lowered, phrase)) return Attention::found;
        }
    }
    // The list ended, or was empty, before a phrase or a distant row was met.
    return Attention::ran_out;
}

std::optional<std::size_t> codex_composer_index(const std::vector<std::string>& lines) {
    std::optional<std::size_t> footer;
    // The lowest footer wins, so one quoted higher up is not considered. The index is tested
    // before it is decremented, which also makes an empty list end at once.
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (is_codex_model_footer(ascii_lower(lines[i]))) {
            footer = i;
            break;
        }
    }
    if (!footer) return std::nullopt;
    for (std::size_t i = *footer + 1; i < lines.size(); ++i) {
        // Other text under the footer means it is not the bottom of a live composer.
        if (!is_chrome_codex(lines[i]) && lines[i] != "tab to queue message") return std::nullopt;
    }
    // Lines without a mark are passed over, so a draft of several lines still leads up to its
    // prompt row.
    for (std::size_t i = *footer; i-- > 0;) {
        const std::string& line = lines[i];
        if (line.empty() || !starts_with_prompt_mark(line)) continue;
        // A mark before a numbered choice, as in "› 1. Yes", is a menu's pointer and not the
        // composer.
        if (is_boxed_option_row(line)) return std::nullopt;
        return i;
    }
    return std::nullopt;
}

// Matches a fixed stack from the bottom up: the lowest prompt, its footer on the very next line,
// chrome below that, and a status line above the prompt. An empty list gives false.
bool is_codex_compacting(const std::vector<std::string>& lines) {
    std::optional<std::size_t> prompt;
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (!lines[i].empty() && starts_with_prompt_mark(lines[i])) {
            prompt = i;
            break;
        }
    }
    if (!prompt) return false;
    std::optional<std::size_t> footer;
    for (std::size_t i = *prompt + 1; i < lines.size(); ++i) {
        if (ascii_lower(lines[i]).starts_with("gpt-") && is_chrome_codex(lines[i])) {
            footer = i;
            break;
        }
    }
    // A draft's second row or a blank line between prompt and footer is enough to reject the
    // screen.
    if (!footer || *footer != *prompt + 1) return false;
    for (std::size_t i = *footer + 1; i < lines.size(); ++i) {
        if (!is_chrome_codex(lines[i])) return false;
    }
    // The marks must come off first so that the option parser sees the row from its number on.
    if (parse_option_row(strip_box_bars(strip_prompt_marks(lines[*prompt])))) return false;
    for (std::size_t i = *prompt; i-- > 0;) {
        CodexStatusKind kind = codex_status_kind(lines[i]);
        if (kind == CodexStatusKind::worked || kind == CodexStatusKind::working) return true;
        // The notice may stand between the status and the prompt; another line, even an empty one,
        // ends the search.
        if (lines[i] != "\u2514 Making room to continue.") return false;
    }
    return false;
}

std::optional<LimitReading> read_limit_line(std::string_view l) {
    static constexpr std::string_view kSign = "\u26A0";
    // The last sign is used, so earlier ones remain in the `before` text.
    std::size_t sign = l.rfind(kSign);
    if (sign == std::string_view::npos) return std::nullopt;
    std::string_view rest = l.substr(sign + kSign.size());
    // The sign may be followed by a variation selector and white space in any order; both must go
    // for the name to match exactly.
    while (true) {
        if (rest.starts_with("\uFE0F")) {
            rest.remove_prefix(3);
            continue;
        }
        std::string_view trimmed = quor_protocol::trim_unicode_whitespace_start(rest);
        if (trimmed.size() == rest.size()) break;
        rest = trimmed;
    }
    static constexpr std::string_view kLimit = " limit: ";
    std::size_t at = rest.find(kLimit);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view name = rest.substr(0, at);
    if (name != "5h" && name != "5-hour" && name != "weekly" && name != "daily" &&
        name != "session") {
        return std::nullopt;
    }
    std::string_view value = rest.substr(at + kLimit.size());
    if (value.starts_with("only ")) value.remove_prefix(5);
    std::size_t pct = value.find("% left");
    if (pct == std::string_view::npos) return std::nullopt;
    std::string_view number = value.substr(0, pct);
    // Codex writes "<1% left" once less than one percent is left.
    bool below = number.starts_with('<');
    // "<1" becomes "1" here, and `below` remembers that the true value is smaller.
    if (below || number.starts_with('+')) number.remove_prefix(1);
    if (number.empty()) return std::nullopt;
    unsigned percent = 0;
    for (char c : number) {
        if (c < '0' || c > '9') return std::nullopt;
        percent = percent * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so `percent` never exceeds 1009 and a long run of digits
        // cannot overflow.
        if (percent > 100) return std::nullopt;
    }
    // Rounds down to a whole percent below the bound: "<1% left" gives 0, which callers treat as
    // used up, and "<5% left" gives 4. Zero is kept from wrapping.
    if (below) percent = percent > 0 ? percent - 1 : 0;
    // For "⚠ 5h limit: only 12% left" this is an empty `before` and 12. The text is copied, so it
    // does not depend on the caller's line.
    return LimitReading{std::string(l.substr(0, sign)), percent};
}

bool is_reset_wait_line(std::string_view line) {
    std::string l = ascii_lower(line);
    auto reading = read_limit_line(l);
    if (reading && reading->percent_left == 0) return true;
    // With some allowance left, the warning itself is no wait, so only the text before its sign is
    // judged. The view points into `reading` or `l`, which both live to the end of the function.
    std::string_view t = reading ? std::string_view(reading->before) : std::string_view(l);
    if (contains(t, "waiting for reset") || contains(t, "limit resets in")) return true;
    // A reset time alone is too common in prose, so a limit must be named too. "5h" has to stand
    // as its own word: "15h" does not count.
    return contains(t, "resets at") && (contains(t, "limit reached") ||
                                        contains(t, "hit your usage limit") || has_word(t, "5h"));
}

// Stricter than is_reset_wait_line: unless the percentage is 0, the phrase must open the line once
// leading marks are gone, so a sentence that merely mentions a wait is refused.
bool is_reset_wait_heading(std::string_view line) {
    std::string l = ascii_lower(line);
    auto reading = read_limit_line(l);
    if (reading && reading->percent_left == 0) return true;
    std::string_view t =
        trim_unicode_whitespace(reading ? std::string_view(reading->before) : std::string_view(l));
    while (true) {
        if (t.starts_with(" ")) {
            t.remove_prefix(1);
        } else if (t.starts_with("\u25A0") || t.starts_with("\u26A0") || t.starts_with("\uFE0F")) {
            t.remove_prefix(3);
        } else {
            break;
        }
    }
    static constexpr std::string_view kWaiting = "waiting for reset";
    if (t.starts_with(kWaiting)) {
        std::string_view after = t.substr(kWaiting.size());
        // The phrase must end here or be followed by a space or listed punctuation, which rejects
        // "waiting for resetting".
        if (after.empty() || after.starts_with(" ") || after.starts_with(".") ||
            after.starts_with(":") || after.starts_with("\u2026")) {
            return true;
        }
    }
    if (t.starts_with("limit resets in ")) return true;
    // Codex's sentence names the reset time only on a later, wrapped row.
    if (t.starts_with("you've hit your usage limit.") ||
        t.starts_with("you\u2019ve hit your usage limit.")) {
        return true;
    }
    // The openings below are not enough alone: "usage limit reached" needs "resets at" or another
    // wait phrase in the same line.
    if (!is_reset_wait_line(t)) return false;
    for (auto p : {"usage limit reached", "rate limit reached", "limit reached",
                   "you've hit your usage limit", "you\u2019ve hit your usage limit"}) {
        if (t.starts_with(p)) return true;
    }
    return false;
}

bool reset_wait_above(const std::vector<std::string>& lines, std::size_t index) {
    index = std::min(index, lines.size());
    for (std::size_t n = 0; n < 6 && n < index; ++n) {
        if (is_reset_wait_heading(lines[index - 1 - n])) return true;
    }
    return false;
}

bool reset_wait_near_end(const std::vector<std::string>& lines) {
    for (std::size_t n = 0; n < 6 && n < lines.size(); ++n) {
        // Applies the looser test, so a wait phrase in the middle of a line counts here.
        if (is_reset_wait_line(lines[lines.size() - 1 - n])) return true;
    }
    return false;
}

bool is_reset_ready(const std::vector<std::string>& lines) {
    if (lines.empty()) return false;
    static constexpr std::string_view kPress = "press enter to continue";
    auto is_reset_phrase = [](std::string_view t) {
        return t == "limit has reset" || t == "usage limit has reset" ||
               t == "your usage limit has reset";
    };
    std::string l = ascii_lower(lines.back());
    // The key hint stands on its own line, so an earlier line must be exactly one of the reset
    // phrases; a trailing full stop would already prevent the match.
    if (l == kPress) {
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            if (is_reset_phrase(ascii_lower(lines[i]))) return true;
        }
        return false;
    }
    if (l.size() > kPress.size() && l.ends_with(kPress)) {
        std::string_view rest(l);
        rest.remove_suffix(kPress.size());
        // Here both parts share one line. Separators are peeled from the end by their byte length,
        // so "Limit has reset. Press Enter to continue" leaves "limit has reset".
        while (true) {
            if (rest.ends_with(" ") || rest.ends_with(".") || rest.ends_with(":")) {
                rest.remove_suffix(1);
            } else if (rest.ends_with("\u2013") || rest.ends_with("\u2014")) {
                rest.remove_suffix(3);
            } else if (rest.ends_with("\u00B7")) {
                rest.remove_suffix(2);
            } else {
                break;
            }
        }
        return is_reset_phrase(rest);
    }
    return false;
}

bool is_automatic_continue_line(std::string_view line) {
    std::string l = ascii_lower(line);
    // The first phrase may stand anywhere in the line, the second only at its start.
    return contains(l, "continuing automatically at") || l.starts_with("continuing shortly");
}

bool is_claude_spinner_line(std::string_view line) {
    std::string_view t = trim_unicode_whitespace(line);
    static constexpr std::array<std::string_view, 7> kGlyphs{
        "\u00B7 ", "\u2722 ", "\u2733 ", "\u2736 ", "\u273B ", "\u273D ", "* "};
    for (auto glyph : kGlyphs) {
        // The first matching glyph decides: "* item" without an ellipsis is false and never
        // reaches the still-spinner test.
        if (t.starts_with(glyph)) return contains(t.substr(glyph.size()), "\u2026");
    }
    // With reduced motion the spinner is a still "●", which also opens every message of the
    // transcript: only its own shape counts, one word and the ellipsis ("● Working…").
    static constexpr std::string_view kStill = "\u25CF ";
    if (!t.starts_with(kStill)) return false;
    std::string_view rest = t.substr(kStill.size());
    std::size_t dots = rest.find("\u2026");
    if (dots == std::string_view::npos || dots == 0) return false;
    // Spaces fail this test, so a message like "● Reading files…" is not taken for the spinner.
    for (char c : rest.substr(0, dots)) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    }
    std::string_view after = rest.substr(dots + std::string_view("\u2026").size());
    return after.empty() || after.starts_with(" (");
}

bool clean_codex_composer(const std::vector<std::string>& lines) {
    std::vector<std::string_view> bottom;  // bottom line first
    // Blank lines are skipped and do not use up the seven places. The entries are views into
    // `lines`, with index 0 the lowest.
    for (std::size_t i = lines.size(); i-- > 0 && bottom.size() < 7;) {
        std::string_view t = trim_unicode_whitespace(lines[i]);
        if (!t.empty()) bottom.push_back(t);
    }
    std::optional<std::size_t> prompt;
    for (std::size_t i = 0; i < bottom.size(); ++i) {
        if (starts_with_prompt_mark(bottom[i])) {
            prompt = i;
            break;
        }
    }
    // At most three non-blank lines may stand under the prompt.
    if (!prompt || *prompt >= 4) return false;
    std::string_view placeholder = trim_unicode_whitespace(strip_prompt_marks(bottom[*prompt]));
    // Just this placeholder is accepted; the rotating suggestions that is_codex_placeholder knows
    // give false here.
    if (!iequals_ascii(placeholder, "Ask Codex to do anything")) return false;
    bool footer = false;
    // Indexes smaller than the prompt's are the lines under it, so a model name in the transcript
    // above does not count as the footer.
    for (std::size_t i = 0; i < *prompt; ++i) {
        if (bottom[i].starts_with("GPT-") || is_codex_model_footer(ascii_lower(bottom[i]))) {
            footer = true;
        }
    }
    if (!footer) return false;
    // Covers the gathered lines above the prompt as well, where a running turn shows its interrupt
    // hint. The match is case-sensitive.
    for (auto line : bottom) {
        if (contains(line, "esc to interrupt") || contains(line, "background terminal") ||
            contains(line, "Enter to confirm")) {
            return false;
        }
    }
    return true;
}

}  // namespace quor_vt
