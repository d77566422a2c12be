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
#include "store/board/BoardActionFrame.hpp"
#include "store/board/BoardStore.hpp"

namespace quorlex::store {

bool BoardStore::drivenSessionsOnly() const {
    return store_.selectionDefaults() &&
           store_.selectionDefaults()->value(QString::fromLatin1(drivenSessionsOnlyKey), false).toBool();
}

BoardInsightScope BoardStore::boardInsightScope() const {
    const auto& board = store_.snapshot().board;
    BoardInsightScope scope;
    scope.boardID = board.boardID;
    scope.client = store_.client().get();
    scope.generation = store_.terminalInputGeneration();
    scope.actor = board.actor;
    scope.name = board.boardName;
    scope.mode = board.mode;
    scope.url = board.boardUrl;
    scope.tenant = board.scope;
    for (const auto& d : store_.snapshot().devices)
        if (d.isLocal) {
            scope.registeredHost = d.registeredDeviceID;
            break;
        }
    for (const auto& c : board.subscribedChannels) scope.channels.push_back(c.channel);
    std::sort(scope.channels.begin(), scope.channels.end());
    scope.live = board.connected && store_.connectionState().isLive();
    return scope;
}

void BoardStore::reconcileBoardState() {
    catalogNeedsSnapshot_ = false;
    storedBoardCatalog_ = BoardCatalog::of(store_.snapshot().board, boardHistory_);
    boardTaskStates_.reconcile(static_cast<std::int64_t>(metricsClock_()));
    taskMetrics_.invalidate(15);
    activityMetrics_.invalidate(15);
}

// ---- Claim, subscribe, block, complete -------------------------------------------------------

void BoardStore::requestBoardTaskClaim(std::string id) {
    if (store_.selectedSection() == AppSection::board || drivenSessionsOnly()) return;
    if (store_.connectionState().isLive()) {
        store_.setErrorBannerMessage(std::nullopt);
        boardTaskToClaim_ = std::move(id);
        store_.setActiveSheet(std::string("claimBoardTask"));
        emit claimSheetRequested();
    } else if (store_.connection().isPreview()) {
        // Runs on by itself; its board action counts as a job of the store.
        claimAndRouteTask(std::move(id), std::nullopt, std::nullopt, true);
    }
}

QCoro::Task<bool> BoardStore::claimAndRouteTask(std::string idOrChannel,
                                                  std::optional<std::string> project,
                                                  std::optional<std::string> cwd,
                                                  bool jumpToSession) {
    if (drivenSessionsOnly()) co_return false;
    if (store_.connectionState().isLive()) {
        std::optional<std::string> refusal;
        struct stat st {};
        if (naturalTextLess(store_.snapshot().daemonVersion, "0.1.1"))
            refusal = "Choosing a project folder for a Board task requires QUOR Radozu 0.1.1 or "
                      "later. Update the Radozu on the connected host.";
        else if (!cwd || !cwd->starts_with("/"))
            refusal = "Choose an absolute project folder on the device running QUOR Radozu.";
        else if (store_.connection().isLocal() && !(::stat(cwd->c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
            refusal = "The selected project folder is unavailable on this Mac.";
        if (refusal) {
            store_.setErrorBannerMessage(std::move(refusal));
            co_return false;
        }
    }
    QPointer<BoardStore> self(this);
    const BoardClaimAndRouteParams params{idOrChannel, false, project, cwd};
    BoardOperation<BoardClaimAndRouteResult> operation =
        [self, params](std::shared_ptr<client::QuorRadozuClient> c) {
            if (c)
                return c->claimAndRouteTask(params.idOrChannel, false, params.project, params.cwd);
            return client::readyTask(demoEngineOf(self).claimAndRouteTask(params));
        };
    auto running = performBoardAction<BoardClaimAndRouteResult>("Claiming task\u2026",
                                                                std::move(operation));
    const auto result = co_await std::move(running);
    if (!result || !self) co_return false;
    // The jump lands on the newest run of the session, and only where it can be shown.
    if (jumpToSession && store_.session(result->session.id)) {
        const SessionSnapshot* target = store_.session(store_.selectionID(result->session.id));
        if (target && store_.isSessionSelectable(*target)) {
            store_.selectWorkspace(AppSection::agents);
            store_.setSelectedSessionId(target->id);
        }
    }
    co_return true;
}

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
    if (action.kind == Kind::selectBoardTask) selectPaletteBoardTask(action.value);
    if (action.kind == Kind::claimBoardTask) requestBoardTaskClaim(action.value);
}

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
    const auto revision = store_.paletteBoardRevision();
    QPointer<BoardStore> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, captured, revision, id = entry->id] {
            if (!self || self->store_.client() != captured || self->store_.paletteBoardRevision() != revision)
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
    auto replying = replyToThread(notificationId.substr(8), text);
    const bool sent = co_await std::move(replying);
    if (!self || !sent || store_.client() != captured) co_return;
    const auto& items = store_.snapshot().notifications;
    const bool unread = std::any_of(items.begin(), items.end(),
                                    [&](const auto& n) { return n.id == notificationId && !n.read; });
    if (!unread) co_return;
    auto acknowledging = store_.ackNotification(notificationId, std::nullopt, std::nullopt);
    co_await std::move(acknowledging);
}

}  // namespace quorlex::store
