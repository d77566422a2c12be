// The agents section on the store: the session sidebar beside the workspace of the selected
// session (its inspector, composer and companion terminal), which follows the store's
// selection. The sidebar's width is remembered.
#pragma once

#include <QPointer>
#include <QSettings>
#include <QSplitter>

namespace quorlex::store {
class QuorAppStore;
}
namespace quorlex::agents {
class AgentSidebar;
class WorkspaceView;
}
namespace quorlex::terminal {
class LiveTerminalPane;
}

namespace quorlex::shell {

class AgentsSection : public QSplitter {
    Q_OBJECT
  public:
    static constexpr const char* sidebarWidthKey = "agents.sidebarWidth";

    // `defaults` keeps the sidebar's layout and width; none keeps them in memory only.
    AgentsSection(store::QuorAppStore& store, QSettings* defaults, QWidget* parent = nullptr);

    agents::AgentSidebar& sidebar() { return *sidebar_; }
    agents::WorkspaceView& workspace() { return *workspace_; }
    // The terminal of the selected session, or none while nothing is selected.
    terminal::LiveTerminalPane* terminal() const;

  private:
    agents::AgentSidebar* sidebar_;
    agents::WorkspaceView* workspace_;
    QPointer<QSettings> defaults_;
};

}  // namespace quorlex::shell
