// Board-changing actions: connecting a board, syncing it and replying to a thread, each through
// the board action runner.
#include <cctype>

#include "client/TaskHelpers.hpp"
#include "store/NaturalText.hpp"
#include "store/QuorAppStore.hpp"
#include "store/board/BoardStore.hpp"
#include "store/StoreActionFrame.hpp"

namespace quorlex::store {

namespace {

// The client and the parameters are taken by value so that they live in this coroutine's frame
// across the await. A reply that says the board is not connected gives false, whereas a failed
// call throws.
QCoro::Task<bool> boardConnected(std::shared_ptr<client::QuorRadozuClient> c,
                                 BoardConnectParams params) {
    auto connecting = c->connectBoard(std::move(params));
    const auto board = co_await std::move(connecting);
    co_return board.connected;
}

// The content of the reply is not used: getting one at all counts as success, and a failed call
// leaves by exception.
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

// Runs of digits compare by value, everything else character by character.
bool naturalTextLess(const std::string& a, const std::string& b) {
    // Example: "0.1.9" against "0.1.10" matches up to the last run, where one digit against two
    // makes the first the lesser. Plain text order would put them the other way round.
    std::size_t i = 0, j = 0;
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && digit(a[ei])) ++ei;
            while (ej < b.size() && digit(b[ej])) ++ej;
            // The runs are compared as text, so a long one cannot overflow an integer. Leading
            // zeros go first, but one digit stays: "007" equals "7" and "000" equals "0". After
            // that the longer run is the larger number, and runs of equal length order as text.
            std::string_view x(a.data() + i, ei - i), y(b.data() + j, ej - j);
            while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
            while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
            if (x.size() != y.size()) return x.size() < y.size();
            if (x != y) return x < y;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    // One text has run out, and the one with less left comes first: "0.1" is less than "0.1.1"
    // because 0 is less than 2. Equal remainders give false both ways, as a sort needs.
    return a.size() - i < b.size() - j;
}

// The version is checked only on a live connection, for this mode and without a board URL; other
// requests go straight to the runner. Version "0.1.1" itself passes, while an empty version counts
// as older and is refused.
QCoro::Task<bool> QuorAppStore::connectBoard(BoardConnectParams params) {
    // A hosted board found by the daemon itself needs a daemon that knows how.
    if (connectionState_.get().isLive() && params.mode == "vercel" && !params.boardUrl &&
        naturalTextLess(snapshot_.get().daemonVersion, "0.1.1")) {
        errorBannerMessage_ = std::string(
            "Hosted Vercel Boards require QUOR Radozu 0.1.1 or later. Update the Radozu on the "
            "connected host and reconnect.");
        co_return false;
    }
    QPointer<QuorAppStore> self(this);
    // A null client selects the demo engine. The store is held through a QPointer, so an operation
    // that runs after the store is gone ends as cancelled instead of reaching into it.
    BoardOperation<bool> operation = [self, params](std::shared_ptr<client::QuorRadozuClient> c) {
        if (c) return boardConnected(std::move(c), params);
        return client::readyTask(demoEngineOf(self).connectBoard(params).connected);
    };
    auto task = performBoardAction<bool>("Connecting to Board\u2026", std::move(operation));
    const auto connected = co_await std::move(task);
    co_return connected.value_or(false);
}

QCoro::Task<void> QuorAppStore::syncBoardNow() {
    BoardOperation<bool> operation = [](std::shared_ptr<client::QuorRadozuClient> c) {
        return c ? boardSynced(std::move(c)) : client::readyTask(true);
    };
    auto task = performBoardAction<bool>("Refreshing Board\u2026", std::move(operation));
    // Tests whether the action gave a result, not the boolean inside it. Without one, the metrics,
    // the catalog and the history stay as they were.
    if (!co_await std::move(task)) co_return;
    taskMetrics_.invalidate(0);
    activityMetrics_.invalidate(0);
    if (selectedSection_.get() == AppSection::board) {
        const auto filter = board_->filter();
        refreshBoardMetrics(boardInsightScope(),
                            filter == BoardFeedFilter::timeline ||
                                filter == BoardFeedFilter::completed,
                            false);
    }
    // The history is reset first and the catalog then built from the snapshot's board alone, so no
    // earlier history entry is carried into it. Reading the history again comes last.
    resetBoardHistory({});
    catalogNeedsSnapshot_ = false;
    storedBoardCatalog_ = BoardCatalog::of(snapshot_.get().board);
    refreshBoardHistory();
}

// Blank text ends without a banner, before the section is looked at. Otherwise the ends are
// trimmed: for two spaces, "ok" and a space, first is 2 and last is 3, so two characters are sent.
QCoro::Task<bool> QuorAppStore::replyToThread(std::string id, std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) co_return false;
    const auto last = text.find_last_not_of(" \t\r\n");
    const BoardThreadReplyParams params{id, text.substr(first, last - first + 1)};
    // Typed text is never dropped without a word: the board section holds board actions back.
    if (selectedSection_.get() == AppSection::board) {
        errorBannerMessage_ = std::string("Leave the Board Archive to change the board.");
        co_return false;
    }
    QPointer<QuorAppStore> self(this);
    BoardOperation<bool> operation = [self, params](std::shared_ptr<client::QuorRadozuClient> c) {
        if (c) return replyPosted(std::move(c), params);
        return client::readyTask(demoEngineOf(self).replyToThread(params).posted);
    };
    auto task = performBoardAction<bool>("Sending reply\u2026", std::move(operation));
    const auto posted = co_await std::move(task);
    // Two kinds of failure: no value means the action gave no answer, and false means an answer
    // came that did not confirm the post. Only the second is put in the banner here.
    if (!posted) co_return false;
    if (!*posted) {
        if (self)
            errorBannerMessage_ =
                std::string("The Board did not confirm that it posted your comment.");
        co_return false;
    }
    // The open thread shows the new reply before the action ends.
    if (self && board_->selectedRecordID() == params.id) {
        // Done only if the thread replied to is still the selected one. Selecting it again yields
        // the token that the read below is started with.
        const auto token = board_->selectBoardThread(params.id);
        co_await board_->readBoardThread(params.id, token);
    }
    co_return true;
}

}  // namespace quorlex::store
