// Reports every turn of the main event loop that keeps the main thread busy for 250 ms or more
// as a `mainThreadBusy` sample, while the app is active. A turn runs from the first event the
// main thread handles after waking (or the dispatcher's wake-up) until the dispatcher is about
// to block again. A watchdog on a queue of its own reports a turn that is still running once
// 250 ms have passed, so a hang is seen while it lasts; such a turn is reported only once.
#pragma once

#include <functional>
#include <mutex>

#include <QObject>

#include "diagnostics/InteractionMetrics.hpp"
#include "diagnostics/SerialQueue.hpp"

namespace quorlex::diagnostics {

class MainRunLoopMonitor : public QObject {
    Q_OBJECT
  public:
    enum class Activity { turnBegins, turnEnds };

    // How the monitor tells time and waits: the seconds since boot and the watchdog's queue
    // by default.
    struct Timing {
        std::function<double()> uptime = InteractionMetrics::systemUptime;
        // Runs the work once `after` seconds have passed; never on the main thread.
        std::function<void(double after, std::function<void()> work)> schedule;
    };

    static constexpr double busyThreshold = 0.25;

    // The one instance of the process, created on first use and never released.
    static MainRunLoopMonitor& application();

    MainRunLoopMonitor();
    MainRunLoopMonitor(InteractionMetrics& metrics, Timing timing);
    ~MainRunLoopMonitor() override;

    // On the main thread, with the application object made: watches its event dispatcher and
    // its activation. A second call does nothing.
    void start();

    // Main thread only.
    void handle(Activity activity);
    void activated();
    void deactivated();
    // The watchdog, off the main thread.
    void check();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct BusyTurn {
        bool measuring = false;
        double began = 0;
        bool reported = false;
        bool armed = false;
    };

    void scheduleCheck(double after);

    InteractionMetrics& metrics_;
    Timing timing_;
    std::mutex mutex_;
    BusyTurn turn_;
    // Main thread only: whether a turn is open, so the events inside it cost no lock.
    bool turnOpen_ = false;
    bool active_ = false;
    bool started_ = false;
    // Declared last so that it stops before the state its checks use goes away.
    SerialQueue queue_{"local.quor.main-run-loop-monitor"};
};

}  // namespace quorlex::diagnostics
