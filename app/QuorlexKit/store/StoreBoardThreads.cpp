// The board's single tasks and threads: claiming and routing a task, subscribing, blocking and
// completing. Thread reads and owner questions are the board slice's.
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "client/CancellableSleep.hpp"
#include "client/TaskHelpers.hpp"
#include "client/UnixSocketTransport.hpp"
#include "demo/DemoOwnerQuestions.hpp"
#include "store/NaturalText.hpp"
#include "store/QuorAppStore.hpp"
#include "store/StoreActionFrame.hpp"

namespace quorlex::store {

// Without stored defaults, or without a value under the key, the answer is false and claiming
// stays allowed.
bool QuorAppStore::drivenSessionsOnly() const {
    return selectionDefaults_ &&
           selectionDefaults_->value(QString::fromLatin1(drivenSessionsOnlyKey), false).toBool();
}

// Gathers from the current snapshot and connection what identifies the board being measured. It is
// a copy taken now: a later snapshot does not change a scope already handed out.
BoardInsightScope QuorAppStore::boardInsightScope() const {
    const auto& board = snapshot_.get().board;
    BoardInsightScope scope;
    scope.boardID = board.boardID;
    // A plain pointer, which does not keep the client alive. The generation beside it is the same
    // counter that stillOnConnection compares together with the client.
    scope.client = client_.get();
    scope.generation = terminalInputGeneration_;
    scope.actor = board.actor;
    scope.name = board.boardName;
    scope.mode = board.mode;
    scope.url = board.boardUrl;
    scope.tenant = board.scope;
    for (const auto& d : snapshot_.get().devices)
        if (d.isLocal) {
            // The first local device gives the registered id; with no local device listed the
            // field keeps its initial value.
            scope.registeredHost = d.registeredDeviceID;
            break;
        }
    for (const auto& c : board.subscribedChannels) scope.channels.push_back(c.channel);
    // Sorted so that the same channels listed in another order give an equal list.
    std::sort(scope.channels.begin(), scope.channels.end());
    scope.live = board.connected && connectionState_.get().isLive();
    return scope;
}

// Unlike the rebuild after a manual sync, this one joins the snapshot's board with the history
// already read, so entries from that history stay in the catalog.
void QuorAppStore::reconcileBoardState() {
    catalogNeedsSnapshot_ = false;
    storedBoardCatalog_ = BoardCatalog::of(snapshot_.get().board, boardHistory_);
    boardTaskStates_.reconcile(static_cast<std::int64_t>(metricsClock_()));
    taskMetrics_.invalidate(15);
    activityMetrics_.invalidate(15);
}

// ---- Claim, subscribe, block, complete -------------------------------------------------------

void QuorAppStore::requestBoardTaskClaim(std::string id) {
    // Neither the board section nor a window limited to driven sessions may start a claim. After
    // that a live connection asks for a folder in a sheet, preview claims at once without one, and
    // a connection that is neither does nothing.
    if (selectedSection_.get() == AppSection::board || drivenSessionsOnly()) return;
    if (connectionState_.get().isLive()) {
        errorBannerMessage_ = std::nullopt;
        // The task and the sheet name are set before the signal, so a listener that opens the
        // sheet at once finds both in place.
        boardTaskToClaim_ = std::move(id);
        activeSheet_ = std::string("claimBoardTask");
        emit claimSheetRequested();
    } else if (connection_.isPreview()) {
        // Runs on by itself; its board action counts as a job of the store.
        claimAndRouteTask(std::move(id), std::nullopt, std::nullopt, true);
    }
}

// Checks the request, claims through the board action runner and, if asked, moves the selection to
// the session that took the task. False means that the claim was not made or gave no result.
QCoro::Task<bool> QuorAppStore::claimAndRouteTask(std::string idOrChannel,
                                                  std::optional<std::string> project,
                                                  std::optional<std::string> cwd,
                                                  bool jumpToSession) {
    if (drivenSessionsOnly()) co_return false;
    // Only a live connection needs a real folder. The demo engine is given whatever came in, and
    // the preview claim above passes no folder at all.
    if (connectionState_.get().isLive()) {
        std::optional<std::string> refusal;
        struct stat st {};
        // The first refusal that applies is the one shown, with the daemon's version ahead of the
        // folder. A relative path such as "projects/app" is refused everywhere. The folder is
        // looked up on disk only for a local connection: with a remote daemon "/srv/app" names a
        // folder on the other machine, and a lookup here would say nothing about it.
        if (naturalTextLess(snapshot_.get().daemonVersion, "0.1.1"))
            refusal = "Choosing a project folder for a Board task requires QUOR Radozu 0.1.1 or "
                      "later. Update the Radozu on the connected host.";
        else if (!cwd || !cwd->starts_with("/"))
            refusal = "Choose an absolute project folder on the device running QUOR Radozu.";
        else if (connection_.isLocal() && !(::stat(cwd->c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
            refusal = "The selected project folder is unavailable on this computer.";
        if (refusal) {
            errorBannerMessage_ = std::move(refusal);
            co_return false;
        }
    }
    QPointer<QuorAppStore> self(this);
    const BoardClaimAndRouteParams params{idOrChannel, false, project, cwd};
    // One callable serves both cases, so the demo engine's immediate answer is wrapped by
    // readyTask to give the same task type as the client's call.
    BoardOperation<BoardClaimAndRouteResult> operation =
        [self, params](std::shared_ptr<client::QuorRadozuClient> c) {
            if (c)
                return c->claimAndRouteTask(params.idOrChannel, false, params.project, params.cwd);
            return client::readyTask(demoEngineOf(self).claimAndRouteTask(params));
        };
    auto running = performBoardAction<BoardClaimAndRouteResult>("Claiming task\u2026",
                                                                std::move(operation));
    const auto result = co_await std::move(running);
    // The store is checked before the session lookup below, which reads its members.
    if (!result || !self) co_return false;
    // The jump lands on the newest run of the session, and only where it can be shown.
    if (jumpToSession && session(result->session.id)) {
        // selectionID may lead to another id than the one in the reply, so the session is looked
        // up again and may be missing. In that case, or if it cannot be selected, the jump is
        // skipped and the claim still counts as done.
        const SessionSnapshot* target = session(selectionID(result->session.id));
        if (target && isSessionSelectable(*target)) {
            selectWorkspace(AppSection::agents);
            selectedSessionId_ = target->id;
        }
    }
    co_return true;
}

QCoro::Task<bool> QuorAppStore::subscribeChannel(std::string channel,
                                                 std::optional<std::string> project,
                                                 bool autoClaim) {
    QPointer<QuorAppStore> self(this);
    // A window limited to driven sessions still subscribes, but with automatic claiming turned off
    // whatever the caller asked for.
    const BoardSubscribeChannelParams params{channel, project, autoClaim && !drivenSessionsOnly()};
    BoardOperation<BoardSnapshot> operation =
        [self, params](std::shared_ptr<client::QuorRadozuClient> c) {
            if (c) return c->subscribeChannel(params.channel, params.project, params.autoClaim);
            return client::readyTask(demoEngineOf(self).subscribeChannel(params));
        };
    auto running = performBoardAction<BoardSnapshot>("Subscribing to #" + channel + "\u2026",
                                                     std::move(operation));
    // True means that a board snapshot came back; it is not searched for the channel.
    co_return (co_await std::move(running)).has_value();
}

// The caller gets no outcome: the returned task view is dropped, and the task ends the same way
// whether or not the action succeeded.
QCoro::Task<void> QuorAppStore::blockBoardTask(std::string id, std::string reason) {
    QPointer<QuorAppStore> self(this);
    const BoardBlockTaskParams params{id, reason};
    BoardOperation<BoardTaskView> operation =
        [self, params](std::shared_ptr<client::QuorRadozuClient> c) {
            if (c) return c->blockBoardTask(params.id, params.reason);
            return client::readyTask(demoEngineOf(self).blockBoardTask(params));
        };
    auto running = performBoardAction<BoardTaskView>("Blocking task\u2026", std::move(operation));
    co_await std::move(running);
}

QCoro::Task<void> QuorAppStore::completeBoardTask(std::string id) {
    QPointer<QuorAppStore> self(this);
    // The result text is fixed, so tasks completed from here carry the same note whatever they
    // were about.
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

}  // namespace quorlex::store
