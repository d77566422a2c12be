// The keys and clicks with which the history text gives the keyboard back to the session's
// prompt, a click on an image, and selecting in a table's cells.
#include "conversation/HistoryTextView.hpp"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "conversation/ConversationImagePresentation.hpp"
#include "conversation/ConversationMessageActions.hpp"
#include "conversation/HistoryTextRows.hpp"
#include "conversation/HistoryTextTables.hpp"
#include "terminal/SessionPromptFocus.hpp"

namespace quorlex::conversation {

// Ctrl+C with a table's cells selected is the view's, before a window's Copy that knows only
// the text's selection.
bool HistoryTextView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy) &&
        !historyMarkdown::TableObjects::of(*document()).selectedText(*document()).isEmpty()) {
        event->accept();
        return true;
    }
    return QTextBrowser::event(event);
}

void HistoryTextView::keyPressEvent(QKeyEvent* event) {
    if (promptFocus_) {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
            promptFocus_->focus(*this, false))
            return;
        if (event->matches(QKeySequence::Paste) && pasteIntoPrompt()) return;
    }
    if (event->matches(QKeySequence::Copy) && copyTableSelection()) return;
    if (event->key() == Qt::Key_C && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) &&
        actions_->copySelectedMessage())
        return;
    if (!navigate(*event)) QTextBrowser::keyPressEvent(event);
}

// A plain click on an image opens it larger; anything else is the text's own, and a plain click
// that is no drag and no link hands the keyboard back to the prompt after it.
// A table's links are its own: the text knows the table as one character.
QString HistoryTextView::tableLinkAt(QPointF viewportPoint) const {
    const QPointF at =
        viewportPoint + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const int position = document()->documentLayout()->hitTest(at, Qt::FuzzyHit);
    return historyMarkdown::TableObjects::linkAt(*document(), at, position);
}

void HistoryTextView::clearTableSelection() {
    auto& tables = historyMarkdown::TableObjects::of(*document());
    const auto& was = tables.selection();
    if (!was.table) return;
    const QRectF drawn = was.table->drawn;
    tables.select({});
    viewport()->update(drawn.translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value())
                           .toAlignedRect());
}

// The text's cursor set without moving the view: the cursor of a table is as tall as the table,
// and making it visible could scroll. That passing scroll tells of no new place.
void HistoryTextView::setCursorInPlace(const QTextCursor& cursor) {
    const int x = horizontalScrollBar()->value(), y = verticalScrollBar()->value();
    const bool wasRestoring = std::exchange(restoring_, true);
    setTextCursor(cursor);
    horizontalScrollBar()->setValue(x);
    verticalScrollBar()->setValue(y);
    restoring_ = wasRestoring;
}

void HistoryTextView::dropTextSelection() {
    if (!textCursor().hasSelection()) return;
    QTextCursor caret = textCursor();
    caret.clearSelection();
    setCursorInPlace(caret);
}

// Moves the selection's focus to the place under the point, when that is in the table the press
// began in. Beside the table, at a row's height, is the nearest cell of that row: a drag that
// overshoots a cell sideways goes on selecting to the row's end.
bool HistoryTextView::selectInTable(QPointF viewportPoint) {
    if (!tableDrag_) return false;
    // A piece streamed in while the button is held makes the table anew, and the new one knows
    // where it lies only once drawn: draw it now rather than read the drag as leaving it.
    if (tableDrag_->table->drawn.isEmpty()) viewport()->repaint();
    QPointF at = viewportPoint + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    if (const QRectF& drawn = tableDrag_->table->drawn; !drawn.isEmpty())
        at.setX(std::clamp(at.x(), drawn.left(), std::max(drawn.left(), drawn.right() - 1)));
    const auto place = tableDrag_->table->placeAt(at);
    if (!place) return false;
    auto& tables = historyMarkdown::TableObjects::of(*document());
    if (textCursor().hasSelection()) {
        // Back from the text around the table: its selection gives way to the cells'.
        setCursorInPlace(tableDrag_->pressed);
    } else if (tables.selection().table == tableDrag_->table && tables.selection().focus == *place) {
        return true;
    }
    if (const auto& word = tableDrag_->word) {
        // From a double click the selection keeps its word and takes whole words to the pointer.
        const auto [start, end] = tableDrag_->table->wordAt(*place);
        if (*place < word->first)
            tables.select({tableDrag_->table, word->second, start});
        else
            tables.select({tableDrag_->table, word->first, std::max(end, word->second)});
    } else {
        tables.select({tableDrag_->table, tableDrag_->from, *place});
    }
    viewport()->update(tableDrag_->table->drawn.translated(-horizontalScrollBar()->value(),
                                                           -verticalScrollBar()->value())
                           .toAlignedRect());
    return true;
}

