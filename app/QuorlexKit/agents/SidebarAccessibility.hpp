// What assistive technology sees of the sidebar's list: one element per painted row (folder
// header, session, request, paired agent) with its name, its state as the description, and
// the actions a pointer or the keyboard would reach: open, rename, the row's menu.
#pragma once

#include <QString>

#include <functional>

class QAccessibleInterface;
class QObject;

namespace quorlex::agents {

// The row actions the list's elements perform, given by the sidebar.
struct SidebarRowActions {
    std::function<void(int)> activate;
    std::function<bool(int)> rename;
    std::function<void(int)> menu;
};

inline const QString renameSessionAction = QStringLiteral("Rename session");
inline const QString renameGroupAction = QStringLiteral("Rename group");

// Installs, once, the factory that gives sidebar lists their row elements.
void installSidebarAccessibility();

}  // namespace quorlex::agents
