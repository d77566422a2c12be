// The agents section on the store: the session sidebar beside the workspace of the selected
// session (its inspector, composer and companion terminal), which follows the store's
// selection. The sidebar's width is remembered; a narrow window folds it into an overlay.
#pragma once

#include "agents/WorkspaceContent.hpp"

namespace quorlex::terminal {
class LiveTerminalPane;
}

namespace quorlex::shell {

class AgentsSection : public agents::AgentsWorkspaceContent {
    Q_OBJECT
  public:
    // `defaults` keeps the sidebar's layout and width; none keeps them in memory only.
    AgentsSection(store::QuorAppStore& store, QSettings* defaults, QWidget* parent = nullptr);

    // The terminal of the selected session, or none while nothing is selected.
    terminal::LiveTerminalPane* terminal() const;
};

}  // namespace quorlex::shell
