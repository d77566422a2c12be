// The board's single tasks and threads: claiming and routing a task, subscribing, blocking and
// completing; a record chosen in the palette and a reply typed into a mention's notification.
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "client/CancellableSleep.hpp"
#include "client/TaskHelpers.hpp"
#include "client/UnixSocketTransport.hpp"
#include "demo/DemoOwnerQuestions.hpp"
#include <QMetaObject>

#include "store/CommandPalette.hpp"
#include "store/NaturalText.hpp"
#include "store/QuorAppStore.hpp"
#include "store/StoreBanners.hpp"
#include "store/StoreContinuations.hpp"
#include "store/StoreNotifications.hpp"
#include "store/board/BoardActionFrame.hpp"
#include "store/board/BoardStore.hpp"
#include "store/palette/PaletteStore.hpp"

namespace quorlex::store {

// Without selection defaults the answer is false, the same as for a key that was not set. True
// stops claims and turns off auto-claim when a channel is subscribed.
bool BoardStore::drivenSessionsOnly() const {
    return store_.selectionDefaults() &&
           store_.selectionDefaults()->value(QString::fromLatin1(drivenSessionsOnlyKey), false).toBool();
}

// Gathers what ties a piece of waiting work to the board it began on. Callers take a scope before
// a wait and compare it with a new one afterwards, so a change in a compared field makes the
// earlier work stale.
BoardInsightScope BoardStore::boardInsightScope() const {
    const auto& board = store_.snapshot().board;
    BoardInsightScope scope;
    scope.boardID = board.boardID;
    // The bare pointer is taken, so a scope does not keep its client alive.
    scope.client = store_.client().get();
    scope.generation = store_.terminalInputGeneration();
    scope.actor = board.actor;
    scope.name = board.boardName;
    scope.mode = board.mode;
    scope.url = board.boardUrl;
    scope.tenant = board.scope;
    // The first local device decides; if there is none, the host keeps its default value.
    for (const auto& d : store_.snapshot().devices)
        if (d.isLocal) {
            scope.registeredHost = d.registeredDeviceID;
            break;
        }
    // Sorted so that the order of the subscriptions does not count: "b", "a" and "a", "b" give
    // equal scopes, and a mere reordering does not make a pending read stale.
    for (const auto& c : board.subscribedChannels) scope.channels.push_back(c.channel);
    std::sort(scope.channels.begin(), scope.channels.end());
    scope.live = board.connected && store_.connectionState().isLive();
    return scope;
}

namespace {

// The same board: same connection, address, id, mode, tenant, name and actor.
bool sameBoard(const BoardSnapshot& a, const BoardSnapshot& b) {
    // Threads, tasks and subscriptions are left out on purpose of this test: a difference there is
    // handled channel by channel in updateCatalog, while a difference in these fields leads to a
    // full rebuild.
    return a.connected == b.connected && a.boardUrl == b.boardUrl && a.boardID == b.boardID && a.mode == b.mode &&
           a.scope == b.scope && a.boardName == b.boardName && a.actor == b.actor;
}

std::optional<std::string> registeredLocalDevice(const StateSnapshot& snapshot) {
    for (const auto& d : snapshot.devices)
        if (d.isLocal) return d.registeredDeviceID;
    return std::nullopt;
}

// A channel's project; the last subscription of a channel gives it.
std::map<std::string, std::optional<std::string>> subscriptionProjects(const BoardSnapshot& board) {
    std::map<std::string, std::optional<std::string>> projects;
    for (const auto& s : board.subscribedChannels) projects[s.channel] = s.project;
    return projects;
}

// The map holds pointers into `records`, so it may be used only while that vector lives and stays
// unchanged. Records keep their order within a channel, which sameRecords relies on.
template <class Record>
std::map<std::string, std::vector<const Record*>> byChannel(const std::vector<Record>& records) {
    std::map<std::string, std::vector<const Record*>> out;
    for (const auto& r : records) out[r.channel].push_back(&r);
    return out;
}

// Compares the records by value, since the two maps point into different snapshots. Order counts:
// the same two records swapped make the channel changed. A channel without records on both sides
// is unchanged, and one with records on a single side is changed.
template <class Record>
bool sameRecords(const std::map<std::string, std::vector<const Record*>>& a,
                 const std::map<std::string, std::vector<const Record*>>& b, const std::string& channel) {
    const auto x = a.find(channel), y = b.find(channel);
    if ((x == a.end()) != (y == b.end())) return false;
    if (x == a.end()) return true;
    return std::equal(x->second.begin(), x->second.end(), y->second.begin(), y->second.end(),
                      [](const Record* p, const Record* q) { return *p == *q; });
}

}  // namespace

// Brings the catalog in line with the store's snapshot. Methods that look up an entry call this
// first while `catalogNeedsSnapshot_` is set, as the catalog may lag behind the snapshot until
// then.
void BoardStore::reconcileBoardState() {
    const auto& snapshot = store_.snapshot();
    const BoardSnapshot& latest = snapshot.board;
    // Stands before the early return below, so the task states are reconciled on every call, even
    // when the board has not changed.
    boardTaskStates_.reconcile(static_cast<std::int64_t>(metricsClock_()));
    const auto host = registeredLocalDevice(snapshot);
    const bool sameHost = host == indexedBoardHost_;
    // `old` is a copy of its own, so the pointer maps built over it in updateCatalog stay valid,
    // and `indexedBoard_` already holds the new board when rebuildCatalog reads it.
    const BoardSnapshot old = std::exchange(indexedBoard_, latest);
    indexedBoardHost_ = host;
    catalogNeedsSnapshot_ = false;
    // `catalogIndexed_` is tested too, so the first call builds a catalog even if the board equals
    // the initial value of `indexedBoard_`.
    if (old == latest && sameHost && catalogIndexed_) return;
    if (!sameHost || !sameBoard(old, latest) || !catalogIndexed_) {
        rebuildCatalog();
    } else {
        updateCatalog(old, latest);
    }
    // Runs after a rebuild and after an update alike, so the chosen channel is never left pointing
    // at one that is no longer subscribed.
    if (const auto& channel = selectedChannel_.get();
        channel && std::none_of(latest.subscribedChannels.begin(), latest.subscribedChannels.end(),
                                [&](const auto& s) { return s.channel == *channel; }))
        selectedChannel_ = std::nullopt;
}

// Another board, or this computer registered anew: nothing of the old board's stays.
void BoardStore::rebuildCatalog() {
    // Read before the flag is set: on the very first build there is no old board, so the open
    // record, project and search text are left as they are.
    const bool first = !catalogIndexed_;
    catalogIndexed_ = true;
    resetBoardHistory({});
    if (!first) {
        closeRecord();
        project_ = std::nullopt;
        searchText_ = std::string();
    }
    // Built from `indexedBoard_`, not from the store, so the caller must have put the new board
    // there first.
    storedBoardCatalog_ =
        BoardCatalog::of(indexedBoard_, {}, std::nullopt, store_.deviceLabelPreferences_.registeredNames);
}

// Only the channels whose records or subscription changed are built again.
void BoardStore::updateCatalog(const BoardSnapshot& old, const BoardSnapshot& latest) {
    // Sorts channels into removed (subscription gone), invalidated (project changed) and affected
    // (these two and those with changed records), then has only the affected ones built again.
    const auto oldProjects = subscriptionProjects(old), newProjects = subscriptionProjects(latest);
    std::set<std::string> removed, invalidated;
    for (const auto& [channel, _] : oldProjects)
        if (!newProjects.contains(channel)) removed.insert(channel);
    // One lost channel closes the open record, whichever channel that record belongs to. The
    // history of the channels still subscribed is kept.
    if (!removed.empty()) {
        std::set<std::string> keeping;
        for (const auto& [channel, _] : newProjects) keeping.insert(channel);
        resetBoardHistory(keeping);
        closeRecord();
    }
    for (const auto& [channel, project] : newProjects) {
        const auto before = oldProjects.find(channel);
        // A channel not subscribed before counts as having had no project. A new channel with
        // project "x" is therefore invalidated, while a new one without a project is not and gets
        // in below only through its records.
        if ((before == oldProjects.end() ? std::nullopt : before->second) != project) invalidated.insert(channel);
    }
    std::set<std::string> affected = removed;
    affected.insert(invalidated.begin(), invalidated.end());
    const auto oldThreads = byChannel(old.threads), newThreads = byChannel(latest.threads);
    const auto oldTasks = byChannel(old.tasks), newTasks = byChannel(latest.tasks);
    // Walks the subscribed channels only; removed ones are in `affected` already, and changes in
    // channels never subscribed start no work.
    for (const auto& [channel, _] : newProjects) {
        if (sameRecords(oldThreads, newThreads, channel) && sameRecords(oldTasks, newTasks, channel)) continue;
        affected.insert(channel);
        // The history has to take in the change before makeEntries below reads it, or the new
        // entries would be built from outdated history.
        if (const auto history = boardHistory_.find(channel); history != boardHistory_.end())
            history->second.mergeLatest(old, latest, channel);
    }
    // When makeEntries returns nothing, the stored catalog stays and the metrics are not
    // invalidated either.
    if (auto next = BoardCatalog::makeEntries(affected, latest, boardHistory_, invalidated, storedBoardCatalog_.get())) {
        storedBoardCatalog_ = std::move(*next);
        taskMetrics_.invalidate(15);
        activityMetrics_.invalidate(15);
    }
}

// ---- Claim, subscribe, block, complete -------------------------------------------------------

void BoardStore::requestBoardTaskClaim(std::string id) {
    // On a live connection this only opens the sheet, and the claim itself comes later. In the
    // preview the claim starts at once without a project or folder. In any other connection state
    // the request is dropped.
    if (store_.selectedSection() == AppSection::board || drivenSessionsOnly()) return;
    if (store_.connectionState().isLive()) {
        store_.banners().setErrorBannerMessage(std::nullopt);
        // Stored before the sheet is opened and the signal goes out, so that whoever answers them
        // finds the task already set.
        boardTaskToClaim_ = std::move(id);
        store_.palette().setActiveSheet(std::string("claimBoardTask"));
        emit claimSheetRequested();
    } else if (store_.connection().isPreview()) {
        // Runs on by itself; its board action counts as a job of the store.
        claimAndRouteTask(std::move(id), std::nullopt, std::nullopt, true);
    }
}

// True means that the claim gave a result and this object still exists. A jump that cannot be made
// does not turn it into false.
QCoro::Task<bool> BoardStore::claimAndRouteTask(std::string idOrChannel,
                                                  std::optional<std::string> project,
                                                  std::optional<std::string> cwd,
                                                  bool jumpToSession) {
    if (drivenSessionsOnly()) co_return false;
    if (store_.connectionState().isLive()) {
        // The checks apply to a live connection only; the preview needs no folder. The first that
        // fails gives the message, so an old daemon is reported before a missing folder. The
        // folder is looked up on disk only for a local connection, since a path on another host
        // says nothing here: "/work/app" passes there for being absolute.
        std::optional<std::string> refusal;
        struct stat st {};
        if (naturalTextLess(store_.snapshot().daemonVersion, "0.1.1"))
            refusal = "Choosing a project folder for a Board task requires QUOR Radozu 0.1.1 or "
                      "later. Update the Radozu on the connected host.";
        else if (!cwd || !cwd->starts_with("/"))
            refusal = "Choose an absolute project folder on the device running QUOR Radozu.";
        else if (store_.connection().isLocal() && !(::stat(cwd->c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
            refusal = "The selected project folder is unavailable on this computer.";
        if (refusal) {
            store_.banners().setErrorBannerMessage(std::move(refusal));
            co_return false;
        }
    }
    // The object may be destroyed while the action waits, so the closure and the code after the
    // wait go through this guarded pointer.
    QPointer<BoardStore> self(this);
    const BoardClaimAndRouteParams params{idOrChannel, false, project, cwd};
    // The closure owns its copy of the parameters and so does not depend on this call's arguments.
    // A null client means the demo engine answers, wrapped in a task that is already finished; the
    // other board actions below follow the same pattern.
    BoardOperation<BoardClaimAndRouteResult> operation =
        [self, params](std::shared_ptr<client::QuorRadozuClient> c) {
            if (c)
                return c->claimAndRouteTask(params.idOrChannel, false, params.project, params.cwd);
            return client::readyTask(demoEngineOf(self).claimAndRouteTask(params));
        };
    auto running = performBoardAction<BoardClaimAndRouteResult>("Claiming task\u2026",
                                                                std::move(operation));
    const auto result = co_await std::move(running);
    // `self` has to be tested before the next lines, because `store_` belongs to this object and
    // is gone with it.
    if (!result || !self) co_return false;
    // The jump lands on the newest run of the session, and only where it can be shown.
    if (jumpToSession && store_.session(result->session.id)) {
        const SessionSnapshot* target =
            store_.session(store_.continuations().selectionID(result->session.id));
        // The id chosen by the continuations may have no session in the store, hence the null
        // test. The section and the selection change only together.
        if (target && store_.isSessionSelectable(*target)) {
            store_.selectWorkspace(AppSection::agents);
            store_.setSelectedSessionId(target->id);
        }
    }
    co_return true;
}

// When only driven sessions are allowed, auto-claim is switched off without a message and the
// channel is still subscribed. The result tells whether the action returned a snapshot.
QCoro::Task<bool> BoardStore::subscribeChannel(std::string channel,
                                                 std::optional<std::string> project,
                                                 bool autoClaim) {
    QPointer<BoardStore> self(this);
    const BoardSubscribeChannelParams params{channel, project, autoClaim && !drivenSessionsOnly()};
    BoardOperation<BoardSnapshot> operation =
        [self, params](std::shared_ptr<client::QuorRadozuClient> c) {
            if (c) return c->subscribeChannel(params.channel, params.project, params.autoClaim);
            return client::readyTask(demoEngineOf(self).subscribeChannel(params));
        };
    auto running = performBoardAction<BoardSnapshot>("Subscribing to #" + channel + "\u2026",
                                                     std::move(operation));
    co_return (co_await std::move(running)).has_value();
}

// The returned task view is dropped, and the caller is not told whether the block succeeded.
QCoro::Task<void> BoardStore::blockBoardTask(std::string id, std::string reason) {
    QPointer<BoardStore> self(this);
    const BoardBlockTaskParams params{id, reason};
    BoardOperation<BoardTaskView> operation =
        [self, params](std::shared_ptr<client::QuorRadozuClient> c) {
            if (c) return c->blockBoardTask(params.id, params.reason);
            return client::readyTask(demoEngineOf(self).blockBoardTask(params));
        };
    auto running = performBoardAction<BoardTaskView>("Blocking task\u2026", std::move(operation));
    co_await std::move(running);
}

QCoro::Task<void> BoardStore::completeBoardTask(std::string id) {
    QPointer<BoardStore> self(this);
    const BoardCompleteTaskParams params{id, std::string("Completed in Quor.app")};
    BoardOperation<BoardTaskView> operation =
        [self, params](std::shared_ptr<client::QuorRadozuClient> c) {
            if (c) return c->completeBoardTask(params.id, params.result);
            return client::readyTask(demoEngineOf(self).completeBoardTask(params));
        };
    auto running =
        performBoardAction<BoardTaskView>("Completing task\u2026", std::move(operation));
    co_await std::move(running);
}

// ---- The palette's records, the threads and mentions -----------------------------------------

void BoardStore::carryOutPaletteAction(const CommandPaletteAction& action) {
    using Kind = CommandPaletteAction::Kind;
    // Other kinds of palette action pass through here without effect.
    if (action.kind == Kind::selectBoardTask) selectPaletteBoardTask(action.value);
    if (action.kind == Kind::claimBoardTask) requestBoardTaskClaim(action.value);
}

// Does nothing unless the board is on screen. The filter is chosen so that the record is listed
// under it: an open task or a loop goes to tasks, a finished task to the timeline, anything else
// to projects, and only this last case passes the record's project along.
void BoardStore::selectPaletteBoardTask(const std::string& id) {
    if (store_.selectedSection() != AppSection::board) return;
    if (catalogNeedsSnapshot_) reconcileBoardState();
    const BoardEntry* entry = storedBoardCatalog_.get().find(id);
    if (!entry) return;
    BoardFeedFilter filter = BoardFeedFilter::projects;
    if (entry->kind == "task")
        filter = entry->isOpenTask() ? BoardFeedFilter::tasks : BoardFeedFilter::timeline;
    else if (entry->kind == "loop")
        filter = BoardFeedFilter::tasks;
    const std::optional<std::string> project =
        filter == BoardFeedFilter::projects ? std::optional(entry->project) : std::nullopt;
    selectedChannel_ = std::nullopt;
    placeChosenRecord(filter, project);
    // Opened on the next turn, and only for the board this choice was made on.
    const auto captured = store_.client();
    const auto revision = store_.palette().paletteBoardRevision();
    // The closure takes a copy of the entry's id rather than the entry pointer, as the catalog may
    // be replaced before the queued call runs.
    QPointer<BoardStore> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, captured, revision, id = entry->id] {
            // `self` comes first because the other two tests read through it. A changed client or
            // palette revision drops the choice silently.
            if (!self || self->store_.client() != captured || self->store_.palette().paletteBoardRevision() != revision)
                return;
            self->startBoardThreadRead(id);
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> BoardStore::openThread(std::string id) {
    const auto token = selectBoardThread(id);
    co_await readBoardThread(id, token);
}

QCoro::Task<void> BoardStore::replyToMention(std::string notificationId, std::string text) {
    QPointer<BoardStore> self(this);
    QuorAppStore::Job counted;
    const auto captured = store_.client();
    // The thread's id is what follows the first eight characters of the notification's id:
    // "12345678abc" would reply to "abc".
    auto replying = replyToThread(notificationId.substr(8), text);
    const bool sent = co_await std::move(replying);
    // If the client changed during the wait, the reply has gone out but nothing is acknowledged,
    // since the notifications may now be those of another connection.
    if (!self || !sent || store_.client() != captured) co_return;
    const auto& items = store_.snapshot().notifications;
    // Looked up after the wait, so a notification that was read or removed in the meantime is not
    // acknowledged again.
    const bool unread = std::any_of(items.begin(), items.end(),
                                    [&](const auto& n) { return n.id == notificationId && !n.read; });
    if (!unread) co_return;
    auto acknowledging = store_.notifications().ackNotification(notificationId, std::nullopt, std::nullopt);
    co_await std::move(acknowledging);
}

}  // namespace quorlex::store
