// Our terminal emulator core: the full-grammar parser of vt/ fed with program output, its
// actions applied to a primary screen with scroll-back and an alternate screen. It keeps the
// modes the view needs (mouse, paste, synchronized output, keyboard flags), answers queries
// through one output hook, and offers the lines and cells for reading and for in-place
// writes. No Qt: the widget paints it, and offscreen copies serve as scratch terminals.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/CellText.hpp"
#include "term/Palette.hpp"
#include "term/ScreenBuffer.hpp"
#include "vt/parser/parser.hpp"

namespace quorlex::term {

struct TerminalOptions {
    unsigned cols = 80;
    unsigned rows = 24;
    std::size_t scrollback = 2000;  // lines kept above the primary screen
    Palette palette;
};

struct TerminalModes {
    bool applicationCursor = false;   // DECCKM (1)
    bool applicationKeypad = false;   // DECKPAM, 66
    bool reverseVideo = false;        // DECSCNM (5)
    bool autowrap = true;             // DECAWM (7)
    bool cursorVisible = true;        // DECTCEM (25)
    bool insert = false;              // IRM (4)
    bool newline = false;             // LNM (20)
    bool bracketedPaste = false;      // 2004
    bool synchronizedOutput = false;  // 2026
    bool alternateScroll = true;      // 1007
    std::uint16_t mouseTracking = 0;  // 0, 9, 1000, 1002 or 1003
    std::uint16_t mouseEncoding = 0;  // 0, 1005, 1006, 1015 or 1016
    bool operator==(const TerminalModes&) const = default;
};

// The first and last changed row of the displayed screen.
struct RowRange {
    unsigned first = 0;
    unsigned last = 0;
    bool operator==(const RowRange&) const = default;
};

class Terminal {
  public:
    static constexpr unsigned kMinCols = 2, kMaxCols = 1024, kMinRows = 1, kMaxRows = 512;
    static constexpr std::size_t kKeyboardStackDepth = 16;

    using OutputHook = std::function<void(std::string_view)>;

    explicit Terminal(const TerminalOptions& options = {});
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    ~Terminal();

    // Program output. Partial characters and sequences carry over to the next feed.
    void feed(std::string_view bytes);
    // Bytes of our own beside the program's output (the modes a holder reports): parsed on
    // their own, so a sequence the program has only half written neither swallows them nor
    // is cut by them, and goes on where it stopped.
    void feedBeside(std::string_view bytes);
    // The initial state: both screens blank, no scroll-back, pen, modes and keyboard flags
    // reset, cursor home and visible, nothing pending in the parser.
    void reset();
    // Columns are clamped to 2..1024 and rows to 1..512; no reflow.
    void resize(unsigned cols, unsigned rows);

    // Bytes the terminal sends back to the program (query answers).
    void setOutputHook(OutputHook hook) { output_ = std::move(hook); }
    void setBellHook(std::function<void()> hook) { bell_ = std::move(hook); }

    unsigned cols() const { return cols_; }
    unsigned rows() const { return rows_; }
    // Row from the top of the screen; the column may equal cols() after the last column was
    // written (the next character wraps).
    unsigned cursorRow() const { return active_->cursor.row; }
    unsigned cursorColumn() const { return active_->cursor.col; }
    const TerminalModes& modes() const { return modes_; }
    bool alternateScreen() const { return active_ == &alternate_; }
    bool originMode() const { return originMode_; }
    unsigned scrollTop() const { return top_; }
    unsigned scrollBottom() const { return bottom_; }
    // Kitty keyboard enhancement flags of the active screen.
    std::uint8_t keyboardFlags() const { return active_->keyboard[active_->keyboardDepth]; }
    unsigned cursorStyle() const { return cursorStyle_; }  // DECSCUSR value
    const std::string& title() const { return title_; }
    const Palette& palette() const { return palette_; }

    // The displayed area, which follows the scroll-back view: row 0 is the top visible row.
    const Line* visibleLine(unsigned row) const;
    Line* visibleLine(unsigned row);
    const Cell& cell(unsigned col, unsigned row) const { return visibleLine(row)->cell(col); }

    // The buffer as absolute rows: the scroll-back (oldest first), then the screen.
    std::size_t historySize() const { return active_->buffer->historySize(); }
    const Line* bufferLine(std::size_t absoluteRow) const;
    std::size_t topVisibleRow() const { return historySize() - viewOffset_; }
    bool canScroll() const { return historySize() > 0; }
    // 1 at the bottom, 0 at the oldest line.
    double scrollPosition() const;
    void scrollToRow(std::size_t absoluteRow);
    void scrollBy(long lines);

    // A cell of this terminal from a look, a text (one character with its marks) and a width.
    Cell makeCell(const Attributes& attributes, std::string_view text, unsigned width);
    std::string_view linkTarget(std::uint16_t link) const { return links_.uri(link); }
    const GraphemeTable& graphemes() const { return graphemes_; }
    // The pen: what SGR set for the characters written next.
    const Attributes& penAttributes() const { return pen_; }
    // The attributes DECRC (ESC 8) will restore.
    void setSavedCursorAttributes(const Attributes& attributes);

    // Rows changed since the last take; empty when none.
    std::optional<RowRange> takeDirtyRows();
    void requestFullUpdate() { markDirty(0, rows_ - 1); }

