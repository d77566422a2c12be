// The board slice's record pane and owner questions: selecting a record and reading its thread
// so that only the newest read for the board still shown is applied, keeping an open task's
// thread fresh, and the owner questions of a hosted board.
#include <algorithm>
#include <ctime>

#include "client/CancellableSleep.hpp"
#include "client/TaskHelpers.hpp"
#include "client/UnixSocketTransport.hpp"
#include "demo/DemoOwnerQuestions.hpp"
#include "model/QuorRPCError.hpp"
#include "store/QuorAppStore.hpp"
#include "store/board/BoardStore.hpp"

namespace quorlex::store {

// ---- Thread selection and reads --------------------------------------------------------------

std::uint64_t BoardStore::selectBoardThread(const std::string& id) {
    // Returns the token the following read must carry. Each call raises the count, even for the
    // same id, so earlier reads become stale. The thread on display is cleared only when the id
    // changes, which lets a poll refresh the pane without emptying it.
    if (catalogNeedsSnapshot_) reconcileBoardState();
    if (selectedThreadId_.get() != id) inspectedThread_ = std::nullopt;
    selectedThreadId_ = id;
    if (threadReadError_.get()) threadReadError_ = std::nullopt;
    return ++threadReadID_;
}

void BoardStore::closeRecord() {
    // Raising the count makes a read still under way stale, so its reply cannot fill the closed
    // pane.
    ++threadReadID_;
    selectedThreadId_ = std::nullopt;
    inspectedThread_ = std::nullopt;
    threadReadError_ = std::nullopt;
}

void BoardStore::startBoardThreadRead(const std::string& id) {
    const auto token = selectBoardThread(id);
    // Runs on by itself and counts itself as a job of the store.
    readBoardThread(id, token);
}

// The token catches a newer selection or a closed record; the scope catches a board or connection
// that changed while the selection stayed the same.
bool BoardStore::isCurrentThreadRead(const std::string& id, std::uint64_t token,
                                     const BoardInsightScope& scope) const {
    return selectedThreadId_.get() == id && threadReadID_ == token &&
           boardInsightScope() == scope;
}

QCoro::Task<void> BoardStore::readBoardThread(std::string id, std::uint64_t token) {
    if (selectedThreadId_.get() != id || threadReadID_ != token) co_return;
    QPointer<BoardStore> self(this);
    QuorAppStore::Job counted;
    // Taken before the wait, to be compared with the scope at the time the reply arrives.
    const auto scope = boardInsightScope();
    std::optional<BoardThreadReadResult> reply;
    std::exception_ptr failure;
    try {
        // Without a daemon client the demo engine answers directly, with no wait.
        const auto target = store_.daemonClient();
        if (!target) {
            reply = store_.demoEngine().readThread(id);
        } else {
            auto reading = target->readThread(id);
            reply = co_await std::move(reading);
        }
    } catch (const client::Cancelled&) {
        // A cancelled read shows no error and leaves the pane as it was.
        co_return;
    } catch (...) {
        // Kept rather than shown at once: the test below comes first, so the failure of a stale
        // read never reaches the pane.
        failure = std::current_exception();
    }
    if (!self || !isCurrentThreadRead(id, token, scope)) co_return;
    const auto refuse = [&](const char* sentence) {
        failure = std::make_exception_ptr(QuorRPCError::decodingFailed(sentence));
    };
    // With no failure `reply` is set, so it may be dereferenced. Each check is skipped once one
    // has failed, which keeps the first sentence.
    if (!failure && reply->root.id != id) refuse("The Board returned a different thread.");
    if (!failure && reply->root.channel) {
        if (catalogNeedsSnapshot_) reconcileBoardState();
        // A record the catalog does not hold has no channel to compare with, so its reply is
        // accepted.
        const BoardEntry* entry = storedBoardCatalog_.get().find(id);
        if (entry && entry->channel != *reply->root.channel)
            refuse("The Board returned a different channel.");
    }
    if (failure) {
        // Thrown again only to pick the text by type. The thread already shown stays in place
        // beside the error.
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
    // Must come before the reply is moved into `inspectedThread_` below, as its root is still read
    // here. The state is recorded first, then the task is observed, and only if a key can be made
    // for the entry.
    if (const BoardEntry* entry = storedBoardCatalog_.get().find(id)) {
        boardTaskStates_.record(*entry, reply->root, scope,
                                static_cast<std::int64_t>(metricsClock_()));
        if (BoardTaskStates::Key::of(*entry)) observeManagedTask(*entry);
    }
    inspectedThread_ = std::move(reply);
    threadReadError_ = std::nullopt;
}

// Waits before it reads, so the first read comes one interval after the start. After each wait
// every condition is tested again, and the first that no longer holds ends the poll for good.
QCoro::Task<void> BoardStore::pollBoardThread(std::string id, std::string channel, BoardInsightScope scope,
                                              std::chrono::milliseconds interval, client::CancellationToken cancel) {
    QPointer<BoardStore> self(this);
    QuorAppStore::Job counted;
    while (!cancel.isCancelled()) {
        try {
            co_await client::sleepFor(interval, cancel);
        } catch (const client::Cancelled&) {
            co_return;
        }
        // A scope that was not live at the start ends the poll at its first waking; one that stops
        // being live later no longer equals the current scope.
        if (!self || cancel.isCancelled() || store_.selectedSection() != AppSection::board ||
            selectedThreadId_.get() != id || boardInsightScope() != scope || !scope.live)
            co_return;
        const auto& subscribed = store_.snapshot().board.subscribedChannels;
        if (std::none_of(subscribed.begin(), subscribed.end(),
                         [&](const auto& c) { return c.channel == channel; }))
            co_return;
        if (catalogNeedsSnapshot_) reconcileBoardState();
        // Looked up by id and channel together. A task that is finished or missing from that
        // channel needs no more polling.
        const BoardEntry* entry = storedBoardCatalog_.get().find(id, channel);
        if (!entry || !entry->isOpenTask()) co_return;
        // A new token for each round, so this read overtakes one for the same thread that is still
        // waiting.
        const auto token = selectBoardThread(id);
        co_await readBoardThread(id, token);
    }
}

// ---- Owner questions ---------------------------------------------------------------------------

std::optional<OwnerQuestionScope> BoardStore::ownerQuestionScope() const {
    // The demo board stands for a hosted one; its questions come from the demo engine.
    if (store_.connection().isPreview() && store_.snapshot().board.connected)
        return OwnerQuestionScope{"brd_demo", boardInsightScope()};
    if (!store_.connection().isLocal() ||
        store_.connectionState().kind != ConnectionBadgeState::Kind::liveSocket)
        return std::nullopt;
    // Only the daemon at the default socket: one chosen elsewhere is not the user's own.
    client::Environment plain;
    // Only HOME is handed over, so no other variable of the store's environment can affect the
    // path compared with.
    if (const auto home = store_.environment().find("HOME"); home != store_.environment().end())
        plain["HOME"] = home->second;
    if (store_.socketPath() != client::UnixSocketTransport::defaultSocketPath(plain)) return std::nullopt;
    const auto& board = store_.snapshot().board;
    if (!board.connected || board.mode != "vercel" || !board.boardID ||
        !isOwnerQuestionBoardID(*board.boardID))
        return std::nullopt;
    return OwnerQuestionScope{*board.boardID, boardInsightScope()};
}

// The list may still belong to an earlier scope until followOwnerQuestions resets it; empty rows
// are given until the two agree.
std::vector<OwnerBoardQuestion> BoardStore::ownerQuestionRows() const {
    const auto scope = ownerQuestionScope();
    if (!scope || ownerBoardQuestions_->scope() != scope) return {};
    return ownerBoardQuestions_->rows();
}

QCoro::Task<void> BoardStore::followOwnerQuestions(std::optional<OwnerQuestionScope> scope,
                                                   client::CancellationToken cancel) {
    QPointer<BoardStore> self(this);
    QuorAppStore::Job counted;
    // Comes before the null test, so following no scope still clears the previous board's
    // questions.
    ownerBoardQuestions_->reset(scope);
    if (!scope) co_return;
    if (store_.connection().isPreview()) {
        auto listing = BoardQuestionClient::Listing::fromJson(demo::demoOwnerQuestions(std::time(nullptr)));
        // setRows keeps the order it is given, so the rows are sorted first. The preview is filled
        // once and not polled.
        sortOwnerQuestions(listing.questions);
        ownerBoardQuestions_->setRows(std::move(listing.questions));
        ownerBoardQuestions_->setAvailable(true);
        ownerBoardQuestions_->setLoaded(true);
        co_return;
    }
    while (!cancel.isCancelled()) {
        // Leaving the board section gives no scope here, which differs from `scope` and ends the
        // loop; it does not resume by itself.
        const auto now = store_.selectedSection() == AppSection::board ? ownerQuestionScope() : std::nullopt;
        if (now != scope) co_return;
        co_await ownerBoardQuestions_->refresh(*scope);
        if (!self) co_return;
        try {
            // Counted from the end of a refresh, so two refreshes of this loop never overlap.
            co_await client::sleepFor(std::chrono::seconds(30), cancel);
        } catch (const client::Cancelled&) {
            co_return;
        }
        if (!self) co_return;
    }
}

}  // namespace quorlex::store
