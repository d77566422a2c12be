// The turn bookkeeping shared by the main thread and the watchdog, and the Qt hooks.
#include "diagnostics/MainRunLoopMonitor.hpp"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QGuiApplication>

namespace quorlex::diagnostics {

// Leaked on purpose: no destructor runs at process exit, so neither the watchdog's thread is
// joined nor the application object touched then.
MainRunLoopMonitor& MainRunLoopMonitor::application() {
    static auto* instance = new MainRunLoopMonitor();
    return *instance;
}

MainRunLoopMonitor::MainRunLoopMonitor()
    : MainRunLoopMonitor(InteractionMetrics::shared(), Timing{}) {}

MainRunLoopMonitor::MainRunLoopMonitor(InteractionMetrics& metrics, Timing timing)
    : metrics_(metrics), timing_(std::move(timing)) {}

// The application object may already be gone, hence the null test. Qt ignores the removal of a
// filter that start() never installed.
MainRunLoopMonitor::~MainRunLoopMonitor() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void MainRunLoopMonitor::start() {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object `started_` stays false, so a later call can still take effect.
    if (started_ || app == nullptr) return;
    started_ = true;
    // The signal below reports only changes, so the present state is read here. With a plain
    // QCoreApplication `active_` stays false and handle() ignores every activity.
    active_ = qobject_cast<QGuiApplication*>(app) != nullptr &&
              QGuiApplication::applicationState() == Qt::ApplicationActive;
    if (auto* gui = qobject_cast<QGuiApplication*>(app)) {
        connect(gui, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationActive)
                        activated();
                    else
                        deactivated();
                });
    }
    // Work after a wake-up (timers, sockets, posted events, input) reaches the main thread as
    // events, which the application's filter sees first; the dispatcher's wake-up opens a
    // turn as well, and its going to block closes it.
    app->installEventFilter(this);
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(app->thread())) {
        connect(dispatcher, &QAbstractEventDispatcher::awake, this,
                [this] { handle(Activity::turnBegins); }, Qt::DirectConnection);
        // Direct, so the turn closes before the thread sleeps; a queued call would arrive as an
        // event of a later turn.
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                [this] { handle(Activity::turnEnds); }, Qt::DirectConnection);
    }
}

bool MainRunLoopMonitor::eventFilter(QObject*, QEvent*) {
    if (!turnOpen_ && active_) handle(Activity::turnBegins);
    return false;
}

// Both this and check() decide under `mutex_` whether a turn still needs its sample, so one of
// them reports it, not both. A turn from 10.00 to 10.30 gives 300 ms here unless the watchdog has
// set `reported` first.
void MainRunLoopMonitor::handle(Activity activity) {
    if (!active_) return;
    const double now = timing_.uptime();
    if (activity == Activity::turnEnds) {
        turnOpen_ = false;
        double busy = 0;
        {
            std::lock_guard lock(mutex_);
            if (turn_.measuring && !turn_.reported && now - turn_.began >= busyThreshold)
                busy = now - turn_.began;
            turn_.measuring = false;
        }
        if (busy > 0) metrics_.record(InteractionMetric::mainThreadBusy, busy * 1000);
        return;
    }
    turnOpen_ = true;
    bool arm = false;
    {
        std::lock_guard lock(mutex_);
        // A repeated begin inside an open turn keeps the original start time.
        if (!turn_.measuring) {
            turn_.measuring = true;
            turn_.began = now;
            turn_.reported = false;
        }
        // At most one check is outstanding. The end of a turn does not cancel it, so many short
        // turns share one check instead of queueing one each.
        if (!turn_.armed && !turn_.reported) arm = turn_.armed = true;
    }
    if (arm) scheduleCheck(busyThreshold);
}

void MainRunLoopMonitor::scheduleCheck(double after) {
    if (timing_.schedule) {
        timing_.schedule(after, [this] { check(); });
        return;
    }
    queue_.postAfter(std::chrono::duration_cast<SerialQueue::Clock::duration>(
                         std::chrono::duration<double>(after)),
                     [this] { check(); });
}

// A check armed by an earlier turn may meet a newer one. Armed at 10.00 and run at 10.25 with a
// turn begun at 10.20, it finds 0.05 s elapsed and looks again 0.20 s later; `armed` stays true
// meanwhile.
void MainRunLoopMonitor::check() {
    double elapsed = 0;
    {
        std::lock_guard lock(mutex_);
        const double now = timing_.uptime();
        if (!turn_.measuring || turn_.reported) {
            turn_.armed = false;
            return;
        }
        elapsed = now - turn_.began;
        if (elapsed >= busyThreshold) {
            turn_.reported = true;
            turn_.armed = false;
        }
    }
    if (elapsed < busyThreshold) {
        scheduleCheck(busyThreshold - elapsed);
        return;
    }
    // The value is the time passed so far, not the turn's final length, which is not known yet.
    metrics_.record(InteractionMetric::mainThreadBusy, elapsed * 1000);
}

// `active_` must be set first, or handle() would return early. The turn starts now, so time spent
// inactive is not counted.
void MainRunLoopMonitor::activated() {
    active_ = true;
    turnOpen_ = false;
    handle(Activity::turnBegins);
}

// The open turn is dropped without a sample; a check still waiting finds `measuring` false and
// disarms itself.
void MainRunLoopMonitor::deactivated() {
    active_ = false;
    turnOpen_ = false;
    std::lock_guard lock(mutex_);
    turn_.measuring = false;
}

}  // namespace quorlex::diagnostics
