// Undo and redo of the Codex prompt draft typed straight into the terminal. The prompt belongs
// to the agent, so the history works only from what it sees: the input bytes and the draft
// read from the screen (the prompt rows from the marker down to the cursor, split at the
// cursor). Undo and redo answer the keys (cursor arrows, DELs, a bracketed paste) that turn
// the prompt on screen into the earlier or later draft.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/Terminal.hpp"

namespace quorlex::term {

struct TerminalDraftUndo {
    // The draft before the cursor (rows joined by line feeds) and the rest of its row.
    struct Position {
        std::string left;
        std::string right;
        bool operator==(const Position&) const = default;
    };

    struct Edit {
        Position before;
        Position after;
        std::string removed;
        std::string inserted;
        std::optional<std::size_t> pastedCharacters;  // set for a paste
        bool atomicChip = false;  // shown as one collapsed chip that one backspace deletes
        bool operator==(const Edit&) const = default;
    };

    std::vector<Edit> past;
    std::vector<Edit> future;
    std::optional<Position> predicted;
    double lastKey = -std::numeric_limits<double>::infinity();
    std::optional<std::string> paste;
    bool discardingPaste = false;

    // None when no prompt is recognised above the cursor.
    static std::optional<Position> draft(const Terminal& terminal);

    // One input the user typed or pasted, with the draft on screen just before it (none when
    // unreadable) and a monotonic time in seconds.
    void record(std::string_view input, const std::optional<Position>& draft, double now);
    // The input that undoes (or redoes) the newest edit on the screen's draft, or none.
    std::optional<std::string> undo(bool redo, const Position& draft);
    // Turns the newest paste edits into chip edits when the screen shows them collapsed.
    void settleChips(const Position& draft);

  private:
    void reset() { *this = TerminalDraftUndo{}; }
    void push(Edit edit);
};

}  // namespace quorlex::term
