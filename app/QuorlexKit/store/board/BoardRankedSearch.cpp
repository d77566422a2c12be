/*
 * Asks the daemon for ranked board hits slice by slice and folds the replies into one list.
 * searchBoard keeps a small window of calls running, awaits them in the order they were started
 * and hands the collected replies to mergeRankedHits, which sorts, removes duplicates and cuts the
 * list. Replies are read strictly, so a malformed hit raises a DecodeError that carries its place
 * in the reply.
 */
#include "store/board/BoardRankedSearch.hpp"

#include <algorithm>
#include <deque>
#include <set>
#include <utility>

#include "client/ClientRequests.hpp"
#include "client/QuorRadozuClient.hpp"
#include "protocol/daemon_contract.hpp"

namespace quorlex::store {

OrderedJson BoardSearchSlice::toJson() const {
    ObjectWriter out;
    out.putOptional("channel", channel)
        .putOptional("project", project)
        .putOptional("state", state)
        .putOptional("kind", kind)
        .putOptional("id", id);
    return out.take();
}

BoardRankedHits BoardRankedHits::fromJson(const Json& value) {
    const ObjectReader in(value);
    BoardRankedHits out;
    const Json* hits = in.get("hits");
    if (!hits) throw DecodeError("is missing", "hits");
    if (!hits->is_array()) throw DecodeError("is not a list", "hits");
    for (std::size_t i = 0; i < hits->size(); ++i) {
        try {
            const ObjectReader hit((*hits)[i]);
            out.hits.push_back({hit.required<std::string>("id"), hit.required<std::string>("channel"),
                                hit.optional<double>("score")});
        } catch (DecodeError& e) {
            // The path grows from the inside out: for a bad third hit, index 2 goes on first and
            // "hits" in front of it. Swapping the two calls would put the index before the list's
            // name.
            e.prependIndex(i);
            e.prependKey("hits");
            throw;
        }
    }
    out.mode = in.required<std::string>("mode");
    out.semanticState = in.required<std::string>("semantic_state");
    return out;
}

OrderedJson BoardRankedHits::toJson() const {
    OrderedJson list = OrderedJson::array();
    for (const auto& h : hits) {
        ObjectWriter hit;
        hit.put("id", h.id).put("channel", h.channel).putOptional("score", h.score);
        list.push_back(hit.take());
    }
    ObjectWriter out;
    out.putJson("hits", std::move(list)).put("mode", mode).put("semantic_state", semanticState);
    return out.take();
}

BoardRankedHits mergeRankedHits(const std::vector<BoardRankedHits>& replies) {
    BoardRankedHits out;
    // These defaults stand when no reply says otherwise, so an empty list of replies gives no
    // hits, "lexical" and "ready".
    out.mode = "lexical";
    out.semanticState = "ready";
    for (const auto& r : replies) {
        out.hits.insert(out.hits.end(), r.hits.begin(), r.hits.end());
        if (r.mode == "hybrid") out.mode = "hybrid";
        if (r.semanticState == "warming") out.semanticState = "warming";
    }
    std::stable_sort(out.hits.begin(), out.hits.end(), [](const auto& a, const auto& b) {
        const double sa = a.score.value_or(0), sb = b.score.value_or(0);
        if (sa != sb) return sa > sb;
        if (a.channel != b.channel) return a.channel < b.channel;
        return a.id < b.id;
    });
    // Duplicates go only after sorting, so the copy that stays is the best scored: the same
    // channel and id at 0.4 and 0.9 keeps 0.9.
    std::set<std::pair<std::string, std::string>> seen;
    std::vector<BoardRankedHits::Hit> kept;
    for (auto& hit : out.hits) {
        // The cap counts kept hits, so duplicates use up none of the 100 places.
        if (kept.size() == 100) break;
        if (seen.emplace(hit.channel, hit.id).second) kept.push_back(std::move(hit));
    }
    out.hits = std::move(kept);
    return out;
}

QCoro::Task<BoardRankedHits> searchBoard(std::shared_ptr<client::QuorRadozuClient> daemon,
                                         std::string query, std::vector<BoardSearchSlice> slices,
                                         client::CancellationToken cancel) {
    constexpr std::size_t inFlight = 3;
    // The captured references hold across the awaits because query and cancel are by-value
    // parameters, kept in the coroutine's own frame.
    const auto send = [&](const BoardSearchSlice& s) {
        return daemon->call<BoardRankedHits>(std::string(quor_protocol::method::board_search),
                                             client::BoardSearchParams{query, s.channel, s.project, s.state,
                                                                       s.kind, s.id, 100},
                                             cancel);
    };
    // Calls start at once; the next one starts as the oldest still running ends.
    std::deque<QCoro::Task<BoardRankedHits>> running;
    std::vector<BoardRankedHits> replies;
    std::size_t next = 0;
    while (next < slices.size() && running.size() < inFlight) running.push_back(send(slices[next++]));
    while (!running.empty()) {
        // With five slices, 0 to 2 start at once and 3 starts when 0 ends, even if 2 finished
        // earlier. Replies therefore arrive in slice order.
        auto call = std::move(running.front());
        running.pop_front();
        replies.push_back(co_await std::move(call));
        if (next < slices.size()) running.push_back(send(slices[next++]));
    }
    co_return mergeRankedHits(replies);
}

}  // namespace quorlex::store
