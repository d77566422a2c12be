// The holder's model of one agent session's terminal: a normal and an alternate grid (the
// normal one keeps the lines above its top that a resize may bring back, nothing more), the
// pen, the modes the program switched on, a change counter and a bounded raw output tail.
// `feed` runs the parser (vt/parser) in its reduced grammar and applies its actions to the
// grids (interpreter.cpp). The text follows the program as a terminal lays it out, since a
// view mends its rows from these lines, and with them each cell's look (colours and styles),
// which the frames carry as runs; dialog recognition reads bold, inverse and a palette colour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vt/parser/char_width.hpp"
#include "vt/parser/parser.hpp"
#include "vt/tail_ring.hpp"

namespace quor_vt {

// A cell's look as a view draws it. A colour is 0 for the default, kPalette | index or
// kRgb | 0xRRGGBB; `style` has bold 1, faint 2, italic 4, blink 8, inverse 16, invisible 32,
// strike 64, overline 128 and the underline's kind (1 single .. 5 dashed) in bits 8-10.
struct VtLook {
    static constexpr std::uint32_t kPalette = 1u << 24;
    static constexpr std::uint32_t kRgb = 2u << 24;
    static constexpr unsigned kUnderlineShift = 8;

    std::uint32_t fg = 0;
    std::uint32_t bg = 0;
    std::uint16_t style = 0;
    bool operator==(const VtLook&) const = default;
};

// One grid position: a character, bold/faint/inverse, an optional palette colour, a width
// (1 ordinary, 2 first half of a wide character, 0 its second half, holding a space) and the
// marks that joined the character (combining marks, variation selectors, joiners) as an entry
// of the screen's table, 0 for none. Faint is
// kept because the agent programs draw their placeholders and suggestions faint, and only that
// tells an empty prompt showing one from a typed draft.
struct VtCell {
    static constexpr std::uint8_t kBold = 1;
    static constexpr std::uint8_t kInverse = 2;
    static constexpr std::uint8_t kHasFg = 4;
    static constexpr std::uint8_t kFaint = 8;

    char32_t ch = U' ';
    std::uint8_t flags = 0;
    std::uint8_t fg_index = 0;
    std::uint8_t width = 1;
    std::uint8_t marks = 0;
    VtLook look;

    bool bold() const { return flags & kBold; }
    bool inverse() const { return flags & kInverse; }
    bool faint() const { return flags & kFaint; }
    std::optional<std::uint8_t> fg() const {
        return (flags & kHasFg) ? std::optional<std::uint8_t>(fg_index) : std::nullopt;
    }
    bool operator==(const VtCell&) const = default;
};

// The attributes given to characters as they are written.
struct VtPen {
    std::uint8_t flags = 0;  // VtCell::kBold | kInverse | kHasFg | kFaint
    std::uint8_t fg_index = 0;
    VtLook look;
    bool operator==(const VtPen&) const = default;
};

// One screen. Rows live in one flat vector; `top_` rotates so that scrolling the whole grid
// moves no rows. Scrolling stays within the margins a program set (a scroll region).
class VtGrid {
  public:
    VtGrid(unsigned cols, unsigned rows);

    unsigned cols() const { return cols_; }
    unsigned rows() const { return rows_; }
    unsigned cursor_row() const { return cursor_row_; }
    // May equal cols(): the pending-wrap position after writing the last column.
    unsigned cursor_col() const { return cursor_col_; }
    unsigned saved_row() const { return saved_row_; }
    unsigned saved_col() const { return saved_col_; }

