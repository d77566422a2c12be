/*
 * Remembers which widget had the keyboard focus before the palette's query field takes it, and
 * turns a few unmodified keys in that field into signals. Showing the field first lets the shared
 * token capture the window's focus widget and its text selection, and only then queues the focus
 * change; giving the focus back is a separate step left to the token's holder. A palette key
 * passes through commandFor twice, once to be claimed from the window's shortcuts and once to emit
 * its signal.
 */
#include "shell/PaletteSearchField.hpp"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include "ui/Painting.hpp"

namespace quorlex::shell {

namespace {

// The selection of a text editor, in UTF-16 units; none for other widgets.
std::optional<PaletteInputFocus::Selection> editorSelection(QWidget* widget) {
    // selectionStart() is the lower end whichever way the text was selected, so the direction is
    // lost: anchor 9 and caret 4 are recorded as location 4, length 5, and come back with the
    // caret at 9.
    auto fromCursor = [](const QTextCursor& cursor) {
        return PaletteInputFocus::Selection{static_cast<std::uint64_t>(cursor.selectionStart()),
                                            static_cast<std::uint64_t>(cursor.selectionEnd() -
                                                                       cursor.selectionStart())};
    };
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        // selectionStart() is -1 when a line edit has no selection, which would wrap to a huge
        // unsigned location, so the caret is recorded with length 0 instead.
        if (!line->hasSelectedText())
            return PaletteInputFocus::Selection{static_cast<std::uint64_t>(line->cursorPosition()), 0};
        return PaletteInputFocus::Selection{static_cast<std::uint64_t>(line->selectionStart()),
                                            static_cast<std::uint64_t>(line->selectionLength())};
    }
    if (auto* edit = qobject_cast<QTextEdit*>(widget)) return fromCursor(edit->textCursor());
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) return fromCursor(plain->textCursor());
    return std::nullopt;
}

// Puts a recorded selection back when the editor's text still holds it.
void applySelection(QWidget* widget, const PaletteInputFocus::Selection& selection) {
    const std::uint64_t end = selection.location + selection.length;
    auto applyCursor = [&](QTextCursor cursor, std::uint64_t textLength, auto&& set) {
        // Only the length is compared: location 4 and length 5 need at least 9 units of text, and
        // a shorter text keeps its present cursor.
        if (end > textLength) return;
        // The first call moves anchor and caret together and the second moves the caret alone;
        // with length 0 both stay at one spot, a plain caret.
        cursor.setPosition(static_cast<int>(selection.location));
        cursor.setPosition(static_cast<int>(end), QTextCursor::KeepAnchor);
        set(cursor);
    };
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        if (end > static_cast<std::uint64_t>(line->text().size())) return;
        if (selection.length == 0) line->setCursorPosition(static_cast<int>(selection.location));
        else line->setSelection(static_cast<int>(selection.location), static_cast<int>(selection.length));
        return;
    }
    // A document's character count includes the closing paragraph separator.
    if (auto* edit = qobject_cast<QTextEdit*>(widget)) {
        const auto length = static_cast<std::uint64_t>(edit->document()->characterCount() - 1);
        // textCursor() returns a copy, so the moved cursor has no effect on the editor until
        // setTextCursor() hands it back.
        applyCursor(edit->textCursor(), length, [edit](const QTextCursor& c) { edit->setTextCursor(c); });
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
        const auto length = static_cast<std::uint64_t>(plain->document()->characterCount() - 1);
        applyCursor(plain->textCursor(), length, [plain](const QTextCursor& c) { plain->setTextCursor(c); });
    }
}

}  // namespace

void PaletteInputFocus::capture(QWidget* window) {
    if (window_ || !window) return;
    QWidget* focused = window->focusWidget();
    if (!focused) return;
    window_ = window;
    responder_ = focused;
    if (auto selection = editorSelection(focused)) selection_ = selection;
}

