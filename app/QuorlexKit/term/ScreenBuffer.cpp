// Line storage, scrolling with scroll-back, blanking and resizing of one screen.
#include "term/ScreenBuffer.hpp"

#include <algorithm>

namespace quorlex::term {

// Keeps a screen's lines and moves them between the visible rows, the scroll-back ring and a spare
// list by pointer. New lines come from freshLine, which takes spares before it cuts more from a
// chunk. When the ring is full, scrollUp takes the oldest line back and blanks it for the bottom
// row. Resizing copies the content into a new buffer, because the cells of a chunk are laid out
// for one width.
ScreenBuffer::ScreenBuffer(unsigned cols, unsigned rows, std::size_t historyLimit,
                           const GraphemeTable* graphemes)
    : cols_(cols), historyLimit_(historyLimit), graphemes_(graphemes) {
    rows_.reserve(rows);
    for (unsigned r = 0; r < rows; ++r) rows_.push_back(freshLine());
}

// A line from the spare list still holds its old cells, so the caller has to blank it; one from a
// new chunk is blank already. The count starts at kChunkLines, so the first call allocates a
// chunk.
Line* ScreenBuffer::freshLine() {
    if (!spare_.empty()) {
        Line* line = spare_.back();
        spare_.pop_back();
        return line;
    }
    if (chunkUsed_ == kChunkLines) {
        auto chunk = std::make_unique<Chunk>();
        chunk->cells.assign(kChunkLines * cols_, Cell{});
        chunk->lines = std::vector<Line>(kChunkLines);
        for (std::size_t i = 0; i < kChunkLines; ++i) {
            Line& line = chunk->lines[i];
            // Lines point into the chunk's cell vector, which must never grow afterwards. Chunks
            // are held by pointer, so adding one to chunks_ moves no cells.
            line.cells_ = chunk->cells.data() + i * cols_;
            line.size_ = cols_;
            line.graphemes_ = graphemes_;
        }
        chunks_.push_back(std::move(chunk));
        chunkUsed_ = 0;
    }
    return &chunks_.back()->lines[chunkUsed_++];
}

const Line& ScreenBuffer::historyLine(std::size_t i) const {
    std::size_t at = historyStart_ + i;
    if (at >= history_.size()) at -= history_.size();
    return *history_[at];
}

const Cell* ScreenBuffer::blankRow(Color background) {
    if (blankRow_.size() != cols_ || blankColor_ != background) {
        blankRow_.assign(cols_, Cell::blank(background));
        blankColor_ = background;
    }
    return blankRow_.data();
}

void ScreenBuffer::blankLine(Line& line, Color background) {
    const Cell* blank = blankRow(background);
    std::copy(blank, blank + line.size_, line.cells_);
    line.wrapped_ = false;
    line.touch();
}

// Takes the line in and hands back the one it displaces, or null while there is room. The limit
// must not be zero, or there would be no slot to replace: scrollUp checks this, and in resized the
// loop then has nothing to push.
void ScreenBuffer::pushHistory(Line* line, Line*& recycled) {
    recycled = nullptr;
    if (historyCount_ < historyLimit_) {
        if (history_.size() < historyLimit_) {
            history_.push_back(line);
        } else {
            std::size_t at = historyStart_ + historyCount_;
            history_[at >= history_.size() ? at - history_.size() : at] = line;
        }
        ++historyCount_;
        return;
    }
    // The oldest slot becomes the newest, and the start moves on to the next oldest.
    recycled = history_[historyStart_];
    history_[historyStart_] = line;
    historyStart_ = historyStart_ + 1 == history_.size() ? 0 : historyStart_ + 1;
}

Line* ScreenBuffer::takeNewestHistory() {
    if (historyCount_ == 0) return nullptr;
    std::size_t at = historyStart_ + historyCount_ - 1;
    if (at >= history_.size()) at -= history_.size();
    --historyCount_;
    return history_[at];
}

std::size_t ScreenBuffer::scrollUp(unsigned top, unsigned bottom, unsigned n, Color background,
                                   bool keep) {
    n = std::min(n, bottom - top + 1);
    // Lines leaving a region that starts below the top row are not the screen's oldest, so they
    // stay out of the scroll-back.
    keep = keep && top == 0 && historyLimit_ > 0;
    std::size_t dropped = 0;
    for (unsigned i = 0; i < n; ++i) {
        Line* leaving = rows_[top];
        // Without scroll-back the line that leaves at the top is itself reused at the bottom, so
        // nothing is allocated.
        Line* entering = leaving;
        if (keep) {
            Line* recycled = nullptr;
            pushHistory(leaving, recycled);
            if (recycled) ++dropped;
            entering = recycled ? recycled : freshLine();
        }
        std::move(rows_.begin() + top + 1, rows_.begin() + bottom + 1, rows_.begin() + top);
        rows_[bottom] = entering;
        // Blanked last, since a reused line still shows its old text.
        blankLine(*entering, background);
    }
    return dropped;
}

void ScreenBuffer::scrollDown(unsigned top, unsigned bottom, unsigned n, Color background) {
    n = std::min(n, bottom - top + 1);
    for (unsigned i = 0; i < n; ++i) {
        Line* entering = rows_[bottom];
        // The ranges overlap and shift towards the end, so the copy has to run backwards. The
        // bottom line was saved before it is overwritten and comes back as the top row.
        std::move_backward(rows_.begin() + top, rows_.begin() + bottom, rows_.begin() + bottom + 1);
        rows_[top] = entering;
        blankLine(*entering, background);
    }
}

void ScreenBuffer::blank(unsigned row, unsigned from, unsigned to, Color background) {
    to = std::min(to, cols_);
    if (row >= rows_.size() || from >= to) return;
    Line& line = *rows_[row];
    const Cell* blank = blankRow(background);
    std::copy(blank + from, blank + to, line.cells_ + from);
    // A partly blanked row keeps its wrap mark; only blanking the full width removes it.
    if (from == 0 && to == cols_) line.wrapped_ = false;
    line.touch();
}

void ScreenBuffer::blankAll(Color background) {
    for (Line* line : rows_) blankLine(*line, background);
}

// The lines go to the spare list, not back to the heap, so later scrolling reuses them before it
// allocates.
void ScreenBuffer::clearHistory() {
    while (Line* line = takeNewestHistory()) spare_.push_back(line);
    historyStart_ = 0;
    history_.clear();
}

// Cells of the target beyond the copied width are left as they are, which is blank for the fresh
// lines resized passes in.
void ScreenBuffer::copyCells(const Line& from, Line& to) {
    std::size_t width = std::min(from.size_, to.size_);
    std::copy(from.cells_, from.cells_ + width, to.cells_);
    // A wide character cut by the new width keeps its attributes, not its character.
    if (width > 0 && to.cells_[width - 1].width == 2) {
        to.cells_[width - 1].ch = U' ';
        to.cells_[width - 1].width = 1;
    }
    to.wrapped_ = from.wrapped_;
}

// Needs at least one row and a cursor inside the screen. With 100 lines of history, 24 rows and
// the cursor on row 10, shrinking to 10 rows lowers end from 124 to 111 and sets first to 101: one
// row joins the scroll-back and the cursor lands on row 9. Growing to 30 rows sets first to 94,
// which brings six lines back.
std::unique_ptr<ScreenBuffer> ScreenBuffer::resized(unsigned cols, unsigned rows,
                                                    unsigned& cursorRow,
                                                    unsigned& savedRow) const {
    // The content as one sequence of lines: scroll-back, then the rows.
    std::vector<const Line*> all;
    all.reserve(historyCount_ + rows_.size());
    for (std::size_t i = 0; i < historyCount_; ++i) all.push_back(&historyLine(i));
    std::size_t cursor = historyCount_ + cursorRow;
    std::size_t end = historyCount_ + rows_.size();
    for (const Line* line : rows_) all.push_back(line);
    // Rows below the cursor go first when the screen shrinks.
    while (end - historyCount_ > rows && end > cursor + 1) --end;
    std::size_t first = end > rows ? end - rows : 0;
    // A screen without scroll-back keeps only what stays visible.
    std::size_t historyFirst = historyLimit_ > 0 ? 0 : first;
    // Over the limit, the oldest lines are the ones left out.
    if (first - historyFirst > historyLimit_) historyFirst = first - historyLimit_;

    auto fresh = std::make_unique<ScreenBuffer>(cols, 0, historyLimit_, graphemes_);
    for (std::size_t i = historyFirst; i < first; ++i) {
        Line* line = fresh->freshLine();
        copyCells(*all[i], *line);
        Line* recycled = nullptr;
        fresh->pushHistory(line, recycled);
    }
    for (std::size_t i = first; i < first + rows; ++i) {
        Line* line = fresh->freshLine();
        // Past the end of the content the fresh line stays blank, which fills a screen taller than
        // everything there is.
        if (i < end) copyCells(*all[i], *line);
        fresh->rows_.push_back(line);
    }
    cursorRow = static_cast<unsigned>(std::min<std::size_t>(cursor - first, rows - 1));
    const std::size_t saved = historyCount_ + std::min<std::size_t>(savedRow, rows_.size() - 1);
    // The test comes before the subtraction, which would wrap around for a line above the new
    // screen.
    savedRow = saved < first ? 0 : static_cast<unsigned>(std::min<std::size_t>(saved - first, rows - 1));
    return fresh;
}

}  // namespace quorlex::term
