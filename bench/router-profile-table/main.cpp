// bench-router-profile-table: 200 profiles of both providers in every state on a preview
// store; the table is re-sorted, searched and filtered, each time rebuilt and repainted into an
// offscreen image, and the inspector is switched from one profile to the next. Prints
// "name: value unit" (medians), with the row build alone beside each whole step.
#include <QApplication>
#include <QImage>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/common/preview_store.hpp"
#include "bench/common/run_length.hpp"
#include "router/RadozuProfileInspector.hpp"
#include "router/RadozuProfileTable.hpp"
#include "store/QuorAppStore.hpp"
#include "store/router/RouterStore.hpp"

using namespace quorlex;
using Clock = std::chrono::steady_clock;

namespace {

// A fixed time, in seconds, for the generated data and the store's clock alike, so ages and
// remaining times are the same in each run.
constexpr std::int64_t now = 1'790'000'000;

// Sorts its own copy. For an even count it takes the upper of the two middle values: of 60
// samples, index 30. The list must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Builds 200 profiles whose properties repeat with different periods, so that they meet in many
// combinations. Profile 0, for example, is signed out, busy, held and assigned elsewhere at once.
StateSnapshot workspace() {
    StateSnapshot snapshot = store::emptyWorkspaceState();
    for (int i = 0; i < 200; ++i) {
        ProfileSummary p;
        p.provider = i % 2 ? "codex" : "claude";
        p.id = "account-" + std::to_string(i);
        p.label = "Account " + std::to_string(i);
        // Only 150 addresses exist, so the last 50 profiles repeat earlier ones: 0 and 150 share
        // user0.
        p.email = "user" + std::to_string(i % 150) + "@example.com";
        p.signedIn = i % 7 != 0;
        p.personalBusy = i % 11 == 0;
        p.workSignedIn = i % 3 == 0;
        if (i % 13 == 0) p.heldUntil = now + 3600;
        if (i % 17 == 0) p.assignedElsewhere = "home";
        ProfileUsageObservation o;
        o.source = i % 2 ? "codex_local_work" : "claude_cli_usage";
        // Ages stay under 2400 s and are not in profile order: profile 64 is 2368 s old, profile
        // 65 only 5 s.
        o.observedAt = now - (i * 37) % 2400;
        // Both windows run from 0 to 100 but at different paces: profile 150 gets 49 here and 46
        // for the week, so sorting by one does not sort by the other.
        o.window5h = UsageWindow{static_cast<double>(i % 101), now + 600 + i * 10};
        o.window7d = UsageWindow{static_cast<double>((i * 3) % 101), now + 86400};
        // Copied, not moved, since the two lines below still read o.
        p.usageObservation = o;
        if (i % 5 == 0) p.resetObservation = ProfileResetObservation{o.source, o.observedAt, static_cast<std::uint64_t>(i % 3)};
        if (i % 4 == 0) p.tokenVelocity = ProfileTokenVelocity{o.source, now - 300, 600, static_cast<std::uint64_t>(i * 40)};
        snapshot.profiles.push_back(std::move(p));
    }
    return snapshot;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt chooses its platform plugin while QApplication is constructed, so this has to be set
    // first. It lets the program run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const quor_bench::RunLength length(argc, argv);
    store::QuorAppStore store(quor_bench::previewStoreOptions(workspace()));
    store.router().setClock([] { return now; });
    router::RadozuProfileTable table(store);
    table.resize(1400, 900);
    table.show();
    // Handles the events that showing the table has queued, so they do not fall into the first
    // timed step.
    QApplication::processEvents();
    QImage image(table.size(), QImage::Format_ARGB32_Premultiplied);
    // Views may put off their layout until the event loop runs, which does not happen inside the
    // timed steps. Forcing the layout and rendering directly puts that work within the
    // measurement.
    const auto repaint = [&] {
        table.tableView()->doItemsLayout();
        table.render(&image);
    };

    const std::vector<store::RadozuProfileColumn> columns{
        store::RadozuProfileColumn::name, store::RadozuProfileColumn::state,
        store::RadozuProfileColumn::fiveHours, store::RadozuProfileColumn::week};
    // The empty text clears the search again, as the missing value does for the filter below. With
    // four queries and three filters the pairs repeat after 12 rounds.
    const std::vector<QString> queries{QStringLiteral("account 1"), QStringLiteral("codex"),
                                       QStringLiteral("user4"), QString()};
    const std::vector<std::optional<store::FleetProfileState>> states{
        store::FleetProfileState::available, store::FleetProfileState::quota, std::nullopt};
    std::vector<double> rows, sort, search, filter, inspector;
    const int rounds = length.pick(60, 3);
    for (int round = 0; round < rounds; ++round) {
        auto t0 = Clock::now();
        const auto built = store.router().rows(now);
        auto t1 = Clock::now();
        rows.push_back(ms(t0, t1));

        // Query and filter carry over from the round before: in round 1 the sort works on the
        // table as narrowed by "account 1" and the available filter.
        t0 = Clock::now();
        table.pressHeader(columns[static_cast<std::size_t>(round) % columns.size()]);
        repaint();
        sort.push_back(ms(t0, Clock::now()));

        t0 = Clock::now();
        table.setQuery(queries[static_cast<std::size_t>(round) % queries.size()]);
        repaint();
        search.push_back(ms(t0, Clock::now()));

        t0 = Clock::now();
        table.setStateFilter(states[static_cast<std::size_t>(round) % states.size()]);
        repaint();
        filter.push_back(ms(t0, Clock::now()));

        t0 = Clock::now();
        // Steps of 7 move to another profile each round; with 200 rows, round 29 wraps from 203 to
        // row 3. Building the inspector, showing it and painting it are all timed, its destruction
        // is not.
        router::RadozuProfileInspector sheet(store, built[static_cast<std::size_t>(round * 7) % built.size()].profile);
        sheet.show();
        QImage shot(sheet.size(), QImage::Format_ARGB32_Premultiplied);
        sheet.render(&shot);
        inspector.push_back(ms(t0, Clock::now()));
    }
    std::printf("router-rows-200: %.2f ms\n", median(rows));
    std::printf("router-table-sort-repaint: %.2f ms\n", median(sort));
    std::printf("router-table-search-repaint: %.2f ms\n", median(search));
    std::printf("router-table-filter-repaint: %.2f ms\n", median(filter));
    std::printf("router-inspector-switch: %.2f ms\n", median(inspector));
    return 0;
}
