// What is happening to one board task, under its record in the record pane: the live "Agent
// updates" of the session working it, shown only while it is worked, then what its import
// receipt records of its attempts and delivery. While shown it also
// watches the task's managed record with the board's tool, tells the store's task states what
// the record says, and keeps the last record that proves the work, which refreshes the worker
// readout every second.
#pragma once

#include <cstdint>
#include <optional>

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "board/BoardRecordedActivity.hpp"
#include "board/BoardWorkerUpdates.hpp"
#include "store/board/BoardCatalog.hpp"
#include "store/board/BoardManagedAttempt.hpp"
#include "store/board/BoardManagedLookup.hpp"

class QVBoxLayout;

namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::board {

class BoardTaskActivityView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int watchIntervalMs = 12000;
    static constexpr int workerRefreshMs = 1000;
    // The demo workspace has no long poll: while its task is worked, its state is read again.
    static constexpr int demoReadMs = 3000;

    // `root` is the root of the task's thread as the record pane read it, if it has.
    BoardTaskActivityView(store::QuorAppStore& store, store::BoardEntry entry,
                          std::optional<BoardMessageDetail> root = std::nullopt, QWidget* parent = nullptr);
    ~BoardTaskActivityView() override;

    const store::BoardEntry& entry() const { return entry_; }
    void setEntry(store::BoardEntry entry);
    void setThreadRoot(std::optional<BoardMessageDetail> root);
    // The agent updates block, while the task has a worker.
    BoardWorkerUpdates* workerUpdates() const { return updates_; }
    BoardRecordedActivity& recordedActivity() const { return *recorded_; }
    // The record that proves the work for the current lookup, if the watch holds one.
    const store::BoardManagedAttempt* proof() const;
    // Builds the worker part again from the store as it stands.
    void refresh();

  private:
    std::optional<store::BoardManagedLookup> lookup() const;
    void restartWatch();
    QCoro::Task<void> watchManagedAttempt(std::uint64_t serial);

    struct Managed {
        store::BoardManagedLookup lookup;
        store::BoardManagedAttempt proof;
    };

    store::QuorAppStore& store_;
    store::BoardEntry entry_;
    std::optional<BoardMessageDetail> threadRoot_;
    std::optional<Managed> managed_;
    std::optional<std::optional<store::BoardManagedLookup>> watchKey_;
    std::uint64_t watchSerial_ = 0;
    struct Cancel;
    std::unique_ptr<Cancel> cancel_;
    QTimer tick_;
    QTimer demoRead_;
    QVBoxLayout* column_;
    QPointer<BoardWorkerUpdates> updates_;
    BoardRecordedActivity* recorded_;
};

}  // namespace quorlex::board
