// Dialog recognition over the last lines of the active grid. The screen is read by regions:
// Claude Code's input box with the footer under it and the status line above it, a menu with
// the hints, spinner and footer that may stand under it, and the transcript above them all.
// Words count only where they belong, so a question whose folder, command or file quotes the
// words of another screen is still that question, and a transcript that quotes a dialog or a
// status line is not one.
#include "vt/dialog.hpp"

#include <algorithm>
#include <array>

#include "protocol/text.hpp"
#include "protocol/utf8.hpp"
#include "vt/codex_readers.hpp"
#include "vt/line_verdicts.hpp"
#include "vt/screen.hpp"

namespace quor_vt {
namespace {

using quor_protocol::ascii_lower;

constexpr std::size_t kWindow = 14;
// Lines that may stand under Claude Code's framed input box: its mode line, a status line of
// the user's own, the strip of background agents, a notice.
constexpr std::size_t kFooterLines = 8;
// Lines that may stand under a prompt drawn without its frame.
constexpr std::size_t kUnframedFooterLines = 3;
// Rows a draft may fill in Claude Code's input box.
constexpr unsigned kBoxRows = 24;
// Lines of a question read together when it wraps in a narrow terminal.
constexpr std::size_t kQuestionLines = 8;

// Key hints that stand under a menu, as the lines start.
constexpr std::array<std::string_view, 7> kHintStarts{
    "enter to confirm", "esc to cancel", "escape to cancel", "press enter to select",
    "press enter to confirm", "tab to amend", "enter continue"};

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
    for (auto p : parts) {
        if (contains(text, p)) return true;
    }
    return false;
}

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> parts) {
    for (auto p : parts) {
        if (text.starts_with(p)) return true;
    }
    return false;
}

bool is_hint_start(std::string_view lowered) {
    return std::any_of(kHintStarts.begin(), kHintStarts.end(),
                       [&](std::string_view h) { return lowered.starts_with(h); });
}

bool has_both_polarities(const std::vector<std::string>& lines, LineRange range) {
    bool positive = false, negative = false;
    for (std::size_t i = range.begin; i < range.end; ++i) {
        OptionPolarity p = option_polarity(lines[i]);
        positive = positive || p == OptionPolarity::positive;
        negative = negative || p == OptionPolarity::negative;
    }
    return positive && negative;
}

// Bold, inverse and the first colour among the row's visible, non-blank cells.
LineStyle row_style(const VtGrid& grid, unsigned row) {
    LineStyle style;
    for (unsigned c = 0; c < grid.cols(); ++c) {
        const VtCell& cell = grid.cell(row, c);
        if (cell.width == 0 || quor_protocol::is_unicode_whitespace(cell.ch)) continue;
        style.bold = style.bold || cell.bold();
        style.inverse = style.inverse || cell.inverse();
        if (!style.fg && cell.fg()) style.fg = cell.fg();
    }
    return style;
}

// The row as typed: faint cells are the program's placeholder or suggestion in an empty
// prompt, and a cursor drawn inverse on the first of them is not typed either.
std::string read_typed_row(const VtGrid& grid, unsigned row) {
    std::string out;
    for (unsigned c = 0; c < grid.cols(); ++c) {
        const VtCell& cell = grid.cell(row, c);
        if (cell.width == 0 || cell.faint()) continue;
        const unsigned next = c + cell.width;
        if (cell.inverse() && next < grid.cols() && grid.cell(row, next).faint()) continue;
        quor_protocol::utf8::utf8_encode(out, cell.ch);
    }
    return strip_box_bars(quor_protocol::redact_secrets(out));
}

// Kept by the grid until the row changes, as its text is.
const std::string& typed_row_text(const VtGrid& grid, unsigned row) {
    return grid.cell_derived_row_text(row, read_typed_row);
}

bool shell_prompt(std::string_view last) {
    std::string_view t = quor_protocol::trim_unicode_whitespace(last);
    return t == "#" || t == "$" || t == "%" || t.ends_with("$") || t.ends_with("%");
}

DialogState plain(DialogKind kind, std::uint64_t epoch) {
    DialogState state;
    state.state = kind;
    state.screen_epoch = epoch;
    return state;
}

DialogState with_rows(DialogKind kind, std::uint64_t epoch,
                      const std::vector<ParsedOptionRow>& rows, bool positive) {
    DialogState state = plain(kind, epoch);
    for (const auto& row : rows) state.options.push_back(row.label);
    state.accepts_digit_shortcut = !rows.empty();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].number != i + 1) state.accepts_digit_shortcut = false;
    }
    for (std::size_t i = 0; i < rows.size() && !state.selected_index; ++i) {
        if (rows[i].marked) state.selected_index = i;
    }
    auto single = [&](auto pick) -> std::optional<std::size_t> {
        std::optional<std::size_t> found;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!pick(rows[i])) continue;
            if (found) return std::nullopt;
            found = i;
        }
        return found;
    };
    if (!state.selected_index)
        state.selected_index = single([](const auto& r) { return r.inverse; });
    if (!state.selected_index) {
        state.selected_index = single([](const auto& r) { return r.bold || r.fg.has_value(); });
    }
    if (positive) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (starts_with_any(ascii_lower(rows[i].label), {"yes", "allow", "approve", "trust"})) {
                state.positive_option_index = i;
                break;
            }
        }
    }
    return state;
}

