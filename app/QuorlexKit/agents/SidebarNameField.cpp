#include "agents/SidebarNameField.hpp"

#include <QKeyEvent>

namespace quorlex::agents {

SidebarNameField::SidebarNameField(const QString& name, const QString& label,
                                   std::function<bool(const QString&)> save,
                                   std::function<void()> cancel, QWidget* parent)
    : QLineEdit(name, parent), save_(std::move(save)), cancel_(std::move(cancel)) {
    setPlaceholderText(label);
    setAccessibleName(label);
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    selectAll();
}

void SidebarNameField::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !composing_) return finish(true);
    if (event->key() == Qt::Key_Escape) return finish(false);
    QLineEdit::keyPressEvent(event);
}

void SidebarNameField::inputMethodEvent(QInputMethodEvent* event) {
    composing_ = !event->preeditString().isEmpty();
    QLineEdit::inputMethodEvent(event);
}

void SidebarNameField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A popup (the input method's candidates, a context menu) does not end the edit.
    if (event->reason() != Qt::PopupFocusReason) finish(false);
}

void SidebarNameField::finish(bool save) {
    if (finished_) return;
    // A refused name (empty after trimming) keeps the field open. The owner deletes the field
    // later, never from inside the callback.
    if (save) {
        finished_ = save_(text());
    } else {
        finished_ = true;
        cancel_();
    }
}

}  // namespace quorlex::agents
