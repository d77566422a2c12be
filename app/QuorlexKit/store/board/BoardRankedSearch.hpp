// The daemon's ranked board search as the archive asks for it: the part of the board one
// request covers (`BoardSearchSlice`), the strict reader of a reply, and the search over
// several slices, at most three requests in flight, merged into one ranked list.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "client/Cancellation.hpp"
#include "model/JsonFields.hpp"

namespace quorlex::client {
class QuorRadozuClient;
}

namespace quorlex::store {

// One request's bound on the board: a conjunction of the present fields.
struct BoardSearchSlice {
    std::optional<std::string> channel, project, state, kind, id;
    bool operator==(const BoardSearchSlice&) const = default;
    // The present fields only, in this order.
    OrderedJson toJson() const;
};

struct BoardRankedHits {
    struct Hit {
        std::string id, channel;
        std::optional<double> score;
        bool operator==(const Hit&) const = default;
    };
    std::vector<Hit> hits;  // best first
    std::string mode;           // "hybrid" when meaning took part in the ranking
    std::string semanticState;  // "warming" while the meaning index is being built
    bool operator==(const BoardRankedHits&) const = default;

    // All three keys are required and every hit must read; anything else refuses the reply.
    static BoardRankedHits fromJson(const Json& value);
    OrderedJson toJson() const;
};

// The replies as one list: by score, highest first (no score counts as 0), then channel and
// id; the first hit of each (channel, id) kept; at most 100. "hybrid" and "warming" when any
// reply says so.
BoardRankedHits mergeRankedHits(const std::vector<BoardRankedHits>& replies);

// One "board.search" per slice with the query and limit 100; any failure fails the whole
// search.
QCoro::Task<BoardRankedHits> searchBoard(std::shared_ptr<client::QuorRadozuClient> daemon,
                                         std::string query, std::vector<BoardSearchSlice> slices,
                                         client::CancellationToken cancel = {});

}  // namespace quorlex::store