// ---- Claude Code's input box

// What follows a prompt mark ("❯", or ">" of older releases), or nothing without one.
std::optional<std::string_view> after_prompt_mark(std::string_view typed) {
    for (std::string_view mark : {std::string_view("\u276F"), std::string_view(">")}) {
        if (!typed.starts_with(mark)) continue;
        std::string_view rest = typed.substr(mark.size());
        char32_t cp = U' ';
        if (!rest.empty()) quor_protocol::utf8_decode_at(rest, 0, cp);
        if (!quor_protocol::is_unicode_whitespace(cp)) return std::nullopt;
        return quor_protocol::trim_unicode_whitespace(rest);
    }
    return std::nullopt;
}

// Claude Code's own example in an empty box (Try "refactor <filepath>"), for screens read
// without their faint attribute.
bool is_claude_placeholder(std::string_view text) {
    return text.size() > 6 && text.starts_with("Try \"") && text.ends_with("\"");
}

struct ClaudeBox {
    unsigned prompt_row = 0;  // the row with the prompt mark
    unsigned end_row = 0;     // one past the box: its lower frame, or the row under the prompt
    bool framed = false;
    bool empty = false;
};

std::optional<unsigned> rule_row_above(const VtGrid& grid, unsigned below) {
    for (unsigned r = below; r-- > 0;) {
        if (is_rule_line(grid.plain_row_text(r))) return r;
    }
    return std::nullopt;
}

// The box framed by the lowest drawn rule and the rule above the row with the prompt mark;
// under it only a few footer lines, none of them an option or another prompt. Every row
// inside counts: a draft whose last row is a bare mark is still a draft.
std::optional<ClaudeBox> framed_claude_box(const VtGrid& grid, const std::vector<RowLine>& kept) {
    const auto bottom = rule_row_above(grid, grid.rows());
    if (!bottom) return std::nullopt;
    std::size_t below = 0;
    for (const auto& line : kept) {
        if (line.row <= *bottom) continue;
        if (++below > kFooterLines || is_option_row(line.text) ||
            after_prompt_mark(line.text))
            return std::nullopt;
    }
    // A rule drawn inside the box is part of the draft: the frame's top is the rule above
    // the prompt row.
    std::optional<unsigned> top;
    std::optional<std::string_view> content;
    std::string first;
    for (auto r = rule_row_above(grid, *bottom); r && *bottom - *r <= kBoxRows;
         r = rule_row_above(grid, *r)) {
        if (*r + 1 == *bottom) continue;
        first = typed_row_text(grid, *r + 1);
        content = after_prompt_mark(first);
        if (content) {
            top = r;
            break;
        }
    }
    if (!top) return std::nullopt;
    std::string typed(*content);
    for (unsigned r = *top + 2; r < *bottom; ++r) typed += typed_row_text(grid, r);
    const bool placeholder = *top + 2 == *bottom && is_claude_placeholder(*content);
    return ClaudeBox{*top + 1, *bottom, true, typed.empty() || placeholder};
}

// A prompt row drawn without its frame: the lowest row with the mark, followed by at most a
// few lines, none of them an option (a selection pointer in a menu is no prompt).
std::optional<ClaudeBox> unframed_claude_box(const VtGrid& grid,
                                             const std::vector<RowLine>& window) {
    for (std::size_t i = window.size(); i-- > 0;) {
        if (window.size() - 1 - i > kUnframedFooterLines) return std::nullopt;
        const std::string& typed = typed_row_text(grid, window[i].row);
        if (is_option_row(typed)) return std::nullopt;
        const auto content = after_prompt_mark(typed);
        if (!content) continue;
        const bool empty = content->empty() || is_claude_placeholder(*content);
        return ClaudeBox{window[i].row, window[i].row + 1, false, empty};
    }
    return std::nullopt;
}

// The to-do list and the tips Claude Code draws under its spinner.
bool is_spinner_tree_line(std::string_view text) {
    return starts_with_any(quor_protocol::trim_unicode_whitespace(text),
                           {"\u23BF", "\u2714", "\u2713", "\u2610", "\u2612", "\u2611", "\u25FC",
                            "\u25FB", "\u25A1", "\u25A0"});
}

