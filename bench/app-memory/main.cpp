// Benchmark: the app (its store and agents section, offscreen, in this process) beside 50
// shell sessions of a real quord, each printing the date once a second, one of them selected
// and shown. Resident memory at the start and the end of the window and its growth per
// minute, this process's CPU in the first and the last part of the window, repaints per second,
// and quord's CPU and memory beside it.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "bench/common/live_app.hpp"

using namespace quor_bench;

namespace {

// This process's and quord's share of a core over `span`.
std::pair<double, double> cpuOver(pid_t daemon, std::chrono::seconds span) {
    const double before = ownCpuSeconds();
    const long daemonBefore = quor_sys::cpu_ticks(daemon);
    runFor(span);
    const double s = static_cast<double>(span.count());
    const double ticks = static_cast<double>(quor_sys::cpu_ticks(daemon) - daemonBefore);
    return {100.0 * (ownCpuSeconds() - before) / s,
            100.0 * ticks / (static_cast<double>(::sysconf(_SC_CLK_TCK)) * s)};
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int sessions = shortMode() ? 10 : 50;
    const auto window = std::chrono::seconds(shortMode() ? 20 : 180);
    const auto sample = std::chrono::seconds(shortMode() ? 5 : 30);
    try {
        BenchDaemon daemon;
        std::vector<std::string> ids;
        for (int i = 0; i < sessions; ++i) ids.push_back(daemon.spawnShell()["id"]);
        for (const auto& id : ids)
            call(daemon.sock, "session.steer",
                 {{"id", id}, {"prompt", "while :; do date; sleep 1; done"}});
        LiveApp live(daemon);
        if (!live.lists(static_cast<std::size_t>(sessions)))
            throw std::runtime_error("the app never listed every session");
        live.store->setSelectedSessionId(ids.front());
        runFor(std::chrono::seconds(shortMode() ? 3 : 10));

        PaintCounter paints;
        const double startMiB = residentMiB();
        const double daemonStartMiB = residentMiB(std::to_string(daemon.pid));
        const auto [firstCpu, firstDaemon] = cpuOver(daemon.pid, sample);
        runFor(window - 2 * sample);
        const auto [lastCpu, lastDaemon] = cpuOver(daemon.pid, sample);
        const double endMiB = residentMiB();
        const double minutes = static_cast<double>(window.count()) / 60.0;
        std::printf("app_live_sessions: %d sessions\n", sessions);
        std::printf("app_rss_start: %.1f MiB\n", startMiB);
        std::printf("app_rss_end: %.1f MiB\n", endMiB);
        std::printf("app_rss_growth: %.2f MiB per min\n", (endMiB - startMiB) / minutes);
        std::printf("app_cpu_first: %.2f %% of a core\n", firstCpu);
        std::printf("app_cpu_last: %.2f %% of a core\n", lastCpu);
        std::printf("app_repaint_rects: %.1f per s\n",
                    static_cast<double>(paints.rects) / static_cast<double>(window.count()));
        paints.printDetail(static_cast<double>(window.count()));
        std::printf("quord_cpu_first: %.2f %% of a core\n", firstDaemon);
        std::printf("quord_cpu_last: %.2f %% of a core\n", lastDaemon);
        std::printf("quord_rss_growth: %.2f MiB per min\n",
                    (residentMiB(std::to_string(daemon.pid)) - daemonStartMiB) / minutes);
    } catch (const std::exception& e) {
        std::cerr << "bench-app-memory: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
