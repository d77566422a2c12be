// Benchmark: keystroke to paint as a user feels it, timed from outside the programs on one
// Xvfb display. The shipped app shows a bash session of a real quord; beside it xterm runs
// `tmux attach` to a bash of its own. Each key is injected with XTest and timed to the first
// XDamage report over the terminal's text row; the two sides type in turns of a few keys so
// both see the same load. A program that echoes 50 ms late checks the method on both sides.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>

#include "bench/common/daemon_client.hpp"
#include "bench/common/run_length.hpp"
#include "sys/spawn.hpp"

extern char** environ;

using namespace quor_bench;

namespace {

using std::chrono::milliseconds;

const std::string binDir = std::string(QUOR_BINARY_DIR) + "/bin";

// The echo program of the method check: no echo of its own, every byte written back `delay`
// later, until Ctrl+D. The screen is cleared and a prompt's two columns drawn first, so the
// echo lands where the shell's would.
int lateEcho(int delay) {
    termios saved{};
    const bool tty = ::tcgetattr(0, &saved) == 0;
    if (tty) {
        termios raw = saved;
        raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON | ISIG));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        ::tcsetattr(0, TCSANOW, &raw);
    }
    const std::string clear = "\x1b[H\x1b[2J";
    const std::string prompt = clear + "> ";
    [[maybe_unused]] auto w = ::write(1, prompt.data(), prompt.size());
    char c;
    while (::read(0, &c, 1) == 1 && c != 0x04) {
        std::this_thread::sleep_for(milliseconds(delay));
        w = ::write(1, &c, 1);
    }
    if (tty) ::tcsetattr(0, TCSANOW, &saved);
    w = ::write(1, clear.data(), clear.size());
    return 0;
}

std::vector<std::string> environmentWith(const std::map<std::string, std::string>& set,
                                         const std::vector<std::string>& drop) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        if (set.contains(name)) continue;
        if (std::find(drop.begin(), drop.end(), name) != drop.end()) continue;
        out.push_back(entry);
    }
    for (const auto& [name, value] : set) out.push_back(name + "=" + value);
    return out;
}

// A program we started, ended (its process group with it) when this goes.
class Child {
  public:
    Child() = default;
    Child(const std::string& program, std::vector<std::string> args,
          std::vector<std::string> env, int stdoutFd = -1) {
        quor_sys::SpawnOptions o;
        o.program = program;
        o.args = std::move(args);
        o.env = std::move(env);
        o.search_path = true;
        o.group = quor_sys::SpawnOptions::Group::new_group;
        o.stdio = {quor_sys::Stdio::null(),
                   stdoutFd >= 0 ? quor_sys::Stdio::from(stdoutFd) : quor_sys::Stdio::null(),
                   quor_sys::Stdio::null()};
        const auto started = quor_sys::spawn_process(o);
        if (!started) throw std::runtime_error("could not start " + program);
        pid_ = started.pid;
    }
    Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
    Child& operator=(Child&& other) noexcept {
        stop();
        pid_ = std::exchange(other.pid_, -1);
        return *this;
    }
    ~Child() { stop(); }

    // Until it has ended by itself.
    void wait() {
        if (pid_ > 0) quor_sys::wait_status(pid_);
        pid_ = -1;
    }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (quor_sys::wait_status(pid_, true)) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(milliseconds(20));
        }
        ::kill(-pid_, SIGKILL);
        quor_sys::wait_status(pid_);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

// An Xvfb of our own; its display number comes back on a pipe.
class VirtualDisplay {
  public:
    VirtualDisplay() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        server_ = Child("Xvfb",
                        {"-displayfd", "1", "-screen", "0", "2600x1000x24", "-nolisten", "tcp",
                         "-noreset"},
                        environmentWith({}, {}), fds[1]);
        ::close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char buf[32];
        while (number.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0) {
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        if (number.empty()) throw std::runtime_error("Xvfb did not start");
        name_ = ":" + number.substr(0, number.find('\n'));
    }
    const std::string& name() const { return name_; }

