// The one widget application of the terminal tests, and event-loop waits on it.
#pragma once

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

namespace quorlex::terminal::testing {

// Never destroyed: Qt's own statics outlive it otherwise.
inline QApplication& app() {
    static int argc = 1;
    static char name[] = "terminal_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

inline void spinFor(std::chrono::milliseconds span) {
    QEventLoop loop;
    QTimer::singleShot(span, &loop, [&] { loop.quit(); });
    loop.exec();
}

// Runs the event loop until `done` holds or `limit` passes; true when it held.
inline bool spinUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    app();
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        spinFor(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace quorlex::terminal::testing
