// The schedule count: written by the schedules section and the root window's count task.
#include "store/QuorAppStore.hpp"

namespace quorlex::store {

void QuorAppStore::setWorkspaceScheduleCount(std::optional<std::int64_t> count) {
    if (count == workspaceScheduleCount_) return;
    workspaceScheduleCount_ = count;
    emit workspaceScheduleCountChanged();
}

}  // namespace quorlex::store