  private:
    Child server_;
    std::string name_;
};

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    bool intersects(const Box& o) const {
        return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
    }
};

// Our connection to the display: damage anywhere on it as raw rectangles, keys and clicks
// through XTest.
class XSession {
  public:
    explicit XSession(const std::string& name) : display_(XOpenDisplay(name.c_str())) {
        if (!display_) throw std::runtime_error("cannot open display " + name);
        int error = 0, major = 0, minor = 0;
        if (!XDamageQueryExtension(display_, &damageBase_, &error))
            throw std::runtime_error("the display has no DAMAGE extension");
        if (!XTestQueryExtension(display_, &error, &error, &major, &minor))
            throw std::runtime_error("the display has no XTEST extension");
        root_ = DefaultRootWindow(display_);
        damage_ = XDamageCreate(display_, root_, XDamageReportRawRectangles);
        XSync(display_, False);
    }
    ~XSession() {
        XDamageDestroy(display_, damage_);
        XCloseDisplay(display_);
    }
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    struct Damage {
        Box box;
        Clock::time_point at;
    };

    // The next damage rectangle, or none once `until` has passed.
    std::optional<Damage> next(Clock::time_point until) {
        for (;;) {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type != damageBase_ + XDamageNotify) continue;
                const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(event);
                return Damage{{d.area.x, d.area.y, d.area.width, d.area.height}, Clock::now()};
            }
            const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
            if (left.count() < 0) return std::nullopt;
            pollfd p{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left.count()) + 1);
            if (Clock::now() > until && !XPending(display_)) return std::nullopt;
        }
    }
    // Every rectangle reported within `span`.
    std::vector<Box> collect(milliseconds span) {
        std::vector<Box> out;
        const auto until = Clock::now() + span;
        while (auto d = next(until)) out.push_back(d->box);
        return out;
    }

    // The pixels of a part of the screen, to tell a repaint that changed them from one that
    // drew the same again.
    std::vector<char> grab(const Box& b) {
        XImage* image = XGetImage(display_, root_, b.x, b.y, static_cast<unsigned>(b.w),
                                  static_cast<unsigned>(b.h), AllPlanes, ZPixmap);
        if (!image) return {};
        std::vector<char> pixels(image->data,
                                 image->data + static_cast<std::ptrdiff_t>(image->bytes_per_line) *
                                                   image->height);
        XDestroyImage(image);
        return pixels;
    }

    void key(KeySym sym, bool control = false) {
        const KeyCode ctrl = XKeysymToKeycode(display_, XK_Control_L);
        const KeyCode code = XKeysymToKeycode(display_, sym);
        if (control) XTestFakeKeyEvent(display_, ctrl, True, 0);
        XTestFakeKeyEvent(display_, code, True, 0);
        XTestFakeKeyEvent(display_, code, False, 0);
        if (control) XTestFakeKeyEvent(display_, ctrl, False, 0);
        XFlush(display_);
    }
    void type(const std::string& letters) {
        for (char c : letters) {
            key(c == '\r' ? XK_Return : static_cast<KeySym>(c));
            std::this_thread::sleep_for(milliseconds(15));
        }
    }
    void click(int x, int y) {
        XTestFakeMotionEvent(display_, -1, x, y, 0);
        XTestFakeButtonEvent(display_, 1, True, 0);
        XTestFakeButtonEvent(display_, 1, False, 0);
        XFlush(display_);
    }
    void focus(Window w, const Box& at) {
        XTestFakeMotionEvent(display_, -1, at.x + at.w / 2, at.y + at.h / 2, 0);
        XSetInputFocus(display_, w, RevertToPointerRoot, CurrentTime);
        XFlush(display_);
    }

    // The largest mapped top-level window whose class or instance is `name`.
    std::optional<std::pair<Window, Box>> window(const std::string& name) {
        Window rootOut, parent, *children = nullptr;
        unsigned count = 0;
        std::optional<std::pair<Window, Box>> best;
        if (!XQueryTree(display_, root_, &rootOut, &parent, &children, &count)) return best;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(display_, children[i], &a) || a.map_state != IsViewable)
                continue;
            XClassHint hint{};
            if (!XGetClassHint(display_, children[i], &hint)) continue;
            const bool named = (hint.res_name && strcasecmp(hint.res_name, name.c_str()) == 0) ||
                               (hint.res_class && strcasecmp(hint.res_class, name.c_str()) == 0);
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
            if (named && (!best || a.width * a.height > best->second.w * best->second.h))
                best = std::pair(children[i], Box{a.x, a.y, a.width, a.height});
        }
        if (children) XFree(children);
        return best;
    }

  private:
    Display* display_;
    Window root_ = 0;
    int damageBase_ = 0;
    ::Damage damage_ = 0;
};

