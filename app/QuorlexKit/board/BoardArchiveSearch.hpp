// The archive's ranked search on the daemon: a request is sent after a 220 ms pause in typing,
// and again after 2, 4 and 8 s while the daemon's meaning index is still warming. A new request
// cancels the one under way; a reply is kept only while its request is still the current one.
// Nothing runs while the archive is off screen: showing it starts the current request again.
#pragma once

#include <optional>

#include <QObject>

#include <qcoro/qcorotask.h>

#include "board/BoardKeyedTask.hpp"
#include "board/BoardSearchSlices.hpp"

namespace quorlex::store {
class BoardStore;
}

namespace quorlex::board {

class BoardArchiveSearch : public QObject {
    Q_OBJECT
  public:
    static constexpr int pauseMs = 220, searchesPerRequest = 4;

    explicit BoardArchiveSearch(store::BoardStore& board, QObject* parent = nullptr);

    struct Ranked {
        SearchRequest request;
        BoardRankedHits hits, activeTasks;
    };
    // Starts a search for a request other than the current one; nothing for the same. Another
    // board's request drops the replies kept, so coming back to this board waits for its own;
    // a request on a scope not live drops them too and sends nothing.
    void request(const SearchRequest& request);
    // Hidden, the search under way (and its retries) is cancelled; shown, it starts again.
    void setShown(bool shown) { task_.setShown(shown); }
    // Leaving the section: coming back shows no replies until the search answers again.
    void forgetReplies() { ranked_.reset(); }
    // The last replies, when they answer `current`.
    const Ranked* ranked(const SearchRequest& current) const;
    // Searches sent so far; for tests.
    int sent() const { return sent_; }
    bool holdsReplies() const { return ranked_.has_value(); }

  signals:
    void rankedChanged();

  private:
    QCoro::Task<void> run(SearchRequest request, client::CancellationToken cancel);

    store::BoardStore& board_;
    std::optional<Ranked> ranked_;
    int sent_ = 0;
    // Nothing is sent for a board not live, an empty query or no slices to search.
    BoardKeyedTask<SearchRequest> task_{
        [this](const SearchRequest& request, client::CancellationToken cancel) { run(request, cancel); },
        [](const SearchRequest& r) { return r.scope.live && !r.query.empty() && !r.slices.empty(); }};
};

}  // namespace quorlex::board
