#include "shell/WorkspaceWindow.hpp"

#include <QCloseEvent>

namespace quorlex::shell {

WorkspaceWindow::WorkspaceWindow(WorkspaceShellModel& model, RootWindow::ContentProvider content,
                                 QWidget* parent)
    : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("QUOR"));
    setAttribute(Qt::WA_DeleteOnClose);
    root_ = new RootWindow(model, std::move(content), this);
    setCentralWidget(root_);
    setMinimumSize(minimumContentSize);
    resize(firstSize);
    FocusedValues values;
    values.focusAgentSessions = [&model] {
        model.selectWorkspace(AppSection::agents);
        model.focusAgentSessions();
    };
    focused_ = std::move(values);
}

void WorkspaceWindow::setFocusedValues(FocusedValues values) {
    focused_ = std::move(values);
    emit focusedValuesChanged();
}

void WorkspaceWindow::closeEvent(QCloseEvent* event) {
    if (closeGate_ && !closeGate_()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void WorkspaceWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    emit appeared();
}

}  // namespace quorlex::shell