// One terminal on the display: its window, a point that focuses its text, and the band of
// its text row that the echo of a key repaints.
struct Side {
    std::string name;
    Window window = 0;
    Box frame;
    Box area;
    std::vector<double> samples, lateEcho;
    int unpainted = 0;
};

std::optional<std::pair<Window, Box>> awaitWindow(XSession& x, const std::string& name,
                                                  milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
        if (auto found = x.window(name); found && found->second.w > 300) return found;
        x.collect(milliseconds(100));
    }
    return std::nullopt;
}

void focus(XSession& x, const Side& side) {
    x.focus(side.window, side.frame);
    x.collect(milliseconds(150));
}

// Where two grabs of `b` differ: its rows and columns.
struct Change {
    std::vector<bool> rows, cols;
};

Change changeBetween(const std::vector<char>& before, const std::vector<char>& after,
                     const Box& b) {
    Change c;
    c.rows.assign(static_cast<std::size_t>(b.h), false);
    c.cols.assign(static_cast<std::size_t>(b.w), false);
    if (before.size() != after.size() || before.empty()) return c;
    const std::size_t stride = before.size() / c.rows.size();
    const std::size_t pixel = stride / static_cast<std::size_t>(b.w);
    for (std::size_t y = 0; y < c.rows.size(); ++y) {
        const char* p = before.data() + y * stride;
        const char* q = after.data() + y * stride;
        for (std::size_t x = 0; x < static_cast<std::size_t>(b.w); ++x) {
            if (std::memcmp(p + x * pixel, q + x * pixel, pixel) == 0) continue;
            c.rows[y] = true;
            c.cols[x] = true;
        }
    }
    return c;
}

// The first index where every change is set (`every`), or where some change is set that not
// every one is (`!every`); -1 when none is.
int firstIndex(const std::vector<Change>& changes, std::vector<bool> Change::*part, bool every) {
    const std::size_t n = (changes.front().*part).size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto set = std::count_if(changes.begin(), changes.end(),
                                       [&](const Change& c) { return (c.*part)[i]; });
        if (every ? set == static_cast<long>(changes.size())
                  : set > 0 && set < static_cast<long>(changes.size()))
            return static_cast<int>(i);
    }
    return -1;
}

// Ctrl+L puts the prompt on the top row; then a few keys, each compared with the screen
// before it. The rows every key changed are the text row. It starts at the first column that
// some keys changed and others did not: the letters move along, while a mark the window
// changes on every key (an activity dot) stays.
bool calibrate(XSession& x, Side& side) {
    focus(x, side);
    x.key(XK_l, true);
    x.collect(milliseconds(300));
    const int keys = 5;
    std::vector<Change> changes;
    for (int i = 0; i < keys; ++i) {
        const auto before = x.grab(side.frame);
        x.key(static_cast<KeySym>('k'));
        x.collect(milliseconds(300));
        changes.push_back(changeBetween(before, x.grab(side.frame), side.frame));
    }
    x.key(XK_u, true);
    x.collect(milliseconds(300));
    int top = -1, bottom = -1;
    for (std::size_t y = 0; y < changes.front().rows.size(); ++y) {
        const bool every = std::all_of(changes.begin(), changes.end(),
                                       [y](const Change& c) { return c.rows[y]; });
        if (!every) continue;
        if (top < 0) top = static_cast<int>(y);
        if (bottom >= 0 && bottom != static_cast<int>(y)) break;
        bottom = static_cast<int>(y) + 1;
    }
    const int column = firstIndex(changes, &Change::cols, false);
    if (top < 0 || column < 0) return false;
    const int left = side.frame.x + column;
    side.area = Box{left, side.frame.y + top, side.frame.x + side.frame.w - left, bottom - top};
    return true;
}

