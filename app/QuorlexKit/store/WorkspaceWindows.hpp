// The windows showing the workspace, held weakly (a destroyed window drops out), and what the
// workspace read tells the daemon of them. Part of the core.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

namespace quorlex::store {

class QuorAppStore;

// A window that hosts the workspace, held weakly, with the test of whether it is on screen.
struct WorkspaceWindowEntry {
    QPointer<QObject> window;
    std::function<bool()> onScreen;
};

class WorkspaceWindows {
  public:
    explicit WorkspaceWindows(const QuorAppStore& store) : store_(store) {}

    // `onScreen` says whether that window is visible and not covered. Adding a window again
    // replaces it.
    void addWorkspaceWindow(QObject* window, std::function<bool()> onScreen);
    void removeWorkspaceWindow(QObject* window);
    // What the workspace read tells the daemon: the local socket, the board selected, and a
    // workspace window on screen.
    bool isBoardVisible() const;

  private:
    const QuorAppStore& store_;
    std::vector<WorkspaceWindowEntry> workspaceWindows_;
};

}  // namespace quorlex::store
