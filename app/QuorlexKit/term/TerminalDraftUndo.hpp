// The Codex prompt draft as the screen shows it: the prompt rows from the marker row down to
// the cursor row, split at the cursor. The undo history of the draft reads it before each
// input and around each undo or redo.
#pragma once

#include <optional>
#include <string>

#include "term/Terminal.hpp"

namespace quorlex::term {

struct TerminalDraftUndo {
    // The draft before the cursor (rows joined by line feeds) and the rest of its row.
    struct Position {
        std::string left;
        std::string right;
        bool operator==(const Position&) const = default;
    };

    // None when no prompt is recognised above the cursor.
    static std::optional<Position> draft(const Terminal& terminal);
};

}  // namespace quorlex::term
