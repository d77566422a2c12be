// The control-sequence interpreter behind VtScreen::feed: the parser's actions applied to the
// grids with a reduced CSI/SGR set (but every sequence that moves text: scroll regions,
// inserted and deleted lines and cells, erased and repeated characters, the line-drawing
// set), the OSC colour queries and notifications.
#include <algorithm>

#include "protocol/text.hpp"
#include "protocol/utf8.hpp"
#include "vt/parser/dec_graphics.hpp"
#include "vt/screen.hpp"

namespace quor_vt {

using namespace quor_protocol::utf8;
namespace {

// Parameters of one CSI sequence: a 128-byte buffer splits into at most 129 pieces.
struct CsiParams {
    // Not initialised: only the entries below count may be read.
    std::uint64_t values[VtScreen::kCsiLimit + 1];
    // True where a ':' came before the value, so "4:3" gives values 4 and 3 with subs false and
    // true. This tells a sub-parameter from a parameter of its own.
    bool subs[VtScreen::kCsiLimit + 1] = {};
    std::size_t count = 0;
};

bool is_space(unsigned char c) {
    return c == ' ';
}

// Reads "digits" with an optional '+', surrounded by spaces; anything else or overflow is 0.
std::uint64_t read_param(const unsigned char* begin, const unsigned char* end) {
    while (begin < end && is_space(*begin)) ++begin;
    while (end > begin && is_space(end[-1])) --end;
    // At most one sign is skipped. A lone "+" leaves nothing and reads as 0.
    if (begin < end && *begin == '+') ++begin;
    if (begin == end) return 0;
    std::uint64_t value = 0;
    for (const unsigned char* p = begin; p < end; ++p) {
        if (*p < '0' || *p > '9') return 0;
        std::uint64_t digit = *p - '0';
        // Tested before the multiplication, since an unsigned overflow would wrap silently and
        // pass for a small number.
        if (value > (UINT64_MAX - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return value;
}

// For sequences that count something, where an absent parameter and 0 both mean 1.
std::uint64_t first_or_one(const CsiParams& p) {
    return (p.count == 0 || p.values[0] == 0) ? 1 : p.values[0];
}

unsigned cap_unsigned(std::uint64_t value, unsigned limit) {
    return value > limit ? limit : static_cast<unsigned>(value);
}

// base + n capped at limit; n may be near 2^64, so the sum must not wrap.
unsigned add_capped(unsigned base, std::uint64_t n, unsigned limit) {
    return n >= limit ? limit : cap_unsigned(base + n, limit);
}

std::uint8_t cap_255(std::uint64_t value) {
    return static_cast<std::uint8_t>(std::min<std::uint64_t>(value, 255));
}

// Maps 0 to 255 onto the six levels 0 to 5, as a division by 51 would: 50 gives 0, 51 gives 1 and
// 255 gives 5. Larger input is capped first.
std::uint8_t cube_level(std::uint64_t value) {
    return static_cast<std::uint8_t>((cap_255(value) * 161u) / 8192u);
}

void push_notification(std::vector<VtSignal>& signals, std::optional<std::string> title,
                       std::string body) {
    VtSignal signal;
    signal.kind = VtSignal::Kind::Notification;
    signal.title = std::move(title);
    signal.body = std::move(body);
    signals.push_back(std::move(signal));
}

// Redaction comes first because a secret cut by the clip might no longer be recognised and its
// beginning would show.
std::string redact_and_clip(std::string_view text, std::size_t limit) {
    return quor_protocol::clip_text(quor_protocol::redact_secrets(text), limit);
}

}  // namespace

// The receiver that the parser calls back while it reads bytes. It passes each action to the
// screen and collects signals into the vector of the current feed; it holds references only, so it
// must not outlive that call.
struct VtScreen::Actions {
    VtScreen& screen;
    std::vector<VtSignal>& signals;

    void print_ascii(const unsigned char* bytes, std::size_t count) {
        screen.print_ascii(bytes, count);
    }
    void print(char32_t ch) { screen.print(ch); }
    void execute(unsigned char byte) { screen.control(byte, signals); }
    void esc_dispatch(const VtEscape& esc) {
        if (esc.intermediates.empty()) {
            screen.escape(esc.final);
        } else if (esc.intermediates.size() == 1) {
            // One intermediate byte selects a character set. Sequences with more of them are
            // ignored.
            screen.designate(static_cast<unsigned char>(esc.intermediates[0]), esc.final);
        }
    }
    void csi_dispatch(const VtSequence& seq) { screen.dispatch_csi(seq.raw(), seq.final()); }
    void osc_dispatch(std::string_view raw, bool) { screen.finish_osc(raw, signals); }
};

// Returns the signals raised by these bytes alone, in order. The parser is a member, so a sequence
// split between two calls carries on in the second.
std::vector<VtSignal> VtScreen::feed(std::string_view bytes) {
    std::vector<VtSignal> signals;
    if (bytes.empty()) return signals;
    tail_.append(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    Actions actions{*this, signals};
    parser_.feed(bytes, actions);
    return signals;
}

// Plain text takes the fast path, one run written directly into the grid. The count must be at
// least 1, because the last byte is remembered for the repeat sequence.
void VtScreen::print_ascii(const unsigned char* bytes, std::size_t count) {
    // Each printable byte is one complete character decoded.
    screen_epoch_ += count;
    // Line drawing translates each byte and insert mode shifts the row for each character, so
    // neither can use the run.
    if (drawing_lines() || insert_mode_) {
        for (std::size_t i = 0; i < count; ++i) put(drawing_lines() ? dec_graphic(bytes[i]) : bytes[i]);
        return;
    }
    active_mut().put_ascii_run(bytes, count, pen_);
    last_char_ = bytes[count - 1];
}

// The epoch advances by one for each decoded character, including a mark that takes no cell, to
// match print_ascii.
void VtScreen::print(char32_t ch) {
    put(drawing_lines() ? dec_graphic(ch) : ch);
    ++screen_epoch_;
}

void VtScreen::put(char32_t ch) {
    VtGrid& grid = active_mut();
    const unsigned width = char_width(ch);
    if (width == 0) {
        join_mark(ch);
        return;
    }
    // Set after the mark check, so a repeat sequence draws the base character again and not the
    // mark.
    last_char_ = ch;
    if (insert_mode_) {
        // What follows moves right to make room, after a pending wrap.
        if (grid.cursor_col() >= grid.cols()) {
            // The wrap has to be done here: insert_cells clamps the cursor to the last column,
            // which would lose the pending wrap and overwrite that column.
            grid.set_cursor(grid.cursor_row(), 0);
            grid.line_feed();
        }
        grid.insert_cells(width);
    }
    grid.put_char(ch, pen_);
}

// A mark joins the character before the cursor, as a terminal keeps it: at most 15 to one
// character, and at the start of a line it is dropped.
void VtScreen::join_mark(char32_t mark) {
    VtCell* cell = active_mut().mark_target();
    if (!cell) return;
    // A copy, because other cells may refer to the same table entry. Adding a mark must lead to
    // another entry, not change this one.
    std::string joined = cell->marks > 0 ? marks_[cell->marks - 1] : std::string();
    // Counts code points by skipping UTF-8 continuation bytes, which have the form 10xxxxxx.
    const auto code_points = std::count_if(joined.begin(), joined.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    if (code_points >= 15) return;
    utf8_encode(joined, mark);
    // Equal mark strings share one entry, so many cells with the same accent use up a single slot.
    const auto found = std::find(marks_.begin(), marks_.end(), joined);
    if (found != marks_.end()) {
        cell->marks = static_cast<std::uint8_t>(found - marks_.begin() + 1);
    } else if (marks_.size() < 255) {
        // The cell holds index plus one in a byte, so the table ends at 255 entries. When it is
        // full, a new combination is dropped and the cell keeps the marks it had.
        marks_.push_back(std::move(joined));
        cell->marks = static_cast<std::uint8_t>(marks_.size());
    }
}

// Moves over n tab stops (back when n is negative); forward it stops at the last column,
// back at the first. Nothing is written.
void VtScreen::tab(long n) {
    VtGrid& grid = active_mut();
    const unsigned last = grid.cols() - 1;
    // A pending wrap counts as the last column, which also keeps the index inside tab_stops_.
    unsigned col = std::min(grid.cursor_col(), last);
    // With the default stops, n = 2 from column 3 passes 8 and ends at 16. At the edge the loop
    // ends whatever n is left.
    for (; n > 0 && col < last; --n) {
        do ++col;
        while (col < last && !tab_stops_[col]);
    }
    for (; n < 0 && col > 0; ++n) {
        do --col;
        while (col > 0 && !tab_stops_[col]);
    }
    grid.set_cursor(grid.cursor_row(), col);
}

// Stops at columns 8, 16 and so on. Column 0 needs none, as moving back ends there anyway.
void VtScreen::reset_tab_stops() {
    tab_stops_.assign(primary_.cols(), false);
    for (unsigned c = 8; c < tab_stops_.size(); c += 8) tab_stops_[c] = true;
}

// Changing the mode also sends the cursor home: to the top margin when origin mode is on, else to
// row 0.
void VtScreen::set_origin_mode(bool on) {
    origin_mode_ = on;
    active_mut().set_cursor(on ? active().margin_top() : 0, 0);
}

// The cursor is saved with its origin mode, as a terminal does.
void VtScreen::save_cursor() {
    active_mut().save_cursor();
    // The flag serves as the index, 0 for the primary screen and 1 for the alternate one, so each
    // screen has its own saved state.
    saved_origin_[alternate_screen_] = origin_mode_;
    saved_pen_[alternate_screen_] = pen_;
    saved_line_drawing_[alternate_screen_][0] = line_drawing_[0];
    saved_line_drawing_[alternate_screen_][1] = line_drawing_[1];
    saved_shift_[alternate_screen_] = shift_;
}

void VtScreen::restore_cursor() {
    active_mut().restore_cursor();
    origin_mode_ = saved_origin_[alternate_screen_];
    pen_ = saved_pen_[alternate_screen_];
    // Must follow the assignment to pen_, since the grids hold their own copy of the background
    // used for erasing.
    pen_changed();
    line_drawing_[0] = saved_line_drawing_[alternate_screen_][0];
    line_drawing_[1] = saved_line_drawing_[alternate_screen_][1];
    shift_ = saved_shift_[alternate_screen_];
}

// Turns a 1-based row into a grid row. With margins 4 to 10 and origin mode on, parameter 3 gives
// row 6 and anything large stops at 10; with it off, 3 gives row 2.
unsigned VtScreen::addressed_row(std::uint64_t param) const {
    const VtGrid& grid = active();
    const std::uint64_t row = param == 0 ? 0 : param - 1;
    if (!origin_mode_) return cap_unsigned(row, grid.rows() - 1);
    return add_capped(grid.margin_top(), row, grid.margin_bottom());
}

void VtScreen::designate(unsigned char set, unsigned char final) {
    // Character-set designations: only the line-drawing set changes what is drawn.
    if (set == '(' || set == ')') line_drawing_[set == ')'] = final == '0';
}

void VtScreen::control(unsigned char byte, std::vector<VtSignal>& signals) {
    // Shift bytes change which character set is in use and are finished here; the rest go on to
    // the switch.
    if (quor_vt::shift_control(byte, shift_)) return;
    VtGrid& grid = active_mut();
    switch (byte) {
        case 0x07:
            signals.push_back(VtSignal{VtSignal::Kind::Bell, {}, std::nullopt});
            return;
        case 0x08:
            // A pending wrap is first brought back to the last column, so at 80 columns a
            // backspace from position 80 ends at 78.
            grid.clamp_cursor();
            if (grid.cursor_col() > 0) grid.set_cursor(grid.cursor_row(), grid.cursor_col() - 1);
            return;
        case 0x09:
            tab(1);
            ++screen_epoch_;
            return;
        case 0x0A:
        case 0x0B:
        case 0x0C:
            grid.line_feed();
            // In newline mode a line feed also returns the carriage; otherwise the column stays.
            if (newline_mode_) grid.set_cursor(grid.cursor_row(), 0);
            ++screen_epoch_;
            return;
        case 0x0D:
            grid.set_cursor(grid.cursor_row(), 0);
            return;
        default:
            return;
    }
}

void VtScreen::escape(unsigned char final) {
    VtGrid& grid = active_mut();
    switch (final) {
        case '7':
            save_cursor();
            return;
        case '8':
            restore_cursor();
            return;
        case 'H':
            // With a pending wrap the cursor column equals the number of columns, one past the end
            // of the table.
            tab_stops_[std::min(grid.cursor_col(), grid.cols() - 1)] = true;
            return;
        case 'D':
            grid.line_feed();
            ++screen_epoch_;
            return;
        // A carriage return and a line feed in one, independent of newline mode.
        case 'E':
            grid.set_cursor(grid.cursor_row(), 0);
            grid.line_feed();
            ++screen_epoch_;
            return;
        case 'M':
            grid.reverse_index();
            ++screen_epoch_;
            return;
        case 'c':
            full_reset();
            return;
        default:
            return;
    }
}

// DECSTR: the modes and pen go back to their defaults; the screens stay.
void VtScreen::soft_reset() {
    cursor_visible_ = true;
    insert_mode_ = origin_mode_ = false;
    pen_ = VtPen{};
    pen_changed();
    // Zeros stand for the screen edges, so this makes the whole screen the scroll region. The
    // cursor does not move.
    set_margins(0, 0);
    line_drawing_[0] = line_drawing_[1] = false;
    shift_ = 0;
}

void VtScreen::full_reset() {
    pen_ = VtPen{};
    // Runs before the grids are blanked, so that the blank cells take the default background and
    // not that of the old pen.
    pen_changed();
    for (VtGrid* grid : {&primary_, &alternate_}) {
        grid->blank_all();
        grid->clear_kept();
        grid->set_cursor(0, 0);
    }
    pen_ = VtPen{};
    // From here on the modes return to their defaults. Saved state is cleared for both screens, or
    // a later restore would bring back a pen or character set from before the reset.
    mouse_tracking_ = 0;
    mouse_encoding_ = 0;
    alternate_screen_ = false;
    bracketed_paste_ = false;
    alternate_scroll_ = true;
    cursor_visible_ = true;
    set_margins(0, 0);
    insert_mode_ = newline_mode_ = origin_mode_ = false;
    saved_origin_[0] = saved_origin_[1] = false;
    saved_pen_[0] = saved_pen_[1] = VtPen{};
    for (auto& sets : saved_line_drawing_) sets[0] = sets[1] = false;
    saved_shift_[0] = saved_shift_[1] = 0;
    for (VtGrid* grid : {&primary_, &alternate_}) grid->set_autowrap(true);
    reset_tab_stops();
    line_drawing_[0] = line_drawing_[1] = false;
    shift_ = 0;
    last_char_.reset();
    // Cells refer to this table by number, so it may be emptied only after both grids and their
    // kept lines have been cleared above.
    marks_.clear();
    ++screen_epoch_;
}

// Sets the same margins on both grids, measured by the primary one. With 24 rows, 5 and 10 become
// rows 4 to 9, and 0 and 0 become 0 to 23; 30 and 40 both cap to 23 and are refused.
bool VtScreen::set_margins(std::uint64_t top, std::uint64_t bottom) {
    // As DECSTBM gives them: 1-based, 0 or absent for the edges.
    const unsigned rows = primary_.rows();
    const unsigned first = top == 0 ? 0 : cap_unsigned(top - 1, rows - 1);
    const unsigned last = bottom == 0 ? rows - 1 : cap_unsigned(bottom - 1, rows - 1);
    if (first >= last) return false;
    for (VtGrid* grid : {&primary_, &alternate_}) grid->set_margins(first, last);
    return true;
}

void VtScreen::dispatch_csi(std::string_view raw, unsigned char final) {
    const auto* begin = reinterpret_cast<const unsigned char*>(raw.data());
    const unsigned char* end = begin + raw.size();
    // Tested first because the check of allowed characters below would refuse '!'.
    if (raw == "!" && final == 'p') return soft_reset();
    bool is_private = begin < end && *begin == '?';
    if (is_private) ++begin;
    // Only digits, ':', ';' and spaces may remain (a non-ASCII byte decodes to U+FFFD, which
    // is refused the same way).
    for (const unsigned char* p = begin; p < end; ++p) {
        unsigned char c = *p;
        // One other character drops the whole sequence, so nothing of it is applied in part.
        if (!((c >= '0' && c <= '9') || c == ':' || c == ';' || c == ' ')) return;
    }
    while (begin < end && is_space(*begin)) ++begin;
    while (end > begin && is_space(end[-1])) --end;
    CsiParams params;
    if (begin < end) {
        const unsigned char* piece = begin;
        bool sub = false;
        // The loop runs one step past the last byte to close the final piece. Empty pieces count
        // and read as 0: "5;" gives 5 and 0, and "38:2::1:2:3" gives six values.
        for (const unsigned char* p = begin;; ++p) {
            if (p == end || *p == ';' || *p == ':') {
                params.subs[params.count] = sub;
                params.values[params.count++] = read_param(piece, p);
                if (p == end) break;
                sub = *p == ':';
                piece = p + 1;
            }
        }
    }
    // The same numbers mean different things after '?', so these never reach the switch below.
    if (is_private) {
        dispatch_private(params.values, params.count, final);
        return;
    }

    VtGrid& grid = active_mut();
    const unsigned rows = grid.rows(), cols = grid.cols();
    // Clamped copies for the movements, which thereby start from the last column when a wrap is
    // pending.
    const unsigned row = std::min(grid.cursor_row(), rows - 1);
    const unsigned col = std::min(grid.cursor_col(), cols - 1);
    // The count used by most finals. Those where 0 is a mode of its own, such as J and K, read the
    // raw parameter instead.
    const std::uint64_t n = first_or_one(params);
    auto param_or_one = [&](std::size_t i) -> std::uint64_t {
        return (i < params.count && params.values[i] != 0) ? params.values[i] : 1;
    };
    // Inside the margins the cursor stops at them.
    const unsigned floor = row >= grid.margin_top() ? grid.margin_top() : 0;
    const unsigned ceiling = row <= grid.margin_bottom() ? grid.margin_bottom() : rows - 1;
    // Compares before subtracting, because the unsigned difference would wrap: from row 5 with
    // floor 2, n = 3 or more gives 2.
    auto up = [&] { return n >= row - floor ? floor : row - static_cast<unsigned>(n); };
    auto down = [&] { return add_capped(row, n, ceiling); };
    switch (final) {
        case 'A':
            grid.set_cursor(up(), col);
            break;
        case 'B':
            grid.set_cursor(down(), col);
            break;
        case 'C':
            grid.set_cursor(row, add_capped(col, n, cols - 1));
            break;
        case 'D':
            grid.set_cursor(row, n >= col ? 0u : col - static_cast<unsigned>(n));
            break;
        case 'E':
            grid.set_cursor(down(), 0);
            break;
        case 'F':
            grid.set_cursor(up(), 0);
            break;
        case 'G':
            // The parameter is at least 1 here, so taking 1 away cannot wrap.
            grid.set_cursor(grid.cursor_row(), cap_unsigned(param_or_one(0) - 1, cols - 1));
            break;
        case 'd':
            grid.set_cursor(addressed_row(param_or_one(0)), grid.cursor_col());
            break;
        case 'H':
        case 'f':
            grid.set_cursor(addressed_row(param_or_one(0)),
                            cap_unsigned(param_or_one(1) - 1, cols - 1));
            break;
        case 'g':
            // 0 or no parameter clears the stop under the cursor; 3 clears them all.
            if (params.count == 0 || params.values[0] == 0) tab_stops_[col] = false;
            if (params.count > 0 && params.values[0] == 3)
                std::fill(tab_stops_.begin(), tab_stops_.end(), false);
            break;
        case 'J':
            // The default is 0, from the cursor to the end, which must stay distinct from mode 1.
            erase_display(params.count == 0 ? 0 : params.values[0]);
            ++screen_epoch_;
            break;
        case 'K':
            erase_line(params.count == 0 ? 0 : params.values[0]);
            ++screen_epoch_;
            break;
        case 'S':
            // Scrolling by the full height already blanks the region, so capping at the rows loses
            // nothing and makes the count fit an unsigned.
            grid.scroll_up(cap_unsigned(n, rows));
            ++screen_epoch_;
            break;
        case 'T':
            grid.scroll_down(cap_unsigned(n, rows));
            ++screen_epoch_;
            break;
        case 'm':
            select_graphic_rendition(params.values, params.subs, params.count);
            // Needed after each SGR sequence so that later erasing and scrolling fill with the new
            // background.
            pen_changed();
            break;
        case 's':
            save_cursor();
            break;
        case 'u':
            restore_cursor();
            break;
        case 'r':
            // Refused margins leave the cursor alone; accepted ones send it home.
            if (set_margins(params.count > 0 ? params.values[0] : 0,
                            params.count > 1 ? params.values[1] : 0))
                grid.set_cursor(origin_mode_ ? grid.margin_top() : 0, 0);
            break;
        case 'L':
            grid.insert_lines(cap_unsigned(n, rows));
            ++screen_epoch_;
            break;
        case 'M':
            grid.delete_lines(cap_unsigned(n, rows));
            ++screen_epoch_;
            break;
        case '@':
            grid.insert_cells(cap_unsigned(n, cols));
            ++screen_epoch_;
            break;
        case 'P':
            grid.delete_cells(cap_unsigned(n, cols));
            ++screen_epoch_;
            break;
        case 'X':
            grid.erase_cells(cap_unsigned(n, cols));
            ++screen_epoch_;
            break;
        case 'I':
            // There are fewer stops than columns, so the cap changes no result. It also lets the
            // value fit a long, which Z needs to negate it.
            tab(static_cast<long>(cap_unsigned(n, cols)));
            break;
        case 'Z':
            tab(-static_cast<long>(cap_unsigned(n, cols)));
            break;
        case 'h':
        case 'l':
            // Several modes may share one sequence; 4 is insert mode and 20 newline mode, and
            // other numbers are passed over.
            for (std::size_t i = 0; i < params.count; ++i) {
                if (params.values[i] == 4) insert_mode_ = final == 'h';
                if (params.values[i] == 20) newline_mode_ = final == 'h';
            }
            break;
        case 'b':
            if (last_char_) {
                // Capped at one screenful, so a huge count cannot hold up the feed. Going through
                // put applies insert mode and wrapping as for typed text.
                for (unsigned i = cap_unsigned(n, rows * cols); i > 0; --i) put(*last_char_);
                ++screen_epoch_;
            }
            break;
        default:
            break;
    }
}

// Shows the other grid and carries the cursor over. If the target is already shown, only the
// requested clearing takes place.
void VtScreen::switch_screen(bool alternate, bool clear) {
    VtGrid& target = alternate ? alternate_ : primary_;
    if (clear) target.blank_all();
    const VtGrid& from = active();
    if (&target != &from) {
        // The column may equal cols(), so a pending wrap survives the switch.
        target.set_cursor(std::min(from.cursor_row(), target.rows() - 1),
                          std::min(from.cursor_col(), target.cols()));
        // Changed last, because active() depends on it and from must be the screen being left.
        alternate_screen_ = alternate;
    }
    ++screen_epoch_;
}

void VtScreen::dispatch_private(const std::uint64_t* params, std::size_t count,
                                unsigned char final) {
    if (final != 'h' && final != 'l') return;
    const bool set = final == 'h';
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t mode = params[i];
        switch (mode) {
            case 6:
                set_origin_mode(set);
                break;
            case 7:
                // Applied to both grids, so the mode does not change with the screen.
                for (VtGrid* grid : {&primary_, &alternate_}) grid->set_autowrap(set);
                break;
            case 25:
                cursor_visible_ = set;
                break;
            case 9:
            case 1000:
            case 1002:
            case 1003:
                // There is one tracking mode at a time: setting one replaces another, and
                // resetting any of these numbers turns tracking off.
                mouse_tracking_ = set ? static_cast<std::uint16_t>(mode) : 0;
                break;
            case 1005:
            case 1006:
            case 1015:
            case 1016:
                mouse_encoding_ = set ? static_cast<std::uint16_t>(mode) : 0;
                break;
            case 1007:
                alternate_scroll_ = set;
                break;
            case 2004:
                bracketed_paste_ = set;
                break;
            // As a terminal does it: 47 and 1047 switch without clearing (1047 clears the
            // alternate screen as it leaves it), 1049 saves the cursor and clears; one cursor
            // moves between the screens.
            case 47:
            case 1047:
                // Runs before the switch, while the flag still tells whether the alternate screen
                // is being left.
                if (!set && mode == 1047 && alternate_screen_) alternate_.blank_all();
                switch_screen(set, false);
                break;
            case 1048:
                set ? save_cursor() : restore_cursor();
                break;
            case 1049:
                if (set) {
                    // save_cursor writes to the slot of the screen being shown, so it must run
                    // before the switch. If the alternate screen is already up, the sequence
                    // clears it and saves nothing.
                    if (!alternate_screen_) save_cursor();
                    switch_screen(true, true);
                } else {
                    switch_screen(false, false);
                    // Runs after the switch, so that it reads the primary screen's slot, the one
                    // filled on entry.
                    restore_cursor();
                }
                break;
            default:
                break;
        }
    }
}

// Hands the pen's background to both grids, the hidden one too, since it may be shown before the
// pen changes again. Call it after any change to pen_.
void VtScreen::pen_changed() {
    primary_.set_erase_background(pen_.look.bg);
    alternate_.set_erase_background(pen_.look.bg);
}

namespace {

constexpr std::uint16_t kLookBold = 1, kLookFaint = 2, kLookItalic = 4, kLookBlink = 8,
                        kLookInverse = 16, kLookInvisible = 32, kLookStrike = 64,
                        kLookOverline = 128;
// Three bits hold the underline kind as a number, unlike the single flags above.
constexpr std::uint16_t kUnderlineMask = 7u << VtLook::kUnderlineShift;

void set_style(VtLook& look, std::uint16_t bit, bool on) {
    look.style = static_cast<std::uint16_t>(on ? look.style | bit : look.style & ~bit);
}

void set_underline(VtLook& look, std::uint64_t kind) {
    // Unknown kinds become a plain underline instead of spilling into the neighbouring bits.
    if (kind > 5) kind = 1;
    look.style = static_cast<std::uint16_t>((look.style & ~kUnderlineMask) |
                                            (kind << VtLook::kUnderlineShift));
}

// The colour of 38/48/58 after parameter i, as the view's core reads it; returns how many
// parameters it used.
std::size_t extended_color(const std::uint64_t* params, const bool* subs, std::size_t count,
                           std::size_t i, std::optional<std::uint32_t>& color) {
    std::size_t n = 0;
    while (i + 1 + n < count && subs[i + 1 + n]) ++n;
    auto byte = [](std::uint64_t v) { return static_cast<std::uint32_t>(v > 255 ? 255 : v); };
    auto rgb = [&](std::size_t at) {
        return VtLook::kRgb | byte(params[at]) << 16 | byte(params[at + 1]) << 8 |
               byte(params[at + 2]);
    };
    // Colon form: n counts the attached sub-parameters, and all of them are consumed even when no
    // colour comes of them.
    if (n > 0) {
        if (params[i + 1] == 5 && n >= 2) color = VtLook::kPalette | byte(params[i + 2]);
        // With five or more there is a colour-space field before red, so "38:2::1:2:3" reads from
        // i + 3 while "38:2:1:2:3" reads from i + 2.
        if (params[i + 1] == 2 && n >= 4) color = rgb(n >= 5 ? i + 3 : i + 2);
        return n;
    }
    // Semicolon form: the colour's parts look like ordinary parameters, so the kind decides how
    // many belong to it.
    const std::size_t left = count - i - 1;
    if (left >= 2 && params[i + 1] == 5) {
        color = VtLook::kPalette | byte(params[i + 2]);
        return 2;
    }
    if (left >= 4 && params[i + 1] == 2) {
        color = rgb(i + 2);
        return 4;
    }
    // An incomplete or unknown colour uses up the rest of the sequence. Otherwise the 5 in "38;5"
    // would be read as blink. The colour stays unset.
    return left;
}

}  // namespace

// Applies the parameters to pen_ from left to right, so a later one wins. The caller must run
// pen_changed afterwards.
void VtScreen::select_graphic_rendition(const std::uint64_t* params, const bool* subs,
                                        std::size_t count) {
    // An empty sequence is a reset, the same as a single 0.
    if (count == 0) {
        pen_ = VtPen{};
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t p = params[i];
        // Counts the sub-parameters of this entry so that the step at the end can pass over them;
        // the 3 in "4:3" must not turn on italic.
        std::size_t used = 0;
        while (i + 1 + used < count && subs[i + 1 + used]) ++used;
        VtLook& look = pen_.look;
        if (p == 0) {
            pen_ = VtPen{};
        } else if (p == 1) {
            pen_.flags |= VtCell::kBold;
            set_style(look, kLookBold, true);
        } else if (p == 2) {
            pen_.flags |= VtCell::kFaint;
            set_style(look, kLookFaint, true);
        } else if (p == 3 || p == 23) {
            set_style(look, kLookItalic, p == 3);
        } else if (p == 4) {
            // "4" alone is kind 1, "4:3" is kind 3 and "4:0" takes the underline away.
            set_underline(look, used > 0 ? params[i + 1] : 1);
        } else if (p == 21 || p == 24) {
            set_underline(look, p == 21 ? 2 : 0);
        } else if (p == 5 || p == 6 || p == 25) {
            set_style(look, kLookBlink, p != 25);
        } else if (p == 7) {
            pen_.flags |= VtCell::kInverse;
            set_style(look, kLookInverse, true);
        } else if (p == 8 || p == 28) {
            set_style(look, kLookInvisible, p == 8);
        } else if (p == 9 || p == 29) {
            set_style(look, kLookStrike, p == 9);
        } else if (p == 53 || p == 55) {
            set_style(look, kLookOverline, p == 53);
        } else if (p == 22) {
            // Normal intensity: neither bold nor faint.
            pen_.flags &= static_cast<std::uint8_t>(~(VtCell::kBold | VtCell::kFaint));
            set_style(look, kLookBold | kLookFaint, false);
        } else if (p == 27) {
            pen_.flags &= static_cast<std::uint8_t>(~VtCell::kInverse);
            set_style(look, kLookInverse, false);
        } else if (p >= 30 && p <= 37) {
            // These colours are stored twice: as an index with a flag in the pen and as a tagged
            // value in look. Both must change together.
            pen_.flags |= VtCell::kHasFg;
            pen_.fg_index = static_cast<std::uint8_t>(p - 30);
            look.fg = VtLook::kPalette | static_cast<std::uint32_t>(p - 30);
        } else if (p >= 90 && p <= 97) {
            pen_.flags |= VtCell::kHasFg;
            // The bright colours follow the eight normal ones: 90 becomes 8 and 97 becomes 15.
            pen_.fg_index = static_cast<std::uint8_t>(p - 82);
            look.fg = VtLook::kPalette | static_cast<std::uint32_t>(p - 82);
        } else if (p >= 40 && p <= 47) {
            look.bg = VtLook::kPalette | static_cast<std::uint32_t>(p - 40);
        } else if (p >= 100 && p <= 107) {
            // Bright backgrounds use the same palette places, 100 becoming 8. Backgrounds are
            // recorded in look alone.
            look.bg = VtLook::kPalette | static_cast<std::uint32_t>(p - 92);
        } else if (p == 39) {
            pen_.flags &= static_cast<std::uint8_t>(~VtCell::kHasFg);
            pen_.fg_index = 0;
            look.fg = 0;
        } else if (p == 49) {
            look.bg = 0;
        } else if (p == 38 || p == 48 || p == 58) {
            std::optional<std::uint32_t> color;
            // Replaces the count from above, as the semicolon form also uses parameters that are
            // not marked as sub-parameters. For 58 the colour is read but not stored, which keeps
            // its numbers from being taken as attributes.
            used = extended_color(params, subs, count, i, color);
            if (p == 38 && color) {
                look.fg = *color;
                // Dialog recognition reads a palette colour: a true colour as its cube entry.
                const std::uint32_t v = *color & 0xFFFFFF;
                pen_.flags |= VtCell::kHasFg;
                // Full red, 255 0 0, becomes 16 + 36 * 5 = 196. A palette colour keeps its own
                // number.
                pen_.fg_index = (*color & VtLook::kRgb)
                                    ? static_cast<std::uint8_t>(
                                          16 + 36 * cube_level(v >> 16) +
                                          6 * cube_level((v >> 8) & 0xFF) + cube_level(v & 0xFF))
                                    : static_cast<std::uint8_t>(v);
            }
            if (p == 48 && color) look.bg = *color;
        }
        i += used;
    }
}

void VtScreen::erase_display(std::uint64_t mode) {
    VtGrid& grid = active_mut();
    const unsigned rows = grid.rows(), cols = grid.cols();
    // The cursor itself is not moved by erasing; only the copies used as bounds are clamped.
    const unsigned row = std::min(grid.cursor_row(), rows - 1);
    if (mode == 0) {
        unsigned from = std::min(grid.cursor_col(), cols - 1);
        // Has to come before the blanking, which overwrites the widths that show where a pair is
        // cut.
        grid.clear_wide_pair(row, from);
        grid.blank_cells(row, from, cols);
        for (unsigned r = row + 1; r < rows; ++r) grid.blank_row(r);
    } else if (mode == 1) {
        for (unsigned r = 0; r < row; ++r) grid.blank_row(r);
        unsigned last = std::min(grid.cursor_col(), cols - 1);
        grid.clear_wide_pair(row, last);
        // The cell under the cursor is included, hence last + 1 for a range that excludes its end.
        grid.blank_cells(row, 0, last + 1);
    } else if (mode == 2) {
        grid.blank_all();
    } else if (mode == 3) {
        // The lines above the screen, as a terminal's scroll-back.
        grid.clear_kept();
    }
}

// Works as erase_display does, but within the cursor's row. The blanks take the pen's background.
void VtScreen::erase_line(std::uint64_t mode) {
    VtGrid& grid = active_mut();
    const unsigned cols = grid.cols();
    const unsigned row = std::min(grid.cursor_row(), grid.rows() - 1);
    if (mode == 0) {
        // From the pending-wrap position too the last column goes, as a terminal erases it.
        unsigned from = std::min(grid.cursor_col(), cols - 1);
        grid.clear_wide_pair(row, from);
        grid.blank_cells(row, from, cols);
    } else if (mode == 1) {
        unsigned last = std::min(grid.cursor_col(), cols - 1);
        grid.clear_wide_pair(row, last);
        grid.blank_cells(row, 0, last + 1);
    } else if (mode == 2) {
        grid.blank_row(row);
    }
}

void VtScreen::finish_osc(std::string_view raw, std::vector<VtSignal>& signals) {
    // The queries must match exactly; anything else is looked at as a notification. The answer is
    // left to whoever receives the signal.
    if (raw == "10;?") {
        signals.push_back(VtSignal{VtSignal::Kind::ForegroundColorQuery, {}, std::nullopt});
    } else if (raw == "11;?") {
        signals.push_back(VtSignal{VtSignal::Kind::BackgroundColorQuery, {}, std::nullopt});
    } else {
        // Keeps the decoded text alive for the views taken from it below. Invalid UTF-8 is
        // replaced, so titles and bodies are valid text.
        std::string decoded = utf8_lossy(raw);
        std::string_view text = quor_protocol::trim_unicode_whitespace(decoded);
        if (text.size() >= 2) {
            if (text.starts_with("9;")) {
                std::string body = redact_and_clip(text.substr(2), 240);
                if (!body.empty()) push_notification(signals, std::nullopt, std::move(body));
            } else if (text.starts_with("777;notify;")) {
                std::string_view rest = text.substr(11);
                // Only the first ';' separates title and body, so "777;notify;Build;done; 3 left"
                // gives the title "Build" and the body "done; 3 left".
                std::size_t split = rest.find(';');
                if (split != rest.npos) {
                    std::string title = redact_and_clip(
                        quor_protocol::trim_unicode_whitespace(rest.substr(0, split)), 120);
                    std::string body = redact_and_clip(
                        quor_protocol::trim_unicode_whitespace(rest.substr(split + 1)), 240);
                    std::optional<std::string> maybe_title;
                    if (!title.empty()) maybe_title = std::move(title);
                    // With a separator the notification is sent even if the body is empty, and an
                    // empty title is passed on as absent. The two forms without a title drop an
                    // empty body.
                    push_notification(signals, std::move(maybe_title), std::move(body));
                } else {
                    std::string body =
                        redact_and_clip(quor_protocol::trim_unicode_whitespace(rest), 240);
                    if (!body.empty()) push_notification(signals, std::nullopt, std::move(body));
                }
            }
        }
    }
}

}  // namespace quor_vt
