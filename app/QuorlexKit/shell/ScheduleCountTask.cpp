/*
 * Counts the schedules in a folder on a worker and puts the number in the workspace status store,
 * for windows that are not on the schedules section. A change into or out of that section restarts
 * the task, which takes a new generation number and notes the stored count before the read. The
 * answer is written only if that generation still holds and shouldWriteScheduleCount finds the
 * stored count untouched.
 */
#include "shell/ScheduleCountTask.hpp"

#include <qcoro/qcorotask.h>

#include "client/WorkerPools.hpp"
#include "schedules/RecurringWorkLedger.hpp"
#include "store/QuorAppStore.hpp"
#include "store/status/WorkspaceStatusStore.hpp"

namespace quorlex::shell {

namespace {

std::optional<std::int64_t> countSchedules(const std::string& folder) {
    try {
        return static_cast<std::int64_t>(schedules::RecurringWorkLedger(folder).readSchedules().size());
    } catch (...) {
        // A failed read gives no count rather than zero, so the stored count stays as it is.
        return std::nullopt;
    }
}

}  // namespace

bool shouldWriteScheduleCount(std::optional<std::int64_t> remembered,
                              std::optional<std::int64_t> current, std::int64_t counted) {
    if (!current) return !remembered;
    // With 3 remembered and 3 current, a count of 5 is written; had the store moved to 4
    // meanwhile, the 4 would stay.
    return remembered && *remembered == *current && counted != *current;
}

ScheduleCountTask::ScheduleCountTask(store::QuorAppStore& store, QObject* window,
                                     std::string folder)
    : QObject(window), store_(&store), folder_(std::move(folder)) {
    connect(&store, &store::QuorAppStore::selectionChanged, this,
            &ScheduleCountTask::restartIfChanged);
    restart();
}

void ScheduleCountTask::restartIfChanged() {
    // A move between two other sections, such as agents to devices, starts no read.
    if (store_ && (store_->selectedSection() == AppSection::schedules) != showsSchedules_)
        restart();
}

void ScheduleCountTask::restart() {
    // A newer generation drops the answer of the read before it.
    const std::uint64_t generation = ++generation_;
    // A superseded read leaves at its generation check without clearing this flag, so it is
    // cleared here.
    counting_ = false;
    if (!store_) return;
    showsSchedules_ = store_->selectedSection() == AppSection::schedules;
    if (showsSchedules_ ||
        store_->connectionState().kind == store::ConnectionBadgeState::Kind::offlineDemo)
        return;
    counting_ = true;
    count(this, generation, folder_, store_->workspaceStatus().workspaceScheduleCount());
}

QCoro::Task<void> ScheduleCountTask::count(QPointer<ScheduleCountTask> self,
                                           std::uint64_t generation, std::string folder,
                                           std::optional<std::int64_t> remembered) {
    auto job = [folder] { return countSchedules(folder); };
    auto reading = client::onWorker(client::WorkPriority::utility, std::move(job));
    const auto counted = co_await std::move(reading);
    if (!self || self->generation_ != generation) co_return;
    self->counting_ = false;
    if (!counted || !self->store_) co_return;
    const auto current = self->store_->workspaceStatus().workspaceScheduleCount();
    if (shouldWriteScheduleCount(remembered, current, *counted))
        self->store_->workspaceStatus().setWorkspaceScheduleCount(*counted);
}

void startScheduleCount(store::QuorAppStore& store, QObject* window) {
    new ScheduleCountTask(store, window, schedules::recurringWorkFolder());
}

}  // namespace quorlex::shell
