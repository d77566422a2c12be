#include "shell/AgentsSection.hpp"

#include <algorithm>

#include "agents/AgentSidebar.hpp"
#include "agents/WorkspaceView.hpp"
#include "store/QuorAppStore.hpp"

namespace quorlex::shell {

namespace {
constexpr int minimumSidebar = 226;
constexpr int maximumSidebar = 360;
}  // namespace

AgentsSection::AgentsSection(store::QuorAppStore& store, QSettings* defaults, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent),
      sidebar_(new agents::AgentSidebar(store, defaults, this)),
      workspace_(new agents::WorkspaceView(store, defaults, this)),
      defaults_(defaults) {
    setObjectName(QStringLiteral("agentsSection"));
    setChildrenCollapsible(false);
    setHandleWidth(1);
    sidebar_->setMinimumWidth(minimumSidebar);
    sidebar_->setMaximumWidth(maximumSidebar);
    addWidget(sidebar_);
    addWidget(workspace_);
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    const int width =
        defaults_ ? defaults_->value(QString::fromLatin1(sidebarWidthKey), 272).toInt() : 272;
    setSizes({std::clamp(width, minimumSidebar, maximumSidebar), 900});
    connect(this, &QSplitter::splitterMoved, this, [this] {
        if (defaults_) defaults_->setValue(QString::fromLatin1(sidebarWidthKey), sizes().value(0));
    });
}

terminal::LiveTerminalPane* AgentsSection::terminal() const { return workspace_->terminal(); }

}  // namespace quorlex::shell
