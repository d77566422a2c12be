// The store of this machine's schedules: a value naming one folder, shared by the app and the
// background passes. Every operation opens the files anew. Every change is one locked
// read-modify-write of the whole schedules file (an exclusive flock on "lock"), written to a
// temporary file, synced and renamed over the old one; a change that leaves the list as it was
// writes nothing. Stale changes are refused by the schedule's revision, never merged.
//
// Failures: WorkScheduleError with the user's sentence, ScheduleFileError for a file that
// cannot be read or decoded, std::system_error for the folder, lock and write steps.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "schedules/WorkRecords.hpp"
#include "schedules/WorkScheduleError.hpp"
#include "sys/fd.hpp"

namespace quorlex::schedules {

inline constexpr const char* schedulesFileName = "agent-schedules-v2.json";
inline constexpr const char* legacyFileName = "schedules-v1.json";
inline constexpr std::size_t historyLimit = 12;

// An exclusive run lock on one schedule; released when the handle goes.
struct RunLockHandle {
    quor_sys::Fd descriptor;
};

class RecurringWorkLedger {
  public:
    explicit RecurringWorkLedger(std::string directory) : directory_(std::move(directory)) {}

    const std::string& directory() const { return directory_; }
    std::string schedulesPath() const;

    // Without the lock, for readers that must not wait; a missing file is an empty list.
    std::vector<WorkSchedule> readSchedules() const;
    std::vector<WorkSchedule> load() const;
    std::vector<LegacyWorkSchedule> loadLegacy() const;

    // The one write path. The body changes the list in place; it must not call the ledger.
    void update(const std::function<void(std::vector<WorkSchedule>&)>& body) const;

    void save(const WorkSchedule& schedule, std::optional<Uuid> expectedRevision,
              WorkDate now) const;
    void setEnabled(const WorkSchedule& schedule, bool enabled, WorkDate now) const;
    void remove(const WorkSchedule& schedule) const;
    void setStatus(const WorkSchedule& schedule, std::optional<std::string> status) const;
    std::optional<WorkOccurrence> beginOccurrence(const WorkSchedule& schedule, WorkDate now,
                                                  bool manual) const;
    void recordOutcome(const Uuid& scheduleID, const std::string& occurrenceID,
                       WorkDelivery outcome) const;

    // Never waits: absent while another descriptor holds the schedule's lock.
    std::optional<RunLockHandle> acquireRunLock(const Uuid& scheduleID) const;

  private:
    std::string directory_;
};

// The rules of setStatus, beginOccurrence and recordOutcome on a list read under the lock, for
// a caller that applies many of them in one write (a pass settles a batch of schedules at once).
void applyStatus(std::vector<WorkSchedule>& list, const WorkSchedule& schedule,
                 const std::optional<std::string>& status);
std::optional<WorkOccurrence> applyBeginOccurrence(std::vector<WorkSchedule>& list,
                                                   const WorkSchedule& schedule, WorkDate now,
                                                   bool manual);
void applyOutcome(std::vector<WorkSchedule>& list, const Uuid& scheduleID,
                  const std::string& occurrenceID, WorkDelivery outcome);

// The rule `save` applies before it stores a schedule.
bool isStorable(const WorkSchedule& schedule, WorkDate now);

// "QUOR/Recurring Work" in the user's data folder ($XDG_DATA_HOME or ~/.local/share).
std::string recurringWorkFolder();

}  // namespace quorlex::schedules
