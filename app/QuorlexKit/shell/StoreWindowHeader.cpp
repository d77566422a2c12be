// What the window header reads of the store: the switcher's counts and the compact window's
// session list.
#include "agents/AgentSidebar.hpp"
#include "demo/DemoSchedules.hpp"
#include "shell/AgentsSection.hpp"
#include "shell/StoreShellModel.hpp"
#include "store/status/WorkspaceStatusStore.hpp"

namespace quorlex::shell {

WorkspaceSwitcherReadout StoreShellModel::switcherReadout() const {
    WorkspaceSwitcherReadout readout;
    readout.agents = store_.workspaceStatus().agentWorkspaceStatus();
    // The sample workspace always has its sample schedules.
    readout.schedules = store_.connectionState().kind == store::ConnectionBadgeState::Kind::offlineDemo
                            ? std::optional<std::int64_t>(static_cast<std::int64_t>(demo::sampleSchedules(0).size()))
                            : store_.workspaceStatus().workspaceScheduleCount();
    readout.profiles = static_cast<std::int64_t>(store_.snapshot().profiles.size());
    readout.devices = static_cast<std::int64_t>(store_.snapshot().devices.size());
    return readout;
}

bool StoreShellModel::showsCompactSessionList() const {
    return agents_ && agents_->sidebar().keyboard().showsSessionList();
}

void StoreShellModel::setShowsCompactSessionList(bool shows) {
    if (agents_) agents_->sidebar().keyboard().setShowsSessionList(shows);
}

}  // namespace quorlex::shell
