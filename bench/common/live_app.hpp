// What the app benchmarks share: the app's store and agents section in a window of this
// process (on the benchmark's Xvfb display, or offscreen), connected to a BenchDaemon, with a
// count of the widget repaints and this process's CPU time.
#pragma once

#include <sys/resource.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPaintEvent>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>

#include "bench/common/daemon_client.hpp"
#include "bench/common/xterm_tmux.hpp"
#include "shell/AgentsSection.hpp"
#include "store/NotificationCoordinator.hpp"
#include "store/QuorAppStore.hpp"
#include "ui/EventLoop.hpp"
#include "ui/Painting.hpp"

namespace quor_bench {

// The app on the benchmark's own display when there is one, offscreen otherwise.
inline void chooseAppPlatform(const XvfbDisplay& display) {
    qputenv("QT_QPA_PLATFORM", display.available() ? "xcb" : "offscreen");
}

// CPU seconds this process (every thread) has used.
inline double ownCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Counts paint events and the rectangles they cover, over every widget or one.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QObject* watched = qApp) { watched->installEventFilter(this); }
    long events = 0;
    long rects = 0;
    // Paint events by the painted widget's class, for a closer look.
    std::map<std::string, long> byClass;
    void reset() {
        events = rects = 0;
        byClass.clear();
    }
    // With QUOR_BENCH_DETAIL set, the classes that painted most, to standard error.
    void printDetail(double seconds) const {
        if (!std::getenv("QUOR_BENCH_DETAIL")) return;
        for (const auto& [name, count] : byClass)
            std::fprintf(stderr, "  %s: %.1f per s\n", name.c_str(), count / seconds);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++events;
            rects += static_cast<QPaintEvent*>(event)->region().rectCount();
            QObject* owner = watched->objectName() == QLatin1String("qt_scrollarea_viewport")
                                 ? watched->parent()
                                 : watched;
            ++byClass[owner ? owner->metaObject()->className() : "?"];
        }
        return QObject::eventFilter(watched, event);
    }
};

// Runs the event loop for `span`, sleeping while nothing happens (processEvents with a time
// limit returns at once when no event waits, and a loop of it would measure itself).
inline void runFor(std::chrono::milliseconds span) {
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` holds or `limit` passes, looking every 20 ms.
inline bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (!done() && Clock::now() < until) runFor(std::chrono::milliseconds(20));
    return done();
}

// The store on the daemon's socket and the agents section in a shown window.
struct LiveApp {
    explicit LiveApp(const BenchDaemon& daemon) {
        // As the app sets it up at its start.
        quorlex::ui::fillOnOneHelperThread();
        quorlex::store::StoreOptions options;
        options.socketPath = daemon.sock;
        options.draftDirectory = daemon.dir + "/drafts";
        options.environment = quorlex::client::processEnvironment();
        options.environment["HOME"] = daemon.dir;
        options.notificationCoordinator = std::make_shared<quorlex::store::NotificationCoordinator>(
            std::make_shared<quorlex::store::InMemoryNotificationSink>());
        store = std::make_unique<quorlex::store::QuorAppStore>(std::move(options));
        section = std::make_unique<quorlex::shell::AgentsSection>(*store, nullptr);
        section->resize(1280, 900);
        section->show();
    }
    ~LiveApp() {
        section.reset();
        store.reset();
        runFor(std::chrono::milliseconds(100));
    }
    bool lists(std::size_t sessions) {
        return runUntil([&] { return store->snapshot().sessions.size() >= sessions; },
                        std::chrono::seconds(60));
    }

    std::unique_ptr<quorlex::store::QuorAppStore> store;
    std::unique_ptr<quorlex::shell::AgentsSection> section;
};

}  // namespace quor_bench