// One key timed to the first damage over the text row that changed its pixels; none when
// nothing came in 2 s.
std::optional<double> timeKey(XSession& x, const Side& side, KeySym sym) {
    while (x.next(Clock::now())) {
    }
    const auto shown = x.grab(side.area);
    const auto t0 = Clock::now();
    x.key(sym);
    while (auto d = x.next(t0 + std::chrono::seconds(2)))
        if (d->box.intersects(side.area) && x.grab(side.area) != shown) return ms(d->at - t0);
    return std::nullopt;
}

// `keys` letters on a line cleared first, each after a pause of 20-60 ms past the last
// paint, so the keys fall at every phase of whatever cadence a side has.
void typeBlock(XSession& x, Side& side, int keys, std::vector<double>& into, std::mt19937& rng) {
    focus(x, side);
    x.key(XK_u, true);
    x.collect(milliseconds(150));
    for (int i = 0; i < keys; ++i) {
        const auto sample = timeKey(x, side, static_cast<KeySym>('a' + i % 26));
        if (sample)
            into.push_back(*sample);
        else
            ++side.unpainted;
        x.collect(milliseconds(20 + rng() % 40));
    }
}

// The method check: the late echo program on the top row, `keys` keys timed.
void checkLateEcho(XSession& x, Side& side, int keys, std::mt19937& rng) {
    focus(x, side);
    x.key(XK_u, true);
    x.type("lateecho\r");
    x.collect(milliseconds(800));
    for (int i = 0; i < keys; ++i) {
        if (const auto sample = timeKey(x, side, static_cast<KeySym>('a' + i % 26)))
            side.lateEcho.push_back(*sample);
        x.collect(milliseconds(20 + rng() % 40));
    }
    x.key(XK_d, true);
    x.collect(milliseconds(500));
}

// A tmux server of its own on a socket in the home, with a bash; killed when this goes.
class TmuxServer {
  public:
    TmuxServer(std::string socket, const std::vector<std::string>& env)
        : socket_(std::move(socket)) {
        Child("tmux", {"-S", socket_, "-f", "/dev/null", "new-session", "-d", "-x", "100", "-y",
                       "30", "/bin/bash"},
              env)
            .wait();
    }
    ~TmuxServer() { std::system(("tmux -S '" + socket_ + "' kill-server 2>/dev/null").c_str()); }
    TmuxServer(const TmuxServer&) = delete;
    TmuxServer& operator=(const TmuxServer&) = delete;
    const std::string& socket() const { return socket_; }

  private:
    std::string socket_;
};

