// The board's single tasks and threads: claiming and routing a task, subscribing, blocking and
// completing, and reading a thread so that only the newest read for the board still shown is
// applied; with the owner questions of a hosted board.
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

bool QuorAppStore::drivenSessionsOnly() const {
    return selectionDefaults_ &&
           selectionDefaults_->value(QString::fromLatin1(drivenSessionsOnlyKey), false).toBool();
}

BoardInsightScope QuorAppStore::boardInsightScope() const {
    const auto& board = snapshot_.get().board;
    BoardInsightScope scope;
    scope.boardID = board.boardID;
    scope.client = client_.get();
    scope.generation = terminalInputGeneration_;
    scope.actor = board.actor;
    scope.name = board.boardName;
    scope.mode = board.mode;
    scope.url = board.boardUrl;
    scope.tenant = board.scope;
    for (const auto& d : snapshot_.get().devices)
        if (d.isLocal) {
            scope.registeredHost = d.registeredDeviceID;
            break;
        }
    for (const auto& c : board.subscribedChannels) scope.channels.push_back(c.channel);
    std::sort(scope.channels.begin(), scope.channels.end());
    scope.live = board.connected && connectionState_.get().isLive();
    return scope;
}

void QuorAppStore::reconcileBoardState() {
    catalogNeedsSnapshot_ = false;
    storedBoardCatalog_ = BoardCatalog::of(snapshot_.get().board, boardHistory_);
    boardTaskStates_.reconcile(static_cast<std::int64_t>(metricsClock_()));
    taskMetrics_.invalidate(15);
    activityMetrics_.invalidate(15);
}

// ---- Claim, subscribe, block, complete -------------------------------------------------------

void QuorAppStore::requestBoardTaskClaim(std::string id) {
    if (selectedSection_.get() == AppSection::board || drivenSessionsOnly()) return;
    if (connectionState_.get().isLive()) {
        errorBannerMessage_ = std::nullopt;
        boardTaskToClaim_ = std::move(id);
        activeSheet_ = std::string("claimBoardTask");
        emit claimSheetRequested();
    } else if (connection_.isPreview()) {
        // Runs on by itself; its board action counts as a job of the store.
        claimAndRouteTask(std::move(id), std::nullopt, std::nullopt, true);
    }
}

