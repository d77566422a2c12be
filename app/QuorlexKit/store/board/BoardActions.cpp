// Board-changing actions: connecting a board, syncing it and replying to a thread, each through
// the board action runner.
#include "client/TaskHelpers.hpp"
#include "model/RpcEnvelope.hpp"
#include "protocol/daemon_contract.hpp"
#include "store/NaturalText.hpp"
#include "store/QuorAppStore.hpp"
#include "store/StoreBanners.hpp"
#include "store/board/BoardStore.hpp"
#include "store/board/BoardActionFrame.hpp"

namespace quorlex::store {

namespace {

// The parameters are taken by value, so the suspended coroutine owns the client pointer and the
// request for as long as the call runs.
QCoro::Task<bool> boardConnected(std::shared_ptr<client::QuorRadozuClient> c,
                                 BoardConnectParams params) {
    auto connecting = c->connectBoard(std::move(params));
    const auto board = co_await std::move(connecting);
    co_return board.connected;
}

// The reply itself is dropped. Finishing without an exception is the success signal, and a failure
// travels up to the runner, which reports it.
QCoro::Task<bool> boardSynced(std::shared_ptr<client::QuorRadozuClient> c) {
    auto syncing = c->syncBoardNow();
    co_await std::move(syncing);
    co_return true;
}

QCoro::Task<bool> replyPosted(std::shared_ptr<client::QuorRadozuClient> c,
                              BoardThreadReplyParams params) {
    auto replying = c->replyToThread(std::move(params.id), std::move(params.text));
    const auto reply = co_await std::move(replying);
    co_return reply.posted;
}

}  // namespace

// Returns true only when the board confirms the connection. A refused start, a failed call, a
// changed connection and an unconfirmed answer all come back as false.
QCoro::Task<bool> BoardStore::connectBoard(BoardConnectParams params) {
    // A hosted board found by the daemon itself needs a daemon that knows how.
    if (store_.connectionState().isLive() && params.mode == "vercel" && !params.boardUrl &&
        naturalTextLess(store_.snapshot().daemonVersion, "0.1.1")) {
        // This refusal comes before the runner starts, so no activity text appears and no request
        // is sent. A request that names its board URL skips the version check.
        store_.banners().setErrorBannerMessage(std::string(
            "Hosted Vercel Boards require QUOR Radozu 0.1.1 or later. Update the Radozu on the "
            "connected host and reconnect."));
        co_return false;
    }
    QPointer<BoardStore> self(this);
    // The runner calls this inside its try block, so an exception from the demo engine is reported
    // like a failed request. A null client selects the demo engine, whose answer is wrapped in an
    // already finished task.
    BoardOperation<bool> operation = [self, params](std::shared_ptr<client::QuorRadozuClient> c) {
        if (c) return boardConnected(std::move(c), params);
        return client::readyTask(demoEngineOf(self).connectBoard(params).connected);
    };
    auto task = performBoardAction<bool>("Connecting to Board\u2026", std::move(operation));
    const auto connected = co_await std::move(task);
    co_return connected.value_or(false);
}

QCoro::Task<void> BoardStore::syncBoardNow() {
    BoardOperation<bool> operation = [](std::shared_ptr<client::QuorRadozuClient> c) {
        return c ? boardSynced(std::move(c)) : client::readyTask(true);
    };
    auto task = performBoardAction<bool>("Refreshing Board\u2026", std::move(operation));
    // This tests whether the optional holds a value, not the bool inside it. An empty one also
    // covers a store destroyed during the wait, so no member is touched after that.
    if (!co_await std::move(task)) co_return;
    taskMetrics_.invalidate(0);
    activityMetrics_.invalidate(0);
    // The runner does not start while the board section is shown, so this holds only if the
    // section was opened while the sync was running.
    if (store_.selectedSection() == AppSection::board) {
        const auto shown = filter();
        refreshBoardMetrics(boardInsightScope(),
                            shown == BoardFeedFilter::timeline || shown == BoardFeedFilter::completed,
                            false);
    }
    // The loaded histories are cleared before the catalog is rebuilt. The rebuild passes no
    // histories and no channel filter, so it shows the snapshot's records of every subscribed
    // channel until history is read again.
    resetBoardHistory({});
    catalogNeedsSnapshot_ = false;
    // The catalog is built from this member rather than from the store's snapshot, so both
    // describe the same board.
    indexedBoard_ = store_.snapshot().board;
    storedBoardCatalog_ = BoardCatalog::of(indexedBoard_, {}, std::nullopt,
                                           store_.deviceLabelPreferences_.registeredNames);
    refreshBoardHistory();
}

// Returns true only for a confirmed post. Text made of blanks alone returns false without a
// request or a banner.
QCoro::Task<bool> BoardStore::replyToThread(std::string id, std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) co_return false;
    const auto last = text.find_last_not_of(" \t\r\n");
    // Trims both ends and keeps inner line breaks. For two spaces, "ok" and a line feed, first is
    // 2 and last is 3, so two characters are taken.
    const BoardThreadReplyParams params{id, text.substr(first, last - first + 1)};
    // Typed text is never dropped without a word: the board section holds board actions back.
    if (store_.selectedSection() == AppSection::board) {
        store_.banners().setErrorBannerMessage(std::string("Leave the Board Archive to change the board."));
        co_return false;
    }
    QPointer<BoardStore> self(this);
    BoardOperation<bool> operation = [self, params](std::shared_ptr<client::QuorRadozuClient> c) {
        if (c) return replyPosted(std::move(c), params);
        return client::readyTask(demoEngineOf(self).replyToThread(params).posted);
    };
    auto task = performBoardAction<bool>("Sending reply\u2026", std::move(operation));
    const auto posted = co_await std::move(task);
    // An empty optional means the runner refused, failed or lost its connection. It has reported a
    // failure already, so no second banner is set here. A held false is a different case: the call
    // worked but the post was not confirmed.
    if (!posted) co_return false;
    if (!*posted) {
        if (self)
            store_.banners().setErrorBannerMessage(std::string("The Board did not confirm that it posted your comment."));
        co_return false;
    }
    // The open thread shows the new reply before the action ends.
    if (self && selectedRecordID() == params.id) {
        // The selection is checked after the wait because another thread may have been opened
        // meanwhile. The token from selecting the thread is handed to the read that follows.
        const auto token = selectBoardThread(params.id);
        co_await readBoardThread(params.id, token);
    }
    co_return true;
}

// The setup reads call the client directly instead of using the action runner. They set no
// activity text, trigger no refresh, and leave exceptions to the caller. The client must not be
// null.
QCoro::Task<VercelBoardTeams> BoardStore::readVercelTeams(std::shared_ptr<client::QuorRadozuClient> client,
                                                          client::CancellationToken cancel) {
    auto reading = client->call<VercelBoardTeams>(std::string(quor_protocol::method::board_setup_teams),
                                                  EmptyParams{}, std::move(cancel));
    co_return co_await std::move(reading);
}

QCoro::Task<VercelBoardPreview> BoardStore::previewVercelBoard(std::shared_ptr<client::QuorRadozuClient> client,
                                                               VercelBoardTarget target,
                                                               client::CancellationToken cancel) {
    auto reading = client->call<VercelBoardPreview>(std::string(quor_protocol::method::board_setup_preview),
                                                    std::move(target), std::move(cancel));
    co_return co_await std::move(reading);
}

}  // namespace quorlex::store
