#include "board/BoardMetricsRefresh.hpp"

#include <QPointer>

#include "client/CancellableSleep.hpp"
#include "store/board/BoardStore.hpp"

namespace quorlex::board {

BoardMetricsRefresh::BoardMetricsRefresh(store::BoardStore& board, QObject* parent)
    : QObject(parent), board_(board) {}

QCoro::Task<void> BoardMetricsRefresh::run(AnalyticsRequest request, client::CancellationToken cancel) {
    QPointer<BoardMetricsRefresh> self(this);
    try {
        // A board not live has no figures to ask for: the loop ends, and its next scope starts one.
        while (self && !cancel.isCancelled() && (request.scope.live || board_.previewsMetrics())) {
            ++asked_;
            // The store refreshes only the board it shows now, and nothing for one not live.
            board_.refreshBoardMetrics(board_.insightScope(), request.includeActivity, false);
            co_await client::sleepFor(period_, cancel);
        }
    } catch (const client::Cancelled&) {
    }
}

}  // namespace quorlex::board
