#include "shell/FocusedEditing.hpp"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextEdit>

#include "terminal/SessionTerminalCanvas.hpp"

namespace quorlex::shell {

namespace {

QTextDocument* editableDocument(const QWidget* focus) {
    if (auto* text = qobject_cast<const QTextEdit*>(focus); text && !text->isReadOnly() && text->isUndoRedoEnabled())
        return text->document();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(focus);
        plain && !plain->isReadOnly() && plain->isUndoRedoEnabled())
        return plain->document();
    return nullptr;
}

}  // namespace

bool canEditStep(const QWidget* focus, EditStep step) {
    const bool undo = step == EditStep::undo;
    if (auto* canvas = qobject_cast<const terminal::SessionTerminalCanvas*>(focus))
        return undo ? canvas->canUndoDraft() : canvas->canRedoDraft();
    if (auto* line = qobject_cast<const QLineEdit*>(focus))
        return !line->isReadOnly() && (undo ? line->isUndoAvailable() : line->isRedoAvailable());
    if (QTextDocument* document = editableDocument(focus))
        return undo ? document->isUndoAvailable() : document->isRedoAvailable();
    return false;
}

void performEditStep(QWidget* focus, EditStep step) {
    if (!canEditStep(focus, step)) return;
    const bool undo = step == EditStep::undo;
    if (auto* canvas = qobject_cast<terminal::SessionTerminalCanvas*>(focus)) {
        canvas->performDraftUndo(!undo);
    } else if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        undo ? line->undo() : line->redo();
    } else if (auto* text = qobject_cast<QTextEdit*>(focus)) {
        undo ? text->undo() : text->redo();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
        undo ? plain->undo() : plain->redo();
    }
}

}  // namespace quorlex::shell