    const VtCell& cell(unsigned row, unsigned col) const { return row_data(row)[col]; }
    // The row's characters (second halves skipped) as UTF-8, trailing spaces removed; with
    // `marks` (the screen's table), each followed by the marks that joined it.
    std::string row_text(unsigned row, const std::vector<std::string>* marks = nullptr) const;
    // The same without marks, as kept until the row changes.
    const std::string& plain_row_text(unsigned row) const { return texts(row).plain; }
    // The same with its secrets masked.
    std::string redacted_row_text(unsigned row,
                                  const std::vector<std::string>* marks = nullptr) const;
    // Whether a cell of the row has a background other than the default, as kept until the
    // row changes: a frame asks it of every row.
    bool row_has_background(unsigned row) const { return texts(row).background; }
    // A text derived from the row's masked text (without marks) by `derive`, kept until the
    // row changes or another derivation is asked of it.
    using RowDerivation = std::string (*)(std::string_view redacted);
    const std::string& derived_row_text(unsigned row, RowDerivation derive) const;
    // The same for a text read from the row's cells, their looks included.
    using CellDerivation = std::string (*)(const VtGrid& grid, unsigned row);
    const std::string& cell_derived_row_text(unsigned row, CellDerivation derive) const;
    // The cell a mark written now joins: the character before the cursor (the first half of a
    // wide one); none at the start of a line.
    VtCell* mark_target();

    // Operations of the interpreter.
    void put_char(char32_t ch, VtPen pen);
    void put_ascii_run(const unsigned char* bytes, std::size_t count, VtPen pen);
    // The rows between the margins move up (down) by n; blank rows come in. Lines that leave
    // the top of the whole grid are kept unless `keep` is false (deleted lines).
    void scroll_up(unsigned n, bool keep = true);
    void scroll_down(unsigned n);
    void clear_wide_pair(unsigned row, unsigned col);
    void blank_cells(unsigned row, unsigned from_col, unsigned to_col);  // [from, to)
    void blank_row(unsigned row);
    void blank_all();
    void line_feed();  // down one row, or scroll up on the bottom margin
    void reverse_index();  // up one row, or scroll down on the top margin
    // Margins as rows [top, bottom]; an empty or one-row region is refused.
    bool set_margins(unsigned top, unsigned bottom);
    unsigned margin_top() const { return margin_top_; }
    unsigned margin_bottom() const { return margin_bottom_; }
    // At the cursor: lines inserted or deleted within the margins, cells inserted (pushing the
    // rest right), deleted (pulling the rest left) or erased.
    void insert_lines(unsigned n);
    void delete_lines(unsigned n);
    void insert_cells(unsigned n);
    void delete_cells(unsigned n);
    void erase_cells(unsigned n);
    void clamp_cursor();
    void set_cursor(unsigned row, unsigned col) {
        cursor_row_ = row;
        cursor_col_ = col;
    }
    void save_cursor();
    void restore_cursor();
    // Off: writing past the last column overwrites it instead of wrapping (DECAWM).
    void set_autowrap(bool on);
    // The background erased and scrolled-in cells take, as a terminal gives them the pen's.
    void set_erase_background(std::uint32_t bg) { blank_.look.bg = bg; }
    bool autowrap() const { return autowrap_; }
    // The left columns at the new (clamped) size; rows below the cursor go first, then rows
    // from the top, into the kept lines; a taller grid takes kept lines back first. The cursor
    // and the saved cursor stay on their lines.
    void resize(unsigned cols, unsigned rows);
    // Keeps up to `lines` lines that scroll off the top of the whole grid, so that a resize
    // lays the screen out as a terminal with scroll-back does; `clear_kept` forgets them.
    void keep_lines(unsigned lines);
    void clear_kept() { kept_count_ = 0; }
    unsigned kept_count() const { return kept_count_; }

  private:
    // A row's texts as last read, kept until the row changes: a screen that gained one line
    // is read whole (its lines, its dialog), and only that line is read again.
    struct RowTexts {
        std::uint32_t version = 0;  // of the row when read; rows start at 1
        bool marked = false;        // a cell has marks: the text with them is read each time
        bool background = false;    // a cell has a background other than the default
        bool redacted_ready = false;
        RowDerivation derivation = nullptr;  // of `derived`, none when it is not read
        CellDerivation cell_derivation = nullptr;  // of `cell_derived`, likewise
        std::string plain;
        std::string redacted;
        std::string derived;
        std::string cell_derived;
    };
    const std::string& redacted(unsigned row) const;
    const RowTexts& texts(unsigned row) const;
    std::string compose(unsigned row, const std::vector<std::string>* marks,
                        bool* marked = nullptr) const;
    void touch(unsigned row) { ++versions_[physical(row)]; }

