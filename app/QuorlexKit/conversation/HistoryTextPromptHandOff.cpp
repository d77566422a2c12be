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
void HistoryTextView::mousePressEvent(QMouseEvent* event) {
    clickFrom_.reset();
    if (event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier) {
        const QPointF at = event->position() + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
        const int position = document()->documentLayout()->hitTest(at, Qt::FuzzyHit);
        if (auto cell = cells_->cellAt(at, position)) {
            ConversationImagePreview::shared().show(std::move(cell->first), cell->second, window());
            return;
        }
        if (promptFocus_ && anchorAt(event->position().toPoint()).isEmpty()) clickFrom_ = event->position().toPoint();
    }
    QTextBrowser::mousePressEvent(event);
}

void HistoryTextView::mouseMoveEvent(QMouseEvent* event) {
    if (clickFrom_ && (event->position().toPoint() - *clickFrom_).manhattanLength() >= QApplication::startDragDistance())
        clickFrom_.reset();
    QTextBrowser::mouseMoveEvent(event);
}

void HistoryTextView::mouseReleaseEvent(QMouseEvent* event) {
    const auto from = std::exchange(clickFrom_, std::nullopt);
    QTextBrowser::mouseReleaseEvent(event);
    if (!from || event->button() != Qt::LeftButton || !promptFocus_ || !promptFocus_->focus(*this, false)) return;
    auto caret = cursorForPosition(*from);
    setTextCursor(caret);
}

}  // namespace quorlex::conversation
