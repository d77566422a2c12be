// Construction, resize and the reading operations of the screen model.
#include "vt/screen.hpp"

#include "protocol/text.hpp"
#include "protocol/utf8.hpp"

namespace quor_vt {

using namespace quor_protocol::utf8;

VtScreen::VtScreen(unsigned cols, unsigned rows) : VtScreen(cols, rows, kDefaultTailLimit) {}

VtScreen::VtScreen(unsigned cols, unsigned rows, std::size_t scrollback)
    : primary_(cols, rows), alternate_(cols, rows), tail_(scrollback) {
    // The alternate grid gets no such call, so its kept-line limit stays 0.
    primary_.keep_lines(kKeptLines);
    reset_tab_stops();
}

VtScreen VtScreen::with_scrollback(unsigned cols, unsigned rows, std::size_t scrollback) {
    return VtScreen(cols, rows, scrollback);
}

void VtScreen::resize(unsigned cols, unsigned rows) {
    primary_.resize(cols, rows);
    alternate_.resize(cols, rows);
    // Tab stops are one flag per column, so they are reset after the grids have taken their new
    // width.
    reset_tab_stops();
    ++screen_epoch_;
}

std::vector<std::string> VtScreen::visible_lines() const {
    const VtGrid& grid = active();
    std::vector<std::string> lines;
    lines.reserve(grid.rows());
    for (unsigned r = 0; r < grid.rows(); ++r) {
        lines.push_back(grid.redacted_row_text(r, &marks_));
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

namespace {

// Bytes at the end that begin a character without finishing it.
std::size_t unfinished_at_end(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // A UTF-8 character has at most four bytes, so an unfinished one has at most three.
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, bytes.size()); ++back) {
        const std::size_t at = bytes.size() - back;
        if ((data[at] & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        // For a tail ending E2 82, the first step passes over 82, the second finds E2 incomplete
        // and gives 2; with AC added the character is whole and gives 0.
        return utf8_step(data + at, back).step == Utf8Step::incomplete ? back : 0;
    }
    return 0;
}

}  // namespace

std::size_t VtScreen::tail_held_back() const {
    return unfinished_at_end(tail_.back(4));
}

VtScreen::Tail VtScreen::tail() const {
    std::string raw = tail_.contiguous();
    const auto* data = reinterpret_cast<const unsigned char*>(raw.data());
    std::size_t size = raw.size();
    // The oldest bytes may be the end of a character whose start was dropped.
    std::size_t skip = std::min<std::size_t>(size, 4);
    // An incomplete character also ends the search, so a lone unfinished one is held back, not
    // skipped. With 82 AC 41, offsets 0 and 1 are invalid and `skip` becomes 2.
    for (std::size_t offset = 0; offset < 4 && offset < size; ++offset) {
        if (utf8_step(data + offset, size - offset).step != Utf8Step::invalid) {
            skip = offset;
            break;
        }
    }
    Tail out;
    // Searching only past `skip` keeps the two cuts from overlapping, so the length below cannot
    // underflow.
    out.held_back = unfinished_at_end(std::string_view(raw).substr(skip));
    const std::string_view run = std::string_view(raw).substr(skip, size - skip - out.held_back);
    out.verbatim = is_valid_utf8(run);
    if (!out.verbatim) {
        out.text = utf8_lossy(run);
        return out;
    }
    // The run in place: the tail is copied once.
    raw.resize(size - out.held_back);
    // The end is cut first because `size` counts from the unskipped start. Both calls change the
    // bytes `run` views, so it must not be read after them.
    raw.erase(0, skip);
    out.text = std::move(raw);
    return out;
}

std::string VtScreen::pty_tail() const {
    return tail().text;
}

bool VtScreen::tail_is_verbatim(std::string_view text) const {
    const Tail t = tail();
    // Text repaired with U+FFFD is refused even when it equals the tail.
    return t.verbatim && t.text == text;
}

}  // namespace quor_vt
