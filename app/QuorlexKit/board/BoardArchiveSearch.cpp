/*
 * Turns the latest request into ranked replies through a coroutine that the keyed task starts and
 * cancels. That coroutine can outlive both its request and its object, so after each wait it
 * checks both before it touches a member, and it stores replies and signals them in the same step.
 */
#include "board/BoardArchiveSearch.hpp"

#include <chrono>

#include <QPointer>

#include "client/CancellableSleep.hpp"
#include "store/board/BoardStore.hpp"

namespace quorlex::board {

BoardArchiveSearch::BoardArchiveSearch(store::BoardStore& board, QObject* parent)
    : QObject(parent), board_(board) {}

void BoardArchiveSearch::request(const SearchRequest& request) {
    const auto& current = task_.current();
    if (current == request) return;
    // Replies for the same live scope stay while the query changes, though ranked() hands them out
    // only for an equal request. This has to come before task_.request(), which may change what
    // `current` refers to.
    if (!request.scope.live || (current && current->scope != request.scope)) ranked_.reset();
    task_.request(request);
}

const BoardArchiveSearch::Ranked* BoardArchiveSearch::ranked(const SearchRequest& current) const {
    return ranked_ && ranked_->request == current ? &*ranked_ : nullptr;
}

QCoro::Task<void> BoardArchiveSearch::run(SearchRequest request, client::CancellationToken cancel) {
    QPointer<BoardArchiveSearch> self(this);
    const auto stillAsked = [&] { return self && !cancel.isCancelled() && self->task_.current() == request; };
    try {
        co_await client::sleepFor(std::chrono::milliseconds(pauseMs), cancel);
        // The pauses follow the attempt: 2000 << 0, 2000 << 1 and 2000 << 2 ms after searches 1, 2
        // and 3, while search 4 returns without one.
        for (int attempt = 1, exponent = 0;; exponent = attempt++) {
            if (!stillAsked()) co_return;
            const auto daemon = board_.client();
            if (!daemon) co_return;
            ++sent_;
            auto searching = store::searchBoard(daemon, request.query, request.slices, cancel);
            BoardRankedHits hits = co_await std::move(searching);
            if (!stillAsked()) co_return;
            // Without active task slices the same hits serve for both lists.
            BoardRankedHits active = hits;
            if (!request.activeTaskSlices.empty()) {
                auto second = store::searchBoard(daemon, request.query, request.activeTaskSlices, cancel);
                active = co_await std::move(second);
                if (!stillAsked()) co_return;
            }
            const bool warming = hits.semanticState == "warming" || active.semanticState == "warming";
            ranked_ = Ranked{request, std::move(hits), std::move(active)};
            emit rankedChanged();
            if (!warming || attempt == searchesPerRequest) co_return;
            co_await client::sleepFor(std::chrono::milliseconds(2000 << exponent), cancel);
        }
    } catch (const client::Cancelled&) {
    } catch (...) {
        // A failed search leaves the archive to its own word matching until one succeeds.
        if (stillAsked()) {
            // Reached only for the current request, so a late failure cannot wipe the replies of a
            // newer one.
            ranked_.reset();
            emit rankedChanged();
        }
    }
}

}  // namespace quorlex::board
