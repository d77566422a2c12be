#include "shell/AgentsSection.hpp"

#include <QLabel>
#include <QStackedWidget>

#include "agents/AgentSidebar.hpp"
#include "store/QuorAppStore.hpp"
#include "terminal/LiveTerminalPane.hpp"

namespace quorlex::shell {

AgentsSection::AgentsSection(store::QuorAppStore& store, QSettings* defaults, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent),
      store_(store),
      sidebar_(new agents::AgentSidebar(store, defaults, this)),
      stack_(new QStackedWidget(this)),
      empty_(new QLabel(tr("Select a session to see its terminal."), stack_)) {
    setObjectName(QStringLiteral("agentsSection"));
    setChildrenCollapsible(false);
    empty_->setAlignment(Qt::AlignCenter);
    stack_->addWidget(empty_);
    addWidget(sidebar_);
    addWidget(stack_);
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    setSizes({300, 900});
    connect(&store_, &store::QuorAppStore::selectionChanged, this,
            &AgentsSection::followSelection);
    followSelection();
}

terminal::LiveTerminalPane* AgentsSection::terminal() const {
    return stack_->currentWidget() == pane_ ? pane_ : nullptr;
}

void AgentsSection::followSelection() {
    const auto& selected = store_.selectedSession();
    if (!selected) {
        stack_->setCurrentWidget(empty_);
        return;
    }
    // One pane, rebound: its canvas and coordinator follow the session it is given.
    if (!pane_) {
        pane_ = new terminal::LiveTerminalPane(store_, selected->id, stack_);
        stack_->addWidget(pane_);
    } else if (pane_->sessionId() != selected->id) {
        pane_->setSessionId(selected->id);
    }
    stack_->setCurrentWidget(pane_);
}

}  // namespace quorlex::shell