    VtCell* row_data(unsigned row) {
        return cells_.data() + static_cast<std::size_t>(physical(row)) * cols_;
    }
    const VtCell* row_data(unsigned row) const {
        return cells_.data() + static_cast<std::size_t>(physical(row)) * cols_;
    }
    unsigned physical(unsigned row) const {
        unsigned p = top_ + row;
        return p >= rows_ ? p - rows_ : p;
    }
    void wrap_line();
    void move_rows(unsigned to, unsigned from);  // row `from`'s cells into row `to`
    void keep_line(const VtCell* cells);
    const VtCell* kept_line(unsigned i) const;  // 0 the oldest

    unsigned cols_;
    unsigned rows_;
    unsigned top_ = 0;
    unsigned margin_top_ = 0;
    unsigned margin_bottom_;
    unsigned cursor_row_ = 0;
    unsigned cursor_col_ = 0;
    unsigned saved_row_ = 0;
    unsigned saved_col_ = 0;
    bool autowrap_ = true;
    VtCell blank_;
    std::vector<VtCell> cells_;
    // Per physical row: a count of its changes, and its texts. A grid is read by one thread
    // at a time (the holder's under its lock), so the const reads may fill the texts.
    std::vector<std::uint32_t> versions_;
    mutable std::vector<RowTexts> texts_;
    // A ring of the lines scrolled off the top, `kept_limit_` of them at most.
    std::vector<VtCell> kept_;
    unsigned kept_limit_ = 0;
    unsigned kept_start_ = 0;
    unsigned kept_count_ = 0;
};

// An out-of-band event found by `feed`, in output order.
struct VtSignal {
    enum class Kind { Bell, ForegroundColorQuery, BackgroundColorQuery, Notification };
    Kind kind = Kind::Bell;
    std::string body;                  // Notification only; redacted and clipped
    std::optional<std::string> title;  // Notification only; redacted and clipped

    bool operator==(const VtSignal&) const = default;
};

class VtScreen {
  public:
    static constexpr std::size_t kDefaultTailLimit = 65536;
    static constexpr std::size_t kCsiLimit = VtSequence::kRawLimit;
    static constexpr std::size_t kOscLimit = VtParser::kReducedOscLimit;
    // Lines the normal grid keeps above its top: enough for a resize to the tallest grid.
    static constexpr unsigned kKeptLines = 256;

    // Columns are clamped to 4..512 and rows to 2..256; the tail keeps 65,536 bytes.
    VtScreen(unsigned cols, unsigned rows);
    // The same with a tail of at most `scrollback` raw bytes (0 keeps none).
    static VtScreen with_scrollback(unsigned cols, unsigned rows, std::size_t scrollback);

    // Appends the bytes to the raw tail, then interprets them; returns the signals found.
    std::vector<VtSignal> feed(std::string_view bytes);
    // Resizes both grids (bottom rows kept, no reflow) and counts one content change.
    void resize(unsigned cols, unsigned rows);

    // The retained raw output as text: a character cut off at its start is skipped, one the
    // program has not finished writing is held back until it is whole, and invalid bytes
    // become U+FFFD. Nothing else is changed: a view replays these bytes, so they are the
    // program's own (its secrets are masked where text leaves as lines or notifications).
    struct Tail {
        std::string text;
        std::size_t held_back = 0;  // bytes of an unfinished last character left out
        bool verbatim = false;      // the text is an unchanged run of the raw output
    };
    Tail tail() const;
    // How many of the last raw bytes are an unfinished character (0 to 3).
    std::size_t tail_held_back() const;

    // Rows of the active grid as redacted text with their marks, trailing empty rows left out.
    std::vector<std::string> visible_lines() const;
    // tail().text
    std::string pty_tail() const;
    // True when the text is the tail and an unchanged run of the raw output.
    bool tail_is_verbatim(std::string_view text) const;

    std::uint64_t screen_epoch() const { return screen_epoch_; }
    bool alternate_screen() const { return alternate_screen_; }
    bool bracketed_paste() const { return bracketed_paste_; }
    bool alternate_scroll() const { return alternate_scroll_; }
    bool cursor_visible() const { return cursor_visible_; }
    std::uint16_t mouse_tracking() const { return mouse_tracking_; }
    std::uint16_t mouse_encoding() const { return mouse_encoding_; }
    unsigned cols() const { return active().cols(); }
    unsigned rows() const { return active().rows(); }

