// bench-board-projects: the projects list of a board with 200 projects and 10,000 records in
// every state (tasks with measured runs, backlog records, decisions; the claimed ones name their
// sessions, some of which run here), assembled as the list does on each redraw: every project's
// summary, their order and the work statuses; then the same with a typed query, which adds the
// record search and the project-name match. The list keeps what it read of each entry while the
// catalog stays the same, and the figures it looked up for each entry while they stay the same,
// and a new catalog keeps those of its entries that stayed the same, and each project's summary
// while its records, live sessions and figures stay the same, so the first listing of a
// catalog, the first after one record changed and one without kept readings (nor the slice's
// claims) are measured beside the redraws, and the redraw that reads the briefs the closed cards
// show; the first listing is also taken over several fresh readings, with the allocations each
// makes. Prints "name: value unit" (medians over the rounds).
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <ctime>
#include <vector>

#include "bench/common/budget.hpp"
#include "bench/common/median.hpp"
#include "bench/common/run_length.hpp"
#include "board/BoardProjectSummary.hpp"

using namespace quorlex;
using Clock = std::chrono::steady_clock;

// Every allocation of the program, counted.
namespace {
std::size_t allocations = 0;
}

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using quor_bench::median;

struct Board {
    StateSnapshot snapshot;
    board::BoardEntries entries;
    std::map<store::BoardMetricKey, board::BoardMeasurements> measurements;
    std::map<std::string, std::int64_t> completions;
};

