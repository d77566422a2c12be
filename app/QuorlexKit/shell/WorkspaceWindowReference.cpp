/*
 * Keeps the model informed of which top-level window hosts a content widget. An event filter on
 * the content calls follow() when it is reparented or shown, and follow() moves the registration
 * if the window differs.
 */
#include "shell/WorkspaceWindowReference.hpp"

#include <QEvent>
#include <QWindow>

namespace quorlex::shell {

WorkspaceWindowReference::WorkspaceWindowReference(WorkspaceShellModel& model, QWidget* content)
    : QObject(content), model_(&model), content_(content) {
    content->installEventFilter(this);
    follow();
}

WorkspaceWindowReference::~WorkspaceWindowReference() {
    // A destroyed window has already cleared this pointer, so there is nothing to remove for it.
    if (model_ && window_) model_->removeWorkspaceWindow(window_);
}

bool WorkspaceWindowReference::isOnScreen(const QWidget* window) {
    if (!window || !window->isVisible() || window->isMinimized()) return false;
    const QWindow* handle = window->windowHandle();
    return handle && handle->isExposed();
}

bool WorkspaceWindowReference::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_.data() &&
        (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        follow();
    return QObject::eventFilter(watched, event);
}

void WorkspaceWindowReference::follow() {
    if (!content_) return;
    // Content without a parent is its own window, and is registered as such until it is
    // reparented.
    QWidget* now = content_->window();
    if (now == window_) return;
    if (model_ && window_) model_->removeWorkspaceWindow(window_);
    window_ = now;
    if (model_ && window_) model_->addWorkspaceWindow(window_);
}

}  // namespace quorlex::shell
