// Pure readers of one line of screen text: box frames, drawn rules, footer chrome, the Codex
// model footer, dialog questions and menu options with their polarity.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/enums.hpp"

namespace quor_vt {

using ProviderKind = quor_protocol::SessionKind;

// The attributes of a line's grid row: bold, inverse, and the first foreground colour.
struct LineStyle {
    bool bold = false;
    bool inverse = false;
    std::optional<std::uint8_t> fg;
};

struct ParsedOptionRow {
    std::optional<unsigned> number;  // 1..9
    std::string label;               // letter case as shown, trimmed
    std::optional<std::uint8_t> fg;
    bool marked = false;  // began with a selection pointer
    bool inverse = false;
    bool bold = false;
};

enum class QuestionKind { folder_trust, permission };
enum class OptionPolarity { positive, negative, neutral };

std::string strip_box_bars(std::string_view line);
// The same text as a view of `line`.
std::string_view box_bars_trimmed(std::string_view line);
bool is_rule_line(std::string_view line);
bool is_chrome_line(ProviderKind provider, std::string_view line);
// Take an already lower-cased line. The model status names a model of our catalogue; the
// footer admits any "gpt-" model, as the program shows whatever model it runs.
bool is_codex_model_status(std::string_view lowered);
bool is_codex_model_footer(std::string_view lowered);
// Claude Code's permission-mode footer and effort line (lower-cased, box bars stripped).
bool is_permission_mode_footer(std::string_view lowered);
std::optional<QuestionKind> classify_question(std::string_view line);
std::optional<QuestionKind> classify_yes_no_question(std::string_view line);
std::optional<ParsedOptionRow> parse_option_row(std::string_view line, const LineStyle& style = {});
// Whether parse_option_row reads the line, or the line without its box bars, as an option.
bool is_option_row(std::string_view line);
bool is_boxed_option_row(std::string_view line);
OptionPolarity option_polarity(std::string_view line);

// Unicode Alphabetic property.
bool is_alphabetic(char32_t cp);

}  // namespace quor_vt
