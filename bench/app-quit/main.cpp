// Benchmark: how long the shipped app takes to end, timed from outside. A real quord runs 50
// shell sessions, each printing the date once a second; the app shows them on an Xvfb display
// of this run (one session selected, as at any launch). After a settling time the app is asked
// to quit, by SIGTERM or by its Quit shortcut (the window focused with xdotool, the key sent
// through XTest), and timed from the request to its exit (the wait for the child's status).
// Every round launches the app afresh; `--rounds N`, `--sessions N` and `--settle S` change the
// run. Without Xvfb the app runs offscreen and only SIGTERM is measured. Beside it, xterm
// showing a tmux server whose windows run the same loop, ended by SIGTERM the same way.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>

#include "bench/common/daemon_client.hpp"
#include "bench/common/run_length.hpp"
#include "bench/common/xterm_tmux.hpp"
#include "sys/spawn.hpp"
#include "sys/tests/test_paths.hpp"

extern char** environ;

using namespace quor_bench;

namespace {

using std::chrono::milliseconds;

constexpr const char* printingLoop = "while :; do date; sleep 1; done";
const std::string binDir = quor_sys::testing::programFolder();

// The app's environment: ours with its own home and folders, the daemon's socket and the
// display, without a session bus (notifications go nowhere).
std::vector<std::string> appEnvironment(const std::string& root, const std::string& socket,
                                        bool onDisplay) {
    const std::map<std::string, std::string> set = {
        {"HOME", root + "/home"},
        {"XDG_CONFIG_HOME", root + "/config"},
        {"XDG_DATA_HOME", root + "/data"},
        {"XDG_CACHE_HOME", root + "/cache"},
        {"XDG_STATE_HOME", root + "/state"},
        {"XDG_RUNTIME_DIR", root + "/run"},
        {"QUOR_CONTROL_SOCKET", socket},
        {"SHELL", "/bin/sh"},
        {"QT_QPA_PLATFORM", onDisplay ? "xcb" : "offscreen"},
    };
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        if (set.contains(name) || name == "DBUS_SESSION_BUS_ADDRESS" || name == "WAYLAND_DISPLAY")
            continue;
        out.push_back(entry);
    }
    for (const auto& [name, value] : set) out.push_back(name + "=" + value);
    return out;
}

// True once `pid` catches SIGTERM, read from procfs: before that a SIGTERM is a plain kill.
bool catchesTermination(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) != 0) continue;
        const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
        return (caught & (1ULL << (SIGTERM - 1))) != 0;
    }
    return false;
}

