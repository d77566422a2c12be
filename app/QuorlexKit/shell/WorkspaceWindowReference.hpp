// An invisible probe on a window's workspace content: it registers the top-level window that
// hosts the content with the model, follows the content into another window, and unregisters
// when the window goes. Once the model is gone it does nothing.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "shell/ShellModel.hpp"

namespace quorlex::shell {

class WorkspaceWindowReference : public QObject {
    Q_OBJECT
  public:
    WorkspaceWindowReference(WorkspaceShellModel& model, QWidget* content);
    ~WorkspaceWindowReference() override;

    QWidget* registeredWindow() const { return window_; }
    // Visible, not minimised, and exposed by the window system.
    static bool isOnScreen(const QWidget* window);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void follow();

    QPointer<WorkspaceShellModel> model_;
    QPointer<QWidget> content_;
    QPointer<QWidget> window_;
};

}  // namespace quorlex::shell
