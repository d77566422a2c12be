#include "shell/WorkspaceWindow.hpp"

#include <algorithm>

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include "agents/WorkspaceView.hpp"

namespace quorlex::shell {

QSize firstWindowSize(QSize ideal, QSize minimum, QSize room) {
    return {std::max(minimum.width(), std::min(ideal.width(), room.width())),
            std::max(minimum.height(), std::min(ideal.height(), room.height()))};
}

namespace {

// A new window opens on the screen under the pointer, as window managers place it.
QSize roomOnOpeningScreen() {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return WorkspaceWindow::firstSize;
    return screen->availableGeometry().size() - WorkspaceWindow::frameAllowance;
}

}  // namespace

WorkspaceWindow::WorkspaceWindow(WorkspaceShellModel& model, RootWindow::ContentProvider content,
                                 QWidget* parent)
    : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("QUOR"));
    setAttribute(Qt::WA_DeleteOnClose);
    root_ = new RootWindow(model, std::move(content), this);
    setCentralWidget(root_);
    setMinimumSize(minimumContentSize);
    resize(firstWindowSize(firstSize, minimumContentSize, roomOnOpeningScreen()));
    FocusedValues values;
    values.focusAgentSessions = [&model] {
        model.selectWorkspace(AppSection::agents);
        model.focusAgentSessions();
    };
    // The agents workspace of this window publishes the reading commands of its session.
    values.sessionReadingActions = [root = QPointer<RootWindow>(root_)]() -> std::optional<agents::SessionReadingActions> {
        QWidget* content = root ? root->currentContent() : nullptr;
        auto* workspace = content ? content->findChild<agents::WorkspaceView*>() : nullptr;
        if (!workspace) return std::nullopt;
        return workspace->readingActions();
    };
    focused_ = std::move(values);
}

// The sections take their commands back from the window as they go, so they go first, while
// the window's own values still stand, and with nobody told: the menus would read the content
// being taken down.
WorkspaceWindow::~WorkspaceWindow() {
    blockSignals(true);
    focused_.sessionReadingActions = nullptr;
    delete root_;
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
