// The schedules section's slice of the store: the stored schedules as last read from the
// ledger, the archive of the earlier file, the last failure, whether an operation runs, and the
// operations themselves (pause or enable, run now, remove, save a draft) with the destination
// checks they make. It reaches the client, the connection and the fleet directory through the
// app store. The systemd timer that starts the background passes follows the stored list:
// written when schedules exist, rewritten when the program or its socket moved, removed when
// nothing needs passes any more.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include <qcoro/qcorotask.h>

#include "schedules/DestinationChecks.hpp"
#include "schedules/LoginItem.hpp"
#include "schedules/RecurringWorkLedger.hpp"
#include "schedules/ScheduleDraft.hpp"

namespace quorlex::store {

class QuorAppStore;
struct StoreOptions;

class SchedulesStore : public QObject {
    Q_OBJECT
  public:
    // Without places the timer is left alone (tests, windows that do not own it).
    SchedulesStore(QuorAppStore& store, std::string folder,
                   std::optional<schedules::LoginItemPlaces> timer, QObject* parent = nullptr);

    const schedules::RecurringWorkLedger& ledger() const { return ledger_; }
    const std::vector<schedules::WorkSchedule>& rows() const { return rows_; }
    const std::vector<schedules::LegacyWorkSchedule>& archive() const { return archive_; }
    const std::optional<std::string>& issue() const { return issue_; }
    bool busy() const { return busy_; }
    bool isPreview() const;
    // Set while no user manager can run the timer: passes then wait for one.
    std::optional<std::string> passesNote() const;

    // What the destination checks read now; the directory lives in the fleet store.
    schedules::DestinationSource destinationSource() const;

    // Reads the ledger (the sample schedules in preview) and keeps the store's count in step.
    void reload();
    void clearIssue();
    // Refreshes the fleet directory while the connection is the local live socket.
    QCoro::Task<void> refreshDirectory();

    // One operation at a time, none in preview; each ends with a reload.
    void toggle(schedules::WorkSchedule schedule);
    void runNow(schedules::WorkSchedule schedule);
    void remove(schedules::WorkSchedule schedule);
    // The editor's save; throws WorkScheduleError (or the check's failure) and stores nothing
    // then.
    QCoro::Task<void> saveDraft(schedules::ScheduleDraft draft);
    // Fails with WorkScheduleError or the fleet.list failure.
    QCoro::Task<void> verifyDestination(schedules::WorkDestination destination,
                                        bool requireReady);
    // Writes and enables the timer; throws WorkScheduleError when it cannot be enabled.
    QCoro::Task<void> registerLoginItem();

    enum class Operation { toggle, runNow, remove };
    // Inside the operation task only.
    void finishOperation(std::optional<std::string> failure);
    void noteLoginItem(std::optional<schedules::LoginItemState> state);
    QuorAppStore& app() const { return store_; }
    const std::optional<schedules::LoginItemPlaces>& timer() const { return timer_; }

  signals:
    void changed();

  private:
    void perform(Operation operation, schedules::WorkSchedule schedule);
    void followTimer();

    QuorAppStore& store_;
    schedules::RecurringWorkLedger ledger_;
    std::optional<schedules::LoginItemPlaces> timer_;
    std::vector<schedules::WorkSchedule> rows_;
    std::vector<schedules::LegacyWorkSchedule> archive_;
    std::optional<std::string> issue_;
    bool busy_ = false;
    std::optional<schedules::LoginItemState> loginState_;
    // Whether the timer was last followed for a list with schedules; none before the first.
    std::optional<bool> followedWith_;
};

}  // namespace quorlex::store
