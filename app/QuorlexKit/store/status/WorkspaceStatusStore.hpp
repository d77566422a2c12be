// The workspace status slice of the store: the fold of the listed sessions into one status and
// the sidebar heading members, worked out again whenever the core refreshes what the sidebar
// lists; the paired agents on top of it; and the schedule count the switcher shows.
#pragma once

#include <cstdint>
#include <optional>

#include <QObject>

#include "model/SessionActivity.hpp"
#include "store/QuorAppStore.hpp"
#include "store/WorkspaceStatus.hpp"

namespace quorlex::store {

class WorkspaceStatusStore : public QObject {
    Q_OBJECT
  public:
    explicit WorkspaceStatusStore(QuorAppStore& store, QObject* parent = nullptr);

    AgentWorkspaceStatus localAgentStatus() const { return state_.local; }
    const SidebarHeadingMembers& sidebarHeadingMembers() const { return state_.members; }
    // `localAgentStatus` raised by the paired agents, while the fleet is this connection's.
    AgentWorkspaceStatus agentWorkspaceStatus() const;
    std::optional<std::int64_t> workspaceScheduleCount() const { return state_.scheduleCount; }
    void setWorkspaceScheduleCount(std::optional<std::int64_t> count);

  signals:
    void changed();

  private:
    void refresh();

    QuorAppStore& store_;
    WorkspaceStatusState state_;
};

}  // namespace quorlex::store