QCoro::Task<bool> QuorAppStore::claimAndRouteTask(std::string idOrChannel,
                                                  std::optional<std::string> project,
                                                  std::optional<std::string> cwd,
                                                  bool jumpToSession) {
    if (drivenSessionsOnly()) co_return false;
    if (connectionState_.get().isLive()) {
        std::optional<std::string> refusal;
        struct stat st {};
        if (naturalTextLess(snapshot_.get().daemonVersion, "0.1.1"))
            refusal = "Choosing a project folder for a Board task requires QUOR Radozu 0.1.1 or "
                      "later. Update the Radozu on the connected host.";
        else if (!cwd || !cwd->starts_with("/"))
            refusal = "Choose an absolute project folder on the device running QUOR Radozu.";
        else if (connection_.isLocal() && !(::stat(cwd->c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
            refusal = "The selected project folder is unavailable on this Mac.";
        if (refusal) {
            errorBannerMessage_ = std::move(refusal);
            co_return false;
        }
    }
    QPointer<QuorAppStore> self(this);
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
    if (jumpToSession && session(result->session.id)) {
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

// ---- Thread selection and reads --------------------------------------------------------------

std::uint64_t QuorAppStore::selectBoardThread(const std::string& id) {
    if (catalogNeedsSnapshot_) reconcileBoardState();
    if (selectedThreadId_.get() != id) inspectedThread_ = std::nullopt;
    selectedThreadId_ = id;
    if (threadReadError_.get()) threadReadError_ = std::nullopt;
    return ++threadReadID_;
}

void QuorAppStore::closeBoardRecord() {
    ++threadReadID_;
    selectedThreadId_ = std::nullopt;
    inspectedThread_ = std::nullopt;
    threadReadError_ = std::nullopt;
}

void QuorAppStore::startBoardThreadRead(const std::string& id) {
    const auto token = selectBoardThread(id);
    // Runs on by itself and counts itself as a job of the store.
    readBoardThread(id, token);
}

bool QuorAppStore::isCurrentThreadRead(const std::string& id, std::uint64_t token,
                                       const BoardInsightScope& scope) const {
    return selectedThreadId_.get() == id && threadReadID_ == token &&
           boardInsightScope() == scope;
}

QCoro::Task<void> QuorAppStore::readBoardThread(std::string id, std::uint64_t token) {
    if (selectedThreadId_.get() != id || threadReadID_ != token) co_return;
    QPointer<QuorAppStore> self(this);
    Job counted;
    const auto scope = boardInsightScope();
    std::optional<BoardThreadReadResult> reply;
    std::exception_ptr failure;
    try {
        const auto target = daemonClient();
        if (!target) {
            reply = demoEngine_->readThread(id);
        } else {
            auto reading = target->readThread(id);
            reply = co_await std::move(reading);
        }
    } catch (const client::Cancelled&) {
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !isCurrentThreadRead(id, token, scope)) co_return;
    const auto refuse = [&](const char* sentence) {
        failure = std::make_exception_ptr(QuorRPCError::decodingFailed(sentence));
    };
    if (!failure && reply->root.id != id) refuse("The Board returned a different thread.");
    if (!failure && reply->root.channel) {
        if (catalogNeedsSnapshot_) reconcileBoardState();
        const BoardEntry* entry = storedBoardCatalog_.get().find(id);
        if (entry && entry->channel != *reply->root.channel)
            refuse("The Board returned a different channel.");
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const QuorRPCError& error) {
            threadReadError_ = error.errorDescription();
        } catch (const std::exception& error) {
            threadReadError_ = std::string(error.what());
        }
        co_return;
    }
    // What the thread says of one of the app's own tasks may be newer than the board's copy.
    if (catalogNeedsSnapshot_) reconcileBoardState();
    if (const BoardEntry* entry = storedBoardCatalog_.get().find(id)) {
        boardTaskStates_.record(*entry, reply->root, scope,
                                static_cast<std::int64_t>(metricsClock_()));
        if (BoardTaskStates::Key::of(*entry)) observeManagedTask(*entry);
    }
    inspectedThread_ = std::move(reply);
    threadReadError_ = std::nullopt;
}

QCoro::Task<void> QuorAppStore::pollBoardThread(std::string id, std::string channel,
                                                BoardInsightScope scope,
                                                std::chrono::milliseconds interval,
                                                client::CancellationToken cancel) {
    QPointer<QuorAppStore> self(this);
    Job counted;
    while (!cancel.isCancelled()) {
        try {
            co_await client::sleepFor(interval, cancel);
        } catch (const client::Cancelled&) {
            co_return;
        }
        if (!self || cancel.isCancelled() || selectedSection_.get() != AppSection::board ||
            selectedThreadId_.get() != id || boardInsightScope() != scope || !scope.live)
            co_return;
        const auto& subscribed = snapshot_.get().board.subscribedChannels;
        if (std::none_of(subscribed.begin(), subscribed.end(),
                         [&](const auto& c) { return c.channel == channel; }))
            co_return;
        if (catalogNeedsSnapshot_) reconcileBoardState();
        const BoardEntry* entry = storedBoardCatalog_.get().find(id, channel);
        if (!entry || !entry->isOpenTask()) co_return;
        const auto token = selectBoardThread(id);
        co_await readBoardThread(id, token);
    }
}

// ---- Owner questions ---------------------------------------------------------------------------

std::optional<OwnerQuestionScope> QuorAppStore::ownerQuestionScope() const {
    // The demo board stands for a hosted one; its questions come from the demo engine.
    if (connection_.isPreview() && snapshot_.get().board.connected)
        return OwnerQuestionScope{"brd_demo", boardInsightScope()};
    if (!connection_.isLocal() ||
        connectionState_.get().kind != ConnectionBadgeState::Kind::liveSocket)
        return std::nullopt;
    // Only the daemon at the default socket: one chosen elsewhere is not the user's own.
    client::Environment plain;
    if (const auto home = environment_.find("HOME"); home != environment_.end())
        plain["HOME"] = home->second;
    if (socketPath_ != client::UnixSocketTransport::defaultSocketPath(plain)) return std::nullopt;
    const auto& board = snapshot_.get().board;
    if (!board.connected || board.mode != "vercel" || !board.boardID ||
        !isOwnerQuestionBoardID(*board.boardID))
        return std::nullopt;
    return OwnerQuestionScope{*board.boardID, boardInsightScope()};
}

std::vector<OwnerBoardQuestion> QuorAppStore::ownerQuestionRows() const {
    const auto scope = ownerQuestionScope();
    if (!scope || ownerBoardQuestions_->scope() != scope) return {};
    return ownerBoardQuestions_->rows();
}

QCoro::Task<void> QuorAppStore::followOwnerQuestions(std::optional<OwnerQuestionScope> scope,
                                                     client::CancellationToken cancel) {
    QPointer<QuorAppStore> self(this);
    Job counted;
    ownerBoardQuestions_->reset(scope);
    if (!scope) co_return;
    if (connection_.isPreview()) {
        auto listing = BoardQuestionClient::Listing::fromJson(demo::demoOwnerQuestions(std::time(nullptr)));
        sortOwnerQuestions(listing.questions);
        ownerBoardQuestions_->setRows(std::move(listing.questions));
        ownerBoardQuestions_->setAvailable(true);
        ownerBoardQuestions_->setLoaded(true);
        co_return;
    }
    while (!cancel.isCancelled()) {
        const auto now = selectedSection_.get() == AppSection::board ? ownerQuestionScope()
                                                                      : std::nullopt;
        if (now != scope) co_return;
        co_await ownerBoardQuestions_->refresh(*scope);
        if (!self) co_return;
        try {
            co_await client::sleepFor(std::chrono::seconds(30), cancel);
        } catch (const client::Cancelled&) {
            co_return;
        }
        if (!self) co_return;
    }
}

}  // namespace quorlex::store
