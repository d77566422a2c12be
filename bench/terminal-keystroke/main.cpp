// Benchmark: a key pressed in the live terminal view until the frame showing its echo is
// painted, through the store's input queue, quord, the holder and a shell, then the poll loop's
// fetch and paint; beside the same keystroke through tmux (send-keys, then capture-pane until
// it shows), key by key in turn in the same run.
#include <signal.h>

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>

#include <cstdio>
#include <iostream>

#include "bench/common/daemon_client.hpp"
#include "bench/common/run_length.hpp"
#include "store/NotificationSink.hpp"
#include "terminal/LiveTerminalPane.hpp"

using namespace quor_bench;
using namespace quorlex;

namespace {

bool screenShows(const term::Terminal& t, const std::string& text) {
    for (unsigned r = 0; r < t.rows(); ++r)
        if (t.visibleLine(r)->text().find(text) != std::string::npos) return true;
    return false;
}

// Runs the event loop until `done` holds, re-checking after every paint; false after `limit`.
bool waitPainted(terminal::LiveTerminalPane& pane, const std::function<bool()>& done,
                 std::chrono::milliseconds limit) {
    if (done()) return true;
    QEventLoop loop;
    bool held = false;
    auto c = QObject::connect(&pane.coordinator(), &terminal::LiveTerminalCoordinator::painted,
                              &loop, [&] {
                                  if (done()) {
                                      held = true;
                                      loop.quit();
                                  }
                              });
    QTimer::singleShot(limit, &loop, [&] { loop.quit(); });
    loop.exec();
    QObject::disconnect(c);
    return held || done();
}

void spin(std::chrono::milliseconds span) {
    QEventLoop loop;
    QTimer::singleShot(span, &loop, [&] { loop.quit(); });
    loop.exec();
}

void press(QWidget& canvas, Qt::Key key, const QString& text, Qt::KeyboardModifiers mods = {}) {
    QKeyEvent down(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(&canvas, &down);
    QKeyEvent up(QEvent::KeyRelease, key, mods, text);
    QCoreApplication::sendEvent(&canvas, &up);
}

// tmux on its own server socket: one key sent with send-keys, then capture-pane until it shows.
class TmuxPane {
  public:
    explicit TmuxPane(const std::string& dir) : socket_(dir + "/tmux.sock") {
        available_ = std::system(("tmux -S " + socket_ +
                                  " new-session -d -x 120 -y 40 -s bench /bin/sh 2>/dev/null")
                                     .c_str()) == 0;
        if (available_) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ~TmuxPane() {
        if (available_) run("tmux -S " + socket_ + " kill-server");
    }
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    bool available() const { return available_; }

    // The i-th step: a letter timed until it shows, or (every 60th) the line cleared.
    void step(int i, std::vector<double>& samples) {
        if (i % 60 == 59) {
            run("tmux -S " + socket_ + " send-keys -t bench C-u");
            typed_.clear();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return;
        }
        typed_ += static_cast<char>('a' + i % 26);
        const auto t0 = Clock::now();
        run("tmux -S " + socket_ + " send-keys -t bench -l " + typed_.back());
        while (run("tmux -S " + socket_ + " capture-pane -p -t bench").find(typed_) ==
               std::string::npos) {
        }
        samples.push_back(ms(Clock::now() - t0));
    }

  private:
    std::string socket_;
    bool available_ = false;
    std::string typed_;
};

struct Samples {
    std::vector<double> ours, tmux;
};

// Ours and tmux's in turn, `block` keys each, so both see the same load.
Samples throughBoth(BenchDaemon& daemon, int keys, int block) {
    store::StoreOptions options;
    options.socketPath = daemon.sock;
    options.draftDirectory = daemon.dir + "/drafts";
    options.appDir = daemon.dir;
    options.notificationCoordinator = std::make_shared<store::NotificationCoordinator>(
        std::make_shared<store::InMemoryNotificationSink>());
    store::QuorAppStore store(std::move(options));
    const std::string id = daemon.spawnShell()["id"];
    for (int i = 0; i < 500 && !store.session(id); ++i) spin(std::chrono::milliseconds(10));
    if (!store.session(id)) throw std::runtime_error("the store never saw the shell");

    terminal::LiveTerminalPane pane(store, id);
    pane.resize(1000, 600);
    pane.show();
    if (!waitPainted(pane,
                     [&] {
                         const auto& t = pane.canvas().terminal();
                         return screenShows(t, "$") || screenShows(t, "#");
                     },
                     std::chrono::seconds(10)))
        throw std::runtime_error("the shell prompt never showed");
    spin(std::chrono::milliseconds(300));
    TmuxPane tmux(daemon.dir);

    Samples samples;
    std::string typed;
    const auto ourStep = [&](int i) {
        if (i % 60 == 59) {
            press(pane.canvas(), Qt::Key_U, QString(QChar(0x15)), Qt::ControlModifier);
            typed.clear();
            waitPainted(pane, [&] { return !screenShows(pane.canvas().terminal(), " abc"); },
                        std::chrono::seconds(2));
            return;
        }
        const char c = static_cast<char>('a' + i % 26);
        typed += c;
        const auto t0 = Clock::now();
        press(pane.canvas(), static_cast<Qt::Key>(Qt::Key_A + i % 26), QString(QChar(c)));
        if (!waitPainted(pane, [&] { return screenShows(pane.canvas().terminal(), " " + typed); },
                         std::chrono::seconds(5)))
            throw std::runtime_error("a key's echo never showed");
        samples.ours.push_back(ms(Clock::now() - t0));
    };
    // Blocks of keys in turn: each side types in bursts, and both see the same load.
    for (int i = 0; i < keys; ++i) {
        ourStep(i);
        if ((i + 1) % block == 0 && tmux.available()) {
            for (int j = i + 1 - block; j <= i; ++j) tmux.step(j, samples.tmux);
            // tmux's steps held this thread; the view's loop catches up before its next key.
            spin(std::chrono::milliseconds(20));
        }
    }
    pane.hide();
    spin(std::chrono::milliseconds(100));
    return samples;
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const RunLength length(argc, argv);
    const int keys = length.pick(200, 10);
    try {
        BenchDaemon daemon;
        const Samples samples = throughBoth(daemon, keys, length.pick(20, 5));
        const auto& ours = samples.ours;
        const auto& theirs = samples.tmux;
        std::printf("terminal_keystroke_p50: %.3f ms\n", percentile(ours, 0.5));
        std::printf("terminal_keystroke_p99: %.3f ms\n", percentile(ours, 0.99));
        if (theirs.empty()) {
            std::printf("tmux_keystroke_p50: unavailable\n");
        } else {
            std::printf("tmux_keystroke_p50: %.3f ms\n", percentile(theirs, 0.5));
            std::printf("tmux_keystroke_p99: %.3f ms\n", percentile(theirs, 0.99));
        }
    } catch (const std::exception& e) {
        std::cerr << "bench-terminal-keystroke: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
