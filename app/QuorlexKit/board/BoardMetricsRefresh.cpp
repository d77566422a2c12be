#include "board/BoardMetricsRefresh.hpp"

#include <QPointer>

#include "client/CancellableSleep.hpp"
#include "store/board/BoardStore.hpp"

namespace quorlex::board {

BoardMetricsRefresh::BoardMetricsRefresh(store::BoardStore& board, QObject* parent)
    : QObject(parent), board_(board) {}

BoardMetricsRefresh::~BoardMetricsRefresh() {
    if (running_) running_->cancel();
}

void BoardMetricsRefresh::request(const AnalyticsRequest& request) {
    if (current_ == request) return;
    if (running_) running_->cancel();
    running_.reset();
    current_ = request;
    start();
}

void BoardMetricsRefresh::setShown(bool shown) {
    if (shown_ == shown) return;
    shown_ = shown;
    if (shown) {
        start();
    } else if (running_) {
        running_->cancel();
        running_.reset();
    }
}

void BoardMetricsRefresh::start() {
    if (!shown_ || running_ || !current_) return;
    running_.emplace();
    run(*current_, running_->token());
}

QCoro::Task<void> BoardMetricsRefresh::run(AnalyticsRequest request, client::CancellationToken cancel) {
    QPointer<BoardMetricsRefresh> self(this);
    try {
        while (self && !cancel.isCancelled()) {
            ++asked_;
            // The store refreshes only the board it shows now, and nothing for one not live.
            board_.refreshBoardMetrics(board_.insightScope(), request.includeActivity, false);
            co_await client::sleepFor(period_, cancel);
        }
    } catch (const client::Cancelled&) {
    }
}

}  // namespace quorlex::board
