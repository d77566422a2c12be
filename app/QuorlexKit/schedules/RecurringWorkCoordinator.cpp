#include "schedules/RecurringWorkCoordinator.hpp"

#include <syslog.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <set>
#include <tuple>

#include "model/FleetReadouts.hpp"
#include "schedules/WorkDestinations.hpp"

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

WorkDelivery outcomeOf(const std::string& status) {
    if (status == "delivered") return WorkDelivery::delivered;
    if (status == "unavailable") return WorkDelivery::unavailable;
    return WorkDelivery::unconfirmed;
}

const WorkSchedule* findStored(const std::vector<WorkSchedule>& list, const WorkSchedule& given) {
    for (const auto& s : list)
        if (s.id == given.id && s.revision == given.revision) return &s;
    return nullptr;
}

// Notes and outcomes decided but not yet written, with the run locks they were decided under:
// they go into the ledger with the next write of the pass, and the locks are released after it.
struct Settling {
    struct Outcome {
        Uuid schedule;
        std::string occurrence;
        WorkDelivery outcome;
    };
    std::vector<std::pair<WorkSchedule, std::string>> notes;
    std::vector<Outcome> outcomes;
    std::vector<RunLockHandle> locks;

    bool empty() const { return notes.empty() && outcomes.empty(); }
    void applyTo(std::vector<WorkSchedule>& list) const {
        for (const auto& [stored, note] : notes) applyStatus(list, stored, note);
        for (const auto& o : outcomes) applyOutcome(list, o.schedule, o.occurrence, o.outcome);
    }
    void written() {
        notes.clear();
        outcomes.clear();
        locks.clear();
    }
};

void flush(const RecurringWorkLedger& ledger, Settling& settling) {
    if (!settling.empty())
        ledger.update([&](std::vector<WorkSchedule>& list) { settling.applyTo(list); });
    settling.written();
}

// One schedule's step within a batch.
struct Step {
    WorkSchedule given;
    std::optional<RunLockHandle> lock;
    bool failed = false;  // its run lock could not be opened
    std::optional<WorkSchedule> stored;
    std::optional<WorkOccurrence> pending;
    WorkDestination destination;
    // The first sentence met, stored as the note (and thrown in a manual run).
    std::optional<std::string> note;
    std::optional<std::string> refusal;  // thrown in a manual run, never stored
    bool claim = false;
    std::optional<WorkOccurrence> sending;
    bool active() const { return stored && !note && !refusal; }
};

using Directories = std::map<std::string, std::optional<NativeFleetDirectory>>;

// A batch's steps and what waits to be written; shared by the batch's waits.
struct Round {
    std::vector<Step> steps;
    std::shared_ptr<Settling> settling;
};