bool HistoryTextView::scrollTableDrag(QPointF viewportPoint) {
    const double y = viewportPoint.y(), height = viewport()->height();
    const int past = qRound(y < 0 ? y : y > height ? y - height : 0);
    QScrollBar& bar = *verticalScrollBar();
    const int was = bar.value();
    if (past != 0) bar.setValue(was + past);
    if (bar.value() == was) {
        stopTableScroll();
        return false;
    }
    tableScrollAt_ = viewportPoint;
    if (!tableScroll_) {
        tableScroll_ = new QTimer(this);
        // As often as the text's own selection scrolls.
        tableScroll_->setInterval(100);
        connect(tableScroll_, &QTimer::timeout, this, [this] {
            if (tableDrag_ && scrollTableDrag(tableScrollAt_)) selectInTable(tableScrollAt_);
            else stopTableScroll();
        });
    }
    if (!tableScroll_->isActive()) tableScroll_->start();
    return true;
}

void HistoryTextView::stopTableScroll() {
    if (tableScroll_) tableScroll_->stop();
}

// The drag went on out of the table: the text's selection from the table's side the point is
// on, the cells from the press to that end of the table.
void HistoryTextView::leaveTable(QPointF viewportPoint) {
    clearTableSelection();
    QTextCursor anchor(document());
    // Rows put in above since the press moved the table.
    if (historyMarkdown::tableAt(*document(), tableDrag_->position) != tableDrag_->table) return;
    const QPointF at = viewportPoint + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QRectF& drawn = tableDrag_->table->drawn;
    const bool after = at.y() >= drawn.bottom() || (at.y() >= drawn.top() && at.x() >= drawn.right());
    anchor.setPosition(tableDrag_->position + (after ? 1 : 0));
    setCursorInPlace(anchor);
}

// After the text's own handling of a drag: where its selection stops at a table, the table's
// part from its near end to the point (pressed in the text) or from the press to the end the
// text's selection runs off from (pressed in a cell).
void HistoryTextView::selectAcrossTable(QPointF viewportPoint) {
    QTextCursor cursor = textCursor();
    auto& tables = historyMarkdown::TableObjects::of(*document());
    std::shared_ptr<const historyMarkdown::Table> table;
    historyMarkdown::CellPlace anchor, focus;
    if (tableDrag_) {
        const int position = tableDrag_->position;
        if (!cursor.hasSelection() || historyMarkdown::tableAt(*document(), position) != tableDrag_->table ||
            (cursor.anchor() != position && cursor.anchor() != position + 1))
            return;
        table = tableDrag_->table;
        anchor = tableDrag_->from;
        focus = cursor.anchor() == position ? historyMarkdown::CellPlace{} : table->end();
        // Out of the table from a double click, the word stays whole, and the text goes by whole
        // words as from a double click in it: the text took the click as a single press.
        if (const auto& word = tableDrag_->word) {
            anchor = cursor.anchor() == position ? word->second : word->first;
            const int was = cursor.position();
            cursor.movePosition(cursor.anchor() == position ? QTextCursor::StartOfWord : QTextCursor::EndOfWord,
                                QTextCursor::KeepAnchor);
            if (cursor.position() != was) setCursorInPlace(cursor);
        }
    } else {
        const QPointF at = viewportPoint + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
        const int hit = document()->documentLayout()->hitTest(at, Qt::FuzzyHit);
        auto [over, position] = historyMarkdown::TableObjects::tableAt(*document(), at, hit);
        const auto place = over ? over->placeAt(at) : std::nullopt;
        if (!place || !cursor.hasSelection()) {
            // Back where the press was, the text has no selection to go on from.
            if (!selectionAcrossTable()) clearTableSelection();
            return;
        }
        const bool fromAbove = cursor.anchor() <= position;
        cursor.setPosition(position + (fromAbove ? 0 : 1), QTextCursor::KeepAnchor);
        setCursorInPlace(cursor);
        table = std::move(over);
        anchor = fromAbove ? historyMarkdown::CellPlace{} : table->end();
        focus = *place;
    }
    tables.select({table, anchor, focus});
    viewport()->update(table->drawn.translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value())
                           .toAlignedRect());
}

