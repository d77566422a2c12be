// Benchmark: the app (its store and agents section, offscreen, in this process) beside 100
// idle shell sessions of a real quord: this process's CPU, its repaints per second (all
// widgets, and the sidebar's list alone) and quord's CPU over the same window. Idle means
// nothing moves but the state icons' pulse, which repaints those icons only.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include <QAbstractItemView>

#include "agents/AgentSidebar.hpp"
#include "bench/common/live_app.hpp"

using namespace quor_bench;

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int sessions = shortMode() ? 10 : 100;
    const auto measure = std::chrono::seconds(shortMode() ? 5 : 30);
    try {
        BenchDaemon daemon;
        for (int i = 0; i < sessions; ++i) daemon.spawnShell();
        LiveApp live(daemon);
        if (!live.lists(static_cast<std::size_t>(sessions)))
            throw std::runtime_error("the app never listed every session");
        // Let the shells print their prompts and the app settle.
        runFor(std::chrono::seconds(shortMode() ? 2 : 5));

        auto* sidebar = live.section->findChild<quorlex::agents::AgentSidebar*>();
        PaintCounter all;
        PaintCounter list(sidebar ? static_cast<QObject*>(sidebar->list().viewport()) : qApp);
        const double cpuBefore = ownCpuSeconds();
        const long daemonBefore = quor_sys::cpu_ticks(daemon.pid);
        runFor(measure);
        const double seconds = static_cast<double>(measure.count());
        const double cpu = ownCpuSeconds() - cpuBefore;
        const long daemonTicks = quor_sys::cpu_ticks(daemon.pid) - daemonBefore;
        std::printf("app_idle_sessions: %d sessions\n", sessions);
        std::printf("app_idle_cpu: %.2f %% of a core\n", 100.0 * cpu / seconds);
        std::printf("app_idle_repaints: %.1f per s\n", static_cast<double>(all.events) / seconds);
        std::printf("app_idle_repaint_rects: %.1f per s\n",
                    static_cast<double>(all.rects) / seconds);
        std::printf("app_idle_sidebar_repaints: %.1f per s\n",
                    static_cast<double>(list.events) / seconds);
        all.printDetail(seconds);
        std::printf("app_idle_pulse_running: %d\n", sidebar && sidebar->animating() ? 1 : 0);
        std::printf("quord_idle_cpu: %.2f %% of a core\n",
                    100.0 * static_cast<double>(daemonTicks) /
                        (static_cast<double>(::sysconf(_SC_CLK_TCK)) * seconds));

        // Minimised, nothing moves at all.
        live.section->showMinimized();
        runFor(std::chrono::seconds(1));
        all.reset();
        runFor(std::chrono::seconds(shortMode() ? 2 : 5));
        std::printf("app_minimised_repaints: %.1f per s\n",
                    static_cast<double>(all.events) / (shortMode() ? 2 : 5));
    } catch (const std::exception& e) {
        std::cerr << "bench-app-idle: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