QCoro::Task<std::optional<NativeFleetDirectory>> listFleet(std::string socket) {
    const client::QuorRadozuClient radozu{client::UnixSocketTarget{socket}};
    try {
        co_return co_await radozu.fleetList();
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<NativeFleetSendReceipt>> fleetReceipt(std::string socket,
                                                               WorkOccurrence pending) {
    const client::QuorRadozuClient radozu{client::UnixSocketTarget{socket}};
    try {
        co_return co_await radozu.fleetReceipt(pending.destination.target, pending.id);
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<NativeFleetSendReceipt>> fleetSend(std::string socket,
                                                            WorkOccurrence occurrence) {
    const client::QuorRadozuClient radozu{client::UnixSocketTarget{socket}};
    try {
        co_return co_await radozu.fleetSend(occurrence.destination.target, occurrence.id,
                                            occurrence.prompt);
    } catch (...) {
    }
    co_return std::nullopt;
}

// Finds each step's stored record and whether it has anything to do now.
void readSteps(std::vector<Step>& steps, const std::vector<WorkSchedule>& list, bool manual,
               WorkDate now) {
    for (auto& step : steps) {
        if (!step.lock) continue;
        const WorkSchedule* found = findStored(list, step.given);
        if (!found) {
            step.refusal = text::scheduleChanged;
            continue;
        }
        const WorkOccurrence* pending = found->pendingOccurrence();
        if (!pending && !manual && !(found->enabled && found->next <= now)) continue;
        step.stored = *found;
        if (pending) step.pending = *pending;
        step.destination = pending ? pending->destination : found->destination;
    }
}

// The receipt of a pending occurrence settles it, or an unseen one goes again under its id.
QCoro::Task<void> checkPending(std::shared_ptr<Round> round, std::size_t index,
                               std::shared_ptr<const ReadyDestinations> ready) {
    Step& step = round->steps[index];
    Settling& settling = *round->settling;
    const WorkOccurrence pending = *step.pending;
    const auto receipt = co_await fleetReceipt(step.destination.socket, pending);
    if (!receipt) co_return void(step.note = text::receiptWaiting);
    if (receipt->messageID != pending.id) co_return void(step.note = text::receiptMismatch);
    const bool resend = receipt->status == "unseen" && step.stored->enabled &&
                        step.stored->revision == pending.revision;
    if (!resend) {
        const WorkDelivery outcome =
            receipt->status == "unseen" ? WorkDelivery::unconfirmed : outcomeOf(receipt->status);
        settling.outcomes.push_back({step.stored->id, pending.id, outcome});
        step.stored.reset();
        co_return;
    }
    if (!ready->isReady(pending.destination)) co_return void(step.note = text::agentNotReady);
    step.sending = pending;
}

// Asks each socket for its directory once, then decides each step: a note, a settled receipt,
// a send again, or a new occurrence to claim.
QCoro::Task<void> decideSteps(std::shared_ptr<Round> round) {
    Directories directories;
    std::map<std::string, std::shared_ptr<const ReadyDestinations>> ready;
    for (const auto& step : round->steps) {
        const std::string& socket = step.destination.socket;
        if (!step.active() || directories.count(socket)) continue;
        directories[socket] = co_await listFleet(socket);
        if (directories[socket])
            ready[socket] = std::make_shared<const ReadyDestinations>(socket, *directories[socket]);
    }
    for (std::size_t i = 0; i < round->steps.size(); ++i) {
        Step& step = round->steps[i];
        if (!step.active()) continue;
        const auto& directory = directories[step.destination.socket];
        if (!directory) {
            step.note = text::radozuWaiting;
            continue;
        }
        const auto localHostID = fleet::localHostID(*directory);
        if (!localHostID || *localHostID != step.destination.ownerHostID) {
            step.note = text::reconnectOwner;
        } else if (step.pending) {
            auto pendingCheck = checkPending(round, i, ready[step.destination.socket]);
            co_await std::move(pendingCheck);
        } else if (!ready[step.destination.socket]->isReady(step.destination)) {
            step.note = text::agentNotReady;
        } else {
            step.claim = true;
        }
    }
}

// One locked write: what was settled before, the notes, and the claims of new occurrences
// (advancing `next` before anything is sent). A send again goes only while its schedule is
// still stored unedited and enabled.
void claim(std::vector<Step>& steps, const RecurringWorkLedger& ledger, bool manual, WorkDate now,
           Settling& settling) {
    ledger.update([&](std::vector<WorkSchedule>& list) {
        settling.applyTo(list);
        for (auto& step : steps) {
            if (step.note && step.stored) applyStatus(list, *step.stored, *step.note);
            if (!step.active()) continue;
            if (step.claim) {
                step.sending = applyBeginOccurrence(list, *step.stored, now, manual);
            } else if (step.sending) {
                const WorkSchedule* current = findStored(list, *step.stored);
                if (!current || !current->enabled) step.sending.reset();
            }
        }
    });
    settling.written();
}

QCoro::Task<void> sendSteps(std::shared_ptr<Round> round) {
    Settling& settling = *round->settling;
    for (auto& step : round->steps) {
        if (!step.active() || !step.sending) continue;
        const WorkOccurrence& occurrence = *step.sending;
        const auto reply = co_await fleetSend(occurrence.destination.socket, occurrence);
        if (!reply) {
            step.note = text::sendUnconfirmed;
        } else if (reply->messageID != occurrence.id) {
            step.note = text::receiptMismatch;
        } else {
            settling.outcomes.push_back({step.stored->id, occurrence.id, outcomeOf(reply->status)});
            continue;
        }
        settling.notes.emplace_back(*step.stored, *step.note);
    }
}

struct BatchEnd {
    std::optional<std::string> shown;  // the sentence a manual run shows
    std::size_t failed = 0;            // steps whose run lock could not be opened
};

// A manual run throws the lock's error as it is; a pass counts it and goes on.
void lockStep(Step& step, const RecurringWorkLedger& ledger, bool manual) {
    try {
        step.lock = ledger.acquireRunLock(step.given.id);
        if (!step.lock) step.refusal = text::runHeld;
    } catch (...) {
        if (manual) throw;
        step.failed = true;
    }
}

// One batch of delivery steps; the schedules' run locks are held until what the batch decided
// is written.
QCoro::Task<BatchEnd> deliverBatch(std::vector<WorkSchedule> batch, RecurringWorkLedger ledger,
                                   bool manual, WorkClock now,
                                   std::shared_ptr<Settling> settling) {
    auto round = std::make_shared<Round>(Round{{}, settling});
    std::vector<Step>& steps = round->steps;
    for (auto& given : batch) {
        Step step;
        step.given = std::move(given);
        lockStep(step, ledger, manual);
        steps.push_back(std::move(step));
    }
    readSteps(steps, ledger.load(), manual, now());
    co_await decideSteps(round);
    const bool sends = std::any_of(steps.begin(), steps.end(), [](const Step& s) {
        return s.active() && (s.claim || s.sending);
    });
    if (sends) {
        claim(steps, ledger, manual, now(), *settling);
        co_await sendSteps(round);
    } else {
        for (const auto& step : steps)
            if (step.note && step.stored) settling->notes.emplace_back(*step.stored, *step.note);
    }
    BatchEnd end;
    for (auto& step : steps) {
        if (!end.shown) end.shown = step.refusal ? step.refusal : step.note;
        end.failed += step.failed ? 1 : 0;
        if (step.lock) settling->locks.push_back(std::move(*step.lock));
    }
    co_return end;
}

bool needsLocalRadozu(const PassEnvironment& pass, const std::vector<WorkSchedule>& list) {
    if (pass.enrolled.count(pass.localSocket) > 0) return true;
    for (const auto& s : list)
        if (s.destination.socket == pass.localSocket && (s.enabled || s.pendingOccurrence()))
            return true;
    return false;
}

using Agent = std::tuple<std::string, std::string, std::string, std::string, std::int64_t>;

// The agent a schedule's next step talks to.
Agent agentOf(const WorkSchedule& s) {
    const WorkDestination& d =
        s.pendingOccurrence() ? s.pendingOccurrence()->destination : s.destination;
    return {d.socket, d.target.hostID, d.target.peerID, d.target.sessionID, d.target.startedAt};
}

// The next batch of `due`, in list order: at most one schedule per agent, and a bounded number
// of run locks at a time.
std::vector<WorkSchedule> takeBatch(std::vector<WorkSchedule>& due) {
    std::vector<WorkSchedule> batch, rest;
    std::set<Agent> agents;
    for (auto& s : due) {
        if (batch.size() < coordinator::passBatchLimit && agents.insert(agentOf(s)).second)
            batch.push_back(std::move(s));
        else
            rest.push_back(std::move(s));
    }
    due = std::move(rest);
    return batch;
}

void flushLogged(const PassEnvironment& pass, Settling& settling) {
    try {
        flush(pass.ledger, settling);
    } catch (...) {
        pass.log(text::deliverFailed);
        settling.written();
    }
}

QCoro::Task<void> deliverDue(std::vector<WorkSchedule> due, PassEnvironment pass) {
    auto settling = std::make_shared<Settling>();
    while (!due.empty()) {
        std::vector<WorkSchedule> batch = takeBatch(due);
        // A ledger failure fails every step of the batch.
        std::size_t failed = batch.size();
        try {
            failed = (co_await deliverBatch(std::move(batch), pass.ledger, false, pass.now,
                                            settling))
                         .failed;
        } catch (...) {
            settling->written();
        }
        for (std::size_t i = 0; i < failed; ++i) pass.log(text::deliverFailed);
        // A batch's outcomes and locks wait for the next batch's claims; a batch that sent
        // nothing wrote nothing, so bound the run locks held meanwhile to two batches.
        if (settling->locks.size() > coordinator::passBatchLimit) flushLogged(pass, *settling);
    }
    flushLogged(pass, *settling);
}

}  // namespace

void systemLog(std::string_view message) {
    ::openlog("local.quor.app", LOG_PID, LOG_USER);
    ::syslog(LOG_ERR, "RecurringWork: %.*s", static_cast<int>(message.size()), message.data());
    ::closelog();
}

namespace coordinator {

bool isDue(const WorkSchedule& schedule, WorkDate now) {
    return (schedule.enabled && schedule.next <= now) || schedule.pendingOccurrence();
}

QCoro::Task<void> deliver(WorkSchedule schedule, RecurringWorkLedger ledger, bool manual,
                          WorkClock now) {
    auto settling = std::make_shared<Settling>();
    std::vector<WorkSchedule> one;
    one.push_back(std::move(schedule));
    const BatchEnd end = co_await deliverBatch(std::move(one), ledger, manual, now, settling);
    flush(ledger, *settling);
    if (manual && end.shown) throw WorkScheduleError(*end.shown);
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
    std::vector<WorkSchedule> due;
    const WorkDate now = pass.now();
    for (auto& schedule : list)
        if (isDue(schedule, now)) due.push_back(std::move(schedule));
    co_await deliverDue(std::move(due), std::move(pass));
}

}  // namespace coordinator

}  // namespace quorlex::schedules
