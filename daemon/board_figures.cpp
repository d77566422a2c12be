// The board's runs and the figures made of them: usage, analytics and estimates.
#include <algorithm>
#include <climits>
#include <set>

#include "daemon/board.hpp"
#include "daemon/board_query.hpp"

namespace quord {

// A filter bound as NULL switches its own condition off, so with both absent the query returns the
// whole table. Rows come in id order, and the end, token count and model stay optional so that
// callers can tell a missing value from zero.
std::vector<BoardRun> Board::runs(const std::optional<std::string>& channel,
                                  const std::optional<std::string>& taskId) const {
    std::vector<BoardRun> out;
    Sql q(db_,
          "SELECT id, task_id, channel, session_id, started_at_ms, ended_at_ms, tokens, model, "
          "partial FROM runs WHERE (?1 IS NULL OR channel = ?1) AND (?2 IS NULL OR task_id = ?2) "
          "ORDER BY id");
    q.bind(1, channel).bind(2, taskId);
    while (q.step()) {
        BoardRun r;
        r.id = q.integer(0);
        r.taskId = q.text(1);
        r.channel = q.text(2);
        r.sessionId = q.text(3);
        r.startedAtMs = q.integer(4);
        r.endedAtMs = q.optInteger(5);
        r.tokens = q.optInteger(6);
        r.model = q.optText(7);
        r.partial = q.integer(8) != 0;
        out.push_back(std::move(r));
    }
    return out;
}

// Each run is keyed by its task, as the readers pair runs with tasks by (id, channel).
OrderedJson Board::usage(const std::optional<std::string>& channel,
                         const std::optional<std::string>& taskId) const {
    OrderedJson out = OrderedJson::object();
    out["runs"] = OrderedJson::array();
    // A set, so a task with several partial runs counts once: partial runs of tasks A, A and B
    // give unavailable_tasks 2. With no partial run, or no run at all, complete is true.
    std::set<std::string> unavailable;
    for (const auto& r : runs(channel, taskId)) {
        OrderedJson run = OrderedJson::object();
        run["id"] = r.taskId;
        run["channel"] = r.channel;
        // The reported start is at least 1, so a stored 0 goes out as 1.
        run["started_at_ms"] = std::max<std::int64_t>(r.startedAtMs, 1);
        if (r.endedAtMs) run["ended_at_ms"] = *r.endedAtMs;
        // Clamped before the cast, because a negative count would turn into a huge unsigned
        // number.
        if (r.tokens) run["tokens"] = static_cast<std::uint64_t>(std::max<std::int64_t>(*r.tokens, 0));
        run["partial"] = r.partial;
        if (r.partial) unavailable.insert(r.taskId);
        out["runs"].push_back(std::move(run));
    }
    out["unavailable_tasks"] = static_cast<std::int64_t>(unavailable.size());
    out["complete"] = unavailable.empty();
    return out;
}

// Gives one row per task in seq order, with its run figures added up from a nested call to runs().
// A task without runs gets no runtime or token fields and leaves the overall complete flag alone.
OrderedJson Board::analytics(const std::optional<std::string>& channel,
                             const std::optional<std::string>& id) const {
    OrderedJson out = OrderedJson::object();
    out["tasks"] = OrderedJson::array();
    bool complete = true;
    Sql q(db_,
          "SELECT id, channel, updated_at, completed_at, terminal_at, estimate_seconds, "
          "claim_epoch FROM tasks WHERE (?1 IS NULL OR channel = ?1) AND (?2 IS NULL OR id = ?2) "
          "ORDER BY seq");
    q.bind(1, channel).bind(2, id);
    while (q.step()) {
        OrderedJson row = OrderedJson::object();
        const std::string taskId = q.text(0);
        row["id"] = taskId;
        row["channel"] = q.text(1);
        row["updated_at"] = q.integer(2);
        if (auto c = q.optInteger(3)) row["completed_at"] = *c;
        if (auto t = q.optInteger(4)) row["terminal_at"] = *t;
        if (auto e = q.optInteger(5)) row["estimate_seconds"] = *e;
        const auto taskRuns = runs(std::nullopt, taskId);
        if (!taskRuns.empty()) {
            std::int64_t runtimeMs = 0, tokens = 0;
            bool timed = true, counted = true;
            // Starting values that the first real time replaces. While no run has ended, last
            // stays 0 and the window further down is left out.
            std::int64_t first = INT64_MAX, last = 0;
            std::set<std::string> models;
            for (const auto& r : taskRuns) {
                first = std::min(first, r.startedAtMs);
                if (r.endedAtMs) {
                    runtimeMs += *r.endedAtMs - r.startedAtMs;
                    last = std::max(last, *r.endedAtMs);
                } else {
                    timed = false;
                }
                // Tokens of a partial run are left out of the sum, and one such run, or one
                // without a count, marks the task's usage and the whole reply as incomplete.
                if (r.tokens && !r.partial)
                    tokens += *r.tokens;
                else
                    counted = false;
                if (r.model) models.insert(*r.model);
            }
            // Runtime adds up the runs alone, while the attempt window also spans the gaps between
            // them. Runs of 1000 to 61000 ms and 100000 to 130000 ms give 90 seconds of runtime
            // and a window of 129.
            row["runtime_seconds"] = runtimeMs / 1000;
            row["runtime_basis"] = "process";
            row["runtime_coverage"] = timed ? "complete" : "partial";
            row["tokens"] = tokens;
            row["usage_coverage"] = counted ? "complete" : "partial";
            if (!models.empty()) row["models"] = std::vector<std::string>(models.begin(), models.end());
            if (last > first) row["attempt_window_seconds"] = (last - first) / 1000;
            if (!counted) complete = false;
        }
        // Taken from the claim epoch and not from the number of runs, so a claim that was released
        // before its run began still counts as an attempt.
        row["attempts"] = q.integer(6);
        out["tasks"].push_back(std::move(row));
    }
    out["complete"] = complete;
    return out;
}

// Open runs are skipped, and each duration is cut to whole seconds before sorting. With an even
// count the upper of the two middle values is taken: 10, 20, 30 and 40 give index 2, so 30.
// Without samples the estimate and its basis are absent.
OrderedJson Board::estimate(const std::string& channel) const {
    std::vector<std::int64_t> durations;
    for (const auto& r : runs(channel, std::nullopt))
        if (r.endedAtMs) durations.push_back((*r.endedAtMs - r.startedAtMs) / 1000);
    OrderedJson out = OrderedJson::object();
    out["channel"] = channel;
    out["samples"] = static_cast<std::int64_t>(durations.size());
    if (!durations.empty()) {
        std::sort(durations.begin(), durations.end());
        out["estimate_seconds"] = durations[durations.size() / 2];
        out["basis"] = "median of finished runs";
    }
    return out;
}

}  // namespace quord