  private:
    struct Actions;
    enum class Charset : std::uint8_t { Ascii, Graphics };
    struct Cursor {
        unsigned row = 0;
        unsigned col = 0;
    };
    struct SavedCursor {
        Cursor cursor;
        Attributes pen;
        std::uint16_t link = 0;
        bool originMode = false;
        std::array<Charset, 2> charsets{};
        std::uint8_t shift = 0;
    };
    struct Screen {
        std::unique_ptr<ScreenBuffer> buffer;
        Cursor cursor;
        SavedCursor saved;
        std::array<std::uint8_t, kKeyboardStackDepth> keyboard{};  // [0] is the base entry
        std::size_t keyboardDepth = 0;
    };

    void fullReset();

    // Writing (TerminalWrite.cpp).
    void printAscii(const unsigned char* bytes, std::size_t count);
    void printChar(char32_t ch);
    void put(Cell cell);
    void insertBlanks(Line& line, unsigned col, unsigned count);
    void combine(char32_t mark);
    void execute(unsigned char control);
    void escape(const quor_vt::VtEscape& esc);
    void wrapIfPending();
    void index();
    void reverseIndex();
    void carriageReturn() { active_->cursor.col = 0; }
    void tab(int count);
    void moveTo(long row, long col);
    void moveToOrigin(long row, long col);
    void clampColumn();
    // Writing over half of a wide character blanks its other half.
    void repairWidePair(Line& line, unsigned col) {
        if (col < cols_ && line.cells_[col].width != 1) splitWidePair(line, col);
    }
    void splitWidePair(Line& line, unsigned col);
    void eraseInDisplay(unsigned mode);
    void eraseInLine(unsigned mode);
    void eraseCells(unsigned row, unsigned from, unsigned to);
    void insertCells(unsigned count);
    void deleteCells(unsigned count);
    void insertLines(unsigned count);
    void deleteLines(unsigned count);
    void scrollUp(unsigned count);
    void scrollDown(unsigned count);
    void repeatLast(unsigned count);
    void saveCursor();
    void restoreCursor();
    void setMargins(unsigned top, unsigned bottom);

    // Control sequences (TerminalCsi.cpp), modes (TerminalModes.cpp), SGR (TerminalSgr.cpp),
    // string controls and answers (TerminalOsc.cpp).
    void dispatchCsi(const quor_vt::VtSequence& seq);
    void dispatchPlainCsi(const quor_vt::VtSequence& seq);
    void setModes(const quor_vt::VtSequence& seq, bool set);
    void setPrivateMode(std::uint32_t mode, bool set);
    void setAnsiMode(std::uint32_t mode, bool set);
    void reportMode(const quor_vt::VtSequence& seq);
    void keyboardSequence(const quor_vt::VtSequence& seq);
    void switchScreen(bool alternate, bool clear);
    void selectGraphicRendition(const quor_vt::VtSequence& seq);
    std::size_t extendedColor(const quor_vt::VtSequence& seq, std::size_t i, Color& color);
    void dispatchOsc(std::string_view payload, bool bel);
    void hyperlink(std::string_view rest);
    void colorQuery(std::string_view payload, bool bel);
    void deviceStatus(const quor_vt::VtSequence& seq);
    void deviceAttributes(const quor_vt::VtSequence& seq);
    void softReset();
    void respond(std::string_view bytes);

    ScreenBuffer& buffer() { return *active_->buffer; }
    Line& cursorLine() { return active_->buffer->row(active_->cursor.row); }
    Color eraseColor() const { return pen_.background; }
    void markDirty(unsigned first, unsigned last) {
        if (!dirty_) {
            dirty_ = true;
            dirtyFirst_ = first;
            dirtyLast_ = last;
            return;
        }
        if (first < dirtyFirst_) dirtyFirst_ = first;
        if (last > dirtyLast_) dirtyLast_ = last;
    }
    void markDirty(unsigned row) { markDirty(row, row); }
    void resetTabStops();
    void keepViewOnScroll(std::size_t dropped);

    unsigned cols_;
    unsigned rows_;
    std::size_t scrollbackLimit_;
    Palette palette_;
    OutputHook output_;
    std::function<void()> bell_;
    quor_vt::VtParser parser_{quor_vt::VtSyntax::Full};
    GraphemeTable graphemes_;
    HyperlinkTable links_;
    Screen primary_;
    Screen alternate_;
    Screen* active_ = &primary_;
    TerminalModes modes_;
    Attributes pen_;
    std::uint16_t link_ = 0;
    bool originMode_ = false;
    std::array<Charset, 2> charsets_{};
    std::uint8_t shift_ = 0;  // 0: G0, 1: G1 is in use
    unsigned top_ = 0;
    unsigned bottom_ = 0;
    std::vector<bool> tabStops_;
    unsigned cursorStyle_ = 0;
    std::string title_;
    Cell last_;  // the last character written, for REP
    bool hasLast_ = false;
    std::size_t viewOffset_ = 0;  // lines the view is scrolled back from the bottom
    bool dirty_ = false;
    unsigned dirtyFirst_ = 0;
    unsigned dirtyLast_ = 0;
};

}  // namespace quorlex::term
