// Benchmark: the app (its store and agents section in a window of this process) beside 50
// shell sessions of a real quord, each printing the date once a second, one of them selected
// and shown; beside it, on the same Xvfb display and in the same run, xterm showing a tmux
// server whose 50 windows run the same loop. After a settling time (2 minutes), resident
// memory at the start and the end of the window and its growth, CPU in the first and the last
// part of the window (the app, quord, the holders and all three together beside tmux and
// xterm), and the app's repaints. `--minutes N` sets the window (30 by default).
#include <signal.h>
#include <unistd.h>

#include <malloc.h>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "bench/common/live_app.hpp"
#include "bench/common/run_length.hpp"

using namespace quor_bench;

namespace {

constexpr const char* printingLoop = "while :; do date; sleep 1; done";

struct CpuShares {
    double app = 0, quord = 0, holders = 0, peer = 0;
    double ours() const { return app + quord + holders; }
};

long holderTicks(const std::vector<pid_t>& holders) {
    long ticks = 0;
    for (const pid_t holder : holders) ticks += std::max(0L, quor_sys::cpu_ticks(holder));
    return ticks;
}

// The share of a core this process, quord, the holders and the peer used over `span`.
CpuShares cpuOver(const BenchDaemon& daemon, const XtermTmux& peer, std::chrono::seconds span) {
    const double before = ownCpuSeconds();
    const long daemonBefore = quor_sys::cpu_ticks(daemon.pid);
    const long holdersBefore = holderTicks(daemon.holders);
    const long peerBefore = peer.cpuTicks();
    runFor(span);
    const double s = static_cast<double>(span.count());
    return {100.0 * (ownCpuSeconds() - before) / s,
            ticksToPercent(quor_sys::cpu_ticks(daemon.pid) - daemonBefore, s),
            ticksToPercent(holderTicks(daemon.holders) - holdersBefore, s),
            ticksToPercent(peer.cpuTicks() - peerBefore, s)};
}

// The heap in use, without what the allocator keeps free.
double heapMiB() {
    return static_cast<double>(::mallinfo2().uordblks) / (1024.0 * 1024.0);
}

bool hasFlag(int argc, char** argv, const char* flag) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], flag) == 0) return true;
    return false;
}

// The value of `--name N`, or `fallback`.
int intOption(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::max(1, std::atoi(argv[i + 1]));
    return fallback;
}

void printPeer(const char* name, bool available, double value, const char* unit) {
    if (available)
        std::printf("%s: %.2f %s\n", name, value, unit);
    else
        std::printf("%s: unavailable\n", name);
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    const RunLength length(argc, argv);
    XvfbDisplay display;
    chooseAppPlatform(display);
    quorlex::ui::QtEventLoopChoice loop;
    QApplication app(argc, argv);
    loop.madeApplication();
    // `--sessions N` and `--settle S` make a shorter look at where memory goes.
    const int sessions = length.pick(intOption(argc, argv, "--sessions", 50), 6);
    const auto settle = std::chrono::seconds(length.pick(intOption(argc, argv, "--settle", 120), 3));
    const auto window =
        std::chrono::seconds(length.pick(60 * intOption(argc, argv, "--minutes", 30), 8));
    const auto sample =
        std::chrono::seconds(length.pick(std::min<long>(60, window.count() / 4), 2L));
    try {
        BenchDaemon daemon;
        std::vector<std::string> ids;
        for (int i = 0; i < sessions; ++i) ids.push_back(daemon.spawnShell()["id"]);
        for (const auto& id : ids)
            call(daemon.sock, "session.steer", {{"id", id}, {"prompt", printingLoop}});
        XtermTmux peer(daemon.dir, sessions, printingLoop);
        LiveApp live(daemon);
        if (!live.lists(static_cast<std::size_t>(sessions)))
            throw std::runtime_error("the app never listed every session");
        // `--none-shown` leaves every terminal hidden, `--store-only` the window closed: a
        // closer look at where memory goes.
        if (!hasFlag(argc, argv, "--none-shown")) live.store->setSelectedSessionId(ids.front());
        if (hasFlag(argc, argv, "--store-only")) live.section->hide();
        runFor(settle);

        PaintCounter paints;
        // How often the held workspace changed: each change is a snapshot the app applies.
        long snapshots = 0;
        QObject::connect(live.store.get(), &quorlex::store::QuorAppStore::snapshotChanged,
                         [&snapshots] { ++snapshots; });
        const double startMiB = residentMiB();
        const double startHeap = heapMiB();
        const double daemonStartMiB = residentMiB(std::to_string(daemon.pid));
        const double peerStartMiB = peer.residentMiB();
        const CpuShares first = cpuOver(daemon, peer, sample);
        runFor(window - 2 * sample);
        const CpuShares last = cpuOver(daemon, peer, sample);
        const double endMiB = residentMiB();
        const double peerEndMiB = peer.residentMiB();
        const double minutes = static_cast<double>(window.count()) / 60.0;
        std::printf("app_live_sessions: %d sessions\n", sessions);
        std::printf("app_window: %.1f min after %lld s\n", minutes,
                    static_cast<long long>(settle.count()));
        std::printf("app_rss_start: %.1f MiB\n", startMiB);
        std::printf("app_rss_end: %.1f MiB\n", endMiB);
        std::printf("app_rss_growth: %.2f MiB\n", endMiB - startMiB);
        std::printf("app_heap_growth: %.2f MiB\n", heapMiB() - startHeap);
        std::printf("app_rss_growth_rate: %.2f MiB per min\n", (endMiB - startMiB) / minutes);
        std::printf("app_cpu_first: %.2f %% of a core\n", first.app);
        std::printf("app_cpu_last: %.2f %% of a core\n", last.app);
        std::printf("app_snapshots: %.1f per s\n",
                    static_cast<double>(snapshots) / static_cast<double>(window.count()));
        std::printf("app_repaint_rects: %.1f per s\n",
                    static_cast<double>(paints.rects) / static_cast<double>(window.count()));
        paints.printDetail(static_cast<double>(window.count()));
        std::printf("quord_cpu_first: %.2f %% of a core\n", first.quord);
        std::printf("quord_cpu_last: %.2f %% of a core\n", last.quord);
        std::printf("holders_cpu_first: %.2f %% of a core\n", first.holders);
        std::printf("holders_cpu_last: %.2f %% of a core\n", last.holders);
        std::printf("quor_all_cpu_first: %.2f %% of a core\n", first.ours());
        std::printf("quor_all_cpu_last: %.2f %% of a core\n", last.ours());
        std::printf("quord_rss_growth: %.2f MiB\n",
                    residentMiB(std::to_string(daemon.pid)) - daemonStartMiB);
        const bool tmux = peer.available();
        printPeer("tmux_xterm_rss_end", tmux, peerEndMiB, "MiB");
        printPeer("tmux_xterm_rss_growth", tmux, peerEndMiB - peerStartMiB, "MiB");
        printPeer("tmux_xterm_cpu_first", tmux, first.peer, "% of a core");
        printPeer("tmux_xterm_cpu_last", tmux, last.peer, "% of a core");
    } catch (const std::exception& e) {
        std::cerr << "bench-app-memory: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
