/*
 * Turns key presses into send requests, line breaks or ordinary editing. The decision is a
 * function of key, modifiers and composing state, which keyPressEvent carries out; input method
 * and focus events keep that state current.
 */
#include "agents/ComposerTextEdit.hpp"

#include <QInputMethodEvent>
#include <QKeyEvent>

#include "ui/Painting.hpp"

namespace quorlex::agents {

// The order of the tests matters: Ctrl comes first, so Ctrl+Shift+Enter queues, and the composing
// state only decides for Return with neither modifier.
ComposerKey composerKeyAction(int key, Qt::KeyboardModifiers modifiers, bool composing) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return ComposerKey::standard;
    if (modifiers & Qt::ControlModifier) return ComposerKey::queue;
    if (modifiers & Qt::ShiftModifier) return ComposerKey::newline;
    return composing ? ComposerKey::standard : ComposerKey::sendAuto;
}

ComposerTextEdit::ComposerTextEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("composerText"));
    setFont(ui::uiFont(12.5));
    setTabChangesFocus(true);
    setUndoRedoEnabled(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setAttribute(Qt::WA_InputMethodEnabled, true);
}

void ComposerTextEdit::setTextIfChanged(const QString& text) {
    if (toPlainText() == text) return;
    setPlainText(text);
    // setPlainText leaves the caret at the start, so it is moved to where typing would go on.
    moveCursor(QTextCursor::End);
}

void ComposerTextEdit::keyPressEvent(QKeyEvent* event) {
    switch (composerKeyAction(event->key(), event->modifiers(), composing_)) {
        case ComposerKey::queue:
            event->accept();
            emit submitRequested(SteerMode::queue);
            return;
        case ComposerKey::sendAuto:
            event->accept();
            emit submitRequested(SteerMode::auto_);
            return;
        case ComposerKey::newline:
            event->accept();
            // Inserting through the cursor replaces a selection and can be undone like typed text.
            textCursor().insertText(QStringLiteral("\n"));
            return;
        case ComposerKey::standard:
            QPlainTextEdit::keyPressEvent(event);
            return;
    }
}

void ComposerTextEdit::inputMethodEvent(QInputMethodEvent* event) {
    // An empty preedit string means the composition was committed or cancelled, so the next plain
    // Return may send again.
    composing_ = !event->preeditString().isEmpty();
    QPlainTextEdit::inputMethodEvent(event);
}

void ComposerTextEdit::focusOutEvent(QFocusEvent* event) {
    // The input method commits or drops its composition when focus leaves.
    composing_ = false;
    QPlainTextEdit::focusOutEvent(event);
}

}  // namespace quorlex::agents
