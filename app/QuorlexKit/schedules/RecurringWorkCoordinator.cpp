#include "schedules/RecurringWorkCoordinator.hpp"

#include <syslog.h>

#include <QCoreApplication>
#include <QSettings>

#include "client/DaemonProcessManager.hpp"
#include "client/Environment.hpp"
#include "client/UnixSocketTransport.hpp"
#include "model/FleetReadouts.hpp"
#include "schedules/AutomaticLeaseRefresh.hpp"
#include "schedules/WorkDestinations.hpp"
#include "store/SettingsDictionary.hpp"

namespace quorlex::schedules {

namespace {

namespace text {
constexpr const char* radozuWaiting = "Waiting for the Radozu on this computer.";
constexpr const char* reconnectOwner = "Reconnect the computer that owns this schedule.";
constexpr const char* agentNotReady =
    "Waiting for the selected agent to be connected and ready for a prompt.";
constexpr const char* receiptWaiting = "Waiting for the original delivery receipt.";
constexpr const char* receiptMismatch = "Waiting for a matching delivery receipt.";
constexpr const char* sendUnconfirmed = "Delivery is unconfirmed. QUOR will check its receipt.";
constexpr const char* runHeld = "A run is already being checked.";
constexpr const char* scheduleChanged = "This schedule changed. Reopen it before running.";
constexpr const char* ledgerUnreadable = "Could not read recurring work on this computer.";
constexpr const char* startFailed = "Could not start the enrolled local Radozu.";
constexpr const char* refreshFailed = "Could not refresh the selected Radozu's account leases.";
constexpr const char* deliverFailed = "Could not check a scheduled prompt. Review it in Schedules.";
}  // namespace text

// The user's log of the system (the journal), at error level, without data.
void systemLog(std::string_view message) {
    ::openlog("local.quor.app", LOG_PID, LOG_USER);
    ::syslog(LOG_ERR, "RecurringWork: %.*s", static_cast<int>(message.size()), message.data());
    ::closelog();
}

WorkDelivery outcomeOf(const std::string& status) {
    if (status == "delivered") return WorkDelivery::delivered;
    if (status == "unavailable") return WorkDelivery::unavailable;
    return WorkDelivery::unconfirmed;
}

// One delivery step's ledger, schedule and mode: stores a note and, when a user asked for the
// run, throws it as well.
struct Step {
    const RecurringWorkLedger& ledger;
    const WorkSchedule& stored;
    bool manual;

