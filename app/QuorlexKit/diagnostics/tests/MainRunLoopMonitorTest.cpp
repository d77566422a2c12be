// Busy turns of the main loop: reported by the turn's end or, while it still runs, once by the
// watchdog; nothing while the app is inactive. First on a clock and watchdog of the test's
// own, then on a real event loop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <mutex>
#include <thread>

#include "diagnostics/MainRunLoopMonitor.hpp"

namespace quorlex::diagnostics {
namespace {

using namespace std::chrono_literals;
using Activity = MainRunLoopMonitor::Activity;

struct Busy {
    std::int64_t count = 0;
    double maximum = 0;
};

struct Watched {
    Watched() {
        metrics.attach([](auto, auto, const MetricHistograms&) {});
    }
    Busy busy() {
        const auto all = metrics.snapshot(WallClock::now()).all;
        const auto found = all.find(InteractionMetric::mainThreadBusy);
        if (found == all.end()) return {};
        return {found->second.count, found->second.maximum};
    }
    InteractionMetrics metrics;
};

// Checks are queued here and run when the test says so, at the test's uptime.
struct ManualWatch : Watched {
    ManualWatch()
        : monitor(metrics, MainRunLoopMonitor::Timing{[this] { return uptime; },
                                                      [this](double after, std::function<void()> work) {
                                                          checks.push_back({after, std::move(work)});
                                                      }}) {}
    // Runs the checks queued so far; returns how many there were.
    std::size_t runChecks() {
        auto due = std::move(checks);
        checks.clear();
        for (auto& check : due) check.second();
        return due.size();
    }

    double uptime = 100;
    std::vector<std::pair<double, std::function<void()>>> checks;
    MainRunLoopMonitor monitor;
};

TEST(MainRunLoopMonitor, ReportsEachBusyTurnOnce) {
    ManualWatch w;
    w.monitor.activated();
    ASSERT_EQ(w.checks.size(), 1u);
    EXPECT_EQ(w.checks[0].first, 0.25);

    // 0.1 s: nothing; the check finds no turn and disarms.
    w.uptime += 0.1;
    w.monitor.handle(Activity::turnEnds);
    EXPECT_EQ(w.runChecks(), 1u);
    EXPECT_TRUE(w.checks.empty());
    EXPECT_EQ(w.busy().count, 0);

    // A younger turn found by a check re-arms it for the rest of its first 0.25 s.
    w.monitor.handle(Activity::turnBegins);
    w.uptime += 0.1;
    w.monitor.handle(Activity::turnBegins);
    EXPECT_EQ(w.checks.size(), 1u);
    w.runChecks();
    ASSERT_EQ(w.checks.size(), 1u);
    EXPECT_NEAR(w.checks[0].first, 0.15, 1e-9);

    // 0.3 s with the check held up: the end reports 300, the late check nothing.
    w.uptime += 0.2;
    w.monitor.handle(Activity::turnEnds);
    EXPECT_EQ(w.busy().count, 1);
    EXPECT_NEAR(w.busy().maximum, 300, 1e-6);
    w.runChecks();
    EXPECT_EQ(w.busy().count, 1);

    // 2 s: the watchdog reports what had passed when it ran; the end adds nothing.
    w.monitor.handle(Activity::turnBegins);
    w.uptime += 0.26;
    w.runChecks();
    EXPECT_EQ(w.busy().count, 2);
    w.uptime += 1.74;
    w.monitor.handle(Activity::turnBegins);
    EXPECT_TRUE(w.checks.empty());
    w.monitor.handle(Activity::turnEnds);
    EXPECT_EQ(w.busy().count, 2);
    EXPECT_NEAR(w.busy().maximum, 300, 1e-6);
}

TEST(MainRunLoopMonitor, MeasuresNothingWhileInactive) {
    ManualWatch w;
    w.monitor.handle(Activity::turnBegins);
    EXPECT_TRUE(w.checks.empty());
    w.monitor.activated();
    w.uptime += 0.2;
    // A turn under way when the app resigns active is not reported.
    w.monitor.deactivated();
    w.uptime += 1;
    w.monitor.handle(Activity::turnEnds);
    w.runChecks();
    w.monitor.handle(Activity::turnBegins);
    w.uptime += 1;
    w.monitor.handle(Activity::turnEnds);
    EXPECT_EQ(w.busy().count, 0);
}

TEST(MainRunLoopMonitor, SeesAMainThreadThatHangsOnARealLoop) {
    int argc = 1;
    char name[] = "diagnostics_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    Watched w;
    {
        MainRunLoopMonitor monitor(w.metrics, {});
        monitor.start();
        monitor.start();
        monitor.activated();
        Busy during;
        QTimer::singleShot(10, [] { std::this_thread::sleep_for(1500ms); });
        QTimer::singleShot(20, [&] {
            during = w.busy();
            QCoreApplication::quit();
        });
        QCoreApplication::exec();
        // Reported while it ran, with what had passed then, and not again at its end.
        EXPECT_EQ(during.count, 1);
        EXPECT_GE(during.maximum, 250);
        EXPECT_LT(during.maximum, 1500);
    }
    EXPECT_EQ(w.busy().count, 1);
}

}  // namespace
}  // namespace quorlex::diagnostics
