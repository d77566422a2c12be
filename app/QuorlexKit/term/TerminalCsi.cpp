// Control sequence dispatch: cursor motion, erasing, scrolling, margins and tab stops; the
// marked and intermediate forms go to modes, keyboard flags and reports.
#include <algorithm>

#include "term/Terminal.hpp"

namespace quorlex::term {

using quor_vt::VtSequence;

// Sorts a parsed control sequence by its marker, intermediates and final byte, and hands it to one
// handler at most. Unmarked sequences with no intermediates go to dispatchPlainCsi, which moves
// the cursor or edits cells; the other branches cover modes, reports, keyboard flags, cursor style
// and soft reset. A combination that matches no branch is dropped without a reply.
void Terminal::dispatchCsi(const VtSequence& seq) {
    const unsigned char marker = seq.marker();
    const std::string_view inter = seq.intermediates();
    const unsigned char final = seq.final();
    if (marker == 0 && inter.empty()) {
        dispatchPlainCsi(seq);
    } else if (final == 'u' && marker != 0 && inter.empty()) {
        // This test has to come before the general '?' branch, which has no case for 'u' and would
        // swallow the keyboard flags query.
        keyboardSequence(seq);
    } else if (inter == "$" && final == 'p' && (marker == 0 || marker == '?')) {
        reportMode(seq);
    } else if (marker == '?' && inter.empty()) {
        if (final == 'h' || final == 'l') setModes(seq, final == 'h');
        if (final == 'n') deviceStatus(seq);
        if (final == 'J') eraseInDisplay(seq.param(0));
        if (final == 'K') eraseInLine(seq.param(0));
    } else if (marker == '>' && inter.empty() && final == 'c') {
        deviceAttributes(seq);
    } else if (marker == 0 && inter == " " && final == 'q') {
        cursorStyle_ = std::min<std::uint32_t>(seq.param(0), 6);
    } else if (marker == 0 && inter == "!" && final == 'p') {
        softReset();
    }
}

void Terminal::dispatchPlainCsi(const VtSequence& seq) {
    Cursor& cursor = active_->cursor;
    const long n = seq.count_param(0);
    const long row = cursor.row;
    // A column at or past the right edge counts as the last cell: on 80 columns, 80 becomes 79, so
    // moving left by 1 ends at 78.
    const long col = std::min(cursor.col, cols_ - 1);
    // Sequence positions count from 1 and the grid from 0, so parameter 5 gives 4.
    auto position = [&](std::size_t i) { return static_cast<long>(seq.count_param(i)) - 1; };
    switch (seq.final()) {
        case '@':
            insertCells(static_cast<unsigned>(n));
            return;
        case 'A':
        case 'F': {
            // The top margin stops the cursor only if it starts at or below that margin. With top_
            // at 5, moving up 10 from row 7 ends at row 5, but from row 3 it ends at row 0.
            long floor = row >= static_cast<long>(top_) ? top_ : 0;
            moveTo(std::max(row - n, floor), seq.final() == 'F' ? 0 : col);
            return;
        }
        case 'B':
        case 'E': {
            // Mirrors the upward case: a cursor already below the bottom margin may go on to the
            // last row.
            long ceiling = row <= static_cast<long>(bottom_) ? bottom_ : rows_ - 1;
            moveTo(std::min(row + n, ceiling), seq.final() == 'E' ? 0 : col);
            return;
        }
        case 'C':
        case 'a':
            moveTo(row, col + n);
            return;
        case 'D':
            moveTo(row, col - n);
            return;
        case 'G':
        case '`':
            moveTo(row, position(0));
            return;
        case 'H':
        case 'f':
            moveToOrigin(position(0), position(1));
            return;
        case 'I':
            tab(static_cast<int>(n));
            return;
        case 'Z':
            tab(-static_cast<int>(n));
            return;
        case 'J':
            eraseInDisplay(seq.param(0));
            return;
        case 'K':
            eraseInLine(seq.param(0));
            return;
        case 'L':
            insertLines(static_cast<unsigned>(n));
            return;
        case 'M':
            deleteLines(static_cast<unsigned>(n));
            return;
        case 'P':
            deleteCells(static_cast<unsigned>(n));
            return;
        case 'S':
            scrollUp(static_cast<unsigned>(n));
            return;
        case 'T':
            // With more parameters this is a mouse-highlight request, not a scroll.
            if (seq.size() <= 1) scrollDown(static_cast<unsigned>(n));
            return;
        case 'X':
            eraseCells(cursor.row, static_cast<unsigned>(col), static_cast<unsigned>(col + n));
            return;
        case 'b':
            repeatLast(static_cast<unsigned>(n));
            return;
        case 'c':
            if (seq.param(0) == 0) deviceAttributes(seq);
            return;
        case 'd':
            // An absolute row goes through moveToOrigin, as for 'H', while the relative moves call
            // moveTo.
            moveToOrigin(position(0), cursor.col);
            return;
        case 'e':
            moveTo(row + n, cursor.col);
            return;
        case 'g':
            // Uses the clamped col, so a cursor past the edge clears the stop of the last column.
            // Values other than 0 and 3 clear nothing.
            if (seq.param(0) == 0) tabStops_[col] = false;
            if (seq.param(0) == 3) std::fill(tabStops_.begin(), tabStops_.end(), false);
            return;
        case 'h':
        case 'l':
            setModes(seq, seq.final() == 'h');
            return;
        case 'm':
            selectGraphicRendition(seq);
            return;
        case 'n':
            deviceStatus(seq);
            return;
        case 'r':
            setMargins(seq.param(0), seq.param(1));
            return;
        case 's':
            saveCursor();
            return;
        case 'u':
            restoreCursor();
            return;
        default:
            return;
    }
}

}  // namespace quorlex::term
