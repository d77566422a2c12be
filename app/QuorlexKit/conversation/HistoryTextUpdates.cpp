// Rows made again in place: the growing reply's body as each piece comes, and every row for
// another appearance, the selection kept where its text reads the same.
#include "conversation/HistoryTextView.hpp"

#include <QTextCursor>

#include <algorithm>

#include "conversation/HistoryTextRows.hpp"
#include "conversation/HistoryTextTables.hpp"

namespace quorlex::conversation {

void HistoryTextView::updateBody(std::size_t row, std::size_t budget) {
    Row& r = rows_[row];
    const auto& record = records_[hidden_ + row];
    QTextCursor cursor(document());
    const int base = rowStart(row), oldEnd = rowEnd(row);
    cursor.setPosition(base);
    cursor.setPosition(oldEnd, QTextCursor::KeepAnchor);
    // A table in the body's open end is put in anew with each version: a selection in its cells
    // goes on in the new one, where its cells read the same up to the selection's end.
    auto& tables = historyMarkdown::TableObjects::of(*document());
    const auto cells = tables.selection();
    // -1: no selected table in the body's open end.
    int at = tables.selectedPosition(*document(), cursor.selectionStart()).value_or(-1);
    if (at >= cursor.selectionEnd()) at = -1;
    // Qt carries a cursor at the place of an insertion over the inserted text, and one inside
    // removed text to its start; a copy of the view's cursor moves as it does. The selection's
    // places are noted here as numbers and set again after.
    const QTextCursor was = textCursor();
    const bool had = was.hasSelection(), mixed = selectionAcrossTable().has_value();
    const int anchor = was.anchor(), focus = was.position();
    const int from = was.selectionStart(), to = was.selectionEnd();
    const bool inBody = had && from >= rowStart(row) && to > base && to <= oldEnd;
    const QString selected = inBody ? was.selectedText() : QString();
    auto body = insertBody(cursor, record, std::move(r.prefix), *cells_, budget, document()->defaultFont(), palette());
    r.prefix = std::move(body.prefix);
    r.finished = body.finished;
    r.revision = record.revision;
    r.shown = body.shown;
    r.length = cursor.position() - rowStart(row);
    placeRows(row + 1);
    // The body begins at the row's first block, whose format the new text set anew: the gap
    // above the row goes back on it.
    separateRows(row, row + 1);
    const int newEnd = cursor.position();
    // The text's own handling may have let the cells go as Qt moved its cursor.
    tables.select(cells);
    // A selected table outside the body's open end is left as it was.
    const bool cellsKept =
        at < 0 || (at < newEnd && tables.carrySelection(historyMarkdown::tableAt(*document(), at)));
    if (at >= 0 && cellsKept && tableDrag_ && tableDrag_->table == cells.table)
        tableDrag_->table = tables.selection().table;
    // Cells whose text changed lose their selection, and a drag held in them goes on as the text's.
    bool pressKept = false;
    if (!cellsKept) {
        if (tableDrag_ && tableDrag_->table == cells.table) {
            tableDrag_.reset();
            pressKept = true;
            // The text's drag goes on from the press, where Qt's caret no longer is: the caret
            // in the cells, or the selection's anchor at the table's edge once it left them.
            QTextCursor caret(document());
            caret.setPosition(std::min(anchor, newEnd));
            setCursorInPlace(caret);
        }
        if (!mixed) clearTableSelection();
    }
    if (!had) return;

    // Before the part put in anew the text is as it was; in it, the selection stays only where
    // its text reads the same; after the row, it moves with the row's end.
    const int start = base + body.retained;
    int shift = 0;
    bool keep = true;
    if (from >= oldEnd) {
        shift = newEnd - oldEnd;
    } else if (to > start) {
        keep = inBody && to <= newEnd;
        if (keep) {
            QTextCursor now(document());
            now.setPosition(from);
            now.setPosition(to, QTextCursor::KeepAnchor);
            keep = now.selectedText() == selected;
        }
    }
    // Text and cells selected together stay or go together.
    keep = keep && (!mixed || cellsKept);
    if (mixed && !keep) clearTableSelection();
    // A held drag goes on from its press, set above.
    if (!keep && pressKept) return;
    QTextCursor now = textCursor();
    if (keep && now.anchor() == anchor + shift && now.position() == focus + shift) return;
    if (keep) {
        now.setPosition(anchor + shift);
        now.setPosition(focus + shift, QTextCursor::KeepAnchor);
    } else {
        // A selection let go collapses where it began; one that began in the part put in anew,
        // at most at that part's new end.
        now.setPosition(from >= oldEnd ? from + shift : std::min(from, newEnd));
    }
    setCursorInPlace(now);
}

// The text's colours and sizes are set as it is made: another appearance or text size makes
// every row anew as far as it was shown, the reading place kept.
void HistoryTextView::renderAgain() {
    if (records_.empty() || rendering_) return;
    // Every row keeps its length, so a selection stays where it was while its text reads the same.
    std::vector<std::size_t> shown;
    shown.reserve(rows_.size());
    for (const Row& r : rows_) shown.push_back(r.finished ? std::string::npos : r.shown);
    const QTextCursor was = textCursor();
    const QString selected = was.selectedText();
    const int anchor = was.anchor(), focus = was.position();
    auto& tables = historyMarkdown::TableObjects::of(*document());
    const auto cellsAt = tables.selectedPosition(*document());
    // A held drag's cursor from its press, as numbers: the document is cleared.
    const int pressedAnchor = tableDrag_ ? tableDrag_->pressed.anchor() : 0;
    const int pressedPosition = tableDrag_ ? tableDrag_->pressed.position() : 0;
    renderWhole_ = std::move(shown);
    setRecords(records_);
    renderWhole_.reset();
    if (!cellsAt || !tables.carrySelection(historyMarkdown::tableAt(*document(), *cellsAt))) tables.select({});
    // A drag held in a table goes on in the one made anew at its place.
    if (tableDrag_) {
        if (auto table = historyMarkdown::tableAt(*document(), tableDrag_->position)) {
            tableDrag_->table = std::move(table);
            tableDrag_->pressed = QTextCursor(document());
            tableDrag_->pressed.setPosition(pressedAnchor);
            tableDrag_->pressed.setPosition(pressedPosition, QTextCursor::KeepAnchor);
        } else {
            tableDrag_.reset();
        }
    }
    if (selected.isEmpty() || std::max(anchor, focus) >= document()->characterCount()) return;
    QTextCursor now(document());
    now.setPosition(anchor);
    now.setPosition(focus, QTextCursor::KeepAnchor);
    if (now.selectedText() == selected) setCursorInPlace(now);
}

}  // namespace quorlex::conversation
