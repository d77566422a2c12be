// The windows showing the workspace, and whether the board is on screen in one of them.

#include "store/QuorAppStore.hpp"
#include "store/WorkspaceWindows.hpp"

#include <algorithm>

namespace quorlex::store {

void WorkspaceWindows::addWorkspaceWindow(QObject* window, std::function<bool()> onScreen) {
    if (!window) return;
    removeWorkspaceWindow(window);
    workspaceWindows_.push_back({window, std::move(onScreen)});
}

void WorkspaceWindows::removeWorkspaceWindow(QObject* window) {
    std::erase_if(workspaceWindows_, [window](const WorkspaceWindowEntry& entry) {
        return !entry.window || entry.window == window;
    });
}

bool WorkspaceWindows::isBoardVisible() const {
    // A remote daemon is never told: the board hints are for the user's own machine.
    if (!store_.connection_.isLocal() || store_.selectedSection_.get() != AppSection::board) return false;
    return std::any_of(workspaceWindows_.begin(), workspaceWindows_.end(),
                       [](const WorkspaceWindowEntry& entry) {
                           return entry.window && entry.onScreen && entry.onScreen();
                       });
}

}  // namespace quorlex::store
