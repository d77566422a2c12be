// bench-sidebar-model: 1,000 sessions in 40 folders (some named, some moved, some with a
// stored order), each with a shell's screen of 24 lines, on a preview store; one session's
// state changes, then the sidebar's rows are rebuilt and the visible list repainted into an
// offscreen image. Beside them, what the store and the sidebar spend on a whole snapshot that
// changes one session's state, and on one whose only change is a session's output clocks (what
// each echo of typing brings). Prints "name: value unit" (medians of 200 rounds), with the
// group list alone beside the whole rebuild.
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "agents/AgentSidebar.hpp"
#include "bench/common/preview_store.hpp"
#include "bench/common/run_length.hpp"

using namespace quorlex;
using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

StateSnapshot workspace() {
    StateSnapshot snapshot = store::emptyWorkspaceState();
    for (int i = 0; i < 1000; ++i) {
        SessionSnapshot s;
        s.id = "session-" + std::to_string(i);
        s.project = "project-" + std::to_string(i % 40);
        s.title = s.project + " \u00b7 task " + std::to_string(i);
        s.deviceLabel = "Desk";
        s.startedAt = 1'700'000'000 + i;
        s.state = i % 3 ? AgentState::idle : AgentState::thinking;
        // Rows at rest show how long ago they last did something.
        s.lastOutputAt = s.startedAt + 60 * (i % 90);
        s.screenEpoch = 1;
        for (int line = 0; line < 23; ++line)
            s.screenLines.push_back("Fri Dec 18 02:" + std::to_string(10 + line) + ":07 UTC 2026");
        s.screenLines.push_back("$ ");
        snapshot.sessions.push_back(std::move(s));
    }
    return snapshot;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const quor_bench::RunLength length(argc, argv);
    store::QuorAppStore store(quor_bench::previewStoreOptions(workspace()));
    agents::AgentSidebar sidebar(store, nullptr);
    sidebar.resize(320, 1000);
    sidebar.show();
    sidebar.preferences().edit([](auto& l) {
        for (int i = 0; i < 40; i += 4) l.groupNames["project/project-" + std::to_string(i)] = "Named";
        for (int i = 0; i < 1000; i += 7) l.destinations["session-" + std::to_string(i)] = "project-3";
        l.sessionOrder["project/project-5"] = {"session-205", "session-45", "session-5"};
    });
    QApplication::processEvents();
    QImage image(sidebar.list().viewport()->size(), QImage::Format_ARGB32_Premultiplied);

    std::vector<double> groups, rebuild, repaint;
    for (int round = 0; round < length.pick(200, 5); ++round) {
        StateSnapshot next = store.snapshot();
        next.sessions[static_cast<std::size_t>(round * 5 % 1000)].state =
            round % 2 ? AgentState::thinking : AgentState::idle;
        store.applyLocalEdit(std::move(next));  // the sidebar rebuilds from the signal too

        const auto sessions = store.unarchivedSessions();
        auto t0 = Clock::now();
        const auto list = sidebar.preferences().layout().groups(sessions);
        auto t1 = Clock::now();
        sidebar.rebuild();
        sidebar.list().doItemsLayout();  // the view lays its rows out before it can paint them
        auto t2 = Clock::now();
        image.fill(Qt::white);
        sidebar.list().viewport()->render(&image);
        auto t3 = Clock::now();
        groups.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        rebuild.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        repaint.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
        if (list.empty()) return 1;
    }
    // A whole snapshot applied, its copy made beforehand as the client's merge makes it.
    std::vector<double> stateSnapshot, clockSnapshot;
    for (int round = 0; round < length.pick(200, 5); ++round) {
        const auto index = static_cast<std::size_t>(round * 7 % 1000);
        StateSnapshot next = store.snapshot();
        next.sessions[index].state = round % 2 ? AgentState::needs_input : AgentState::idle;
        auto t0 = Clock::now();
        store.applyLocalEdit(std::move(next));
        auto t1 = Clock::now();
        next = store.snapshot();
        auto& echoed = next.sessions[index];
        echoed.screenEpoch = *echoed.screenEpoch + 1;
        echoed.lastOutputAt = *echoed.lastOutputAt + 1;
        auto t2 = Clock::now();
        store.applyLocalEdit(std::move(next));
        auto t3 = Clock::now();
        stateSnapshot.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        clockSnapshot.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
    }
    std::printf("sidebar-group-list-1000: %.3f ms\n", median(groups));
    std::printf("sidebar-model-rebuild-1000: %.3f ms\n", median(rebuild));
    std::printf("sidebar-list-repaint-1000: %.3f ms\n", median(repaint));
    std::printf("sidebar-snapshot-one-state-1000: %.3f ms\n", median(stateSnapshot));
    std::printf("sidebar-snapshot-output-clock-1000: %.3f ms\n", median(clockSnapshot));
    return 0;
}
