// Writing characters, C0 controls, escape sequences, cursor motion, scrolling, erasing and
// the insert and delete operations.
#include <algorithm>

#include "term/Terminal.hpp"
#include "vt/parser/char_width.hpp"
#include "vt/parser/dec_graphics.hpp"

namespace quorlex::term {

// Carries out printing, controls and editing on the active screen. Printable text is written by
// printAscii in runs or by printChar through put, both stamping cells with the current pen and
// link. A cursor column equal to cols_ means the line is full and a wrap is pending; the next
// character performs it, while most motions and edits first clamp the column. Writes that could
// cut a wide character repair the pair before changing cells, and changed rows are marked dirty.
// Scrolling works within the inclusive margins top_ and bottom_.
void Terminal::printAscii(const unsigned char* bytes, std::size_t count) {
    if (charsets_[shift_] == Charset::Graphics) {
        // The graphics charset maps each byte to another character, so the run has to go one by
        // one.
        for (std::size_t i = 0; i < count; ++i) printChar(bytes[i]);
        return;
    }
    Cell cell;
    cell.attributes = pen_;
    cell.link = link_;
    Cursor& cursor = active_->cursor;
    while (count > 0) {
        // Must come before start is read: afterwards the column is below cols_, so n is at least 1
        // and the loop advances.
        wrapIfPending();
        const unsigned start = cursor.col;
        unsigned n = static_cast<unsigned>(std::min<std::size_t>(count, cols_ - start));
        Line& line = cursorLine();
        if (modes_.insert) insertBlanks(line, start, n);
        // Only the ends of the written span can cut a wide character in two.
        repairWidePair(line, start);
        repairWidePair(line, start + n - 1);
        Cell* cells = line.mutableCells() + start;
        for (unsigned i = 0; i < n; ++i) {
            cell.ch = bytes[i];
            cells[i] = cell;
        }
        // May reach cols_, which leaves the wrap pending instead of moving to the next row at
        // once.
        cursor.col = start + n;
        if (cursor.col == cols_ && !modes_.autowrap) {
            // Without wrapping, the rest overwrites the last column.
            cursor.col = cols_ - 1;
            // With 80 columns and 100 bytes from column 0, the last column ends up with byte 99,
            // as if each had been printed over it in turn.
            cells[n - 1].ch = bytes[count - 1];
            // Counts the overwritten bytes as consumed, which ends the loop.
            n = static_cast<unsigned>(count);
        }
        line.touch();
        markDirty(cursor.row);
        bytes += n;
        count -= n;
    }
    // bytes has moved past the run, so this is its last character, kept for repeatLast.
    cell.ch = bytes[-1];
    last_ = cell;
    hasLast_ = true;
}

void Terminal::printChar(char32_t ch) {
    // Mapping precedes the width lookup, since the width must be that of the character drawn.
    if (charsets_[shift_] == Charset::Graphics) ch = quor_vt::dec_graphic(ch);
    unsigned width = quor_vt::char_width(ch);
    if (width == 0) {
        combine(ch);
        return;
    }
    Cell cell;
    cell.ch = ch;
    cell.attributes = pen_;
    cell.link = link_;
    cell.width = static_cast<std::uint8_t>(width);
    put(cell);
}

void Terminal::put(Cell cell) {
    Cursor& cursor = active_->cursor;
    wrapIfPending();
    const unsigned width = cell.width;
    if (width == 2 && cursor.col + 1 >= cols_) {
        if (modes_.autowrap) {
            // A wide character that does not fit leaves the last column blank and wraps.
            Line& line = cursorLine();
            // The last column may hold the second half of an older wide character, whose first
            // half must not stay behind alone.
            repairWidePair(line, cursor.col);
            line.mutableCells()[cursor.col] = Cell::blank();
            // Setting the column to cols_ makes the wrap pending on purpose, so the call below
            // moves down and marks the new line as wrapped.
            cursor.col = cols_;
            wrapIfPending();
        } else {
            cursor.col = cols_ - 2;
        }
    }
    const unsigned col = cursor.col;
    // Fetched after any wrap, which may have changed the cursor's row.
    Line& line = cursorLine();
    if (modes_.insert) insertBlanks(line, col, width);
    repairWidePair(line, col);
    // The second half may land on the first half of another wide character, so that pair needs its
    // own repair.
    if (width == 2) repairWidePair(line, col + 1);
    Cell* cells = line.mutableCells();
    cells[col] = cell;
    if (width == 2) {
        // The filler has width 0 but keeps the pen and link, so both halves look alike and combine
        // can step back over it.
        Cell filler = cell;
        filler.ch = U' ';
        filler.width = 0;
        cells[col + 1] = filler;
    }
    line.touch();
    markDirty(cursor.row);
    cursor.col = col + width;
    if (cursor.col >= cols_ && !modes_.autowrap) cursor.col = cols_ - 1;
    last_ = cell;
    hasLast_ = true;
}

// Does not perform a pending wrap: with the column at cols_, the mark joins the character in the
// last column of the same line.
void Terminal::combine(char32_t mark) {
    // A mark joins the character before the cursor; at the start of a line it is dropped.
    unsigned col = active_->cursor.col;
    if (col == 0) return;
    Line& line = cursorLine();
    Cell* cells = line.mutableCells();
    unsigned at = col - 1;
    // Behind a wide character the cursor follows its filler; the mark belongs to the first half.
    if (cells[at].isFiller() && at > 0) --at;
    cells[at].ch = graphemes_.extend(cells[at].ch, mark);
    line.touch();
    markDirty(active_->cursor.row);
}

void Terminal::repeatLast(unsigned count) {
    if (!hasLast_) return;
    Cell cell = last_;
    // The repeats take the current pen and link, not those the character was first printed with.
    cell.attributes = pen_;
    cell.link = link_;
    // At most one screenful, 1920 on 80x24, so a huge parameter cannot keep the loop busy.
    count = std::min(count, cols_ * rows_);
    for (unsigned i = 0; i < count; ++i) put(cell);
}

// Changes cells only; the caller has to touch the line and mark the row dirty.
void Terminal::insertBlanks(Line& line, unsigned col, unsigned count) {
    if (col >= cols_) return;
    count = std::min(count, cols_ - col);
    Cell* cells = line.mutableCells();
    repairWidePair(line, col);
    // Copies from the right because the ranges overlap. With 10 columns, col 3 and count 2, cells
    // 3 to 7 move to 5 to 9, and 3 and 4 become blank.
    std::move_backward(cells + col, cells + cols_ - count, cells + cols_);
    std::fill(cells + col, cells + col + count, Cell::blank(eraseColor()));
    // A wide character pushed half off the end loses its first half too.
    if (cells[cols_ - 1].width == 2) cells[cols_ - 1] = Cell::blank(eraseColor());
}

void Terminal::wrapIfPending() {
    Cursor& cursor = active_->cursor;
    if (cursor.col < cols_) return;
    // The column is zeroed before index(), and cursorLine() is read after it, so the flag goes on
    // the continuation line and not on the full one.
    cursor.col = 0;
    index();
    cursorLine().wrapped_ = true;
}

// Blanks the partner of the half at col. The cell at col itself is left for the caller to
// overwrite.
void Terminal::splitWidePair(Line& line, unsigned col) {
    Cell* cells = line.mutableCells();
    if (cells[col].width == 2 && col + 1 < cols_) {
        cells[col + 1] = Cell::blank();
    } else if (cells[col].isFiller() && col > 0) {
        cells[col - 1] = Cell::blank();
    }
}

void Terminal::execute(unsigned char control) {
    if (quor_vt::shift_control(control, shift_)) return;
    switch (control) {
        case 0x07:
            if (bell_) bell_();
            return;
        case 0x08:
            // From a pending wrap on 80 columns, the column goes 80 to 79 and then to 78.
            clampColumn();
            if (active_->cursor.col > 0) --active_->cursor.col;
            return;
        case 0x09:
            tab(1);
            return;
        case 0x0A:
        case 0x0B:
        case 0x0C:
            index();
            if (modes_.newline) carriageReturn();
            return;
        case 0x0D:
            carriageReturn();
            return;
        default:
            return;
    }
}

void Terminal::escape(const quor_vt::VtEscape& esc) {
    if (esc.intermediates.size() == 1 &&
        (esc.intermediates[0] == '(' || esc.intermediates[0] == ')')) {
        charsets_[esc.intermediates[0] == '(' ? 0 : 1] =
            esc.final == '0' ? Charset::Graphics : Charset::Ascii;
        return;
    }
    // Other sequences with intermediates stop here; otherwise ESC # 8 would be taken for ESC 8 and
    // restore the cursor.
    if (!esc.intermediates.empty()) return;
    switch (esc.final) {
        case '7':
            saveCursor();
            return;
        case '8':
            restoreCursor();
            return;
        case 'D':
            index();
            return;
        case 'E':
            carriageReturn();
            index();
            return;
        case 'M':
            reverseIndex();
            return;
        case 'H':
            // A pending wrap would index tabStops_ one past the last column.
            clampColumn();
            tabStops_[active_->cursor.col] = true;
            return;
        case 'c':
            fullReset();
            return;
        case '=':
            modes_.applicationKeypad = true;
            return;
        case '>':
            modes_.applicationKeypad = false;
            return;
        default:
            return;
    }
}

void Terminal::clampColumn() {
    Cursor& cursor = active_->cursor;
    if (cursor.col >= cols_) cursor.col = cols_ - 1;
}

void Terminal::index() {
    clampColumn();
    Cursor& cursor = active_->cursor;
    // Only the bottom margin scrolls. A cursor below the region moves down to the last row and
    // then stays there.
    if (cursor.row == bottom_) {
        scrollUp(1);
    } else if (cursor.row + 1 < rows_) {
        ++cursor.row;
    }
}

void Terminal::reverseIndex() {
    clampColumn();
    Cursor& cursor = active_->cursor;
    if (cursor.row == top_) {
        scrollDown(1);
    } else if (cursor.row > 0) {
        --cursor.row;
    }
}

void Terminal::tab(int count) {
    clampColumn();
    unsigned& col = active_->cursor.col;
    for (; count > 0; --count) {
        // Steps before testing, so a cursor already on a stop goes on to the next one.
        do ++col;
        while (col < cols_ - 1 && !tabStops_[col]);
        if (col >= cols_ - 1) {
            col = cols_ - 1;
            return;
        }
    }
    for (; count < 0; ++count) {
        if (col == 0) return;
        do --col;
        while (col > 0 && !tabStops_[col]);
    }
}

// Takes signed values so that a move past the top or left edge clamps to 0. The column always ends
// below cols_, which cancels a pending wrap.
void Terminal::moveTo(long row, long col) {
    Cursor& cursor = active_->cursor;
    cursor.row = static_cast<unsigned>(std::clamp(row, 0L, static_cast<long>(rows_) - 1));
    cursor.col = static_cast<unsigned>(std::clamp(col, 0L, static_cast<long>(cols_) - 1));
}

void Terminal::moveToOrigin(long row, long col) {
    if (!originMode_) {
        moveTo(row, col);
        return;
    }
    long top = top_, bottom = bottom_;
    // Rows count from the top margin and stay inside the region: with margins 4 and 9, row 2
    // becomes 6 and row 20 becomes 9.
    moveTo(std::clamp(top + row, top, bottom), col);
}

void Terminal::scrollUp(unsigned count) {
    // Lines go to the history only from the primary screen and only when the region is the full
    // height.
    const bool keep = active_ == &primary_ && top_ == 0 && bottom_ == rows_ - 1;
    buffer().scrollUp(top_, bottom_, count, eraseColor(), keep);
    if (keep) keepViewOnScroll(std::min(count, rows_));
    markDirty(top_, bottom_);
}

void Terminal::scrollDown(unsigned count) {
    buffer().scrollDown(top_, bottom_, count, eraseColor());
    markDirty(top_, bottom_);
}

void Terminal::insertLines(unsigned count) {
    Cursor& cursor = active_->cursor;
    if (cursor.row < top_ || cursor.row > bottom_) return;
    // The cursor row serves as the top of the scrolled area, so lines above it stay put.
    buffer().scrollDown(cursor.row, bottom_, count, eraseColor());
    cursor.col = 0;
    markDirty(cursor.row, bottom_);
}

void Terminal::deleteLines(unsigned count) {
    Cursor& cursor = active_->cursor;
    if (cursor.row < top_ || cursor.row > bottom_) return;
    // The final false keeps deleted lines out of the history, even when the cursor is on row 0.
    buffer().scrollUp(cursor.row, bottom_, count, eraseColor(), false);
    cursor.col = 0;
    markDirty(cursor.row, bottom_);
}

void Terminal::insertCells(unsigned count) {
    clampColumn();
    Line& line = cursorLine();
    insertBlanks(line, active_->cursor.col, count);
    line.touch();
    markDirty(active_->cursor.row);
}

void Terminal::deleteCells(unsigned count) {
    clampColumn();
    const unsigned col = active_->cursor.col;
    count = std::min(count, cols_ - col);
    Line& line = cursorLine();
    Cell* cells = line.mutableCells();
    repairWidePair(line, col);
    // The last deleted cell may be the first half of a wide character whose filler would otherwise
    // slide left alone.
    repairWidePair(line, col + count - 1);
    // With 10 columns, col 2 and count 3, cells 5 to 9 move to 2 to 6, and 7 to 9 become blank.
    std::move(cells + col + count, cells + cols_, cells + col);
    std::fill(cells + cols_ - count, cells + cols_, Cell::blank(eraseColor()));
    line.touch();
    markDirty(active_->cursor.row);
}

// Erases the half-open range from..to, which is why callers pass the cursor column plus one to
// include its cell.
void Terminal::eraseCells(unsigned row, unsigned from, unsigned to) {
    to = std::min(to, cols_);
    if (from >= to) return;
    Line& line = buffer().row(row);
    repairWidePair(line, from);
    repairWidePair(line, to - 1);
    buffer().blank(row, from, to, eraseColor());
    markDirty(row);
}

void Terminal::eraseInDisplay(unsigned mode) {
    clampColumn();
    const Cursor cursor = active_->cursor;
    switch (mode) {
        case 0:
            eraseCells(cursor.row, cursor.col, cols_);
            for (unsigned r = cursor.row + 1; r < rows_; ++r) eraseCells(r, 0, cols_);
            return;
        case 1:
            for (unsigned r = 0; r < cursor.row; ++r) eraseCells(r, 0, cols_);
            eraseCells(cursor.row, 0, cursor.col + 1);
            return;
        case 2:
            for (unsigned r = 0; r < rows_; ++r) eraseCells(r, 0, cols_);
            return;
        case 3:
            buffer().clearHistory();
            // The lines an offset could point at are gone, so the view returns to the live screen.
            viewOffset_ = 0;
            requestFullUpdate();
            return;
        default:
            return;
    }
}

void Terminal::eraseInLine(unsigned mode) {
    clampColumn();
    const Cursor cursor = active_->cursor;
    if (mode == 0) {
        eraseCells(cursor.row, cursor.col, cols_);
    } else if (mode == 1) {
        eraseCells(cursor.row, 0, cursor.col + 1);
    } else if (mode == 2) {
        eraseCells(cursor.row, 0, cols_);
    }
}

void Terminal::saveCursor() {
    // A pending wrap is not saved; the position is stored as the last column. Each screen has its
    // own saved state.
    clampColumn();
    active_->saved = SavedCursor{active_->cursor, pen_, link_, originMode_, charsets_, shift_};
}

void Terminal::restoreCursor() {
    const SavedCursor& saved = active_->saved;
    pen_ = saved.pen;
    link_ = saved.link;
    originMode_ = saved.originMode;
    charsets_ = saved.charsets;
    shift_ = saved.shift;
    // Uses moveTo even in origin mode, because the saved row is absolute. Its clamping covers a
    // screen that has shrunk since.
    moveTo(saved.cursor.row, saved.cursor.col);
}

void Terminal::setMargins(unsigned top, unsigned bottom) {
    // Parameters count from 1 and 0 means the default: on 24 rows, 5 and 30 become 4 and 23.
    top = top == 0 ? 0 : top - 1;
    bottom = bottom == 0 ? rows_ - 1 : std::min(bottom - 1, rows_ - 1);
    // A region needs two rows; anything less keeps the old margins and leaves the cursor alone.
    if (top >= bottom) return;
    top_ = top;
    bottom_ = bottom;
    // Runs after the margins are stored, since in origin mode home is the new top margin.
    moveToOrigin(0, 0);
}

}  // namespace quorlex::term
