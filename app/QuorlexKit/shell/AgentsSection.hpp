// The agents section on the store: the session sidebar beside the live terminal of the selected
// session, which follows the store's selection.
#pragma once

#include <QSplitter>

class QLabel;
class QSettings;
class QStackedWidget;

namespace quorlex::store {
class QuorAppStore;
}
namespace quorlex::agents {
class AgentSidebar;
}
namespace quorlex::terminal {
class LiveTerminalPane;
}

namespace quorlex::shell {

class AgentsSection : public QSplitter {
    Q_OBJECT
  public:
    // `defaults` keeps the sidebar's layout; none keeps it in memory only.
    AgentsSection(store::QuorAppStore& store, QSettings* defaults, QWidget* parent = nullptr);

    agents::AgentSidebar& sidebar() { return *sidebar_; }
    // The terminal of the selected session, or none while nothing is selected.
    terminal::LiveTerminalPane* terminal() const;

  private:
    void followSelection();

    store::QuorAppStore& store_;
    agents::AgentSidebar* sidebar_;
    QStackedWidget* stack_;
    QLabel* empty_;
    terminal::LiveTerminalPane* pane_ = nullptr;
};

}  // namespace quorlex::shell
