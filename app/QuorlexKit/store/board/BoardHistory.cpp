// The complete history of each subscribed channel, paged from the daemon newest first, five
// channels at a time, those with open tasks first; a reset or a new connection makes every
// later result of the running job fall away.
#include <stdexcept>

#include "client/CancellableSleep.hpp"
#include "client/ClientRequests.hpp"
#include "protocol/daemon_contract.hpp"
#include "store/QuorAppStore.hpp"
#include "store/StoreNotifications.hpp"
#include "store/board/BoardStore.hpp"

namespace quorlex::store {

// One run over the channels still to be loaded. Each load holds it by shared pointer, so it
// outlives a reset that drops the store's own pointer, and late results still find their counters
// and their generation.
struct BoardStore::HistoryJob {
    std::uint64_t generation = 0;
    std::vector<std::string> channels;
    // Index of the first channel no load has taken yet; it only moves forward, so no channel is
    // loaded twice in one run.
    std::size_t next = 0;
    std::size_t running = 0;
    bool stopped = false;
    client::CancellationSource cancel;
    std::shared_ptr<client::QuorRadozuClient> client;
    // The board as it stood when the run began, kept for merging because snapshots can change
    // while pages arrive.
    BoardSnapshot startBoard;
};

// Does nothing while a job is held, and a run that ended with an error stays held. Repeated calls
// are therefore harmless, and after a failure retryBoardHistory or a reset has to clear the way
// first.
void BoardStore::refreshBoardHistory() {
    const auto& board = store_.snapshot().board;
    if (store_.selectedSection() != AppSection::board || boardHistoryJob_ ||
        !store_.connectionState().isLive() || !board.connected || !store_.client())
        return;
    // The open-task test below reads the stored catalog, so pending board changes go in first.
    if (catalogNeedsSnapshot_) reconcileBoardState();
    std::vector<std::string> open, others;
    for (const auto& subscription : board.subscribedChannels) {
        const auto& channel = subscription.channel;
        // A channel with a stored history is complete and is not paged again until a reset drops
        // it.
        if (boardHistory_.contains(channel)) continue;
        const auto& entries = storedBoardCatalog_.get().entries;
        const bool hasOpenTask = std::any_of(entries.begin(), entries.end(), [&](const auto& e) {
            return e.channel == channel && e.isOpenTask();
        });
        (hasOpenTask ? open : others).push_back(channel);
    }
    if (open.empty() && others.empty()) return;
    auto job = std::make_shared<HistoryJob>();
    job->generation = ++historyGeneration_;
    job->channels = std::move(open);
    job->channels.insert(job->channels.end(), others.begin(), others.end());
    job->client = store_.client();
    job->startBoard = board;
    loadingHistory_ = true;
    historyError_ = std::nullopt;
    // The job is stored before any load starts: a QCoro task runs at once up to its first
    // suspension, and a load that fails early already compares itself with this pointer.
    boardHistoryJob_ = job;
    // With fewer channels than slots the surplus calls return at once. Of seven channels with five
    // slots, two wait until a running load ends.
    for (std::size_t i = 0; i < historyLoadsAtOnce; ++i) startNextHistoryLoad(job);
}

void BoardStore::startNextHistoryLoad(const std::shared_ptr<HistoryJob>& job) {
    if (job->stopped || job->next >= job->channels.size()) return;
    // Counted before the load starts, since a load may finish inside the call and takes itself off
    // this count.
    ++job->running;
    loadHistoryChannel(QPointer<BoardStore>(this), job, job->channels[job->next++]);
}

// The arguments are taken by value so that the coroutine owns them across suspensions; the
// QPointer turns null if the store is destroyed meanwhile.
QCoro::Task<void> BoardStore::loadHistoryChannel(QPointer<BoardStore> self,
                                                   std::shared_ptr<HistoryJob> job,
                                                   std::string channel) {
    QuorAppStore::Job counted;
    BoardChannelHistory history;
    std::exception_ptr failure;
    try {
        const auto cancel = job->cancel.token();
        std::optional<std::string> cursor;
        for (std::size_t pages = 0;; ++pages) {
            cancel.throwIfCancelled();
            // A daemon that never runs out of fresh cursors must not page for ever.
            if (pages == boardHistoryPageBound)
                throw std::runtime_error("The Board's history has too many pages.");
            client::BoardThreadListParams params{channel, cursor,
                                                 quor_protocol::board_thread_page_limit};
            auto listing = job->client->call<BoardThreadPage>(
                std::string(quor_protocol::method::board_threads_list), params, cancel);
            const auto page = co_await std::move(listing);
            history.appendPage(page, channel);
            if (!history.older) break;
            cursor = history.older;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Nothing of the store may be touched before this test, as it can have gone during the wait.
    if (!self) co_return;
    // A failure on a later page discards the pages already read, so a channel is stored whole or
    // not at all.
    self->takeHistoryResult(job, channel,
                            failure ? std::nullopt : std::optional(std::move(history)), failure);
}

void BoardStore::takeHistoryResult(const std::shared_ptr<HistoryJob>& job,
                                     const std::string& channel,
                                     std::optional<BoardChannelHistory> history,
                                     const std::exception_ptr& failure) {
    // Comes before every early return, so the count stays right for stopped runs too.
    --job->running;
    if (job->stopped) return;
    const auto finish = [&] {
        // After a reset the loading flag and the error belong to a newer generation, and an old
        // run must leave them alone.
        if (historyGeneration_ != job->generation) return;
        loadingHistory_ = false;
        // A clean load makes way for the next snapshot's new channels; after a failure only a
        // retry loads again, so a failing daemon is not asked at every poll.
        if (!historyError_.get() && boardHistoryJob_ == job) boardHistoryJob_.reset();
    };
    const auto stop = [&] {
        // Set before the cancel, so loads that end because of it leave at the stopped test and are
        // not reported as failures.
        job->stopped = true;
        job->cancel.cancel();
        finish();
    };
    if (job->cancel.isCancelled() || historyGeneration_ != job->generation) return stop();
    if (history) {
        history->mergeLatest(job->startBoard, store_.snapshot().board, channel);
        boardHistory_[channel] = std::move(*history);
        emit boardHistoryChanged();
        if (catalogNeedsSnapshot_) reconcileBoardState();
        if (auto catalog = BoardCatalog::makeEntries({channel}, store_.snapshot().board,
                                                     boardHistory_, {}, storedBoardCatalog_.get())) {
            storedBoardCatalog_ = std::move(*catalog);
            if (!ownerQuestionRows().empty()) store_.notifications().sync();
        }
    } else {
        bool unknownMethod = false;
        try {
            std::rethrow_exception(failure);
        } catch (const QuorRPCError& error) {
            unknownMethod = error.kind() == QuorRPCError::Kind::daemonError &&
                            error.code() == quor_protocol::error_code::unknown_method;
        } catch (...) {
        }
        // Other channels would meet the same refusal, so the whole run stops. The error is set
        // first, because finish keeps the job in place only when it sees one.
        if (unknownMethod) {
            historyError_ = std::string("Update QUOR Radozu to browse earlier records.");
            return stop();
        }
        // Any other failure costs just this channel; the run goes on with the rest.
        historyError_ = std::string("Some earlier records couldn\u2019t be loaded.");
    }
    startNextHistoryLoad(job);
    // True only for the last load to end, with none running and none waiting.
    if (job->running == 0 && job->next >= job->channels.size()) {
        finish();
        // Channels a snapshot subscribed while this load ran, which found it still running.
        if (!boardHistoryJob_) refreshBoardHistory();
    }
}

void BoardStore::retryBoardHistory() {
    // Refuses while a run is active. Histories that did load are kept, so a retry asks only for
    // the channels still lacking one.
    if (loadingHistory_.get() || !historyError_.get()) return;
    boardHistoryJob_.reset();
    refreshBoardHistory();
}

void BoardStore::resetBoardHistory(const std::set<std::string>& keeping) {
    if (boardHistoryJob_) boardHistoryJob_->cancel.cancel();
    boardHistoryJob_.reset();
    // Loads in flight carry the old generation, so a reply that beats the cancel is still refused.
    ++historyGeneration_;
    std::erase_if(boardHistory_, [&](const auto& entry) { return !keeping.contains(entry.first); });
    loadingHistory_ = false;
    historyError_ = std::nullopt;
    emit boardHistoryChanged();
}

}  // namespace quorlex::store