    void report(const char* sentence) const {
        ledger.setStatus(stored, std::string(sentence));
        if (manual) throw WorkScheduleError(sentence);
    }
};

const WorkSchedule* findStored(const std::vector<WorkSchedule>& list, const WorkSchedule& given) {
    for (const auto& s : list)
        if (s.id == given.id && s.revision == given.revision) return &s;
    return nullptr;
}

bool stillEnabled(const std::vector<WorkSchedule>& list, const WorkSchedule& stored) {
    const WorkSchedule* found = findStored(list, stored);
    return found && found->enabled;
}

QCoro::Task<void> send(const Step& step, const client::QuorRadozuClient& radozu,
                       WorkOccurrence occurrence) {
    std::optional<NativeFleetSendReceipt> reply;
    try {
        reply = co_await radozu.fleetSend(occurrence.destination.target, occurrence.id,
                                          occurrence.prompt);
    } catch (...) {
    }
    if (!reply) co_return step.report(text::sendUnconfirmed);
    if (reply->messageID != occurrence.id) co_return step.report(text::receiptMismatch);
    step.ledger.recordOutcome(step.stored.id, occurrence.id, outcomeOf(reply->status));
}

// A pending occurrence: its receipt settles it, or an unseen one goes again under its own id.
QCoro::Task<void> checkPending(const Step& step, const client::QuorRadozuClient& radozu,
                               const NativeFleetDirectory& directory, WorkOccurrence pending) {
    std::optional<NativeFleetSendReceipt> receipt;
    try {
        receipt = co_await radozu.fleetReceipt(pending.destination.target, pending.id);
    } catch (...) {
    }
    if (!receipt) co_return step.report(text::receiptWaiting);
    if (receipt->messageID != pending.id) co_return step.report(text::receiptMismatch);
    if (receipt->status != "unseen") {
        step.ledger.recordOutcome(step.stored.id, pending.id, outcomeOf(receipt->status));
        co_return;
    }
    if (!step.stored.enabled || step.stored.revision != pending.revision) {
        step.ledger.recordOutcome(step.stored.id, pending.id, WorkDelivery::unconfirmed);
        co_return;
    }
    if (!isReady(pending.destination, directory)) co_return step.report(text::agentNotReady);
    if (!stillEnabled(step.ledger.load(), step.stored)) co_return;
    co_await send(step, radozu, std::move(pending));
}

QCoro::Task<void> deliverLocked(const WorkSchedule& given, const RecurringWorkLedger& ledger,
                                bool manual, const WorkClock& now) {
    const std::vector<WorkSchedule> list = ledger.load();
    const WorkSchedule* found = findStored(list, given);
    if (!found) {
        if (manual) throw WorkScheduleError(text::scheduleChanged);
        co_return;
    }
    const WorkSchedule stored = *found;
    const WorkOccurrence* pendingIn = stored.pendingOccurrence();
    const std::optional<WorkOccurrence> pending =
        pendingIn ? std::optional<WorkOccurrence>(*pendingIn) : std::nullopt;
    if (!pending && !manual && !(stored.enabled && stored.next <= now())) co_return;

    const Step step{ledger, stored, manual};
    const WorkDestination destination = pending ? pending->destination : stored.destination;
    const client::QuorRadozuClient radozu{client::UnixSocketTarget{destination.socket}};
    std::optional<NativeFleetDirectory> directory;
    try {
        directory = co_await radozu.fleetList();
    } catch (...) {
    }
    if (!directory) co_return step.report(text::radozuWaiting);
    const auto localHostID = fleet::localHostID(*directory);
    if (!localHostID || *localHostID != destination.ownerHostID)
        co_return step.report(text::reconnectOwner);

    if (pending) co_return co_await checkPending(step, radozu, *directory, *pending);
    if (!isReady(destination, *directory)) co_return step.report(text::agentNotReady);
    auto begun = ledger.beginOccurrence(stored, now(), manual);
    if (!begun) co_return;
    co_await send(step, radozu, std::move(*begun));
}

std::map<std::string, std::string> enrolledRadozus() {
    QSettings settings;
    return store::textDictionary(&settings, QString::fromLatin1(coordinator::enrolmentKey));
}

QCoro::Task<void> startLocal(std::string socket, client::Environment environment,
                             std::string appDir) {
    client::DaemonProcessManager manager;
    co_await manager.startLocalDaemon(std::move(socket), std::move(environment),
                                      std::move(appDir));
}

bool needsLocalRadozu(const PassEnvironment& pass, const std::vector<WorkSchedule>& list) {
    if (pass.enrolled.count(pass.localSocket) > 0) return true;
    for (const auto& s : list)
        if (s.destination.socket == pass.localSocket && (s.enabled || s.pendingOccurrence()))
            return true;
    return false;
}

}  // namespace

PassEnvironment PassEnvironment::ofThisProcess() {
    PassEnvironment pass;
    const client::Environment environment = client::processEnvironment();
    pass.enrolled = enrolledRadozus();
    pass.localSocket = client::UnixSocketTransport::defaultSocketPath(environment);
    const std::string appDir = QCoreApplication::applicationDirPath().toStdString();
    pass.startLocalRadozu = [environment, appDir](std::string socket) {
        return startLocal(std::move(socket), environment, appDir);
    };
    pass.refreshLeases = refreshAutomaticAccountLeases;
    pass.log = systemLog;
    return pass;
}

namespace coordinator {

bool isDue(const WorkSchedule& schedule, WorkDate now) {
    return (schedule.enabled && schedule.next <= now) || schedule.pendingOccurrence();
}

QCoro::Task<void> deliver(WorkSchedule schedule, RecurringWorkLedger ledger, bool manual,
                          WorkClock now) {
    const auto lock = ledger.acquireRunLock(schedule.id);
    if (!lock) {
        if (manual) throw WorkScheduleError(text::runHeld);
        co_return;
    }
    co_await deliverLocked(schedule, ledger, manual, now);
}

QCoro::Task<void> run(PassEnvironment pass) {
    std::vector<WorkSchedule> list;
    try {
        list = pass.ledger.load();
    } catch (...) {
        pass.log(text::ledgerUnreadable);
        co_return;
    }
    if (needsLocalRadozu(pass, list)) {
        bool started = true;
        try {
            co_await pass.startLocalRadozu(pass.localSocket);
        } catch (...) {
            started = false;
        }
        if (!started) pass.log(text::startFailed);
    }
    for (const auto& [socket, value] : pass.enrolled) {
        bool refreshed = true;
        try {
            const client::ConnectionTarget target = client::UnixSocketTarget{socket};
            client::QuorRadozuClient router(target);
            auto refreshing = pass.refreshLeases(std::move(router), value);
            co_await std::move(refreshing);
        } catch (...) {
            refreshed = false;
        }
        if (!refreshed) pass.log(text::refreshFailed);
    }
    for (const auto& schedule : list) {
        if (!isDue(schedule, pass.now())) continue;
        bool delivered = true;
        try {
            co_await deliver(schedule, pass.ledger, false, pass.now);
        } catch (...) {
            delivered = false;
        }
        if (!delivered) pass.log(text::deliverFailed);
    }
}

QCoro::Task<void> run() { return run(PassEnvironment::ofThisProcess()); }

}  // namespace coordinator

}  // namespace quorlex::schedules