// A notice drawn flush right above the box ("automatic continue cancelled").
bool is_right_aligned(const VtGrid& grid, unsigned row) {
    const std::string raw = grid.row_text(row);
    const std::size_t lead = raw.find_first_not_of(' ');
    return lead != std::string::npos && lead >= grid.cols() / 3;
}

// The status line of a program at work: its spinner, the interrupt hint on a line of its own,
// or the wait for a background agent that it will go on from by itself.
bool is_claude_busy_status(std::string_view text) {
    if (is_claude_spinner_line(text)) return true;
    const std::string l = ascii_lower(quor_protocol::trim_unicode_whitespace(text));
    if (starts_with_any(l, {"esc to interrupt", "press esc to interrupt"})) return true;
    const std::size_t space = l.find(' ');
    return space != std::string::npos && space <= 4 &&
           std::string_view(l).substr(space + 1).starts_with("waiting for ") &&
           l.ends_with(" to finish");
}

// At work: its status line just above the box (a to-do list and tips may stand between
// them), or the footer under the box offers to interrupt, wrapped or not. The same words in
// the transcript do not count.
bool claude_box_working(const VtGrid& grid, const std::vector<RowLine>& kept,
                        const ClaudeBox& box) {
    const unsigned top = box.framed ? box.prompt_row - 1 : box.prompt_row;
    std::string footer;
    std::optional<std::string> status;
    for (auto line = kept.rbegin(); line != kept.rend(); ++line) {
        if (line->row >= box.end_row) {
            footer = std::string(line->text) + ' ' + footer;
            continue;
        }
        if (line->row >= top || is_spinner_tree_line(line->text) ||
            is_chrome_line(ProviderKind::claude, line->text) || is_right_aligned(grid, line->row))
            continue;
        status = line->text;
        break;
    }
    return contains(ascii_lower(footer), "esc to interrupt") ||
           (status && is_claude_busy_status(*status));
}

// Without a box: its spinner line among the last lines, or a footer offering to interrupt.
bool claude_working(const std::vector<RowLine>& window, const std::vector<RowLine>& meaningful) {
    for (const auto& line : window) {
        if (contains(ascii_lower(line.text), "esc to interrupt")) return true;
    }
    std::size_t from = meaningful.size() > 4 ? meaningful.size() - 4 : 0;
    for (std::size_t i = from; i < meaningful.size(); ++i) {
        if (is_claude_spinner_line(meaningful[i].text)) return true;
    }
    return false;
}

bool is_claude_prompt_line(std::string_view line) {
    const std::string_view t = box_bars_trimmed(line);
    return t == ">" || t == "\u276F";
}

// Characters in a text, each taken as one cell.
std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size();
         at += std::max<std::size_t>(1, quor_protocol::utf8::utf8_sequence(text, at)))
        ++count;
    return count;
}

