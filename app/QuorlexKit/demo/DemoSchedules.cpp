/*
 * Builds the sample schedules as a JSON array, computed afresh from the given time on each call.
 * Small builders make the nested parts: a destination goes into both a schedule and its past runs,
 * so the two name the same session. Each schedule starts with an empty history and no status, and
 * sampleSchedules then adds these where a sample needs them. Nothing is shared between calls
 * except constants.
 */
#include "demo/DemoSchedules.hpp"

#include <cstdint>
#include <string>

namespace quorlex::demo {

namespace {

// Doubles, since they scale fractional offsets from a time that is itself a double; the cadences
// below are whole seconds.
constexpr double hour = 3600, day = 86400;
constexpr std::int64_t everyHour = 3600, everyDay = 86400, everyWeek = 604800;
constexpr const char* host = "6F1D2C3B-4A59-4E68-8D7C-0B1A2F3E4D5C";

// The host appears both as owner and inside the target, and the two must stay equal for the
// destination to point at this computer.
Json destination(const std::string& session, const std::string& title) {
    return {{"socket", "/preview"},
            {"ownerHostID", host},
            {"target",
             {{"host_id", host}, {"peer_id", "local"}, {"session_id", session}, {"started_at", 1}}},
            {"deviceLabel", "This computer"},
            {"sessionTitle", title}};
}

// A run carries its own prompt, so it can differ from the schedule's present work, as the oldest
// CI run does.
Json run(const std::string& id, double due, const Json& to, const std::string& prompt,
         const char* outcome) {
    return {{"id", id},         {"due", due},        {"destination", to},
            {"revision", "00000000-0000-4000-8000-000000000001"},
            {"prompt", prompt}, {"outcome", outcome}};
}

// The number completes the last group of the id, so it must be a single digit and differ for each
// schedule.
Json schedule(const std::string& n, const std::string& name, const std::string& work,
              const Json& to, std::int64_t cadence, double next, bool enabled) {
    const std::string id = "5C4E0000-0000-4000-8000-00000000000" + n;
    return {{"id", id},      {"revision", "00000000-0000-4000-8000-000000000001"},
            {"name", name},  {"work", work},
            {"destination", to}, {"cadence", cadence},
            {"next", next},  {"enabled", enabled},
            {"history", Json::array()}};
}

// Run numbers are unique across all the schedules, not just within one, and must stay single
// digits to keep the id's length.
std::string runID(int n) { return "a1b2c3d4-0000-4000-8000-00000000000" + std::to_string(n); }

}  // namespace

Json sampleSchedules(double now) {
    const Json screenGuard = destination("term_01", "Implement VT screen guard");
    const Json indexer = destination("term_02", "Incremental EPUB chapter indexer");
    const std::string ci = "Check the CI runs of the last hour and fix what broke.";
    // The next run fits the cadence: the last was 0.6 hours ago and the next is in 0.4, one hour
    // apart.
    Json hourly = schedule("1", "CI watch", ci, screenGuard, everyHour, now + 0.4 * hour, true);
    // Runs are listed newest first.
    hourly["history"] = Json::array({run(runID(1), now - 0.6 * hour, screenGuard, ci, "delivered"),
                         run(runID(2), now - 1.6 * hour, screenGuard, ci, "delivered"),
                         run(runID(3), now - 2.6 * hour, screenGuard,
                             "Check the CI runs and report.", "unconfirmed")});

    const std::string notes = "Draft release notes from the merged pull requests.";
    // The same fit for a daily cadence: 4 hours ago plus 20 hours ahead makes 24.
    Json pending = schedule("2", "Release notes", notes, indexer, everyDay, now + 20 * hour, true);
    pending["status"] = "Waiting for the original delivery receipt.";
    pending["history"] = Json::array({run(runID(4), now - 4 * hour, indexer, notes, "pending")});

    const std::string audit = "Audit the dependencies for new advisories and open an issue each.";
    // Enabled with a due time 12 minutes in the past, which matches a schedule that is due but
    // still waiting for its agent.
    Json waiting = schedule("3", "Dependency audit", audit, indexer, everyWeek, now - 0.2 * hour, true);
    waiting["status"] = "Waiting for the selected agent to be connected and ready for a prompt.";
    waiting["history"] = Json::array({run(runID(5), now - 7 * day, indexer, audit, "unavailable")});

    // Being disabled is what pauses it; it still keeps a next time and its history.
    Json paused = schedule("4", "Morning check-in",
                           "Summarize the open issues and suggest the next task.", screenGuard, everyDay,
                           now + 3 * hour, false);
    paused["history"] = Json::array({run(runID(6), now - 2 * day, screenGuard,
                             "Summarize the open issues and suggest the next task.", "delivered")});

    // No run is added, so its history stays the empty array from schedule().
    Json fresh = schedule("5", "Weekly triage", "Label and triage the issues opened this week.",
                          indexer, everyWeek, now + 2 * day, false);
    return Json::array({hourly, pending, waiting, paused, fresh});
}

}  // namespace quorlex::demo
