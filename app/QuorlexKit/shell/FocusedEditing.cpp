/*
 * Decides whether an editing command fits the focused widget and carries it out, by trying a chain
 * of casts from QWidget to the kinds it knows. Each perform function first asks its matching can
 * function, so menu state and action follow the same rules and the perform chains need no checks
 * of their own. The two families differ for terminals: text commands look for a TerminalView, undo
 * and redo for a SessionTerminalCanvas. A null focus fails every cast, so the answer is false and
 * nothing is done.
 */
#include "shell/FocusedEditing.hpp"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextEdit>

#include <optional>

#include "conversation/HistoryTextView.hpp"
#include "terminal/SessionTerminalCanvas.hpp"

namespace quorlex::shell {

namespace {

// Gives the document whose history undo and redo may use, or null for a read-only editor, one with
// its history switched off, or another kind of widget.
QTextDocument* editableDocument(const QWidget* focus) {
    if (auto* text = qobject_cast<const QTextEdit*>(focus); text && !text->isReadOnly() && text->isUndoRedoEnabled())
        return text->document();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(focus);
        plain && !plain->isReadOnly() && plain->isUndoRedoEnabled())
        return plain->document();
    return nullptr;
}

// A password field keeps its text to itself.
bool lineShowsText(const QLineEdit* line) {
    return line->echoMode() == QLineEdit::Normal;
}

// Asked once per change of the clipboard: the menus ask on every workspace update, and each
// ask is a round trip to whichever program owns the clipboard, on the main thread.
bool clipboardHasText() {
    QClipboard* clipboard = QApplication::clipboard();
    if (!clipboard) return false;
    // One cached answer and one connection serve all callers. Without the reset on dataChanged,
    // the first answer would last for the whole run.
    static std::optional<bool> known;
    static const QMetaObject::Connection watch =
        QObject::connect(clipboard, &QClipboard::dataChanged, [] { known.reset(); });
    if (!known) known = !clipboard->text().isEmpty();
    return *known;
}

// A template because QTextEdit and QPlainTextEdit have the same methods here but no common base
// that declares them. Copy and Select All also work on a read-only editor.
template <typename Edit>
bool canPerformOnDocument(const Edit* edit, TextCommand command) {
    const bool selected = edit->textCursor().hasSelection();
    switch (command) {
        case TextCommand::cut: return selected && !edit->isReadOnly();
        case TextCommand::copy: return selected;
        case TextCommand::paste: return !edit->isReadOnly() && edit->canPaste();
        case TextCommand::selectAll: return !edit->document()->isEmpty();
    }
    return false;
}

template <typename Edit>
void performOnEdit(Edit* edit, TextCommand command) {
    switch (command) {
        case TextCommand::cut: edit->cut(); break;
        case TextCommand::copy: edit->copy(); break;
        case TextCommand::paste: edit->paste(); break;
        case TextCommand::selectAll: edit->selectAll(); break;
    }
}

}  // namespace

bool canPerformText(const QWidget* focus, TextCommand command) {
    // Each command returns inside this switch, so a line edit never reaches the checks below.
    // Select All stays possible in a password field, where cut and copy are refused.
    if (auto* line = qobject_cast<const QLineEdit*>(focus)) {
        switch (command) {
            case TextCommand::cut: return line->hasSelectedText() && !line->isReadOnly() && lineShowsText(line);
            case TextCommand::copy: return line->hasSelectedText() && lineShowsText(line);
            case TextCommand::paste: return !line->isReadOnly() && clipboardHasText();
            case TextCommand::selectAll: return !line->text().isEmpty();
        }
    }
    // Only copy and paste have answers of their own here; cut and Select All go on to the general
    // checks below.
    if (auto* history = qobject_cast<const conversation::HistoryTextView*>(focus)) {
        if (command == TextCommand::copy) return history->canCopySelection();
        if (command == TextCommand::paste) return history->canPasteIntoPrompt();
    }
    if (auto* text = qobject_cast<const QTextEdit*>(focus)) return canPerformOnDocument(text, command);
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(focus)) return canPerformOnDocument(plain, command);
    if (auto* terminal = qobject_cast<const terminal::TerminalView*>(focus)) {
        if (command == TextCommand::copy) return terminal->hasSelection();
        if (command == TextCommand::paste) return clipboardHasText();
    }
    return false;
}

void performText(QWidget* focus, TextCommand command) {
    if (!canPerformText(focus, command)) return;
    // The history view is tried first so that its copy and paste reach its own methods and not a
    // general editor's. `history` stays in scope for the next branch, which relies on that.
    if (auto* history = qobject_cast<conversation::HistoryTextView*>(focus); history && command == TextCommand::copy) {
        history->copySelection();
    } else if (history && command == TextCommand::paste) {
        history->pasteIntoPrompt();
    } else if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        performOnEdit(line, command);
    } else if (auto* text = qobject_cast<QTextEdit*>(focus)) {
        performOnEdit(text, command);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
        performOnEdit(plain, command);
    } else if (auto* terminal = qobject_cast<terminal::TerminalView*>(focus)) {
        // Only copy and paste pass canPerformText for a terminal, so the other case here is paste.
        if (command == TextCommand::copy) terminal->copySelection();
        else terminal->paste();
    }
}

bool canEditStep(const QWidget* focus, EditStep step) {
    const bool undo = step == EditStep::undo;
    // The canvas answers for its prompt draft, not for the terminal's output.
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
        // The argument is true for redo and false for undo, hence the negation.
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