// Cells of a grid row up to its last inked one.
std::size_t inked_width(const VtGrid& grid, unsigned row) {
    std::string text = grid.row_text(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return char_count(text);
}

// The row goes on with the words of the row above it: its first word did not fit there, so
// the program wrapped the line at a narrow width.
bool wraps_row_above(const VtGrid& grid, const RowLine& above, const RowLine& line) {
    if (line.row != above.row + 1) return false;
    const std::string_view word = std::string_view(line.text).substr(0, line.text.find(' '));
    return inked_width(grid, above.row) + 1 + char_count(word) > grid.cols();
}

// Claude Code after Esc at its usage-limit wait: the empty prompt, the cancelled wait noted
// above it or in the footer under it, and under the prompt nothing but that notice and the
// limit it is about (wrapped onto more rows when the terminal is narrow). Nothing continues
// by itself: the prompt takes typing.
bool claude_cancelled_wait_at_prompt(const VtGrid& grid, const std::vector<RowLine>& meaningful) {
    auto cancelled = [](std::string_view text) {
        return contains(ascii_lower(text), "automatic continue cancelled");
    };
    auto prompt = std::find_if(meaningful.rbegin(), meaningful.rend(),
                               [](const RowLine& l) { return is_claude_prompt_line(l.text); });
    if (prompt == meaningful.rend()) return false;
    const RowLine* above = nullptr;
    for (auto line = prompt.base(); line != meaningful.end(); above = &*line++) {
        const std::string t = ascii_lower(line->text);
        const bool notice =
            cancelled(t) || contains(t, "usage limit reached") || is_reset_wait_line(t);
        if (!notice && !(above && wraps_row_above(grid, *above, *line))) return false;
    }
    return std::any_of(meaningful.begin(), meaningful.end(),
                       [&](const RowLine& l) { return cancelled(l.text); });
}

// ---- Reading the screen

// A line that may stand under a menu without being part of it: a key hint, the footer, and
// the spinner and tips of a program still at work.
bool reads_as_tail(ProviderKind provider, std::string_view text) {
    if (is_option_row(text)) return false;
    const std::string l = ascii_lower(text);
    if (is_chrome_line(provider, text) || is_hint_start(l)) return true;
    if (contains_any(l, {"esc to cancel", "enter to confirm", "enter to submit", "tab to amend",
                         "press enter to continue", "esc to interrupt"}))
        return true;
    std::string_view t = l;
    if (t.starts_with("\u23BF")) t = quor_protocol::trim_unicode_whitespace(t.substr(3));
    if (t.starts_with("tip:")) return true;
    return provider == ProviderKind::claude && is_claude_spinner_line(text);
}

bool is_tail_line(ProviderKind provider, std::string_view text) {
    return remembered_verdict(LineVerdict::tail, provider, text,
                              [&] { return reads_as_tail(provider, text); });
}

// The screen read once: the kept lines, the window of the last of them, the window's lines
// that are not chrome, Claude Code's input box, and where the window's content ends above
// the lines that only stand under it.
struct ScreenRead {
    ProviderKind provider;
    const VtGrid& grid;
    std::vector<RowLine> kept;
    std::vector<RowLine> window;
    std::vector<std::string> window_texts;
    std::string lower;
    std::vector<RowLine> meaningful;
    RowLine last;
    std::optional<ClaudeBox> box;
    std::size_t content_end = 0;     // window[0, content_end) is content, the rest its tail
    bool interrupt_offered = false;  // Claude Code: the tail offers to interrupt work
    bool spinner_in_tail = false;    // Claude Code: its spinner runs under the content
};

// A row as the reader reads it: masked, without its box bars; a rule reads as nothing.
std::string dialog_row_text(std::string_view redacted) {
    const std::string_view text = box_bars_trimmed(redacted);
    return is_rule_line(text) ? std::string() : std::string(text);
}

void read_lines(ScreenRead& s) {
    const VtGrid& grid = s.grid;
    s.kept.reserve(grid.rows());
    for (unsigned r = 0; r < grid.rows(); ++r) {
        // Kept by the grid until the row changes: a screen that gained a line reads one row.
        const std::string& text = grid.derived_row_text(r, dialog_row_text);
        if (text.empty()) continue;
        s.kept.push_back(RowLine{text, r});
    }
    s.window.assign(
        s.kept.end() - static_cast<std::ptrdiff_t>(std::min(kWindow, s.kept.size())), s.kept.end());
    for (std::size_t i = 0; i < s.window.size(); ++i) {
        if (i > 0) s.lower += '\n';
        s.lower += s.window[i].text;
        s.window_texts.emplace_back(s.window[i].text);
    }
    for (char& c : s.lower) c = quor_protocol::ascii_lower_char(c);
    for (const auto& line : s.window) {
        if (!is_chrome_line(s.provider, line.text)) s.meaningful.push_back(line);
    }
    if (!s.meaningful.empty()) s.last = s.meaningful.back();
}

void read_regions(ScreenRead& s) {
    if (s.provider == ProviderKind::claude) {
        s.box = framed_claude_box(s.grid, s.kept);
        if (!s.box) s.box = unframed_claude_box(s.grid, s.window);
    }
    s.content_end = s.window.size();
    const bool claude = s.provider == ProviderKind::claude;
    // A tail line, or the rest of one that wrapped in a narrow terminal.
    auto in_tail = [&](std::size_t i) {
        if (is_tail_line(s.provider, s.window[i].text)) return true;
        return i > 0 && is_tail_line(s.provider, s.window[i - 1].text) &&
               wraps_row_above(s.grid, s.window[i - 1], s.window[i]);
    };
    while (s.content_end > 0 && in_tail(s.content_end - 1)) {
        const std::string_view text = s.window[--s.content_end].text;
        s.interrupt_offered = s.interrupt_offered ||
                              (claude && contains(ascii_lower(text), "esc to interrupt"));
        s.spinner_in_tail = s.spinner_in_tail || (claude && is_claude_spinner_line(text));
    }
}

ScreenRead read_screen(ProviderKind provider, const VtGrid& grid) {
    ScreenRead s{provider, grid, {}, {}, {}, {}, {}, {}, {}, 0, false, false};
    read_lines(s);
    if (!s.kept.empty()) read_regions(s);
    return s;
}

// Claude Code shows dialogs in place of its input box and never while it offers to interrupt
// work: with either on screen, what looks like a dialog is quoted in the transcript.
bool dialogs_possible(const ScreenRead& s) {
    return !(s.provider == ProviderKind::claude && (s.box || s.interrupt_offered));
}

// ---- The prompt

struct PromptState {
    bool at_codex_prompt = false;
    bool working = false;
    bool check_options = true;
    bool hint = false;
    bool at_prompt = false;
    bool cancelled_wait = false;
};

// Codex at its composer, and at work when the status above it (however much output follows
// it, and whether or not the window still shows it) is the working one, or an interrupt
// hint stands just above the composer.
void read_codex_prompt(const ScreenRead& s, PromptState& p) {
    if (s.meaningful.empty()) return;
    p.at_codex_prompt = is_codex_prompt_line(typed_row_text(s.grid, s.last.row));
    if (!p.at_codex_prompt) return;
    for (auto line = s.kept.rbegin(); line != s.kept.rend(); ++line) {
        if (line->row >= s.last.row) continue;
        if (line->row + 2 >= s.last.row &&
            starts_with_any(ascii_lower(line->text), {"esc to interrupt", "ctrl+c to interrupt"})) {
            p.working = true;
            break;
        }
        if (is_chrome_line(ProviderKind::codex, line->text)) continue;
        CodexStatusKind kind = codex_status_kind(line->text);
        if (kind == CodexStatusKind::none) continue;
        p.working = kind == CodexStatusKind::working;
        break;
    }
    p.check_options = codex_attention_above(s.meaningful, s.last.row) == Attention::found;
}

// Codex's composer takes a prompt once its model footer stands under it: the composer it
// draws in its first seconds, before the footer and the folder question, drops what is typed.
bool codex_composer_ready(const ScreenRead& s) {
    const std::string& composer = typed_row_text(s.grid, s.last.row);
    if (!starts_with_any(composer, {"\u203A", "\u00BB"})) return true;
    return std::any_of(s.kept.begin(), s.kept.end(), [&](const RowLine& line) {
        return line.row > s.last.row && is_codex_model_footer(ascii_lower(line.text));
    });
}

// An option or a key hint among the last lines: a question is asked, not the prompt. Above a
// framed box only the transcript stands, so there only the box and its footer count.
bool hint_near_end(const ScreenRead& s, const PromptState& p) {
    const auto& lines = s.meaningful;
    for (std::size_t i = lines.size() > 4 ? lines.size() - 4 : 0; i < lines.size(); ++i) {
        const RowLine& line = lines[i];
        if (p.at_codex_prompt && line.row + 3 < s.last.row) continue;
        if (s.box && s.box->framed && line.row < s.box->prompt_row) continue;
        std::string l = ascii_lower(line.text);
        if (p.check_options ||
            contains_any(l, {"usage credits", "extra usage", "upgrade plan", "pay-as-you-go",
                             "stop and wait", "allow once", "trust this folder", "deny this"})) {
            if (is_boxed_option_row(line.text)) return true;
        }
        // Key hints; the last is a list that has the keys (Claude Code's agents picker).
        if (contains_any(l, {"enter to confirm", "esc to cancel", "press enter to continue",
                             "[y/n]", "(y/n)", "\u2191/\u2193 to select"}))
            return true;
    }
    return false;
}

PromptState read_prompt(const ScreenRead& s) {
    PromptState p;
    if (s.provider == ProviderKind::codex) read_codex_prompt(s, p);
    if (s.provider == ProviderKind::claude) {
        p.working = s.box ? claude_box_working(s.grid, s.kept, *s.box)
                          : claude_working(s.window, s.meaningful);
    }
    p.hint = hint_near_end(s, p);
    if (p.hint || p.working) return p;
    switch (s.provider) {
        case ProviderKind::claude:
            p.cancelled_wait = claude_cancelled_wait_at_prompt(s.grid, s.meaningful);
            p.at_prompt = (s.box && s.box->empty) || p.cancelled_wait;
            break;
        case ProviderKind::codex:
            p.at_prompt = p.at_codex_prompt && codex_composer_ready(s);
            break;
        case ProviderKind::shell:
            p.at_prompt = shell_prompt(s.last.text);
            break;
    }
    return p;
}

// ---- The options

struct OptionRead {
    // The window's lines when they name a question's words, else none; `content` the same
    // without the tail.
    std::vector<std::string> texts;
    std::vector<std::string> content;
    std::optional<QuestionKind> question_kind;
    std::vector<ParsedOptionRow> rows;  // the question's block, else every window line
    std::optional<LineRange> menu;      // the options the content ends with, whatever words
    std::vector<ParsedOptionRow> menu_rows;
};

std::vector<ParsedOptionRow> option_rows(const ScreenRead& s, std::size_t begin,
                                         std::size_t end) {
    std::vector<ParsedOptionRow> rows;
    for (std::size_t i = begin; i < end; ++i) {
        // The row's style only colours a row that reads as an option: most rows are not one.
        if (!is_option_row(s.window[i].text)) continue;
        rows.push_back(*parse_option_row(s.window[i].text, row_style(s.grid, s.window[i].row)));
    }
    return rows;
}

// Under Claude Code's running spinner only a menu it draws itself, with its own pointer, is
// asked; a list with another pointer is the transcript's.
bool drawn_under_spinner(const ScreenRead& s, LineRange block) {
    if (!s.spinner_in_tail) return true;
    for (std::size_t i = block.begin; i < block.end; ++i) {
        if (s.window[i].text.starts_with("\u276F")) return true;
    }
    return false;
}

OptionRead read_options(const ScreenRead& s) {
    OptionRead o;
    const auto content_end = s.window_texts.begin() + static_cast<std::ptrdiff_t>(s.content_end);
    std::vector<std::string> content(s.window_texts.begin(), content_end);
    if (contains_any(s.lower, {"trust", "allow", "approve", "do you want to",
                               "would you like to run", "yes, proceed", "limit has reset",
                               "your default permission mode"})) {
        o.texts = s.window_texts;
        o.content = content;
    }
    auto question = find_question_block(o.content);
    if (question && !drawn_under_spinner(s, question->block)) question.reset();
    bool yes_no = false;
    if (question) {
        o.question_kind = question->kind;
    } else if (!o.content.empty()) {
        o.question_kind = classify_yes_no_question(o.content.back());
        yes_no = o.question_kind.has_value();
    }
    if (!yes_no) {
        o.rows = question ? option_rows(s, question->block.begin, question->block.end)
                          : option_rows(s, 0, s.window.size());
    }
    o.menu = find_option_block(content);
    if (o.menu && !drawn_under_spinner(s, *o.menu)) o.menu.reset();
    if (o.menu) o.menu_rows = option_rows(s, o.menu->begin, o.menu->end);
    return o;
}

// ---- The states, in the order they are told apart

// The words of a folder-trust screen, in lower-cased text.
bool has_folder_words(std::string_view text) {
    return contains_any(text, {"yes, i trust this folder", "do you trust the files in this folder",
                               "trust this directory", "trust this folder?",
                               "do you trust the contents of this directory"}) ||
           (contains(text, "accessing workspace") && contains(text, "quick safety check"));
}

// Codex making room in its context: its screen must not be read as a dialog.
bool codex_compacting(const ScreenRead& s, const OptionRead& o) {
    bool words = has_folder_words(s.lower) ||
                 contains_any(s.lower, {"allow", "approve command", "do you want to proceed"});
    return words && is_codex_compacting(o.texts);
}

DialogState folder_trust(const ScreenRead& s, const std::vector<ParsedOptionRow>& rows,
                         std::uint64_t epoch) {
    DialogState state = with_rows(DialogKind::folder_trust_dialog, epoch, rows, true);
    // Codex numbers its folder-access options but answers only Enter there.
    if (s.provider == ProviderKind::codex && contains(s.lower, "enter continue"))
        state.accepts_digit_shortcut = false;
    return state;
}

// Refusing a folder's trust ends the program ("No, exit", "No, quit"); an option that refuses and
// stays ("No", "No, and tell Claude what to do differently") answers an approval, whatever trust
// words the lines above it quote.
bool refuses_and_stays(const std::vector<ParsedOptionRow>& rows) {
    return std::any_of(rows.begin(), rows.end(), [](const ParsedOptionRow& r) {
        const std::string label = ascii_lower(r.label);
        return label.starts_with("no") && !contains_any(label, {"exit", "quit"});
    });
}

// A question the screen asks above its options, whatever its folder, command or file say.
std::optional<DialogState> asked_question(const ScreenRead& s, const OptionRead& o,
                                          std::uint64_t epoch) {
    if (codex_compacting(s, o)) return plain(DialogKind::unrecognized, epoch);
    if (o.question_kind == QuestionKind::folder_trust && refuses_and_stays(o.rows))
        return with_rows(DialogKind::permission_prompt, epoch, o.rows, true);
    if (o.question_kind == QuestionKind::folder_trust) return folder_trust(s, o.rows, epoch);
    if (o.question_kind == QuestionKind::permission)
        return with_rows(DialogKind::permission_prompt, epoch, o.rows, true);
    return std::nullopt;
}

// A question the rules above do not name, asked just above options that accept and refuse:
// a permission prompt, whatever its content or its options' labels quote, unless the options
// are the folder-trust screen's own. The options decide the dialog, not the words around them.
std::optional<DialogState> polar_question(const ScreenRead& s, const OptionRead& o,
                                          std::uint64_t epoch) {
    if (s.provider == ProviderKind::shell || o.content.empty() || !o.menu ||
        !has_both_polarities(o.content, *o.menu))
        return std::nullopt;
    bool asked = false;
    for (std::size_t i = o.menu->begin, n = 0; i-- > 0 && n < kQuestionLines && !asked; ++n)
        asked = o.content[i].find('?') != std::string::npos;
    if (!asked) return std::nullopt;
    const bool trust_options = std::any_of(o.menu_rows.begin(), o.menu_rows.end(), [](const auto& r) {
        return starts_with_any(ascii_lower(r.label), {"yes, i trust", "trust and continue"});
    });
    if (trust_options) return folder_trust(s, o.menu_rows, epoch);
    return with_rows(DialogKind::permission_prompt, epoch, o.menu_rows, true);
}

// The program waits by itself for the limit to reset and then continues.
bool automatic_continue_near_end(const std::vector<RowLine>& meaningful) {
    std::size_t from = meaningful.size() > 4 ? meaningful.size() - 4 : 0;
    for (std::size_t i = from; i < meaningful.size(); ++i) {
        if (is_automatic_continue_line(meaningful[i].text)) return true;
    }
    return false;
}

// A usage-limit menu: its options on screen, the limit named in them or in the lines just
// above them (the words elsewhere in the transcript do not make a menu).
std::optional<DialogState> limit_menu(const ScreenRead& s, const OptionRead& o,
                                      std::uint64_t epoch) {
    if (!o.menu) return std::nullopt;
    std::string menu;
    for (std::size_t i = o.menu->begin > 3 ? o.menu->begin - 3 : 0; i < o.menu->end; ++i)
        menu += ascii_lower(s.window_texts[i]) + '\n';
    const bool limit =
        contains_any(menu, {"usage limit reached", "switch to usage credits", "pay-as-you-go",
                            "extra usage", "upgrade plan", "upgrade your plan",
                            "stop and wait for limit to reset", "wait here, then continue"});
    if (!limit) return std::nullopt;
    return with_rows(DialogKind::limit_dialog, epoch, o.menu_rows, false);
}

std::optional<DialogState> reset_ready(const OptionRead& o, std::uint64_t epoch) {
    if (!is_reset_ready(o.texts)) return std::nullopt;
    DialogState state = plain(DialogKind::reset_ready_prompt, epoch);
    state.options = {"Press enter to continue"};
    state.selected_index = 0;
    state.positive_option_index = 0;
    return state;
}

// Dialogs told by their words rather than a question above the options: the folder-trust
// screens, Claude Code's start-up questions about its permission mode, Codex's approvals, and
// any question whose options accept and refuse.
std::optional<DialogState> unasked_dialog(const ScreenRead& s, const OptionRead& o,
                                          std::uint64_t epoch) {
    std::string content;
    for (const auto& line : o.content) content += ascii_lower(line) + '\n';
    // Trust words count only with options under them: quoted in prose they ask nothing.
    if (has_folder_words(content) && o.menu && !refuses_and_stays(o.rows))
        return folder_trust(s, o.rows, epoch);
    bool bypass_warning = contains(s.lower, "running in bypass permissions mode") &&
                          contains(s.lower, "yes, i accept");
    bool default_mode_question =
        contains(s.lower, "make auto mode your default permission mode") &&
        contains(s.lower, "keep manual mode");
    if (bypass_warning || default_mode_question || is_codex_permission(o.texts))
        return with_rows(DialogKind::permission_prompt, epoch, o.rows, true);
    if (s.provider != ProviderKind::shell && !o.content.empty() && o.menu &&
        has_both_polarities(o.content, *o.menu))
        return with_rows(DialogKind::permission_prompt, epoch, o.menu_rows, true);
    return std::nullopt;
}

// The program says it waits for the limit to reset: the wait's heading just above the Codex
// composer (also once the limit's warning row has gone from under it: Esc takes it away, the
// sentence with the reset time stays), or a wait line among the last lines. A request refused
// for its rate (an API key's 429) names no reset and leaves the program at its prompt: that is
// the empty prompt, or a held prompt would wait for good.
bool reset_wait_on_screen(const ScreenRead& s, const PromptState& p) {
    if (!p.cancelled_wait) {
        if (auto composer = codex_composer_index(s.window_texts)) {
            if (reset_wait_above(s.window_texts, *composer)) return true;
        } else {
            std::vector<std::string> meaningful_texts;
            for (const auto& line : s.meaningful) meaningful_texts.emplace_back(line.text);
            if (reset_wait_near_end(meaningful_texts)) return true;
        }
    }
    return false;
}

}  // namespace