std::optional<std::pair<int, int>> HistoryTextView::selectionAcrossTable() const {
    const auto& table = historyMarkdown::TableObjects::of(*document()).selection().table;
    const QTextCursor cursor = textCursor();
    if (!table || !cursor.hasSelection()) return std::nullopt;
    const int from = cursor.selectionStart(), to = cursor.selectionEnd();
    if (historyMarkdown::tableAt(*document(), to) == table) return std::pair(from, to + 1);
    if (from > 0 && historyMarkdown::tableAt(*document(), from - 1) == table) return std::pair(from - 1, to);
    return std::nullopt;
}

bool HistoryTextView::canCopySelection() const {
    return textCursor().hasSelection() ||
           !historyMarkdown::TableObjects::of(*document()).selectedText(*document()).isEmpty();
}

void HistoryTextView::copySelection() {
    if (!copyTableSelection()) copy();
}

bool HistoryTextView::canPasteIntoPrompt() const {
    return promptFocus_ && promptFocus_->acceptsInput();
}

bool HistoryTextView::pasteIntoPrompt() {
    return promptFocus_ && promptFocus_->focus(*this, true);
}

bool HistoryTextView::copyTableSelection() {
    // With the text's selection the cells' part, if any, is copied with it.
    if (textCursor().hasSelection()) return false;
    const QString text = historyMarkdown::TableObjects::of(*document()).selectedText(*document());
    if (text.isEmpty()) return false;
    QApplication::clipboard()->setText(text);
    return true;
}

