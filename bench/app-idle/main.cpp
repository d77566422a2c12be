// Benchmark: the app (its store and agents section in a window of this process) beside 100
// idle shell sessions of a real quord; beside it, on the same Xvfb display and in the same run,
// xterm showing a tmux server with 100 idle windows. This process's CPU and its repaints per
// second (all widgets, and the sidebar's list alone), quord's and the peer's CPU over the same
// window, then the app's repaints while its window is minimised and while it is hidden.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include <QAbstractItemView>

#include "agents/AgentSidebar.hpp"
#include "bench/common/live_app.hpp"
#include "bench/common/run_length.hpp"

using namespace quor_bench;

namespace {

double repaintsOver(PaintCounter& paints, std::chrono::seconds span) {
    runFor(std::chrono::milliseconds(500));
    paints.reset();
    runFor(span);
    return static_cast<double>(paints.events) / static_cast<double>(span.count());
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
    const int sessions = length.pick(100, 10);
    const auto measure = std::chrono::seconds(length.pick(60, 3));
    const auto still = std::chrono::seconds(length.pick(10, 1));
    try {
        BenchDaemon daemon;
        for (int i = 0; i < sessions; ++i) daemon.spawnShell();
        XtermTmux peer(daemon.dir, sessions, "");
        LiveApp live(daemon);
        if (!live.lists(static_cast<std::size_t>(sessions)))
            throw std::runtime_error("the app never listed every session");
        // Let the shells print their prompts and the app settle.
        runFor(std::chrono::seconds(length.pick(10, 2)));

        auto* sidebar = live.section->findChild<quorlex::agents::AgentSidebar*>();
        PaintCounter all;
        PaintCounter list(sidebar ? static_cast<QObject*>(sidebar->list().viewport()) : qApp);
        const double cpuBefore = ownCpuSeconds();
        const long daemonBefore = quor_sys::cpu_ticks(daemon.pid);
        const long peerBefore = peer.cpuTicks();
        runFor(measure);
        const double seconds = static_cast<double>(measure.count());
        const double cpu = ownCpuSeconds() - cpuBefore;
        std::printf("app_idle_sessions: %d sessions\n", sessions);
        std::printf("app_idle_cpu: %.2f %% of a core\n", 100.0 * cpu / seconds);
        std::printf("app_idle_repaints: %.2f per s\n", static_cast<double>(all.events) / seconds);
        std::printf("app_idle_sidebar_repaints: %.2f per s\n",
                    static_cast<double>(list.events) / seconds);
        all.printDetail(seconds);
        std::printf("app_idle_pulse_running: %d\n", sidebar && sidebar->animating() ? 1 : 0);
        std::printf("quord_idle_cpu: %.2f %% of a core\n",
                    ticksToPercent(quor_sys::cpu_ticks(daemon.pid) - daemonBefore, seconds));
        if (peer.available())
            std::printf("tmux_xterm_idle_cpu: %.2f %% of a core\n",
                        ticksToPercent(peer.cpuTicks() - peerBefore, seconds));
        else
            std::printf("tmux_xterm_idle_cpu: unavailable\n");

        live.section->showMinimized();
        std::printf("app_minimised_repaints: %.2f per s\n", repaintsOver(all, still));
        live.section->hide();
        std::printf("app_hidden_repaints: %.2f per s\n", repaintsOver(all, still));
    } catch (const std::exception& e) {
        std::cerr << "bench-app-idle: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
