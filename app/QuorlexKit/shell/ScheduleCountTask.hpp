// Keeps the store's schedule count current while a window shows a section other than the
// schedules (which keeps the count itself): a background read of the schedules file each time
// the window leaves the schedules section or opens, written only when nobody changed the count
// during the read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>

namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::shell {

// The count may be written: absent before and still absent, or present, unchanged, and
// different from the new count.
bool shouldWriteScheduleCount(std::optional<std::int64_t> remembered,
                              std::optional<std::int64_t> current, std::int64_t counted);

class ScheduleCountTask : public QObject {
  public:
    // Lives as long as `window`; `folder` holds the schedules file.
    ScheduleCountTask(store::QuorAppStore& store, QObject* window, std::string folder);

    // Counts in flight; for tests that wait for the read to land.
    bool isCounting() const { return counting_; }

  private:
    void restartIfChanged();
    void restart();
    // One background read; its answer lands only while `generation` is still the newest.
    static QCoro::Task<void> count(QPointer<ScheduleCountTask> self, std::uint64_t generation,
                                   std::string folder, std::optional<std::int64_t> remembered);

    QPointer<store::QuorAppStore> store_;
    std::string folder_;
    bool showsSchedules_ = false;
    std::uint64_t generation_ = 0;
    bool counting_ = false;
};

// The window-task hook: starts the count task for a window on the store.
void startScheduleCount(store::QuorAppStore& store, QObject* window);

}  // namespace quorlex::shell
