/*
 * Keeps one entry per workspace window, with a callback telling whether it is on screen, and asks
 * those callbacks when the board's visibility is needed.
 */
#include "store/QuorAppStore.hpp"

#include <algorithm>

namespace quorlex::store {

void QuorAppStore::addWorkspaceWindow(QObject* window, std::function<bool()> onScreen) {
    if (!window) return;
    // Registering a window again replaces its callback instead of adding a second entry.
    removeWorkspaceWindow(window);
    workspaceWindows_.push_back({window, std::move(onScreen)});
}

void QuorAppStore::removeWorkspaceWindow(QObject* window) {
    std::erase_if(workspaceWindows_, [window](const WorkspaceWindowEntry& entry) {
        // Entries whose window reads as null are dropped in the same pass.
        return !entry.window || entry.window == window;
    });
}

bool QuorAppStore::isBoardVisible() const {
    // A remote daemon is never told: the board hints are for the user's own machine.
    if (!connection_.isLocal() || selectedSection_.get() != AppSection::board) return false;
    return std::any_of(workspaceWindows_.begin(), workspaceWindows_.end(),
                       [](const WorkspaceWindowEntry& entry) {
                           return entry.window && entry.onScreen && entry.onScreen();
                       });
}

}  // namespace quorlex::store
