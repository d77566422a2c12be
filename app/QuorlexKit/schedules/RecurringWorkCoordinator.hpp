// The runner of recurring work. A background pass (`quor --run-schedules`) refreshes the
// account leases of the daemons enrolled for automatic accounts, starts this machine's daemon
// when a schedule or an enrolment needs it, and takes every due schedule one delivery step
// further through the daemon's fleet methods. "Run now" in the app runs the same step with
// `manual` set. A step never waits or retries: the next pass takes up what is left.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "client/QuorRadozuClient.hpp"
#include "schedules/RecurringWorkLedger.hpp"

namespace quorlex::schedules {

using WorkClock = std::function<WorkDate()>;

// What one pass works with; the store puts together the real ones, tests give their own.
struct PassEnvironment {
    RecurringWorkLedger ledger{recurringWorkFolder()};
    // Control-socket path of each enrolled daemon to the value recorded at enrolment.
    std::map<std::string, std::string> enrolled;
    std::string localSocket;
    std::function<QCoro::Task<void>(std::string socket)> startLocalRadozu;
    std::function<QCoro::Task<void>(client::QuorRadozuClient, std::optional<std::string>)>
        refreshLeases;
    WorkClock now = currentWorkDate;
    // One of the four fixed texts; never data.
    std::function<void(std::string_view)> log;
};

// The user's log of the system (the journal), at error level, without data.
void systemLog(std::string_view message);

namespace coordinator {

inline constexpr const char* enrolmentKey = "local.quor.app.auto.automatic-routers-v1";

// Schedules are taken a batch at a time: one daemon directory per socket, one ledger write
// claiming the batch's occurrences before anything is sent, and their outcomes written with
// the next batch's claims. A batch names each agent once, so a schedule is claimed only on a
// directory read after the previous prompt to the same agent went out.
QCoro::Task<void> run(PassEnvironment environment);
// At most twice this many run locks are open at once.
inline constexpr std::size_t passBatchLimit = 128;

// Throws WorkScheduleError only when `manual`, and the ledger's and run lock's errors always.
QCoro::Task<void> deliver(WorkSchedule schedule, RecurringWorkLedger ledger, bool manual,
                          WorkClock now);

// Due in a pass: enabled and at or past `next`, or holding a pending occurrence.
bool isDue(const WorkSchedule& schedule, WorkDate now);

}  // namespace coordinator

}  // namespace quorlex::schedules