// From the cells' anchor when the selection began in the cells (the text's selection, if any,
// runs from the table's edge), else from the text's anchor.
bool HistoryTextView::extendSelection(QMouseEvent* event) {
    using historyMarkdown::CellPlace;
    auto& tables = historyMarkdown::TableObjects::of(*document());
    const historyMarkdown::TableObjects::Selection was = tables.selection();
    const auto wasAt = tables.selectedPosition(*document());
    const QTextCursor before = textCursor();
    const bool fromCells = was.table && wasAt &&
                           (!before.hasSelection() || before.anchor() == *wasAt || before.anchor() == *wasAt + 1);
    const QPointF at = event->position() + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const int hit = document()->documentLayout()->hitTest(at, Qt::FuzzyHit);
    auto [table, tableAt] = historyMarkdown::TableObjects::tableAt(*document(), at, hit);
    const auto place = table ? table->placeAt(at) : std::nullopt;
    if (!fromCells && !place) return false;
    clearTableSelection();
    if (fromCells && table == was.table && place) {
        // Within the table the selection began in: its cells only.
        QTextCursor caret(document());
        caret.setPosition(*wasAt);
        setCursorInPlace(caret);
        QTextBrowser::mousePressEvent(event);
        setCursorInPlace(caret);
        tableDrag_ = std::make_unique<TableDrag>(TableDrag{table, tableAt, was.anchor, caret});
        tables.select({table, was.anchor, *place});
    } else if (fromCells) {
        // Out of it, as a drag out of it: the text from the table's edge, the cells to that end.
        const bool after = hit > *wasAt;
        QTextCursor edge(document());
        edge.setPosition(*wasAt + (after ? 1 : 0));
        setCursorInPlace(edge);
        QTextBrowser::mousePressEvent(event);
        tableDrag_ = std::make_unique<TableDrag>(TableDrag{was.table, *wasAt, was.anchor, edge});
        table = was.table;
        tables.select({table, was.anchor, after ? table->end() : CellPlace{}});
    } else {
        // From the text into a cell, as a drag from the text: up to the table, then its cells.
        QTextBrowser::mousePressEvent(event);
        const bool fromAbove = before.anchor() <= tableAt;
        QTextCursor cursor(document());
        cursor.setPosition(before.anchor());
        cursor.setPosition(tableAt + (fromAbove ? 0 : 1), QTextCursor::KeepAnchor);
        setCursorInPlace(cursor);
        tables.select({table, fromAbove ? CellPlace{} : table->end(), *place});
    }
    viewport()->update(table->drawn.translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value())
                           .toAlignedRect());
    return true;
}

bool HistoryTextView::selectCellParagraph(QMouseEvent* event) {
    const auto doubleAt = std::exchange(cellDoubleClickAt_, std::nullopt);
    if (!doubleAt || cellDoubleClicked_.elapsed() > QApplication::doubleClickInterval() ||
        (event->position() - *doubleAt).manhattanLength() >= QApplication::startDragDistance())
        return false;
    const QPointF at = event->position() + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const int position = document()->documentLayout()->hitTest(at, Qt::FuzzyHit);
    const auto table = historyMarkdown::TableObjects::tableAt(*document(), at, position).first;
    const auto place = table ? table->placeAt(at) : std::nullopt;
    if (!place) return false;
    clearTableSelection();
    dropTextSelection();
    const int length = static_cast<int>(table->rows[place->row][place->column].text.size());
    historyMarkdown::TableObjects::of(*document())
        .select({table, {place->row, place->column, 0}, {place->row, place->column, length}});
    cellParagraphHeld_ = true;
    viewport()->update();
    return true;
}

void HistoryTextView::mousePressEvent(QMouseEvent* event) {
    clickFrom_.reset();
    pressedTableLink_.clear();
    tableDrag_.reset();
    cellParagraphHeld_ = false;
    stopTableScroll();
    if (event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier && selectCellParagraph(event))
        return;
    cellDoubleClickAt_.reset();
    if (event->button() == Qt::LeftButton && event->modifiers() == Qt::ShiftModifier && extendSelection(event))
        return;
    // A click anywhere lets a table's selection go; the menu's button keeps it.
    if (event->button() == Qt::LeftButton) clearTableSelection();
    if (event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier) {
        const QPointF at = event->position() + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
        const int position = document()->documentLayout()->hitTest(at, Qt::FuzzyHit);
        if (auto cell = cells_->cellAt(at, position)) {
            ConversationImagePreview::shared().show(std::move(cell->first), cell->second, window());
            return;
        }
        pressedTableLink_ = historyMarkdown::TableObjects::linkAt(*document(), at, position);
        if (auto [table, tableAt] = historyMarkdown::TableObjects::tableAt(*document(), at, position); table) {
            // A press in the text's selection would begin dragging it out.
            dropTextSelection();
            QTextBrowser::mousePressEvent(event);
            if (const auto place = table->placeAt(at)) {
                tableDrag_ =
                    std::make_unique<TableDrag>(TableDrag{std::move(table), tableAt, *place, textCursor()});
                historyMarkdown::TableObjects::of(*document()).select({tableDrag_->table, *place, *place});
            }
            if (promptFocus_ && pressedTableLink_.isEmpty()) clickFrom_ = event->position().toPoint();
            return;
        }
        if (promptFocus_ && pressedTableLink_.isEmpty() &&
            anchorAt(event->position().toPoint()).isEmpty())
            clickFrom_ = event->position().toPoint();
    }
    QTextBrowser::mousePressEvent(event);
}

