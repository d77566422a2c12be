// One line of a screen or of its scroll-back. A line object keeps its identity while its
// content moves (scrolling moves lines, not cells) and counts every change, so a reader can
// cache what it derived from a line by (identity, generation).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "term/Cell.hpp"

namespace quorlex::term {

class GraphemeTable;

class Line {
  public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    Line() = default;
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    std::size_t size() const { return size_; }
    const Cell& cell(std::size_t col) const { return cells_[col]; }
    const Cell* cells() const { return cells_; }
    std::uint64_t generation() const { return generation_; }
    // True when this line continues the one above it (the text wrapped at the right edge).
    bool wrapped() const { return wrapped_; }

    // Cells up to and including the last one holding a character other than a space.
    std::size_t trimmedLength() const;
    // The characters of the cells [from, to) as UTF-8, wide-character fillers skipped;
    // `to` npos means the end of the line. `trim` removes trailing spaces.
    std::string text(std::size_t from = 0, std::size_t to = npos, bool trim = true) const;
    // The text one cell shows (empty for a filler).
    std::string cellText(std::size_t col) const;

    // In-place writes (code colours, row patching); each counts as a change. Out-of-range
    // columns are ignored.
    void setAttributes(std::size_t col, const Attributes& attributes);
    void setCell(std::size_t col, const Cell& cell);

  private:
    friend class ScreenBuffer;
    friend class Terminal;

    Cell* mutableCells() { return cells_; }
    void touch() { ++generation_; }

    Cell* cells_ = nullptr;
    std::uint32_t size_ = 0;
    bool wrapped_ = false;
    std::uint64_t generation_ = 0;
    const GraphemeTable* graphemes_ = nullptr;
};

}  // namespace quorlex::term
