// The screen's state as escape sequences, for a view that replays a tail which lost its start.
#include <string>

#include "protocol/utf8.hpp"
#include "vt/screen.hpp"

namespace quor_vt {
namespace {

using namespace quor_protocol::utf8;

std::string csi(const std::string& body) {
    return "\x1b[" + body;
}

// A value with neither flag adds nothing, so the default from the leading 0 in sgr() stands. With
// base 30, RGB 0xFF8000 gives ";38;2;255;128;0", palette 3 gives ";33", 9 gives ";91" and 200
// gives ";38;5;200".
void colour(std::string& out, std::uint32_t value, unsigned base) {
    const std::uint32_t v = value & 0xFFFFFF;
    if (value & VtLook::kRgb) {
        out += ";" + std::to_string(base + 8) + ";2;" + std::to_string(v >> 16) + ";" +
               std::to_string((v >> 8) & 0xFF) + ";" + std::to_string(v & 0xFF);
    } else if (value & VtLook::kPalette) {
        if (v < 8)
            out += ";" + std::to_string(base + v);
        else if (v < 16)
            out += ";" + std::to_string(base + 60 + v - 8);
        else
            out += ";" + std::to_string(base + 8) + ";5;" + std::to_string(v);
    }
}

// SGR giving exactly `look`, from the default.
std::string sgr(const VtLook& look) {
    std::string out = "\x1b[0";
    static constexpr struct {
        std::uint16_t bit;
        const char* code;
    } kStyles[] = {{1, "1"},  {2, "2"},  {4, "3"},   {8, "5"},
                   {16, "7"}, {32, "8"}, {64, "9"}, {128, "53"}};
    for (const auto& style : kStyles)
        if (look.style & style.bit) out += std::string(";") + style.code;
    // Underline is a three-bit kind, not a flag, so it stays out of the table: kind 1 gives ";4",
    // kind 3 gives ";4:3".
    if (const unsigned kind = (look.style >> VtLook::kUnderlineShift) & 7; kind > 0)
        out += kind == 1 ? std::string(";4") : ";4:" + std::to_string(kind);
    colour(out, look.fg, 30);
    colour(out, look.bg, 40);
    return out + "m";
}

constexpr bool kPlain[2] = {false, false};

std::string charsets(const bool* lineDrawing, unsigned shift) {
    return std::string(lineDrawing[0] ? "\x1b(0" : "\x1b(B") + (lineDrawing[1] ? "\x1b)0" : "\x1b)B") +
           (shift == 1 ? "\x0e" : "\x0f");
}

// Takes zero-based positions; the sequence counts from one, so (0, 0) becomes "1;1".
std::string cup(unsigned row, unsigned col) {
    return csi(std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H");
}

std::string decset(unsigned mode, bool on) {
    return csi("?" + std::to_string(mode) + (on ? "h" : "l"));
}

}  // namespace

std::string VtScreen::state_sequences() const {
    if (tail_.size() == 0) return {};
    const VtGrid& grid = active();
    const unsigned top = grid.margin_top(), bottom = grid.margin_bottom();
    // A known start: absolute rows, plain characters, no insertion, the margins.
    std::string out = decset(6, false) + "\x1b(B\x1b)B\x0f" + csi("4l") + decset(7, true);
    // Setting the margins homes the cursor, and so does switching origin mode, so the cursor is
    // placed after both.
    out += csi(std::to_string(top + 1) + ";" + std::to_string(bottom + 1) + "r");
    bool defaultStops = true;
    for (unsigned c = 0; c < tab_stops_.size() && defaultStops; ++c)
        defaultStops = tab_stops_[c] == (c > 0 && c % 8 == 0);
    if (!defaultStops) {
        out += csi("3g");
        for (unsigned c = 0; c < tab_stops_.size(); ++c)
            if (tab_stops_[c]) out += csi(std::to_string(c + 1) + "G") + "\x1bH";
    }
    const bool savedOrigin = saved_origin_[alternate_screen_];
    const VtPen& savedPen = saved_pen_[alternate_screen_];
    const bool* savedSets = saved_line_drawing_[alternate_screen_];
    const unsigned savedShift = saved_shift_[alternate_screen_];
    // ESC 7 stores whatever is live, so the saved position, look, charsets and origin mode are
    // made live first, stored, and then replaced by the current ones.
    if (grid.saved_row() != 0 || grid.saved_col() != 0 || savedOrigin || savedPen != VtPen{} ||
        savedSets[0] || savedSets[1] || savedShift != 0) {
        out += decset(6, savedOrigin);
        const unsigned row = grid.saved_row();
        // In origin mode rows count from the top margin. With top 5, row 7 becomes 2, and row 3
        // becomes 0 instead of wrapping below zero.
        out += cup(savedOrigin ? row - std::min(row, top) : row, grid.saved_col());
        // The literal is split because "\x1b7" would read the 7 as a third hex digit.
        out += sgr(savedPen.look) + charsets(savedSets, savedShift) + "\x1b" "7";
        // Back to plain sets, or the character rewritten below could come out as line drawing.
        out += charsets(kPlain, 0);
    }
    out += decset(6, origin_mode_);
    const unsigned row = std::min(grid.cursor_row(), grid.rows() - 1);
    const unsigned shownRow = origin_mode_ ? row - std::min(row, top) : row;
    if (grid.cursor_col() >= grid.cols()) {
        // The last column was written and the next character wraps: written again, it leaves
        // the cursor so.
        unsigned col = grid.cols() - 1;
        // Width 0 is the second half of a wide character: at 80 columns the step goes from 79 to
        // 78, where the character itself is.
        if (grid.cell(row, col).width == 0 && col > 0) --col;
        const VtCell& cell = grid.cell(row, col);
        out += cup(shownRow, col) + sgr(cell.look);
        utf8_encode(out, cell.ch);
        if (cell.marks > 0 && cell.marks <= marks_.size()) out += marks_[cell.marks - 1];
    } else {
        out += cup(shownRow, grid.cursor_col());
    }
    // Autowrap off and insertion on must wait until here: the rewrite above needs wrapping to
    // leave the cursor pending, and insertion would shift the row.
    if (!grid.autowrap()) out += decset(7, false);
    if (insert_mode_) out += csi("4h");
    if (line_drawing_[0] || line_drawing_[1] || shift_ != 0) out += charsets(line_drawing_, shift_);
    return out + sgr(pen_.look);
}

}  // namespace quor_vt