    const VtGrid& active() const { return alternate_screen_ ? alternate_ : primary_; }
    const VtGrid& primary() const { return primary_; }
    const VtGrid& alternate() const { return alternate_; }
    VtPen pen() const { return pen_; }
    // Escape sequences that bring a terminal which replayed only the end of this screen's
    // output to the state that output left: the pen, margins, origin mode, autowrap, insert
    // mode, the character sets and shift, tab stops, the saved cursor with its pen, and the
    // cursor, a pending wrap included. Empty until there is output.
    std::string state_sequences() const;
    ParserState parser_state() const { return parser_.state(); }
    std::size_t tail_size() const { return tail_.size(); }
    std::size_t tail_limit() const { return tail_.limit(); }

  private:
    VtScreen(unsigned cols, unsigned rows, std::size_t scrollback);
    VtGrid& active_mut() { return alternate_screen_ ? alternate_ : primary_; }

    // Applies the parser's actions (interpreter.cpp).
    struct Actions;
    void control(unsigned char byte, std::vector<VtSignal>& signals);
    void escape(unsigned char final);
    void designate(unsigned char set, unsigned char final);
    void print_ascii(const unsigned char* bytes, std::size_t count);
    void print(char32_t ch);
    void put(char32_t ch);
    void join_mark(char32_t mark);
    void tab(long n);
    void reset_tab_stops();
    void set_origin_mode(bool on);
    void save_cursor();
    void restore_cursor();
    // A row of CUP or VPA: relative to the scroll region in origin mode and held inside it.
    unsigned addressed_row(std::uint64_t param) const;
    bool drawing_lines() const { return line_drawing_[shift_]; }
    void dispatch_csi(std::string_view raw, unsigned char final);
    void dispatch_private(const std::uint64_t* params, std::size_t count, unsigned char final);
    // `subs[i]`: parameter i followed a ':'.
    void select_graphic_rendition(const std::uint64_t* params, const bool* subs,
                                  std::size_t count);
    void pen_changed();
    void erase_display(std::uint64_t mode);
    void erase_line(std::uint64_t mode);
    void finish_osc(std::string_view raw, std::vector<VtSignal>& signals);
    void soft_reset();
    void full_reset();
    void switch_screen(bool alternate, bool clear);
    bool set_margins(std::uint64_t top, std::uint64_t bottom);

    VtGrid primary_;
    VtGrid alternate_;
    TailRing tail_;
    std::uint64_t screen_epoch_ = 0;
    VtPen pen_;
    std::uint16_t mouse_tracking_ = 0;
    std::uint16_t mouse_encoding_ = 0;
    bool alternate_screen_ = false;
    bool bracketed_paste_ = false;
    bool alternate_scroll_ = true;
    bool cursor_visible_ = true;
    // The DEC line-drawing set designated as G0 and G1, and which of them is in use.
    bool line_drawing_[2] = {false, false};
    unsigned shift_ = 0;
    // The mark sequences cells hold, entry i for VtCell::marks i + 1: at most 255, after which
    // a new sequence is dropped; emptied by a full reset.
    std::vector<std::string> marks_;
    // The last character written, for REP.
    std::optional<char32_t> last_char_;
    bool insert_mode_ = false;   // IRM (4)
    bool newline_mode_ = false;  // LNM (20): a line feed returns the carriage too
    bool origin_mode_ = false;   // DECOM (?6): rows count from the top margin
    // DECOM as the cursor was saved with it, per grid (normal, alternate).
    bool saved_origin_[2] = {false, false};
    // The pen and character sets as the cursor was saved with them, per grid.
    VtPen saved_pen_[2];
    bool saved_line_drawing_[2][2] = {{false, false}, {false, false}};
    unsigned saved_shift_[2] = {0, 0};
    // One flag per column; every 8 columns until a program sets or clears them.
    std::vector<bool> tab_stops_;
    VtParser parser_{VtSyntax::Reduced};
};

}  // namespace quor_vt
