// Keeps the board's measured figures fresh while the archive is on screen: the store is asked
// to refresh them at once and then every 15 s (its caches decide whether a read is due). Each
// new request starts the loop over, so the next ask comes a full period after the change;
// off screen nothing is asked, and showing the archive starts the current request again.
#pragma once

#include <chrono>
#include <optional>

#include <QObject>

#include <qcoro/qcorotask.h>

#include "board/BoardKeyedTask.hpp"
#include "store/board/BoardCatalog.hpp"

namespace quorlex::store {
class BoardStore;
}

namespace quorlex::board {

// What one refresh loop is for: the board, and whether the usage runs are needed too.
struct AnalyticsRequest {
    store::BoardInsightScope scope;
    bool includeActivity = false;
    bool operator==(const AnalyticsRequest&) const = default;
};

class BoardMetricsRefresh : public QObject {
    Q_OBJECT
  public:
    static constexpr std::chrono::milliseconds period{15000};

    explicit BoardMetricsRefresh(store::BoardStore& board, QObject* parent = nullptr);

    // Starts the loop over for a request other than the current one; nothing for the same.
    void request(const AnalyticsRequest& request) { task_.request(request); }
    void setShown(bool shown) { task_.setShown(shown); }
    // Tests wait less than a period.
    void setPeriod(std::chrono::milliseconds period) { period_ = period; }
    // Refreshes asked for so far; for tests.
    int asked() const { return asked_; }

  private:
    QCoro::Task<void> run(AnalyticsRequest request, client::CancellationToken cancel);

    store::BoardStore& board_;
    std::chrono::milliseconds period_ = period;
    int asked_ = 0;
    BoardKeyedTask<AnalyticsRequest> task_{
        [this](const AnalyticsRequest& request, client::CancellationToken cancel) { run(request, cancel); }};
};

}  // namespace quorlex::board
