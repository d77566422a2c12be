// Grid operations: writing with wrap, scrolling by rotating the top row,
// wide-pair repair, blanking and the bottom-keeping resize.
#include <algorithm>

#include "protocol/utf8.hpp"
#include "vt/parser/char_width.hpp"
#include "vt/screen.hpp"

namespace quor_vt {

using namespace quor_protocol::utf8;
namespace {

constexpr unsigned kMinCols = 4, kMaxCols = 512, kMinRows = 2, kMaxRows = 256;

unsigned clamp_cols(unsigned cols) {
    return std::clamp(cols, kMinCols, kMaxCols);
}
unsigned clamp_rows(unsigned rows) {
    return std::clamp(rows, kMinRows, kMaxRows);
}

}  // namespace

VtGrid::VtGrid(unsigned cols, unsigned rows)
    : cols_(clamp_cols(cols)),
      rows_(clamp_rows(rows)),
      cells_(static_cast<std::size_t>(cols_) * rows_) {}

std::string VtGrid::row_text(unsigned row) const {
    std::string out;
    const VtCell* cells = row_data(row);
    unsigned last = cols_;
    while (last > 0 && (cells[last - 1].width == 0 || cells[last - 1].ch == U' ')) --last;
    out.reserve(last);
    for (unsigned c = 0; c < last; ++c) {
        if (cells[c].width == 0) continue;
        utf8_encode(out, cells[c].ch);
    }
    return out;
}

void VtGrid::wrap_line() {
    cursor_col_ = 0;
    line_feed();
}

void VtGrid::line_feed() {
    if (cursor_row_ + 1 >= rows_) {
        scroll_up(1);
        cursor_row_ = rows_ - 1;
    } else {
        ++cursor_row_;
    }
}

void VtGrid::reverse_index() {
    if (cursor_row_ == 0) {
        scroll_down(1);
    } else {
        --cursor_row_;
    }
}

void VtGrid::put_char(char32_t ch, VtPen pen) {
    unsigned w = char_width(ch);
    if (w == 0) return;
    if (cursor_col_ + w > cols_) {
        // A wide character that does not fit in the last column leaves it blank.
        if (cursor_col_ < cols_) row_data(cursor_row_)[cursor_col_] = VtCell{};
        wrap_line();
    }
    clear_wide_pair(cursor_row_, cursor_col_);
    VtCell* cells = row_data(cursor_row_);
    if (w == 2) {
        clear_wide_pair(cursor_row_, cursor_col_ + 1);
        cells[cursor_col_] = VtCell{ch, pen.flags, pen.fg_index, 2};
        cells[cursor_col_ + 1] = VtCell{U' ', pen.flags, pen.fg_index, 0};
    } else {
        cells[cursor_col_] = VtCell{ch, pen.flags, pen.fg_index, 1};
    }
    cursor_col_ = std::min(cols_, cursor_col_ + w);
}

void VtGrid::put_ascii_run(const unsigned char* bytes, std::size_t count, VtPen pen) {
    // Same result as put_char per byte: only the ends of each row segment can split a pair.
    while (count > 0) {
        if (cursor_col_ >= cols_) wrap_line();
        unsigned start = cursor_col_;
        unsigned n = static_cast<unsigned>(std::min<std::size_t>(count, cols_ - start));
        VtCell* cells = row_data(cursor_row_);
        clear_wide_pair(cursor_row_, start);
        clear_wide_pair(cursor_row_, start + n - 1);
        VtCell cell{U' ', pen.flags, pen.fg_index, 1};
        for (unsigned i = 0; i < n; ++i) {
            cell.ch = bytes[i];
            cells[start + i] = cell;
        }
        cursor_col_ = start + n;
        bytes += n;
        count -= n;
    }
}

void VtGrid::scroll_up(unsigned n) {
    n = std::min(n, rows_);
    for (unsigned i = 0; i < n; ++i) {
        unsigned old_top = top_;
        top_ = top_ + 1 == rows_ ? 0 : top_ + 1;
        VtCell* row = cells_.data() + static_cast<std::size_t>(old_top) * cols_;
        std::fill(row, row + cols_, VtCell{});
    }
}

void VtGrid::scroll_down(unsigned n) {
    n = std::min(n, rows_);
    for (unsigned i = 0; i < n; ++i) {
        top_ = top_ == 0 ? rows_ - 1 : top_ - 1;
        VtCell* row = cells_.data() + static_cast<std::size_t>(top_) * cols_;
        std::fill(row, row + cols_, VtCell{});
    }
}

void VtGrid::clear_wide_pair(unsigned row, unsigned col) {
    if (row >= rows_ || col >= cols_) return;
    VtCell* cells = row_data(row);
    if (cells[col].width == 2 && col + 1 < cols_) {
        cells[col + 1] = VtCell{};
    } else if (cells[col].width == 0 && col > 0) {
        cells[col - 1] = VtCell{};
    }
}

void VtGrid::blank_cells(unsigned row, unsigned from_col, unsigned to_col) {
    if (row >= rows_) return;
    to_col = std::min(to_col, cols_);
    if (from_col >= to_col) return;
    VtCell* cells = row_data(row);
    std::fill(cells + from_col, cells + to_col, VtCell{});
}

void VtGrid::blank_row(unsigned row) {
    blank_cells(row, 0, cols_);
}

void VtGrid::blank_all() {
    std::fill(cells_.begin(), cells_.end(), VtCell{});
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

void VtGrid::restore_cursor() {
    cursor_row_ = std::min(saved_row_, rows_ - 1);
    cursor_col_ = std::min(saved_col_, cols_ - 1);
}

void VtGrid::resize(unsigned cols, unsigned rows) {
    VtGrid fresh(cols, rows);
    unsigned keep = std::min(fresh.rows_, rows_);
    unsigned dropped = rows_ - keep;
    unsigned width = std::min(fresh.cols_, cols_);
    for (unsigned r = 0; r < keep; ++r) {
        const VtCell* from = row_data(dropped + r);
        VtCell* to = fresh.row_data(r);
        std::copy(from, from + width, to);
        if (to[width - 1].width == 2) {
            to[width - 1].ch = U' ';
            to[width - 1].width = 1;
        }
    }
    fresh.cursor_row_ =
        std::min(cursor_row_ > dropped ? cursor_row_ - dropped : 0, fresh.rows_ - 1);
    fresh.cursor_col_ = std::min(cursor_col_, fresh.cols_ - 1);
    fresh.saved_row_ = saved_row_;
    fresh.saved_col_ = saved_col_;
    *this = std::move(fresh);
}

}  // namespace quor_vt