// The app's main window on the display, once it shows.
std::optional<std::string> mainWindow(pid_t pid) {
    const std::string id = run("xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                               " --name '^QUOR$' 2>/dev/null | head -n 1");
    if (id.empty()) return std::nullopt;
    return id.substr(0, id.find('\n'));
}

enum class Request { terminate, quitShortcut };

// Ctrl+Q through XTest on our own connection to the display, so the time starts when the key
// goes out rather than when a helper program has started.
class QuitKey {
  public:
    QuitKey() : display_(XOpenDisplay(nullptr)) {
        int event = 0, error = 0, major = 0, minor = 0;
        if (display_ && !XTestQueryExtension(display_, &event, &error, &major, &minor)) {
            XCloseDisplay(display_);
            display_ = nullptr;
        }
    }
    ~QuitKey() {
        if (display_) XCloseDisplay(display_);
    }
    QuitKey(const QuitKey&) = delete;
    QuitKey& operator=(const QuitKey&) = delete;
    bool available() const { return display_ != nullptr; }
    void press() {
        const KeyCode control = XKeysymToKeycode(display_, XK_Control_L);
        const KeyCode q = XKeysymToKeycode(display_, XK_q);
        XTestFakeKeyEvent(display_, control, True, 0);
        XTestFakeKeyEvent(display_, q, True, 0);
        XTestFakeKeyEvent(display_, q, False, 0);
        XTestFakeKeyEvent(display_, control, False, 0);
        XFlush(display_);
    }

  private:
    Display* display_;
};

// One launch of the app, settled, then asked to quit: milliseconds from the request to the
// exit.
double timeOneQuit(const BenchDaemon& daemon, const std::string& root, bool onDisplay,
                   Request request, milliseconds settle, QuitKey* key) {
    quor_sys::SpawnOptions options;
    options.program = binDir + "/quor";
    options.env = appEnvironment(root, daemon.sock, onDisplay);
    options.stdio = {quor_sys::Stdio::null(), quor_sys::Stdio::null(),
                     quor_sys::Stdio::file(root + "/quor.err", O_WRONLY | O_CREAT | O_APPEND)};
    const auto app = quor_sys::spawn_process(options);
    if (!app) throw std::runtime_error("could not start quor");
    const auto fail = [&](const std::string& what) {
        ::kill(app.pid, SIGKILL);
        quor_sys::wait_status(app.pid);
        throw std::runtime_error(what);
    };
    const auto until = Clock::now() + std::chrono::seconds(60);
    std::optional<std::string> window;
    while (Clock::now() < until && !(catchesTermination(app.pid) && (!onDisplay || window))) {
        if (quor_sys::wait_status(app.pid, true)) throw std::runtime_error("quor ended early");
        if (onDisplay && !window) window = mainWindow(app.pid);
        std::this_thread::sleep_for(milliseconds(50));
    }
    if (!catchesTermination(app.pid) || (onDisplay && !window)) fail("the app never showed");
    std::this_thread::sleep_for(settle);

    Clock::time_point asked;
    if (request == Request::terminate) {
        asked = Clock::now();
        ::kill(app.pid, SIGTERM);
    } else {
        // Out of the terminal (which would take the shortcut), onto the session list.
        run("xdotool windowfocus " + *window + " key --clearmodifiers ctrl+shift+1 ctrl+1");
        std::this_thread::sleep_for(milliseconds(300));
        asked = Clock::now();
        key->press();
    }
    // A quit that never comes is not a figure.
    std::optional<int> status;
    while (!(status = quor_sys::wait_status(app.pid, true)) &&
           Clock::now() < asked + std::chrono::seconds(20))
        std::this_thread::sleep_for(milliseconds(1));
    const double took = ms(Clock::now() - asked);
    if (!status) fail("the app did not end within 20 s of the request");
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        throw std::runtime_error("the app ended with status " + std::to_string(*status));
    return took;
}

// The value of `--name N`, or `fallback`.
int intOption(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::max(1, std::atoi(argv[i + 1]));
    return fallback;
}

void printFigures(const char* name, const std::vector<double>& samples) {
    if (samples.empty()) {
        std::printf("%s_p50: unavailable\n%s_max: unavailable\n", name, name);
        return;
    }
    std::printf("%s_p50: %.1f ms\n", name, percentile(samples, 0.5));
    std::printf("%s_max: %.1f ms\n", name, *std::max_element(samples.begin(), samples.end()));
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    const RunLength length(argc, argv);
    const int sessions = length.pick(intOption(argc, argv, "--sessions", 50), 4);
    const int rounds = length.pick(intOption(argc, argv, "--rounds", 5), 1);
    const auto settle = milliseconds(length.pick(1000 * intOption(argc, argv, "--settle", 8), 1500));
    try {
        XvfbDisplay display;
        const bool onDisplay = display.available();
        std::optional<QuitKey> key;
        if (onDisplay && onPath("xdotool")) key.emplace();
        const bool typing = key && key->available();
        BenchDaemon daemon;
        std::vector<std::string> ids;
        for (int i = 0; i < sessions; ++i) ids.push_back(daemon.spawnShell()["id"]);
        for (const auto& id : ids)
            call(daemon.sock, "session.steer", {{"id", id}, {"prompt", printingLoop}});
        const std::string root = daemon.dir + "/app";
        for (const char* folder : {"/home", "/run"})
            std::filesystem::create_directories(root + folder);
        ::chmod((root + "/run").c_str(), 0700);
        std::vector<double> terminated, quit;
        for (int i = 0; i < rounds; ++i) {
            terminated.push_back(timeOneQuit(daemon, root, onDisplay, Request::terminate, settle, nullptr));
            if (typing)
                quit.push_back(timeOneQuit(daemon, root, onDisplay, Request::quitShortcut, settle, &*key));
        }
        // The peer: xterm showing a tmux server whose windows run the same loop, ended alike.
        std::vector<double> peerTerminated;
        for (int i = 0; i < rounds && onDisplay; ++i) {
            XtermTmux peer(daemon.dir, sessions, printingLoop);
            if (!peer.available()) break;
            std::this_thread::sleep_for(settle);
            peerTerminated.push_back(peer.terminateXterm());
        }
        std::printf("app_quit_sessions: %d printing shells\n", sessions);
        printFigures("app_quit_sigterm", terminated);
        printFigures("app_quit_menu", quit);
        printFigures("xterm_tmux_quit_sigterm", peerTerminated);
        // With QUOR_BENCH_DETAIL set, what the app said, to standard error.
        if (std::getenv("QUOR_BENCH_DETAIL")) std::cerr << std::ifstream(root + "/quor.err").rdbuf();
    } catch (const std::exception& e) {
        std::cerr << "bench-app-quit: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