nlohmann::ordered_json DialogState::to_json() const {
    nlohmann::ordered_json out;
    out["state"] = std::string(quor_protocol::wire_name(state));
    out["screen_epoch"] = screen_epoch;
    out["selected_index"] = selected_index ? nlohmann::ordered_json(*selected_index) : nullptr;
    out["options"] = options;
    out["accepts_digit_shortcut"] = accepts_digit_shortcut;
    out["positive_option_index"] =
        positive_option_index ? nlohmann::ordered_json(*positive_option_index) : nullptr;
    return out;
}

std::optional<LineRange> find_option_block(const std::vector<std::string>& lines) {
    std::size_t i = lines.size();
    while (i > 0 && is_hint_start(ascii_lower(lines[i - 1]))) --i;
    if (i == 0) return std::nullopt;
    auto is_option = [&](std::size_t k) {
        return is_boxed_option_row(lines[k]);
    };
    if (!is_option(i - 1)) return std::nullopt;
    std::size_t end = i, begin = i - 1;
    while (true) {
        while (begin > 0 && is_option(begin - 1)) --begin;
        // A long label wraps onto a line of its own: go on past it when the option above is
        // numbered just before the run's first one.
        if (begin < 2 || !is_option(begin - 2)) break;
        auto above = parse_option_row(strip_box_bars(lines[begin - 2]));
        auto first = parse_option_row(strip_box_bars(lines[begin]));
        if (!above->number || !first->number || *above->number + 1 != *first->number) break;
        begin -= 2;
    }
    return LineRange{begin, end};
}

