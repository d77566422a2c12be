// Dialog recognition: what the agent program shows on its screen (empty prompt, usage-limit
// menu, folder-trust or permission question, reset wait, reset-ready prompt), with the menu's
// options, the highlighted one and the accepting one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/enums.hpp"
#include "vt/line_readers.hpp"

namespace quor_vt {

class VtScreen;

using DialogKind = quor_protocol::ScreenState;

struct DialogState {
    DialogKind state = DialogKind::unrecognized;
    std::uint64_t screen_epoch = 0;
    std::optional<std::size_t> selected_index;
    std::vector<std::string> options;
    bool accepts_digit_shortcut = false;
    std::optional<std::size_t> positive_option_index;

    // Members in the fixed order state, screen_epoch, selected_index, options,
    // accepts_digit_shortcut, positive_option_index; absent indexes are null.
    nlohmann::ordered_json to_json() const;
    bool operator==(const DialogState&) const = default;
};

// Reads the active grid of the screen; pure, never fails.
DialogState inspect_dialog(ProviderKind provider, const VtScreen& screen);
// The holder's integer session kind: 0 claude, 1 codex, anything else shell.
DialogState inspect_dialog(int provider, const VtScreen& screen);

// A run of consecutive option lines, [begin, end) in the given lines.
struct LineRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};

struct QuestionBlock {
    QuestionKind kind;
    LineRange block;
};

std::optional<LineRange> find_option_block(const std::vector<std::string>& lines);
std::optional<QuestionBlock> find_question_block(const std::vector<std::string>& lines);
bool is_codex_permission(const std::vector<std::string>& lines);

}  // namespace quor_vt