void writeFile(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

// The shells' home: a plain prompt, no history, and the late echo program on the path.
// Removed last, after everything that keeps a socket in it.
class Home {
  public:
    explicit Home(const std::string& self) {
        char pattern[] = "/tmp/qbx-XXXXXX";
        if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        std::filesystem::create_directories(path_ + "/bin");
        std::filesystem::create_directories(path_ + "/run");
        ::chmod((path_ + "/run").c_str(), 0700);
        writeFile(path_ + "/.bashrc", "PS1='$ '\nunset HISTFILE\nPATH=\"$HOME/bin:$PATH\"\n",
                  0644);
        writeFile(path_ + "/bin/lateecho", "#!/bin/sh\nexec '" + self + "' --late-echo 50\n",
                  0755);
    }
    ~Home() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    Home(const Home&) = delete;
    Home& operator=(const Home&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

void printFigures(const Side& side) {
    std::printf("terminal_keystroke_%s_p50: %.2f ms\n", side.name.c_str(),
                percentile(side.samples, 0.5));
    std::printf("terminal_keystroke_%s_p99: %.2f ms\n", side.name.c_str(),
                percentile(side.samples, 0.99));
    std::printf("terminal_keystroke_%s_unpainted: %d keys\n", side.name.c_str(), side.unpainted);
    std::printf("late_echo_50ms_%s_p50: %.2f ms\n", side.name.c_str(),
                percentile(side.lateEcho, 0.5));
}

int run(const RunLength& length, const std::string& self) {
    const int keys = length.pick(500, 10);
    const int block = length.pick(20, 5);
    const Home homeFolder(self);
    const std::string& home = homeFolder.path();
    VirtualDisplay screen;
    const std::vector<std::string> drop = {"QT_QPA_PLATFORM", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                           "XDG_STATE_HOME",  "XDG_CACHE_HOME",  "TMUX",
                                           "DBUS_SESSION_BUS_ADDRESS"};
    const std::map<std::string, std::string> common = {{"DISPLAY", screen.name()},
                                                       {"HOME", home},
                                                       {"SHELL", "/bin/bash"},
                                                       {"XDG_RUNTIME_DIR", home + "/run"}};
    BenchDaemon daemon({{"HOME", home}, {"SHELL", "/bin/bash"}});
    daemon.spawnShell();
    auto appEnv = common;
    appEnv["QT_QPA_PLATFORM"] = "xcb";
    appEnv["QUOR_CONTROL_SOCKET"] = daemon.sock;
    XSession x(screen.name());
    Child app(binDir + "/quor", {}, environmentWith(appEnv, drop));
    const std::string tmuxSocket = home + "/tmux.sock";
    const auto tmuxEnv = environmentWith(common, drop);
    const bool haveXterm = std::system("command -v xterm >/dev/null && command -v tmux "
                                       ">/dev/null") == 0;
    std::optional<TmuxServer> tmux;
    Child xterm;
    if (haveXterm) {
        tmux.emplace(tmuxSocket, tmuxEnv);
        xterm = Child("xterm", {"-geometry", "100x30+1300+0", "-e", "tmux", "-S", tmuxSocket,
                                "attach"},
                      tmuxEnv);
    }

    std::vector<Side> sides;
    const auto appWindow = awaitWindow(x, "quor", std::chrono::seconds(30));
    if (!appWindow) throw std::runtime_error("the app's window never showed");
    sides.push_back({"quor", appWindow->first, appWindow->second, {}, {}, {}, 0});
    if (haveXterm) {
        if (const auto w = awaitWindow(x, "xterm", std::chrono::seconds(10)))
            sides.push_back({"xterm_tmux", w->first, w->second, {}, {}, {}, 0});
    }
    // The app's terminal takes focus from a click into it.
    const Box& f = sides.front().frame;
    x.collect(milliseconds(1500));
    x.click(f.x + f.w * 3 / 5, f.y + f.h * 3 / 5);
    for (Side& side : sides) {
        bool found = false;
        for (int attempt = 0; attempt < 10 && !found; ++attempt) {
            found = calibrate(x, side);
            if (!found) x.collect(milliseconds(500));
        }
        if (!found) throw std::runtime_error(side.name + ": no key's echo was painted");
    }
    std::mt19937 rng(11);
    for (Side& side : sides) checkLateEcho(x, side, length.pick(20, 3), rng);
    for (int done = 0; done < keys; done += block)
        for (Side& side : sides) typeBlock(x, side, block, side.samples, rng);
    for (const Side& side : sides) printFigures(side);
    if (sides.size() < 2) std::printf("terminal_keystroke_xterm_tmux_p50: unavailable\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string_view(argv[i]) == "--late-echo") return lateEcho(std::atoi(argv[i + 1]));
    const RunLength length(argc, argv);
    try {
        const std::string self = std::filesystem::canonical("/proc/self/exe").string();
        return run(length, self);
    } catch (const std::exception& e) {
        std::cerr << "bench-terminal-keystroke-x11: " << e.what() << "\n";
        return 1;
    }
}