namespace {

// The question above a block of options: the first line that is neither a path nor a command
// echoed by the agent, read alone or, when the question wraps in a narrow terminal, as the
// sentence that opens on one of the lines above it.
std::optional<QuestionKind> question_above(const std::vector<std::string>& lines,
                                           std::size_t block_begin) {
    for (std::size_t i = block_begin; i-- > 0;) {
        if (starts_with_any(lines[i], {"/", "~/", "$ "})) continue;
        if (auto kind = classify_question(lines[i])) return kind;
        std::string joined;
        for (std::size_t k = i + 1, n = 0; k-- > 0 && n < kQuestionLines; ++n) {
            joined = n == 0 ? lines[k] : lines[k] + " " + joined;
            const std::size_t mark = joined.find('?');
            if (mark == std::string::npos) continue;
            if (auto kind = classify_question(joined.substr(0, mark + 1))) return kind;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<QuestionBlock> find_question_block(const std::vector<std::string>& lines) {
    auto block = find_option_block(lines);
    if (!block) return std::nullopt;
    auto kind = question_above(lines, block->begin);
    if (!kind) return std::nullopt;
    if (*kind == QuestionKind::folder_trust || has_both_polarities(lines, *block))
        return QuestionBlock{*kind, *block};
    return std::nullopt;
}

bool is_codex_permission(const std::vector<std::string>& all) {
    std::vector<std::string> lines = all;
    if (auto composer = codex_composer_index(all)) lines.resize(*composer);
    auto question = find_question_block(lines);
    if (question && question->kind == QuestionKind::permission) return true;
    auto block = find_option_block(lines);
    if (!block) return false;
    bool qualifies = false;
    for (std::size_t i = 0; i < block->begin && !qualifies; ++i) {
        qualifies = ascii_lower(lines[i]).starts_with("approve command: ");
    }
    if (!qualifies) {
        bool proceed = false, tell = false;
        for (std::size_t i = block->begin; i < block->end; ++i) {
            std::string l = ascii_lower(lines[i]);
            proceed = proceed || l.ends_with("yes, proceed (y)");
            tell = tell || contains(l, "no, and tell codex what to do differently");
        }
        qualifies = proceed && tell;
    }
    return qualifies && has_both_polarities(lines, *block);
}

DialogState inspect_dialog(int provider, const VtScreen& screen) {
    ProviderKind kind = provider == 0   ? ProviderKind::claude
                        : provider == 1 ? ProviderKind::codex
                                        : ProviderKind::shell;
    return inspect_dialog(kind, screen);
}

// A question with its options on screen is told first, a named one and then any asked above
// options that accept and refuse, so that no words its content holds make it read as another
// screen; then a wait that continues by itself, a usage-limit menu,
// the prompt after a reset, the dialogs told by their words, and a wait for the reset.
DialogState inspect_dialog(ProviderKind provider, const VtScreen& screen) {
    const std::uint64_t epoch = screen.screen_epoch();
    const ScreenRead s = read_screen(provider, screen.active());
    if (s.kept.empty()) return plain(DialogKind::unrecognized, epoch);
    const PromptState prompt = read_prompt(s);
    const OptionRead options = read_options(s);
    const bool dialogs = !prompt.at_prompt && dialogs_possible(s);
    if (dialogs) {
        if (auto found = asked_question(s, options, epoch)) return *found;
        if (auto found = polar_question(s, options, epoch)) return *found;
    }
    if (!prompt.at_prompt && automatic_continue_near_end(s.meaningful))
        return plain(DialogKind::client_reset_wait, epoch);
    if (dialogs) {
        if (auto found = limit_menu(s, options, epoch)) return *found;
        if (auto found = reset_ready(options, epoch)) return *found;
        if (auto found = unasked_dialog(s, options, epoch)) return *found;
    }
    if (reset_wait_on_screen(s, prompt)) return plain(DialogKind::client_reset_wait, epoch);
    return plain(prompt.at_prompt ? DialogKind::empty_input_box : DialogKind::unrecognized, epoch);
}

}  // namespace quor_vt