Board makeBoard(int projects, int records, std::int64_t now) {
    Board b;
    b.snapshot.board.connected = true;
    DeviceSummary here;
    here.id = "d-local";
    here.name = "studio";
    here.online = here.isLocal = true;
    b.snapshot.devices = {here};
    const char* states[] = {"ready", "in_progress", "blocked", "claimed", "review", "done", "done", "failed", "canceled"};
    for (int p = 0; p < projects; ++p)
        b.snapshot.board.subscribedChannels.push_back({"projects/p" + std::to_string(p), std::nullopt, false, 0, {}});
    std::vector<store::BoardEntry> entries;
    for (int i = 0; i < records; ++i) {
        const std::string project = "p" + std::to_string(i % projects);
        if (i % 10 == 9) {
            BoardThreadSummary t;
            t.id = "B-" + std::to_string(i);
            t.channel = "projects/" + project;
            t.text = "Backlog idea " + std::to_string(i) + "\nSomething to do later.";
            t.labels = {{"quor_kind", i % 20 == 19 ? "decision" : "backlog"}, {"priority", std::to_string(i % 4)},
                        {"rank", std::to_string(i % 7)}};
            t.createdAt = std::to_string(now - i * 30);
            entries.push_back(store::makeBoardEntry(nullptr, &t));
            continue;
        }
        BoardTaskView t;
        t.id = "T-" + std::to_string(i);
        t.channel = "projects/" + project;
        t.state = states[i % 9];
        t.text = "Fix the parser case " + std::to_string(i) + "\nThe header reader copies long lines twice.";
        t.labels = {{"tier", i % 2 ? "sol" : "fable"}, {"target_device", "studio-" + std::to_string(i % 5)}};
        t.createdAt = std::to_string(now - i * 60);
        if (i % 9 == 5) t.prUrl = "https://github.com/acme/" + project + "/pull/" + std::to_string(i + 1);
        if (t.state == "in_progress" || t.state == "claimed") {
            // Every claimed task names its session; one in ten of those runs here.
            t.sessionId = "s-" + std::to_string(i);
            if (i % 10 == 1) {
                SessionSnapshot s;
                s.id = *t.sessionId;
                s.deviceId = here.id;
                s.project = project;
                s.state = AgentState::tool_running;
                b.snapshot.sessions.push_back(std::move(s));
            }
        }
        b.snapshot.board.tasks.push_back(t);
        auto entry = store::makeBoardEntry(&t, nullptr);
        if (i % 9 >= 5) {
            board::BoardMeasurements m;
            m.terminal = m.updated = now - i * 45;
            if (i % 9 < 7) m.completed = m.terminal;
            m.elapsed = 300 + i % 4000;
            m.models = {i % 2 ? "gpt-sol" : "claude-fable"};
            b.measurements.emplace(store::BoardMetricKey{entry.id, entry.channel}, m);
            if (m.completed) b.completions.emplace(entry.id, *m.completed);
        }
        entries.push_back(std::move(entry));
    }
    b.entries = std::make_shared<const std::vector<store::BoardEntry>>(std::move(entries));
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const quor_bench::RunLength length(argc, argv);
    const std::int64_t now = std::time(nullptr);
    const Board b = makeBoard(200, 10'000, now);
    const int rounds = length.pick(15, 2);
    // The first listing of a catalog reads every entry; a redraw of the same catalog reuses it.
    board::BoardListingReadings readings;
    // The board slice reads the claims once per snapshot, as it does for the list.
    const auto claims = store::BoardTaskClaims::of(b.snapshot);
    auto start = Clock::now();
    board::projectListing(b.snapshot, b.entries, "", b.measurements, &b.completions, nullptr, now, &readings, 1,
                          &claims);
    const double first = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // A row's brief is read when its card is made: the rows every closed card shows (what runs
    // now or stands out, and the latest outcome), read once as the first cards are made.
    start = Clock::now();
    std::size_t details = 0;
    for (const auto& summary :
         board::projectListing(b.snapshot, b.entries, "", b.measurements, &b.completions, nullptr, now, &readings, 1,
                               &claims)
             .allProjects) {
        if (summary->highlight && summary->highlight->detail()) ++details;
        if (const auto outcome = summary->latestOutcome(); outcome && outcome->detail()) ++details;
    }
    const double shownDetails = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::vector<double> plain, typed, cold, changed;
    std::size_t shown = 0;
    for (int r = 0; r < rounds; ++r) {
        start = Clock::now();
        const auto listing =
            board::projectListing(b.snapshot, b.entries, "", b.measurements, &b.completions, nullptr, now, &readings, 1,
                                  &claims);
        plain.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        shown = listing.allProjects.size();
        start = Clock::now();
        const auto found = board::projectListing(b.snapshot, b.entries, "parser 12", b.measurements, &b.completions,
                                                 nullptr, now, &readings, 1, &claims);
        typed.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        {
            // A new snapshot: the same catalog but for one record's text.
            auto next = std::make_shared<std::vector<store::BoardEntry>>(*b.entries);
            (*next)[static_cast<std::size_t>(r * 37) % next->size()].text += " (edited)";
            const board::BoardEntries edited = std::move(next);
            start = Clock::now();
            board::projectListing(b.snapshot, edited, "", b.measurements, &b.completions, nullptr, now, &readings, 1,
                                  &claims);
            changed.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            // Back to the measured catalog, outside the figures.
            board::projectListing(b.snapshot, b.entries, "", b.measurements, &b.completions, nullptr, now, &readings, 1,
                                  &claims);
        }
        if (r < 3) {
            start = Clock::now();
            board::projectListing(b.snapshot, b.entries, "", b.measurements, &b.completions, nullptr, now);
            cold.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    // A first listing again, each with readings of its own: the single one above is the
    // process's first and swings with the machine.
    std::vector<double> fresh;
    std::size_t freshAllocations = 0;
    for (int r = 0; r < length.pick(9, 1); ++r) {
        board::BoardListingReadings own;
        const std::size_t before = allocations;
        start = Clock::now();
        const auto listing = board::projectListing(b.snapshot, b.entries, "", b.measurements, &b.completions,
                                                   nullptr, now, &own, 1, &claims);
        fresh.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        freshAllocations = allocations - before;
    }
    std::printf("board-projects projects: %zu count\n", shown);
    std::printf("board-projects records: %zu count\n", b.entries->size());
    quor_bench::printWithBudget("board-projects listing", median(plain), 20);
    quor_bench::printWithBudget("board-projects listing with query", median(typed), 20);
    quor_bench::printWithBudget("board-projects first listing of a catalog", first, 20);
    quor_bench::printWithBudget("board-projects first listing after one record changed", median(changed), 20);
    quor_bench::printWithBudget("board-projects first listing with fresh readings", median(fresh), 20);
    std::printf("board-projects allocations per first listing: %zu count\n", freshAllocations);
    std::printf("board-projects listing without kept readings: %.2f ms\n", median(cold));
    std::printf("board-projects redraw reading the closed cards' details: %.2f ms (%zu details)\n", shownDetails,
                details);
    return 0;
}
