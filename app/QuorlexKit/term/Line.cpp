// Reads and in-place writes of a line.
#include "term/Line.hpp"

#include <algorithm>

#include "term/CellText.hpp"

namespace quorlex::term {

std::size_t Line::trimmedLength() const {
    // Only the character counts, so coloured trailing spaces are trimmed too. A final wide
    // character loses just its filler: "a", wide, filler gives 2.
    std::size_t n = size_;
    while (n > 0 && (cells_[n - 1].ch == U' ' || cells_[n - 1].isFiller())) --n;
    return n;
}

std::string Line::text(std::size_t from, std::size_t to, bool trim) const {
    if (to > size_) to = size_;
    if (trim) to = std::min(to, trimmedLength());
    std::string out;
    // Must precede the reserve, where the unsigned to - from would wrap around.
    if (from >= to) return out;
    out.reserve(to - from);
    for (std::size_t c = from; c < to; ++c) {
        if (cells_[c].isFiller()) continue;
        graphemes_->appendUtf8(out, cells_[c].ch);
    }
    return out;
}

std::string Line::cellText(std::size_t col) const {
    std::string out;
    if (col < size_ && !cells_[col].isFiller()) graphemes_->appendUtf8(out, cells_[col].ch);
    return out;
}

void Line::setAttributes(std::size_t col, const Attributes& attributes) {
    if (col >= size_) return;
    cells_[col].attributes = attributes;
    // Counts even when the new cell equals the old one; without it, readers caching by generation
    // would keep stale results.
    touch();
}

void Line::setCell(std::size_t col, const Cell& cell) {
    if (col >= size_) return;
    cells_[col] = cell;
    touch();
}

}  // namespace quorlex::term
