// The keys and clicks with which the history text gives the keyboard back to the session's
// prompt, and a click on an image.
#include "conversation/HistoryTextView.hpp"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <utility>

#include "conversation/ConversationImagePresentation.hpp"
#include "conversation/ConversationMessageActions.hpp"
#include "conversation/HistoryTextTables.hpp"
#include "terminal/SessionPromptFocus.hpp"

namespace quorlex::conversation {

void HistoryTextView::keyPressEvent(QKeyEvent* event) {
    if (promptFocus_) {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
            promptFocus_->focus(*this, false))
            return;
        if (event->matches(QKeySequence::Paste) && promptFocus_->focus(*this, true)) return;
    }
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

void HistoryTextView::mousePressEvent(QMouseEvent* event) {
    clickFrom_.reset();
    pressedTableLink_.clear();
    if (event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier) {
        const QPointF at = event->position() + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
        const int position = document()->documentLayout()->hitTest(at, Qt::FuzzyHit);
        if (auto cell = cells_->cellAt(at, position)) {
            ConversationImagePreview::shared().show(std::move(cell->first), cell->second, window());
            return;
        }
        pressedTableLink_ = historyMarkdown::TableObjects::linkAt(*document(), at, position);
        if (promptFocus_ && pressedTableLink_.isEmpty() &&
            anchorAt(event->position().toPoint()).isEmpty())
            clickFrom_ = event->position().toPoint();
    }
    QTextBrowser::mousePressEvent(event);
}

void HistoryTextView::mouseMoveEvent(QMouseEvent* event) {
    if (clickFrom_ && (event->position().toPoint() - *clickFrom_).manhattanLength() >= QApplication::startDragDistance())
        clickFrom_.reset();
    QTextBrowser::mouseMoveEvent(event);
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
    QTextBrowser::mouseReleaseEvent(event);
    if (!link.isEmpty() && event->button() == Qt::LeftButton &&
        tableLinkAt(event->position()) == link) {
        emit anchorClicked(QUrl(link));
        return;
    }
    if (!from || event->button() != Qt::LeftButton || !promptFocus_ || !promptFocus_->focus(*this, false)) return;
    auto caret = cursorForPosition(*from);
    setTextCursor(caret);
}

}  // namespace quorlex::conversation
