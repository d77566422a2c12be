#include "agents/ProjectContinueButton.hpp"

#include "store/QuorAppStore.hpp"
#include "ui/Symbols.hpp"
#include "ui/Painting.hpp"
#include "store/agents/AgentsStore.hpp"

namespace quorlex::agents {

ProjectContinueButton::ProjectContinueButton(store::QuorAppStore& store, SessionSnapshot session,
                                             QWidget* parent)
    : QPushButton(parent), store_(store), session_(std::move(session)) {
    setObjectName(QStringLiteral("projectContinueButton"));
    setIcon(ui::symbolIcon(QStringLiteral("arrow.triangle.branch")));
    setFont(ui::uiFont(11.5));
    setAutoDefault(false);
    setToolTip(tr("Continue from this conversation on an available account. Your original "
                  "history and drafts stay in this row."));
    // The press returns at once; the store keeps the outcome in its retry table.
    connect(this, &QPushButton::clicked, this,
            [this] { [[maybe_unused]] auto continuing = store_.agents().continueProject(session_); });
    connect(&store_.agents(), &store::AgentsStore::projectRetriesChanged, this,
            &ProjectContinueButton::refresh);
    connect(&store_, &store::QuorAppStore::snapshotChanged, this, &ProjectContinueButton::refresh);
    connect(&store_, &store::QuorAppStore::connectionChanged, this,
            &ProjectContinueButton::refresh);
    refresh();
}

void ProjectContinueButton::setSession(SessionSnapshot session) {
    session_ = std::move(session);
    refresh();
}

void ProjectContinueButton::refresh() {
    const auto target = store_.agents().projectContinuationTarget(session_);
    offered_ = target.has_value();
    setVisible(offered_);
    if (!offered_) return;
    const auto& retries = store_.agents().projectRetries();
    const auto entry = retries.find(store::BrowserSessionIdentity::of(*target));
    const bool checking = entry != retries.end() && entry->second.isChecking();
    setText(checking ? tr("Checking accounts\u2026") : tr("Continue on another account"));
    setEnabled(!checking);
}

}  // namespace quorlex::agents
