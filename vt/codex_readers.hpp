// Readers of the Codex interface (prompt, status lines, model footer, composer, compaction
// notice) and of usage-limit text of both agent programs (limit warnings, reset waits, the
// prompt shown once a limit has reset).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quor_vt {

enum class CodexStatusKind { prompt, worked, working, interrupted, none };
enum class Attention { found, not_near, ran_out };

// A screen text with the grid row it came from. The text is the grid's own, kept until the
// row changes: a reading of the screen copies none of them.
struct RowLine {
    std::string_view text;
    unsigned row = 0;
};

struct LimitReading {
    std::string before;  // the text before the warning sign
    unsigned percent_left = 0;
};

bool is_codex_prompt_line(std::string_view line);
// The composer's placeholder or one of the suggestions it shows while empty (any letter case).
bool is_codex_placeholder(std::string_view text);
CodexStatusKind codex_status_kind(std::string_view line);
Attention codex_attention_above(const std::vector<RowLine>& lines, unsigned last_row);
std::optional<std::size_t> codex_composer_index(const std::vector<std::string>& lines);
bool is_codex_compacting(const std::vector<std::string>& lines);

// Takes an already lower-cased line.
std::optional<LimitReading> read_limit_line(std::string_view lowered);
bool is_reset_wait_line(std::string_view line);
bool is_reset_wait_heading(std::string_view line);
bool reset_wait_above(const std::vector<std::string>& lines, std::size_t index);
bool reset_wait_near_end(const std::vector<std::string>& lines);
bool is_reset_ready(const std::vector<std::string>& lines);
// Claude Code's automatic continuation after a reset ("Continuing automatically at 10am").
bool is_automatic_continue_line(std::string_view line);
// Claude Code's spinner line while it works ("✽ Harmonizing… (20s · ↓ 2 tokens)").
bool is_claude_spinner_line(std::string_view line);

// True when the Codex composer is idle and empty; takes the screen's visible lines.
bool clean_codex_composer(const std::vector<std::string>& lines);

}  // namespace quor_vt
