// The windows of the app: workspace windows sharing one set of menu commands, the rule that
// closing the last window quits through the quit coordinator (unless the tray keeps the app),
// and the hook each window runs when it appears.
#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QObject>
#include <QPointer>

#include "shell/RootWindow.hpp"

namespace quorlex::shell {

class MenuCommands;
class QuitCoordinator;
class WorkspaceWindow;

class WorkspaceScene : public QObject {
    Q_OBJECT
  public:
    WorkspaceScene(WorkspaceShellModel& model, QuitCoordinator& quit, std::optional<QString> updateFeed,
                   RootWindow::ContentProvider content, QObject* parent = nullptr);
    ~WorkspaceScene() override;

    // The first open window brought forward, or a new one.
    WorkspaceWindow* openMainWindow();
    WorkspaceWindow* newWindow();
    QList<WorkspaceWindow*> windows() const;
    MenuCommands& menus() { return *menus_; }
    // While the tray is shown, closing the last window leaves the app running.
    void setKeptByTray(bool kept) { keptByTray_ = kept; }
    // Run each time a window appears (the store learns how to bring a window forward).
    void setWindowAppeared(std::function<void(WorkspaceWindow*)> hook) { appeared_ = std::move(hook); }

  private:
    bool allowClose(WorkspaceWindow* window);

    WorkspaceShellModel& model_;
    QuitCoordinator& quit_;
    RootWindow::ContentProvider content_;
    MenuCommands* menus_ = nullptr;
    QList<QPointer<WorkspaceWindow>> windows_;
    std::function<void(WorkspaceWindow*)> appeared_;
    bool keptByTray_ = false;
};

}  // namespace quorlex::shell
