// Construction, reset, resize, the parser hookup and the reading side of the terminal.
#include "term/Terminal.hpp"

#include <algorithm>
#include <utility>

#include "protocol/utf8.hpp"

namespace quorlex::term {

// Feeds program output through the parser, whose callbacks arrive here and are passed on to the
// terminal's private methods. Construction and reset both go through fullReset, while resize swaps
// the buffers of both screens and keeps their content. Reading maps a visible row to an absolute
// one through viewOffset_, then to the scroll-back or the active screen. Changes to what is
// displayed are gathered as one dirty range until takeDirtyRows collects it.
struct Terminal::Actions {
    Terminal& terminal;

    void print_ascii(const unsigned char* bytes, std::size_t count) {
        terminal.printAscii(bytes, count);
    }
    void print(char32_t ch) { terminal.printChar(ch); }
    void execute(unsigned char control) { terminal.execute(control); }
    void esc_dispatch(const quor_vt::VtEscape& esc) { terminal.escape(esc); }
    void csi_dispatch(const quor_vt::VtSequence& seq) { terminal.dispatchCsi(seq); }
    void osc_dispatch(std::string_view payload, bool bel) { terminal.dispatchOsc(payload, bel); }
};

Terminal::Terminal(const TerminalOptions& options)
    : cols_(std::clamp(options.cols, kMinCols, kMaxCols)),
      rows_(std::clamp(options.rows, kMinRows, kMaxRows)),
      scrollbackLimit_(options.scrollback),
      palette_(options.palette) {
    fullReset();
}

Terminal::~Terminal() = default;

void Terminal::feed(std::string_view bytes) {
    Actions actions{*this};
    parser_.feed(bytes, actions);
}

// Only the parser is separate: the actions still change this terminal's pen, modes and screens. A
// sequence left unfinished at the end of the bytes is lost with the local parser.
void Terminal::feedBeside(std::string_view bytes) {
    quor_vt::VtParser own{quor_vt::VtSyntax::Full};
    Actions actions{*this};
    own.feed(bytes, actions);
}

void Terminal::reset() {
    // fullReset leaves the parser alone, so a half-read sequence has to be dropped here.
    parser_.reset();
    fullReset();
}

// Size, palette, scroll-back limit and hooks survive.
void Terminal::fullReset() {
    // New buffers first: no cell may refer to the tables once they are emptied.
    primary_ = Screen{};
    alternate_ = Screen{};
    primary_.buffer = std::make_unique<ScreenBuffer>(cols_, rows_, scrollbackLimit_, &graphemes_);
    // With a history limit of 0, rows scrolled off the alternate screen are reused and not kept.
    alternate_.buffer = std::make_unique<ScreenBuffer>(cols_, rows_, 0, &graphemes_);
    graphemes_.clear();
    links_.clear();
    active_ = &primary_;
    modes_ = TerminalModes{};
    pen_ = Attributes{};
    link_ = 0;
    originMode_ = false;
    charsets_ = {};
    shift_ = 0;
    top_ = 0;
    bottom_ = rows_ - 1;
    resetTabStops();
    cursorStyle_ = 0;
    title_.clear();
    hasLast_ = false;
    viewOffset_ = 0;
    requestFullUpdate();
}

// Reads cols_, so a resize must set the new width first. At 80 columns the stops are 8, 16 and so
// on up to 72; stops set by the program are lost.
void Terminal::resetTabStops() {
    tabStops_.assign(cols_, false);
    for (unsigned c = 8; c < cols_; c += 8) tabStops_[c] = true;
}

void Terminal::resize(unsigned cols, unsigned rows) {
    cols = std::clamp(cols, kMinCols, kMaxCols);
    rows = std::clamp(rows, kMinRows, kMaxRows);
    // An unchanged size returns early and so keeps the margins and tab stops, which a real resize
    // resets.
    if (cols == cols_ && rows == rows_) return;
    for (Screen* screen : {&primary_, &alternate_}) {
        // The saved cursor moves with its line, as the cursor does: a program that restores it
        // after the resize (a full-screen program leaving) comes back to the line it left.
        screen->buffer =
            screen->buffer->resized(cols, rows, screen->cursor.row, screen->saved.cursor.row);
        // A column equal to the old width, where a wrap is pending, is cut as well: 80 becomes 39
        // at a width of 40.
        screen->cursor.col = std::min(screen->cursor.col, cols - 1);
        screen->saved.cursor.col = std::min(screen->saved.cursor.col, cols - 1);
    }
    cols_ = cols;
    rows_ = rows;
    top_ = 0;
    bottom_ = rows_ - 1;
    resetTabStops();
    // Growing the screen takes lines out of the scroll-back, so the old offset may reach too far.
    viewOffset_ = std::min(viewOffset_, historySize());
    requestFullUpdate();
}

// With 100 lines of history and 24 rows, row 99 is the newest history line, 100 the top of the
// screen and 124 gives null.
const Line* Terminal::bufferLine(std::size_t absoluteRow) const {
    const ScreenBuffer& buf = *active_->buffer;
    std::size_t history = buf.historySize();
    if (absoluteRow < history) return &buf.historyLine(absoluteRow);
    absoluteRow -= history;
    return absoluteRow < rows_ ? &buf.row(static_cast<unsigned>(absoluteRow)) : nullptr;
}

const Line* Terminal::visibleLine(unsigned row) const {
    return row < rows_ ? bufferLine(topVisibleRow() + row) : nullptr;
}

Line* Terminal::visibleLine(unsigned row) {
    // as_const selects the const overload; without it this method would call itself.
    return const_cast<Line*>(std::as_const(*this).visibleLine(row));
}

double Terminal::scrollPosition() const {
    std::size_t history = historySize();
    return history == 0 ? 1.0 : static_cast<double>(topVisibleRow()) / static_cast<double>(history);
}

void Terminal::scrollToRow(std::size_t absoluteRow) {
    std::size_t history = historySize();
    // Counted from the bottom: with 100 lines of history, row 30 gives offset 70, and any row from
    // 100 on gives 0.
    std::size_t offset = history - std::min(absoluteRow, history);
    if (offset == viewOffset_) return;
    viewOffset_ = offset;
    requestFullUpdate();
}

void Terminal::scrollBy(long lines) {
    // Signed, so that scrolling above the oldest line stops at 0; as an unsigned value it would be
    // huge and jump to the bottom.
    long top = static_cast<long>(topVisibleRow()) + lines;
    scrollToRow(top < 0 ? 0 : static_cast<std::size_t>(top));
}

void Terminal::keepViewOnScroll(std::size_t pushed) {
    // A view into the scroll-back stays on the lines it shows while output scrolls.
    if (viewOffset_ > 0) viewOffset_ = std::min(viewOffset_ + pushed, historySize());
}

// The character may refer to this terminal's grapheme table, so the cell belongs to this terminal;
// RowPatch.cpp therefore carries text across, not cells.
Cell Terminal::makeCell(const Attributes& attributes, std::string_view text, unsigned width) {
    using namespace quor_protocol::utf8;
    Cell cell;
    cell.attributes = attributes;
    cell.width = static_cast<std::uint8_t>(std::min(width, 2u));
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    bool first = true;
    for (std::size_t pos = 0; pos < text.size();) {
        Utf8Result r = utf8_step(data + pos, text.size() - pos);
        char32_t cp = r.step == Utf8Step::valid ? r.cp : char32_t{0xFFFD};
        // Moves on by at least one byte, so that the loop ends even if a step reports length 0.
        pos += std::max<std::size_t>(r.length, 1);
        cell.ch = first ? cp : graphemes_.extend(cell.ch, cp);
        first = false;
    }
    return cell;
}

void Terminal::setSavedCursorAttributes(const Attributes& attributes) {
    active_->saved.pen = attributes;
}

std::optional<RowRange> Terminal::takeDirtyRows() {
    if (!dirty_) return std::nullopt;
    dirty_ = false;
    // The range may have been marked before the screen shrank: from 24 rows to 10, a last row of
    // 23 is cut to 9.
    return RowRange{dirtyFirst_, std::min(dirtyLast_, rows_ - 1)};
}

void Terminal::respond(std::string_view bytes) {
    if (output_) output_(bytes);
}

}  // namespace quorlex::term
