/*
 * Runs the schedules section: it reads the ledger into rows, checks destinations against the live
 * daemon, and carries out one user operation at a time. perform sets the busy flag and starts a
 * detached task, which ends in finishOperation, where the ledger is read again and the flag
 * cleared. Each successful live reload also decides whether the background timer should exist. The
 * tasks hold the store through a QPointer and test it after suspending, since the store may be
 * destroyed meanwhile.
 */
#include "store/StoreFleet.hpp"
#include "store/schedules/SchedulesStore.hpp"

#include <QPointer>

#include "client/WorkerPools.hpp"
#include "demo/DemoSchedules.hpp"
#include "model/QuorRPCError.hpp"
#include "schedules/RecurringWorkCoordinator.hpp"
#include "store/router/AutomaticRadozuEnrollment.hpp"
#include "store/QuorAppStore.hpp"
#include "store/schedules/SchedulePass.hpp"
#include "store/status/WorkspaceStatusStore.hpp"

namespace quorlex::store {

namespace {

using schedules::WorkSchedule;
using schedules::WorkScheduleError;

std::vector<WorkSchedule> previewRows() {
    std::vector<WorkSchedule> rows;
    for (const auto& value : demo::sampleSchedules(schedules::currentWorkDate()))
        rows.push_back(WorkSchedule::fromJson(value));
    return rows;
}

schedules::DirectoryRead directoryRead(fleet::NativeFleetStore::ReadStatus status) {
    using Status = fleet::NativeFleetStore::ReadStatus;
    switch (status) {
        case Status::loading: return schedules::DirectoryRead::loading;
        case Status::ready: return schedules::DirectoryRead::ready;
        case Status::unsupported: return schedules::DirectoryRead::unsupported;
        case Status::unavailable: return schedules::DirectoryRead::unavailable;
    }
    return schedules::DirectoryRead::unavailable;
}

QCoro::Task<void> toggleSchedule(QPointer<SchedulesStore> slice, WorkSchedule schedule) {
    // A copy of the ledger, so the last step can still write after the timer registration has
    // suspended, even if the store is gone by then.
    const auto ledger = slice->ledger();
    // Pausing needs neither a reachable agent nor a timer, so it works while disconnected.
    if (schedule.enabled) {
        ledger.setEnabled(schedule, false, schedules::currentWorkDate());
        co_return;
    }
    co_await slice->verifyDestination(schedule.destination, false);
    if (!slice) co_return;
    // Comes before the ledger write: if the timer cannot be enabled, the exception leaves the
    // schedule paused.
    co_await slice->registerLoginItem();
    ledger.setEnabled(schedule, true, schedules::currentWorkDate());
}

QCoro::Task<void> runScheduleNow(QPointer<SchedulesStore> slice, WorkSchedule schedule) {
    // Running now asks for a ready agent (true), while enabling only asks that the destination is
    // offered (false).
    co_await slice->verifyDestination(schedule.destination, true);
    if (!slice) co_return;
    co_await schedules::coordinator::deliver(std::move(schedule), slice->ledger(), true,
                                             schedules::currentWorkDate);
}

QCoro::Task<void> performOperation(QPointer<SchedulesStore> slice,
                                   SchedulesStore::Operation operation, WorkSchedule schedule) {
    std::optional<std::string> failure;
    // Nobody awaits this task, so a failure has to be caught here. Otherwise finishOperation would
    // be skipped and busy_ would block every later operation.
    try {
        switch (operation) {
            case SchedulesStore::Operation::toggle:
                co_await toggleSchedule(slice, std::move(schedule));
                break;
            case SchedulesStore::Operation::runNow:
                co_await runScheduleNow(slice, std::move(schedule));
                break;
            case SchedulesStore::Operation::remove: slice->ledger().remove(schedule); break;
        }
    } catch (...) {
        failure = failureDescription(std::current_exception());
    }
    if (slice) slice->finishOperation(std::move(failure));
}

// Installs or removes the timer on a worker: systemctl may take its time.
QCoro::Task<void> followTimerTask(QPointer<SchedulesStore> slice,
                                  schedules::LoginItemPlaces places, bool wanted) {
    // Stays empty after a removal or a failure, which makes noteLoginItem forget the earlier state
    // and with it the note about passes.
    std::optional<schedules::LoginItemState> state;
    try {
        state = co_await client::onWorker(client::WorkPriority::utility, [places, wanted] {
            // Both returns must have the same optional type, or the lambda's return type could not
            // be deduced.
            if (wanted) return std::optional(schedules::registerLoginItem(places));
            schedules::unregisterLoginItem(places);
            return std::optional<schedules::LoginItemState>();
        });
    } catch (...) {
        // A timer that will not enable is reported when the user turns a schedule on.
    }
    if (slice) slice->noteLoginItem(state);
}

}  // namespace

SlicePtr<SchedulesStore> makeSchedulesSlice(QuorAppStore& store, const StoreOptions& options) {
    // Left empty when this store does not manage the timer; followTimer and registerLoginItem then
    // return without doing anything.
    std::optional<schedules::LoginItemPlaces> timer;
    if (options.managesScheduleTimer) {
        timer = schedules::LoginItemPlaces::ofThisProcess();
        // The passes must reach the daemon this app talks to.
        if (!options.socketPath.empty()) timer->controlSocket = options.socketPath;
    }
    return SlicePtr<SchedulesStore>(new SchedulesStore(
        store, options.schedulesFolder.value_or(schedules::recurringWorkFolder()), std::move(timer)));
}

void SliceDelete::operator()(SchedulesStore* slice) const { delete slice; }

SchedulesStore::SchedulesStore(QuorAppStore& store, std::string folder,
                               std::optional<schedules::LoginItemPlaces> timer, QObject* parent)
    : QObject(parent), store_(store), ledger_(std::move(folder)), timer_(std::move(timer)) {
    // Connection and directory changes are passed on as changed() because destinationSource()
    // reads both live. They do not reload the rows, which stay empty until the first reload().
    connect(&store_, &QuorAppStore::connectionChanged, this, &SchedulesStore::changed);
    connect(&store_.fleet().nativeFleet(), &fleet::NativeFleetStore::directoryChanged, this, &SchedulesStore::changed);
}

bool SchedulesStore::isPreview() const { return store_.connection().isPreview(); }

std::optional<std::string> SchedulesStore::passesNote() const {
    // An empty loginState_ also differs from noUserManager, so there is no note before a
    // registration has reported.
    if (isPreview() || loginState_ != schedules::LoginItemState::noUserManager) return std::nullopt;
    return std::string(schedules::noUserManagerNote);
}

schedules::DestinationSource SchedulesStore::destinationSource() const {
    schedules::DestinationSource source;
    source.preview = isPreview();
    const auto connected = store_.fleet().connectedClient();
    // The path is filled in for a live socket only; without it verifyDestination refuses every
    // destination.
    if (connected && store_.connectionState().kind == ConnectionBadgeState::Kind::liveSocket)
        source.connectedSocketPath = store_.connectionState().where;
    const auto& agents = store_.fleet().nativeFleet();
    source.read = directoryRead(agents.readStatus());
    // A directory read through another client is left out, so agents of an earlier connection are
    // not offered. The pointer refers to the fleet store's own directory, so use it at once and do
    // not keep it across a co_await.
    if (connected && fleet::sameSource(agents.source(), connected) &&
        agents.readStatus() == fleet::NativeFleetStore::ReadStatus::ready && agents.directory())
        source.readyDirectory = &*agents.directory();
    return source;
}

void SchedulesStore::reload() {
    // Preview fills in samples and returns before the ledger, the workspace count and the timer
    // are touched.
    if (isPreview()) {
        rows_ = previewRows();
        archive_.clear();
        issue_.reset();
        emit changed();
        return;
    }
    try {
        rows_ = ledger_.load();
    } catch (...) {
        // The previous rows, count and timer stay as they were: an unreadable ledger must not look
        // like an empty one and remove the timer.
        issue_ = failureDescription(std::current_exception());
        emit changed();
        return;
    }
    const auto count = static_cast<std::int64_t>(rows_.size());
    if (store_.workspaceStatus().workspaceScheduleCount() != count) store_.workspaceStatus().setWorkspaceScheduleCount(count);
    try {
        archive_ = ledger_.loadLegacy();
    } catch (...) {
        // An archive failure is only reported; the rows are good, so the timer is still followed.
        issue_ = failureDescription(std::current_exception());
    }
    followTimer();
    emit changed();
}

void SchedulesStore::followTimer() {
    // Passes also refresh the leases of the daemons enrolled for automatic accounts.
    const bool wanted = !rows_.empty() || !enrolledRadozus().empty();
    // An empty followedWith_ equals neither value, so the first call always acts. Going from two
    // rows to three keeps wanted true and does nothing; removing the last row with no daemon
    // enrolled turns it false and removes the timer.
    if (!timer_ || followedWith_ == wanted) return;
    followedWith_ = wanted;
    followTimerTask(this, *timer_, wanted);
}

void SchedulesStore::noteLoginItem(std::optional<schedules::LoginItemState> state) {
    if (state == loginState_) return;
    loginState_ = state;
    emit changed();
}

void SchedulesStore::clearIssue() {
    if (!issue_) return;
    issue_.reset();
    emit changed();
}

QCoro::Task<void> SchedulesStore::refreshDirectory() {
    if (!store_.fleet().connectedClient()) co_return;
    co_await store_.fleet().nativeFleet().refreshDirectory();
}

void SchedulesStore::perform(Operation operation, WorkSchedule schedule) {
    if (busy_ || isPreview()) return;
    // Set before the task starts, because QCoro tasks run at once: a removal never suspends and
    // has already cleared the flag when performOperation returns.
    busy_ = true;
    emit changed();
    performOperation(this, operation, std::move(schedule));
}

void SchedulesStore::toggle(WorkSchedule schedule) { perform(Operation::toggle, std::move(schedule)); }
void SchedulesStore::runNow(WorkSchedule schedule) { perform(Operation::runNow, std::move(schedule)); }
void SchedulesStore::remove(WorkSchedule schedule) { perform(Operation::remove, std::move(schedule)); }

void SchedulesStore::finishOperation(std::optional<std::string> failure) {
    // Stored before the reload, which in a live workspace leaves issue_ alone unless its own
    // reading fails.
    issue_ = std::move(failure);
    reload();
    // Cleared after the reload, so a listener reacting to the reload's changed() cannot start
    // another operation halfway through.
    busy_ = false;
    emit changed();
}

QCoro::Task<void> SchedulesStore::registerLoginItem() {
    if (!timer_) co_return;
    // Copied so that the worker never reads the store's member, which could be destroyed while it
    // runs.
    const auto places = *timer_;
    QPointer<SchedulesStore> self(this);
    const auto state = co_await client::onWorker(client::WorkPriority::userInitiated, [places] {
        return schedules::registerLoginItem(places);
    });
    if (self) self->noteLoginItem(state);
}

QCoro::Task<void> SchedulesStore::verifyDestination(schedules::WorkDestination destination,
                                                    bool requireReady) {
    const auto source = destinationSource();
    const auto connected = store_.fleet().connectedClient();
    if (source.preview || !connected || !source.connectedSocketPath ||
        destination.socket != *source.connectedSocketPath)
        throw WorkScheduleError(schedules::checkText::reconnectToUse);
    const std::string socket = *source.connectedSocketPath;
    const auto client = store_.client();
    const auto target = client ? std::optional(client->currentTarget()) : std::nullopt;
    const auto* unix = target ? std::get_if<client::UnixSocketTarget>(&*target) : nullptr;
    // The client's own target must be the same socket too, since fleetList below asks whatever
    // that client is aimed at. No client, or another kind of target, leaves unix null and fails
    // here.
    if (!unix || unix->path != socket) throw WorkScheduleError(schedules::checkText::reconnectOwner);
    QPointer<SchedulesStore> self(this);
    const NativeFleetDirectory fetched = co_await client->fleetList();
    // The connection may have changed during the request, so the answer counts only if store,
    // fleet client and app client are still the same. self is tested first because the later
    // conditions dereference it.
    if (!self || self->isPreview() || !fleet::sameSource(self->store_.fleet().connectedClient(), connected) ||
        self->store_.client() != client ||
        !schedules::offersDestination(socket, fetched, destination, requireReady))
        throw WorkScheduleError(schedules::checkText::unavailable);
}

QCoro::Task<void> SchedulesStore::saveDraft(schedules::ScheduleDraft draft) {
    if (isPreview() || !draft.destination)
        throw WorkScheduleError("Choose an agent for this schedule.");
    QPointer<SchedulesStore> self(this);
    // An enabled draft is checked with the daemon and gets its timer before anything is stored; a
    // paused one is checked against the choices already known.
    if (draft.enabled) {
        co_await verifyDestination(*draft.destination, false);
        if (!self) co_return;
        co_await registerLoginItem();
        if (!self) co_return;
        if (isPreview()) throw WorkScheduleError("Open a live workspace to save this schedule.");
    } else {
        // An unchanged destination is accepted even when its agent is no longer listed, so such a
        // schedule can still be edited or paused. Moving it to another unlisted agent is refused.
        const bool kept = draft.original && draft.original->destination == *draft.destination;
        const auto choices = schedules::currentChoices(destinationSource());
        if (!kept && std::find(choices.begin(), choices.end(), *draft.destination) == choices.end())
            throw WorkScheduleError("The selected agent is no longer available. Choose another agent.");
    }
    const WorkSchedule schedule = schedules::scheduleOf(draft);
    ledger_.save(schedule,
                 draft.original ? std::optional(draft.original->revision) : std::nullopt,
                 schedules::currentWorkDate());
    // Cleared before the reload, so a failure of the reload itself remains visible.
    issue_.reset();
    reload();
}

}  // namespace quorlex::store
