/*
 * Builds workspace windows, keeps track of them, and decides whether one may close. newWindow()
 * gives a window the shared menu commands, a close gate that calls allowClose(), and a hook that
 * runs when it appears. The list holds QPointers, and windows() filters out the ones whose window
 * is gone, so the close rule counts live windows.
 */
#include "shell/WorkspaceScene.hpp"

#include <QMenuBar>

#include "shell/MenuCommands.hpp"
#include "shell/QuitCoordinator.hpp"
#include "shell/WorkspaceWindow.hpp"

namespace quorlex::shell {

WorkspaceScene::WorkspaceScene(WorkspaceShellModel& model, QuitCoordinator& quit,
                               std::optional<QString> updateFeed, RootWindow::ContentProvider content,
                               QObject* parent)
    : QObject(parent), model_(model), quit_(quit), content_(std::move(content)) {
    menus_ = new MenuCommands(model, quit, std::move(updateFeed), this);
}

WorkspaceScene::~WorkspaceScene() {
    // A closed window has deleted itself (WA_DeleteOnClose), leaving a null pointer here, and
    // deleting null does nothing.
    for (const auto& window : windows_) delete window.data();
}

QList<WorkspaceWindow*> WorkspaceScene::windows() const {
    QList<WorkspaceWindow*> open;
    for (const auto& window : windows_) {
        if (window) open.push_back(window);
    }
    return open;
}

WorkspaceWindow* WorkspaceScene::newWindow() {
    auto* window = new WorkspaceWindow(model_, content_);
    menus_->populate(window->menuBar());
    window->setCloseGate([this, window] { return allowClose(window); });
    connect(window, &WorkspaceWindow::appeared, this, [this, window] {
        menus_->setFocusedWindow(window);
        if (appeared_) appeared_(window);
    });
    windows_.push_back(window);
    return window;
}

WorkspaceWindow* WorkspaceScene::openMainWindow() {
    const auto open = windows();
    WorkspaceWindow* window = open.isEmpty() ? newWindow() : open.front();
    window->show();
    window->raise();
    // Wayland may refuse the focus and only mark the window as wanting attention.
    window->activateWindow();
    return window;
}

bool WorkspaceScene::allowClose(WorkspaceWindow* window) {
    const auto open = windows();
    // With two windows open either closes freely; the one left then has to ask the quit
    // coordinator, and any answer but quitNow keeps it open.
    const bool last = open.size() == 1 && open.front() == window;
    if (!last || keptByTray_) return true;
    return quit_.requestQuit() == QuitCoordinator::Answer::quitNow;
}

}  // namespace quorlex::shell
