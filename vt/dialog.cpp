// Dialog recognition over the last lines of the active grid.
#include "vt/dialog.hpp"

#include <algorithm>
#include <array>

#include "protocol/text.hpp"
#include "protocol/utf8.hpp"
#include "vt/codex_readers.hpp"
#include "vt/screen.hpp"

namespace quor_vt {
namespace {

using quor_protocol::ascii_lower;

constexpr std::size_t kWindow = 14;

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

bool shell_prompt(std::string_view last) {
    std::string_view t = quor_protocol::trim_unicode_whitespace(last);
    return t == "#" || t == "$" || t == "%" || t.ends_with("$") || t.ends_with("%");
}

DialogState with_rows(DialogKind kind, std::uint64_t epoch,
                      const std::vector<ParsedOptionRow>& rows, bool positive) {
    DialogState state;
    state.state = kind;
    state.screen_epoch = epoch;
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

// Claude Code at work: its spinner line ("✽ Harmonizing…") stands just above the input box, or
// a footer offers to interrupt. The input box stays on screen meanwhile.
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

// The program waits by itself for the limit to reset and then continues.
bool automatic_continue_near_end(const std::vector<RowLine>& meaningful) {
    std::size_t from = meaningful.size() > 4 ? meaningful.size() - 4 : 0;
    for (std::size_t i = from; i < meaningful.size(); ++i) {
        if (is_automatic_continue_line(meaningful[i].text)) return true;
    }
    return false;
}

// A request refused for its rate (an API key's limit), reported just above the idle prompt.
bool rate_limit_above_prompt(const std::vector<RowLine>& meaningful) {
    std::size_t from = meaningful.size() > 4 ? meaningful.size() - 4 : 0;
    for (std::size_t i = from; i + 1 < meaningful.size(); ++i) {
        if (is_api_rate_limit_line(meaningful[i].text)) return true;
    }
    return false;
}

bool is_claude_prompt_line(std::string_view line) {
    std::string t = strip_box_bars(line);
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

DialogState plain(DialogKind kind, std::uint64_t epoch) {
    DialogState state;
    state.state = kind;
    state.screen_epoch = epoch;
    return state;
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
    while (i > 0) {
        std::string l = ascii_lower(lines[i - 1]);
        if (!starts_with_any(l, {"enter to confirm", "esc to cancel", "escape to cancel",
                                 "press enter to select", "press enter to confirm",
                                 "tab to amend", "enter continue"})) {
            break;
        }
        --i;
    }
    if (i == 0) return std::nullopt;
    auto is_option = [&](std::size_t k) {
        return parse_option_row(strip_box_bars(lines[k])).has_value();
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

std::optional<QuestionBlock> find_question_block(const std::vector<std::string>& lines) {
    auto block = find_option_block(lines);
    if (!block) return std::nullopt;
    for (std::size_t i = block->begin; i-- > 0;) {
        const std::string& line = lines[i];
        if (starts_with_any(line, {"/", "~/", "$ "})) continue;
        auto kind = classify_question(line);
        if (!kind) return std::nullopt;
        if (*kind == QuestionKind::folder_trust) return QuestionBlock{*kind, *block};
        if (has_both_polarities(lines, *block)) return QuestionBlock{*kind, *block};
        return std::nullopt;
    }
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

DialogState inspect_dialog(ProviderKind provider, const VtScreen& screen) {
    const std::uint64_t epoch = screen.screen_epoch();
    const VtGrid& grid = screen.active();

    // 1-2. Kept lines and the window of the last 14.
    std::vector<RowLine> kept;
    for (unsigned r = 0; r < grid.rows(); ++r) {
        std::string text = strip_box_bars(quor_protocol::redact_secrets(grid.row_text(r)));
        if (text.empty() || is_rule_line(text)) continue;
        kept.push_back(RowLine{std::move(text), r});
    }
    if (kept.empty()) return plain(DialogKind::unrecognized, epoch);
    std::vector<RowLine> window(
        kept.end() - static_cast<std::ptrdiff_t>(std::min(kWindow, kept.size())), kept.end());
    std::vector<std::string> window_texts;
    std::string lower;
    for (std::size_t i = 0; i < window.size(); ++i) {
        if (i > 0) lower += '\n';
        lower += window[i].text;
        window_texts.push_back(window[i].text);
    }
    lower = ascii_lower(lower);

    // 3. Meaningful lines.
    std::vector<RowLine> meaningful;
    for (const auto& line : window) {
        if (!is_chrome_line(provider, line.text)) meaningful.push_back(line);
    }
    const RowLine last = meaningful.empty() ? RowLine{} : meaningful.back();

    // 4. Codex prompt state.
    bool at_codex_prompt = false, working = false, check_options = true;
    if (provider == ProviderKind::codex) {
        at_codex_prompt = is_codex_prompt_line(last.text);
        if (at_codex_prompt) {
            for (std::size_t i = meaningful.size() - 1; i-- > 0;) {
                CodexStatusKind kind = codex_status_kind(meaningful[i].text);
                if (kind == CodexStatusKind::none) continue;
                working = kind == CodexStatusKind::working;
                break;
            }
            Attention attention = codex_attention_above(meaningful, last.row);
            check_options = attention == Attention::found;
        }
    }
    if (provider == ProviderKind::claude) working = claude_working(window, meaningful);

    // 5. Hint scan over the last four meaningful lines.
    bool hint = false;
    for (std::size_t i = meaningful.size() > 4 ? meaningful.size() - 4 : 0; i < meaningful.size();
         ++i) {
        const RowLine& line = meaningful[i];
        if (at_codex_prompt && line.row + 3 < last.row) continue;
        std::string l = ascii_lower(line.text);
        if (check_options ||
            contains_any(l, {"usage credits", "extra usage", "upgrade plan", "pay-as-you-go",
                             "stop and wait", "allow once", "trust this folder", "deny this"})) {
            if (parse_option_row(strip_box_bars(line.text))) hint = true;
        }
        if (!hint && contains_any(l, {"enter to confirm", "esc to cancel",
                                      "press enter to continue", "[y/n]", "(y/n)"})) {
            hint = true;
        }
        if (hint) break;
    }
    bool at_prompt = false, cancelled_wait = false;
    if (!hint && !working) {
        switch (provider) {
            case ProviderKind::claude:
                cancelled_wait = claude_cancelled_wait_at_prompt(grid, meaningful);
                at_prompt = is_claude_prompt_line(last.text) || cancelled_wait;
                break;
            case ProviderKind::codex:
                at_prompt = is_codex_prompt_line(last.text);
                break;
            case ProviderKind::shell:
                at_prompt = shell_prompt(last.text);
                break;
        }
    }

    // 6-7. Option rows.
    std::vector<std::string> texts;
    if (contains_any(lower, {"trust", "allow", "approve", "do you want to",
                             "would you like to run", "yes, proceed", "limit has reset",
                             "your default permission mode"})) {
        texts = window_texts;
    }
    std::optional<QuestionKind> question_kind;
    std::vector<ParsedOptionRow> rows;
    auto question = find_question_block(texts);
    bool yes_no = false;
    if (question) {
        question_kind = question->kind;
    } else if (!texts.empty()) {
        question_kind = classify_yes_no_question(texts.back());
        yes_no = question_kind.has_value();
    }
    if (!yes_no) {
        std::size_t begin = question ? question->block.begin : 0;
        std::size_t end = question ? question->block.end : window.size();
        for (std::size_t i = begin; i < end; ++i) {
            auto row = parse_option_row(window[i].text, row_style(grid, window[i].row));
            if (row) rows.push_back(std::move(*row));
        }
    }

    // A wait that continues by itself is a reset wait, though it offers esc to cancel.
    if (!at_prompt && automatic_continue_near_end(meaningful)) {
        return plain(DialogKind::client_reset_wait, epoch);
    }

    // 8. Usage limit.
    bool upsell = contains_any(lower, {"switch to usage credits", "pay-as-you-go", "extra usage",
                                       "upgrade plan", "upgrade your plan"});
    bool limit = false, skip_reset_ready = false;
    if (contains(lower, "usage limit reached")) {
        if (hint || !rows.empty() || contains(lower, "credits")) {
            if (at_prompt) {
                skip_reset_ready = true;
            } else {
                limit = true;
            }
        } else {
            limit = (upsell || contains(lower, "upgrade")) && !at_prompt;
        }
    } else {
        limit = upsell && !at_prompt;
    }
    if (limit) return with_rows(DialogKind::limit_dialog, epoch, rows, false);

    // 9. Reset ready.
    if (!skip_reset_ready && !at_prompt && is_reset_ready(texts)) {
        DialogState state = plain(DialogKind::reset_ready_prompt, epoch);
        state.options = {"Press enter to continue"};
        state.selected_index = 0;
        state.positive_option_index = 0;
        return state;
    }

    // 10-11. Trust and permission.
    bool folder_words =
        contains_any(lower, {"yes, i trust this folder", "do you trust the files in this folder",
                             "trust this directory", "trust this folder?"}) ||
        (contains(lower, "accessing workspace") && contains(lower, "quick safety check"));
    if (!at_prompt) {
        if ((folder_words ||
             contains_any(lower, {"allow", "approve command", "do you want to proceed"})) &&
            is_codex_compacting(texts)) {
            return plain(DialogKind::unrecognized, epoch);
        }
        auto folder_trust = [&] {
            DialogState state = with_rows(DialogKind::folder_trust_dialog, epoch, rows, true);
            // Codex numbers its folder-access options but answers only Enter there.
            if (provider == ProviderKind::codex && contains(lower, "enter continue"))
                state.accepts_digit_shortcut = false;
            return state;
        };
        if (question_kind == QuestionKind::folder_trust) return folder_trust();
        if (question_kind == QuestionKind::permission) {
            return with_rows(DialogKind::permission_prompt, epoch, rows, true);
        }
        if (folder_words) return folder_trust();
        // Claude Code asks at start-up to accept its mode without permission questions, or
        // to make its auto mode the default.
        bool bypass_warning = contains(lower, "running in bypass permissions mode") &&
                              contains(lower, "yes, i accept");
        bool default_mode_question = contains(lower, "make auto mode your default permission mode") &&
                                     contains(lower, "keep manual mode");
        if (bypass_warning || default_mode_question || is_codex_permission(texts)) {
            return with_rows(DialogKind::permission_prompt, epoch, rows, true);
        }
    }

    // 12. Reset wait.
    bool waiting = false;
    for (const auto& line : meaningful) {
        if (is_reset_wait_line(line.text)) {
            waiting = true;
            break;
        }
    }
    if (waiting && !cancelled_wait) {
        bool confirmed = false;
        if (auto composer = codex_composer_index(window_texts)) {
            confirmed = reset_wait_above(window_texts, *composer);
        } else {
            std::vector<std::string> meaningful_texts;
            for (const auto& line : meaningful) meaningful_texts.push_back(line.text);
            confirmed = reset_wait_near_end(meaningful_texts);
        }
        if (confirmed) return plain(DialogKind::client_reset_wait, epoch);
    }
    if (at_prompt && rate_limit_above_prompt(meaningful)) {
        return plain(DialogKind::client_reset_wait, epoch);
    }

    // 13.
    return plain(at_prompt ? DialogKind::empty_input_box : DialogKind::unrecognized, epoch);
}

}  // namespace quor_vt
