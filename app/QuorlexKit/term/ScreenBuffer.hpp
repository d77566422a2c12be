// The lines of one screen: its visible rows and, for the primary screen, the scroll-back.
// Rows are pointers to line objects, so scrolling and inserting move pointers, never cells;
// lines live in chunks allocated as the scroll-back grows and are recycled once it is full.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "term/Line.hpp"

namespace quorlex::term {

class ScreenBuffer {
  public:
    ScreenBuffer(unsigned cols, unsigned rows, std::size_t historyLimit,
                 const GraphemeTable* graphemes);
    ScreenBuffer(const ScreenBuffer&) = delete;
    ScreenBuffer& operator=(const ScreenBuffer&) = delete;

    unsigned cols() const { return cols_; }
    unsigned rows() const { return static_cast<unsigned>(rows_.size()); }
    std::size_t historyLimit() const { return historyLimit_; }
    std::size_t historySize() const { return historyCount_; }

    Line& row(unsigned r) { return *rows_[r]; }
    const Line& row(unsigned r) const { return *rows_[r]; }
    // Line i of the scroll-back, 0 the oldest.
    const Line& historyLine(std::size_t i) const;

    // Rows [top, bottom] move up by n; the n rows entering at the bottom are blank. With
    // `keep`, the rows leaving go into the scroll-back (the oldest are dropped when it is
    // full). Returns how many lines the scroll-back lost from its start.
    std::size_t scrollUp(unsigned top, unsigned bottom, unsigned n, Color background, bool keep);
    void scrollDown(unsigned top, unsigned bottom, unsigned n, Color background);
    void blank(unsigned row, unsigned from, unsigned to, Color background);  // [from, to)
    void blankAll(Color background);
    void clearHistory();

    // A buffer of the new size with this one's content: columns cut or padded, rows removed
    // below the cursor first and then from the top (into the scroll-back when it has one),
    // rows added from the scroll-back first. `cursorRow` and `savedRow` (the saved cursor's)
    // follow their lines; a line that left the screen leaves its row at the top.
    std::unique_ptr<ScreenBuffer> resized(unsigned cols, unsigned rows, unsigned& cursorRow,
                                          unsigned& savedRow) const;

  private:
    static constexpr std::size_t kChunkLines = 64;
    struct Chunk {
        std::vector<Cell> cells;
        std::vector<Line> lines;
    };

    Line* freshLine();
    void blankLine(Line& line, Color background);
    void pushHistory(Line* line, Line*& recycled);
    Line* takeNewestHistory();
    static void copyCells(const Line& from, Line& to);
    const Cell* blankRow(Color background);

    unsigned cols_;
    std::size_t historyLimit_;
    const GraphemeTable* graphemes_;
    std::vector<std::unique_ptr<Chunk>> chunks_;
    std::size_t chunkUsed_ = kChunkLines;  // lines handed out from the last chunk
    std::vector<Line*> spare_;
    std::vector<Line*> rows_;
    std::vector<Line*> history_;  // a ring once it reaches historyLimit_
    std::size_t historyStart_ = 0;
    std::size_t historyCount_ = 0;
    // A row of blank cells to copy from: a block copy beats filling 24-byte cells one by one.
    std::vector<Cell> blankRow_;
    Color blankColor_;
};

}  // namespace quorlex::term