void PaletteInputFocus::restore() const {
    // Both are QPointers and turn null when their widget is destroyed, so a closed window or
    // deleted editor ends the restore here.
    if (!window_ || !responder_) return;
    QWidget* responder = responder_;
    if (responder != window_ && responder->window() != window_) return;
    if (!responder->isVisible() || !responder->isEnabled()) return;
    responder->setFocus(Qt::OtherFocusReason);
    // The focus request can be refused or passed on to another widget, and then the recorded
    // selection must not be applied.
    if (window_->focusWidget() != responder) return;
    if (selection_) applySelection(responder, *selection_);
}

PaletteSearchField::PaletteSearchField(std::shared_ptr<PaletteInputFocus> focus, QWidget* parent)
    : QLineEdit(parent), focus_(std::move(focus)) {
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // No background of its own: the panel shows through.
    QPalette colors = palette();
    colors.setColor(QPalette::Base, Qt::transparent);
    setPalette(colors);
    setFont(ui::uiFont(15));
    setFixedHeight(height);
    setPlaceholderText(QStringLiteral("Search workspace"));
    setAccessibleName(QStringLiteral("Search workspace"));
    setAccessibleDescription(QStringLiteral("Use the arrow keys to select a result and Return to open it."));
    // textEdited is not emitted for setText(), so a query written by setQuery does not come back
    // to the owner as a user edit.
    connect(this, &QLineEdit::textEdited, this, &PaletteSearchField::queryEdited);
}

void PaletteSearchField::setQuery(const QString& query) {
    // Canonically equal texts are the same query; rewriting would move the caret.
    if (text().normalized(QString::NormalizationForm_C) == query.normalized(QString::NormalizationForm_C))
        return;
    setText(query);
}

// Both event() and keyPressEvent() decide through this, so a key claimed from the shortcuts is the
// same key that emits a signal. The keypad flag is dropped because the numeric pad's Enter carries
// it; with another modifier, as in Shift+Down, the key stays with the line edit.
PaletteSearchField::Command PaletteSearchField::commandFor(const QKeyEvent& key) const {
    if (composing_) return Command::none;
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier) return Command::none;
    switch (key.key()) {
        case Qt::Key_Down: return Command::down;
        case Qt::Key_Up: return Command::up;
        case Qt::Key_Return:
        case Qt::Key_Enter: return Command::submit;
        case Qt::Key_Escape: return Command::cancel;
        default: return Command::none;
    }
}

bool PaletteSearchField::event(QEvent* event) {
    // The palette's keys win over any shortcut of the window while the field has the focus.
    if (event->type() == QEvent::ShortcutOverride &&
        commandFor(*static_cast<QKeyEvent*>(event)) != Command::none) {
        // Accepting the override makes Qt send the key on as an ordinary key press, and the signal
        // is emitted there, not here.
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void PaletteSearchField::keyPressEvent(QKeyEvent* event) {
    switch (commandFor(*event)) {
        case Command::down: emit moveRequested(+1); break;
        case Command::up: emit moveRequested(-1); break;
        case Command::submit: emit submitRequested(); break;
        case Command::cancel: emit cancelRequested(); break;
        // Returns before the accept() below, so the line edit's own decision to accept or ignore
        // the key stands.
        case Command::none: QLineEdit::keyPressEvent(event); return;
    }
    event->accept();
}

void PaletteSearchField::inputMethodEvent(QInputMethodEvent* event) {
    // Set before the base class runs, because committing text there can emit textEdited, and its
    // listeners should already see the new composing state.
    composing_ = !event->preeditString().isEmpty();
    QLineEdit::inputMethodEvent(event);
}

void PaletteSearchField::showEvent(QShowEvent* event) {
    QLineEdit::showEvent(event);
    QWidget* shownIn = window();
    if (!shownIn) return;
    // Before the field takes the focus, so the token sees who had it before the palette.
    if (focus_) focus_->capture(shownIn);
    // By the time the event loop runs this, the field may have been hidden, moved to another
    // window or destroyed, so each is checked again before the focus is taken.
    QTimer::singleShot(0, this, [field = QPointer<PaletteSearchField>(this), shownIn = QPointer<QWidget>(shownIn)] {
        if (field && shownIn && field->window() == shownIn && field->isVisible())
            field->setFocus(Qt::OtherFocusReason);
    });
}

}  // namespace quorlex::shell
