// Reading the Codex prompt draft from the screen.
#include "term/TerminalDraftUndo.hpp"

#include <algorithm>
#include <vector>

namespace quorlex::term {

namespace {

// Codex shows this after the cursor of an empty prompt; it is not draft text.
constexpr const char* kPlaceholder = "Ask Codex to do anything";
// Rows above the cursor the prompt may start on.
constexpr unsigned kMaxRowsAbove = 32;

std::string rowText(const Line& line, std::size_t from, std::size_t to, bool trim) {
    std::string text = line.text(from, to, trim);
    std::replace(text.begin(), text.end(), '\0', ' ');
    if (trim) {
        const auto end = text.find_last_not_of(' ');
        text.erase(end == std::string::npos ? 0 : end + 1);
    }
    return text;
}

}  // namespace

std::optional<TerminalDraftUndo::Position> TerminalDraftUndo::draft(const Terminal& t) {
    const unsigned x = t.cursorColumn(), y = t.cursorRow();
    if (y >= t.rows() || x < 2 || t.cols() < x) return std::nullopt;
    const unsigned top = y > kMaxRowsAbove ? y - kMaxRowsAbove : 0;
    std::vector<std::string> rows;
    std::string right;
    for (unsigned r = y + 1; r-- > top;) {
        const Line* line = t.visibleLine(r);
        if (!line || t.cols() <= 2) return std::nullopt;
        const std::string prefix = rowText(*line, 0, 2, false);
        const bool first = prefix == "\u203A " || prefix == "\u00BB ";
        if (!first && prefix != "  ") return std::nullopt;
        if (r == y) {
            right = rowText(*line, x, Line::npos, true);
            rows.push_back(rowText(*line, 2, x, false));
        } else {
            rows.push_back(rowText(*line, 2, Line::npos, true));
        }
        if (!first) continue;
        std::string left;
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
            if (row != rows.rbegin()) left += '\n';
            left += *row;
        }
        if (left.empty() && right == kPlaceholder) right.clear();
        return Position{left, right};
    }
    return std::nullopt;
}

}  // namespace quorlex::term