void HistoryTextView::mouseMoveEvent(QMouseEvent* event) {
    if (clickFrom_ && (event->position().toPoint() - *clickFrom_).manhattanLength() >= QApplication::startDragDistance())
        clickFrom_.reset();
    // The third click's paragraph stays while its button is held.
    if (cellParagraphHeld_ && (event->buttons() & Qt::LeftButton)) return;
    if (tableDrag_ && (event->buttons() & Qt::LeftButton)) {
        if (selectInTable(event->position())) {
            // Rows the scroll brings in are selected up to the pointer.
            if (scrollTableDrag(event->position())) selectInTable(event->position());
            return;
        }
        stopTableScroll();
        leaveTable(event->position());
    }
    QTextBrowser::mouseMoveEvent(event);
    if (event->buttons() & Qt::LeftButton) selectAcrossTable(event->position());
    if (event->buttons() != Qt::NoButton) return;
    // The browser resets the cursor only when its own hovered anchor changes, and knows no table
    // link: the hand set here is taken back here.
    if (!tableLinkAt(event->position()).isEmpty()) {
        if (!cursorOffTableLink_) cursorOffTableLink_ = viewport()->cursor();
        viewport()->setCursor(Qt::PointingHandCursor);
    } else if (auto before = std::exchange(cursorOffTableLink_, std::nullopt)) {
        if (anchorAt(event->position().toPoint()).isEmpty()) viewport()->setCursor(*before);
    }
}

void HistoryTextView::mouseReleaseEvent(QMouseEvent* event) {
    const auto from = std::exchange(clickFrom_, std::nullopt);
    const QString link = std::exchange(pressedTableLink_, QString());
    if (event->button() == Qt::LeftButton) {
        tableDrag_.reset();
        cellParagraphHeld_ = false;
        stopTableScroll();
    }
    QTextBrowser::mouseReleaseEvent(event);
    if (!link.isEmpty() && event->button() == Qt::LeftButton &&
        tableLinkAt(event->position()) == link) {
        emit anchorClicked(QUrl(link));
        return;
    }
    if (!from || event->button() != Qt::LeftButton || !promptFocus_ || !promptFocus_->focus(*this, false)) return;
    setCursorInPlace(cursorForPosition(*from));
}

// A double click in a table's cell selects the word there; the text would take the table whole.
void HistoryTextView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier) {
        const QPointF at = event->position() + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
        const int position = document()->documentLayout()->hitTest(at, Qt::FuzzyHit);
        if (auto [table, tableAt] = historyMarkdown::TableObjects::tableAt(*document(), at, position); table) {
            if (const auto place = table->placeAt(at)) {
                const auto [from, to] = table->wordAt(*place);
                dropTextSelection();
                // The text takes it as a press, as in a single click, so a drag out of the table
                // goes on as the text's selection.
                QMouseEvent press(QEvent::MouseButtonPress, event->position(), event->scenePosition(),
                                  event->globalPosition(), event->button(), event->buttons(), event->modifiers());
                QTextBrowser::mousePressEvent(&press);
                tableDrag_ = std::make_unique<TableDrag>(TableDrag{table, tableAt, from, textCursor()});
                tableDrag_->word = std::pair(from, to);
                historyMarkdown::TableObjects::of(*document()).select({table, from, to});
                viewport()->update();
                cellDoubleClickAt_ = event->position();
                cellDoubleClicked_.start();
            }
            clickFrom_.reset();
            return;
        }
    }
    QTextBrowser::mouseDoubleClickEvent(event);
}

}  // namespace quorlex::conversation
