// Grid operations: writing with wrap, scrolling (the whole grid by rotating its top row, a
// region by moving rows), inserting and deleting lines and cells, wide-pair repair, blanking
// and the resize.
#include <algorithm>

#include "protocol/text.hpp"
#include "protocol/utf8.hpp"
#include "vt/parser/char_width.hpp"
#include "vt/screen.hpp"

namespace quor_vt {

using namespace quor_protocol::utf8;
namespace {

// Keeps the cells in one flat buffer and finds a screen row through top_, so scrolling the full
// height moves an index instead of the cells. Each physical row has a version, and the row-text
// methods cache their strings beside it and rebuild them when it differs, so code that changes
// cells must also raise the version. A wide character is a cell of width 2 followed by one of
// width 0, and a writer that overwrites one half first blanks the other. A cursor column equal to
// cols_ is a pending wrap, carried out by the next character. Rows scrolled off the top go into a
// ring of kept lines, which resize can bring back.
constexpr unsigned kMinCols = 4, kMaxCols = 512, kMinRows = 2, kMaxRows = 256;

// The lower bound of 4 columns means a character of width 2 fits in a row, so cols_ - w in
// put_char cannot drop below zero.
unsigned clamp_cols(unsigned cols) {
    return std::clamp(cols, kMinCols, kMaxCols);
}
// At least 2 rows means the full screen is itself a valid scroll region, which set_margins
// requires to have top above bottom.
unsigned clamp_rows(unsigned rows) {
    return std::clamp(rows, kMinRows, kMaxRows);
}

}  // namespace

// Sizes out of range are clamped, not refused: 1 by 1 becomes 4 by 2. Callers must read the real
// size back from the grid.
VtGrid::VtGrid(unsigned cols, unsigned rows)
    : cols_(clamp_cols(cols)),
      rows_(clamp_rows(rows)),
      margin_bottom_(rows_ - 1),
      cells_(static_cast<std::size_t>(cols_) * rows_),
      versions_(rows_, 1),
      texts_(rows_) {}

// Builds the row's UTF-8 text without trailing blanks. With marks given, each cell's marks follow
// its character; without them, marked still reports that the row has some, so that the caller
// knows the plain text is incomplete.
std::string VtGrid::compose(unsigned row, const std::vector<std::string>* marks,
                            bool* marked) const {
    std::string out;
    const VtCell* cells = row_data(row);
    unsigned last = cols_;
    while (last > 0 && (cells[last - 1].width == 0 || cells[last - 1].ch == U' ')) --last;
    out.reserve(last);
    for (unsigned c = 0; c < last; ++c) {
        // The second half of a wide character has no text of its own; its first half has already
        // written the character.
        if (cells[c].width == 0) continue;
        // Most cells are ASCII; the encoder is a call into another library for each.
        if (cells[c].ch < 0x80)
            out.push_back(static_cast<char>(cells[c].ch));
        else
            utf8_encode(out, cells[c].ch);
        if (cells[c].marks > 0) {
            if (marked) *marked = true;
            // A cell stores its table index plus one, with 0 for no marks. An index beyond the
            // given table adds nothing.
            if (marks && cells[c].marks <= marks->size()) out += (*marks)[cells[c].marks - 1];
        }
    }
    return out;
}

// Returns the cached texts of a row, rebuilt if its version has changed. The cache is indexed by
// physical row, so a full-height scroll leaves the texts of the surviving rows valid although
// their screen positions shift.
const VtGrid::RowTexts& VtGrid::texts(unsigned row) const {
    RowTexts& t = texts_[physical(row)];
    const std::uint32_t version = versions_[physical(row)];
    if (t.version != version) {
        t.marked = false;
        t.plain = compose(row, nullptr, &t.marked);
        const VtCell* cells = row_data(row);
        t.background =
            std::any_of(cells, cells + cols_, [](const VtCell& c) { return c.look.bg != 0; });
        // Everything derived from the old plain text is dropped here, before the new version is
        // recorded; a later call then computes it on demand.
        t.redacted_ready = false;
        t.derivation = nullptr;
        t.cell_derivation = nullptr;
        t.version = version;
    }
    return t;
}

std::string VtGrid::row_text(unsigned row, const std::vector<std::string>* marks) const {
    const RowTexts& t = texts(row);
    // The marks' table may change without the row: the text with them is not kept.
    if (marks && t.marked) return compose(row, marks);
    return t.plain;
}

const std::string& VtGrid::redacted(unsigned row) const {
    // Called for its effect: it refreshes the entry and clears redacted_ready if the row has
    // changed. Without it the flag could vouch for the text of an older row.
    texts(row);
    RowTexts& kept = texts_[physical(row)];
    if (!kept.redacted_ready) {
        kept.redacted = quor_protocol::redact_secrets(kept.plain);
        kept.redacted_ready = true;
    }
    return kept.redacted;
}

// Marks are put into the text before redaction, so the redactor sees the same string the caller
// gets. Rows without marks take the cached result.
std::string VtGrid::redacted_row_text(unsigned row, const std::vector<std::string>* marks) const {
    const RowTexts& t = texts(row);
    if (marks && t.marked) return quor_protocol::redact_secrets(compose(row, marks));
    return redacted(row);
}

// Only the result of the latest derive function is kept. Two callers that alternate different
// functions on one row recompute it each time, and a changed row resets the stored function
// through texts.
const std::string& VtGrid::derived_row_text(unsigned row, RowDerivation derive) const {
    const std::string& from = redacted(row);
    RowTexts& kept = texts_[physical(row)];
    if (kept.derivation != derive) {
        kept.derived = derive(from);
        kept.derivation = derive;
    }
    return kept.derived;
}

// Like derived_row_text, but derive receives the grid and the row and so can read cells as well as
// text. It has its own cache slot, so the two kinds do not evict each other.
const std::string& VtGrid::cell_derived_row_text(unsigned row, CellDerivation derive) const {
    texts(row);
    RowTexts& kept = texts_[physical(row)];
    if (kept.cell_derivation != derive) {
        kept.cell_derived = derive(*this, row);
        kept.cell_derivation = derive;
    }
    return kept.cell_derived;
}

// Finds the character before the cursor, or null at the start of a line. With 80 columns and a
// pending wrap at column 80 it is cell 79; if that is the second half of a wide character, the
// first half at 78 is returned.
VtCell* VtGrid::mark_target() {
    if (cursor_col_ == 0 || cursor_row_ >= rows_) return nullptr;
    VtCell* cells = row_data(cursor_row_);
    unsigned at = std::min(cursor_col_, cols_) - 1;
    if (cells[at].width == 0 && at > 0) --at;
    // The caller joins a mark to the cell.
    touch(cursor_row_);
    return &cells[at];
}

void VtGrid::wrap_line() {
    cursor_col_ = 0;
    line_feed();
}

// Scrolls only when the cursor is exactly on the bottom margin. Below the region it moves down
// until the last row and then stays there, leaving the region alone.
void VtGrid::line_feed() {
    if (cursor_row_ == margin_bottom_) {
        scroll_up(1);
    } else if (cursor_row_ + 1 < rows_) {
        ++cursor_row_;
    }
}

void VtGrid::reverse_index() {
    if (cursor_row_ == margin_top_) {
        scroll_down(1);
    } else if (cursor_row_ > 0) {
        --cursor_row_;
    }
}

// Both rows are 0-based and inclusive. A region of fewer than two rows or one past the grid is
// refused, and the old margins stay.
bool VtGrid::set_margins(unsigned top, unsigned bottom) {
    if (top >= bottom || bottom >= rows_) return false;
    margin_top_ = top;
    margin_bottom_ = bottom;
    return true;
}

void VtGrid::put_char(char32_t ch, VtPen pen) {
    unsigned w = char_width(ch);
    if (w == 0) return;
    if (!autowrap_) {
        // Without wrapping, a character that would cross the edge is moved back to fit: at 80
        // columns a wide one is written at column 78 at the latest.
        cursor_col_ = std::min(cursor_col_, cols_ - w);
    } else if (cursor_col_ + w > cols_) {
        // A wide character that does not fit in the last column leaves it blank.
        if (cursor_col_ < cols_) {
            row_data(cursor_row_)[cursor_col_] = VtCell{};
            touch(cursor_row_);
        }
        wrap_line();
    }
    // If the cursor stands on half of a wide character, the half that is not overwritten must go,
    // or it would remain without its partner.
    clear_wide_pair(cursor_row_, cursor_col_);
    touch(cursor_row_);
    // Taken after the possible wrap, because a scroll changes which physical row belongs to the
    // cursor.
    VtCell* cells = row_data(cursor_row_);
    if (w == 2) {
        // The second cell may itself begin another wide character, whose second half lies one
        // column further right.
        clear_wide_pair(cursor_row_, cursor_col_ + 1);
        cells[cursor_col_] = VtCell{ch, pen.flags, pen.fg_index, 2, 0, pen.look};
        cells[cursor_col_ + 1] = VtCell{U' ', pen.flags, pen.fg_index, 0, 0, pen.look};
    } else {
        cells[cursor_col_] = VtCell{ch, pen.flags, pen.fg_index, 1, 0, pen.look};
    }
    // Reaching cols_ leaves the wrap pending, so a full last line does not scroll until another
    // character arrives. Without wrapping, the next line puts the cursor back on the last column.
    cursor_col_ = std::min(cols_, cursor_col_ + w);
    if (!autowrap_ && cursor_col_ == cols_) cursor_col_ = cols_ - 1;
}

// The bytes must be of width 1, since no width is looked up. The run is written in segments, one
// for each row it crosses.
void VtGrid::put_ascii_run(const unsigned char* bytes, std::size_t count, VtPen pen) {
    // Same result as put_char per byte: only the ends of each row segment can split a pair.
    while (count > 0) {
        if (cursor_col_ >= cols_) wrap_line();
        unsigned start = cursor_col_;
        unsigned n = static_cast<unsigned>(std::min<std::size_t>(count, cols_ - start));
        VtCell* cells = row_data(cursor_row_);
        touch(cursor_row_);
        clear_wide_pair(cursor_row_, start);
        clear_wide_pair(cursor_row_, start + n - 1);
        VtCell cell{U' ', pen.flags, pen.fg_index, 1, 0, pen.look};
        for (unsigned i = 0; i < n; ++i) {
            cell.ch = bytes[i];
            cells[start + i] = cell;
        }
        cursor_col_ = start + n;
        if (cursor_col_ == cols_ && !autowrap_) {
            // Without wrapping, the rest overwrites the last column.
            cursor_col_ = cols_ - 1;
            // At 80 columns with the cursor at 78, "abcde" writes a and b, then e replaces b in
            // column 79. Setting n to the whole count ends the loop.
            cells[cols_ - 1].ch = bytes[count - 1];
            n = static_cast<unsigned>(count);
        }
        bytes += n;
        count -= n;
    }
}

// Copies the cells and raises the version of the target row only. Both rows are screen rows, not
// physical ones.
void VtGrid::move_rows(unsigned to, unsigned from) {
    const VtCell* source = row_data(from);
    std::copy(source, source + cols_, row_data(to));
    touch(to);
}

// With keep set, rows leaving a full-height region enter the kept lines. A smaller region never
// adds to them.
void VtGrid::scroll_up(unsigned n, bool keep) {
    const unsigned height = margin_bottom_ - margin_top_ + 1;
    n = std::min(n, height);
    if (n == 0) return;
    if (height == rows_) {
        for (unsigned i = 0; i < n; ++i) {
            unsigned old_top = top_;
            // The old top row becomes the new bottom row. Its cells must be kept before the fill
            // erases them, and its version rises because its storage now shows another line.
            top_ = top_ + 1 == rows_ ? 0 : top_ + 1;
            VtCell* row = cells_.data() + static_cast<std::size_t>(old_top) * cols_;
            if (keep) keep_line(row);
            std::fill(row, row + cols_, blank_);
            ++versions_[old_top];
        }
        return;
    }
    // Runs downwards so that each source row is read before it is overwritten. With margins 2 to 5
    // and n = 1, rows 3 to 5 move to 2 to 4 and row 5 is blanked.
    for (unsigned r = margin_top_; r + n <= margin_bottom_; ++r) move_rows(r, r + n);
    for (unsigned r = margin_bottom_ + 1 - n; r <= margin_bottom_; ++r) blank_row(r);
}

void VtGrid::scroll_down(unsigned n) {
    const unsigned height = margin_bottom_ - margin_top_ + 1;
    n = std::min(n, height);
    if (n == 0) return;
    if (height == rows_) {
        for (unsigned i = 0; i < n; ++i) {
            top_ = top_ == 0 ? rows_ - 1 : top_ - 1;
            VtCell* row = cells_.data() + static_cast<std::size_t>(top_) * cols_;
            std::fill(row, row + cols_, blank_);
            ++versions_[top_];
        }
        return;
    }
    // Runs upwards for the same reason. Since n is at least 1 here, r stops at zero or above and
    // the unsigned counter does not wrap.
    for (unsigned r = margin_bottom_; r >= margin_top_ + n; --r) move_rows(r, r - n);
    for (unsigned r = margin_top_; r < margin_top_ + n; ++r) blank_row(r);
}

// Borrows scroll_down by raising the top margin to the cursor row for the duration of the call.
// Outside the margins nothing happens, not even to the column.
void VtGrid::insert_lines(unsigned n) {
    if (cursor_row_ < margin_top_ || cursor_row_ > margin_bottom_) return;
    const unsigned top = margin_top_;
    margin_top_ = cursor_row_;
    scroll_down(n);
    margin_top_ = top;
    cursor_col_ = 0;
}

void VtGrid::delete_lines(unsigned n) {
    if (cursor_row_ < margin_top_ || cursor_row_ > margin_bottom_) return;
    const unsigned top = margin_top_;
    margin_top_ = cursor_row_;
    // Deleted lines are not scroll-back, so they are not kept, even when the cursor is on row 0
    // and the whole screen scrolls.
    scroll_up(n, false);
    margin_top_ = top;
    cursor_col_ = 0;
}

void VtGrid::insert_cells(unsigned n) {
    clamp_cursor();
    const unsigned col = cursor_col_;
    n = std::min(n, cols_ - col);
    clear_wide_pair(cursor_row_, col);
    touch(cursor_row_);
    VtCell* cells = row_data(cursor_row_);
    // Source and target overlap, so the copy runs from the right. With 10 columns, the cursor at 3
    // and n = 2, cells 3 to 7 go to 5 to 9, then 3 and 4 are blanked.
    std::move_backward(cells + col, cells + cols_ - n, cells + cols_);
    std::fill(cells + col, cells + col + n, blank_);
    // A wide character pushed half off the end loses its first half too.
    if (cells[cols_ - 1].width == 2) cells[cols_ - 1] = VtCell{};
}

void VtGrid::delete_cells(unsigned n) {
    clamp_cursor();
    const unsigned col = cursor_col_;
    n = std::min(n, cols_ - col);
    clear_wide_pair(cursor_row_, col);
    // The deleted range may end on the first half of a wide character; its second half would
    // otherwise slide left alone.
    clear_wide_pair(cursor_row_, col + n - 1);
    touch(cursor_row_);
    VtCell* cells = row_data(cursor_row_);
    std::move(cells + col + n, cells + cols_, cells + col);
    std::fill(cells + cols_ - n, cells + cols_, blank_);
}

void VtGrid::erase_cells(unsigned n) {
    const unsigned col = std::min(cursor_col_, cols_ - 1);
    // Compares n with the room left instead of adding first, so a huge n cannot overflow col + n.
    const unsigned end = n >= cols_ - col ? cols_ : col + n;
    clear_wide_pair(cursor_row_, col);
    clear_wide_pair(cursor_row_, end - 1);
    blank_cells(cursor_row_, col, end);
}

// Blanks the other half of the pair that col belongs to, not col itself, which the caller is about
// to overwrite. On a cell of width 1 it does nothing.
void VtGrid::clear_wide_pair(unsigned row, unsigned col) {
    if (row >= rows_ || col >= cols_) return;
    VtCell* cells = row_data(row);
    if (cells[col].width == 2 && col + 1 < cols_) {
        cells[col + 1] = VtCell{};
        touch(row);
    } else if (cells[col].width == 0 && col > 0) {
        cells[col - 1] = VtCell{};
        touch(row);
    }
}

// The range excludes to_col. Wide pairs cut at its ends are not repaired here; callers do that
// first, while the old widths can still be read.
void VtGrid::blank_cells(unsigned row, unsigned from_col, unsigned to_col) {
    if (row >= rows_) return;
    to_col = std::min(to_col, cols_);
    if (from_col >= to_col) return;
    VtCell* cells = row_data(row);
    std::fill(cells + from_col, cells + to_col, blank_);
    touch(row);
}

void VtGrid::blank_row(unsigned row) {
    blank_cells(row, 0, cols_);
}

void VtGrid::blank_all() {
    std::fill(cells_.begin(), cells_.end(), blank_);
    for (auto& v : versions_) ++v;
}

void VtGrid::clamp_cursor() {
    cursor_row_ = std::min(cursor_row_, rows_ - 1);
    cursor_col_ = std::min(cursor_col_, cols_ - 1);
}

void VtGrid::save_cursor() {
    clamp_cursor();
    saved_row_ = cursor_row_;
    saved_col_ = cursor_col_;
}

// Clamped again because resize carries the saved column over unchanged, so it may lie outside a
// narrower grid.
void VtGrid::restore_cursor() {
    cursor_row_ = std::min(saved_row_, rows_ - 1);
    cursor_col_ = std::min(saved_col_, cols_ - 1);
}

void VtGrid::set_autowrap(bool on) {
    autowrap_ = on;
    // Column cols_ means a pending wrap, which has no meaning once wrapping is off.
    if (!on) cursor_col_ = std::min(cursor_col_, cols_ - 1);
}

// Sets the capacity and empties the ring. Each slot is cols_ wide, and a limit of 0 turns keeping
// off.
void VtGrid::keep_lines(unsigned lines) {
    kept_limit_ = lines;
    kept_.assign(static_cast<std::size_t>(lines) * cols_, VtCell{});
    kept_start_ = kept_count_ = 0;
}

// When the ring is full the oldest line is overwritten: with a limit of 3 and the start at 0, the
// fourth line goes to slot 0 and the start moves to 1.
void VtGrid::keep_line(const VtCell* cells) {
    if (kept_limit_ == 0) return;
    unsigned slot = kept_start_ + kept_count_;
    if (kept_count_ == kept_limit_) {
        slot = kept_start_;
        kept_start_ = kept_start_ + 1 == kept_limit_ ? 0 : kept_start_ + 1;
    } else {
        ++kept_count_;
    }
    if (slot >= kept_limit_) slot -= kept_limit_;
    std::copy(cells, cells + cols_, kept_.data() + static_cast<std::size_t>(slot) * cols_);
}

const VtCell* VtGrid::kept_line(unsigned i) const {
    unsigned slot = kept_start_ + i;
    if (slot >= kept_limit_) slot -= kept_limit_;
    return kept_.data() + static_cast<std::size_t>(slot) * cols_;
}

void VtGrid::resize(unsigned cols, unsigned rows) {
    // Builds a new grid and replaces this one with it, so margins and cached texts start afresh.
    // What must survive is copied by hand below.
    VtGrid fresh(cols, rows);
    fresh.keep_lines(kept_limit_);
    // The lines as one sequence: the kept ones, then the rows. Rows below the cursor go first
    // when the grid gets shorter, then lines from the top, which are kept.
    const unsigned kept = kept_count_;
    auto line = [&](unsigned i) { return i < kept ? kept_line(i) : row_data(i - kept); };
    const unsigned cursor = kept + std::min(cursor_row_, rows_ - 1);
    unsigned end = kept + rows_;
    while (end - kept > fresh.rows_ && end > cursor + 1) --end;
    // The new screen shows the last rows before end. Growing from 24 to 30 rows with 10 kept lines
    // gives end = 34 and first = 4, so 6 kept lines return to the screen.
    const unsigned first = end > fresh.rows_ ? end - fresh.rows_ : 0;
    const unsigned width = std::min(fresh.cols_, cols_);
    auto copy = [&](const VtCell* from, VtCell* to) {
        std::copy(from, from + width, to);
        // A wide character cut by the new width keeps its attributes, not its character.
        if (to[width - 1].width == 2) {
            to[width - 1].ch = U' ';
            to[width - 1].width = 1;
            to[width - 1].marks = 0;
        }
    };
    std::vector<VtCell> row(fresh.cols_);
    // Only as many lines as the new ring can hold are copied, oldest first, since keep_line
    // appends.
    for (unsigned i = first > fresh.kept_limit_ ? first - fresh.kept_limit_ : 0; i < first; ++i) {
        std::fill(row.begin(), row.end(), VtCell{});
        copy(line(i), row.data());
        fresh.keep_line(row.data());
    }
    for (unsigned i = first; i < end; ++i) copy(line(i), fresh.row_data(i - first));
    auto follow = [&](unsigned at) {
        return std::min(at > first ? at - first : 0, fresh.rows_ - 1);
    };
    fresh.cursor_row_ = follow(cursor);
    fresh.cursor_col_ = std::min(cursor_col_, fresh.cols_ - 1);
    fresh.saved_row_ = follow(kept + std::min(saved_row_, rows_ - 1));
    fresh.saved_col_ = saved_col_;
    fresh.autowrap_ = autowrap_;
    // Erased cells keep taking the pen's background, as they did before the resize.
    fresh.blank_ = blank_;
    *this = std::move(fresh);
}

}  // namespace quor_vt
