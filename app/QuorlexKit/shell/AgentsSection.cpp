/*
 * Names the inherited agents workspace for lookup and lends out its terminal from a const method,
 * through a const_cast that reaches the workspace non-const.
 */
#include "shell/AgentsSection.hpp"

#include "agents/WorkspaceView.hpp"

namespace quorlex::shell {

AgentsSection::AgentsSection(store::QuorAppStore& store, QSettings* defaults, QWidget* parent)
    : agents::AgentsWorkspaceContent(store, defaults, parent) {
    setObjectName(QStringLiteral("agentsSection"));
}

terminal::LiveTerminalPane* AgentsSection::terminal() const {
    return const_cast<AgentsSection*>(this)->workspace().terminal();
}

}  // namespace quorlex::shell
