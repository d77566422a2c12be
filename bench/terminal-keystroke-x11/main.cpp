// Benchmark: keystroke to paint as a user feels it, timed from outside the programs on one
// Xvfb display. The shipped app shows a bash session of a real quord; beside it xterm runs
// `tmux attach` to a bash of its own, and the app's terminal view runs alone, echoing what it
// sends itself (the toolkit's and the view's share of a key). Each key is injected with XTest
// and timed to the first XDamage report over the terminal's text row; the sides type in turns
// of a few keys so all see the same load. A program that echoes 50 ms late checks the method
// on the app and on tmux. Then, on the app's side, keys typed 10 ms apart and a large paste
// must arrive whole. Last, the app and tmux type again while a session of their own that is
// not shown floods output (200 MiB at a time, again and again).
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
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

#include <cctype>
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
#include "sys/tests/test_paths.hpp"

extern char** environ;

using namespace quor_bench;

namespace {

using std::chrono::milliseconds;

const std::string binDir = quor_sys::testing::programFolder();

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
        owner_ = XCreateSimpleWindow(display_, root_, 0, 0, 1, 1, 0, 0, 0);
        XSync(display_, False);
    }
    ~XSession() {
        XDestroyWindow(display_, owner_);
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
                if (event.type == SelectionRequest) answer(event.xselectionrequest);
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
        const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
        const KeyCode code = XKeysymToKeycode(display_, sym);
        // A symbol on the key's second level ("$", ">", "(") takes Shift.
        const bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != sym &&
                             XkbKeycodeToKeysym(display_, code, 0, 1) == sym;
        if (control) XTestFakeKeyEvent(display_, ctrl, True, 0);
        if (shifted) XTestFakeKeyEvent(display_, shift, True, 0);
        XTestFakeKeyEvent(display_, code, True, 0);
        XTestFakeKeyEvent(display_, code, False, 0);
        if (shifted) XTestFakeKeyEvent(display_, shift, False, 0);
        if (control) XTestFakeKeyEvent(display_, ctrl, False, 0);
        XFlush(display_);
    }
    void type(const std::string& letters) {
        for (char c : letters) {
            key(c == '\r' ? XK_Return : static_cast<KeySym>(c));
            std::this_thread::sleep_for(milliseconds(15));
        }
    }
    void click(int x, int y, unsigned button = 1) {
        XTestFakeMotionEvent(display_, -1, x, y, 0);
        XTestFakeButtonEvent(display_, button, True, 0);
        XTestFakeButtonEvent(display_, button, False, 0);
        XFlush(display_);
    }
    bool handedOver() const { return handedOver_; }
    // Offers `text` as the primary selection, which a middle click pastes; the requests for
    // it are answered while events are read.
    void select(std::string text) {
        selection_ = std::move(text);
        handedOver_ = false;
        XSetSelectionOwner(display_, XA_PRIMARY, owner_, CurrentTime);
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
    void answer(const XSelectionRequestEvent& request) {
        const Atom targets = XInternAtom(display_, "TARGETS", False);
        const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
        const Atom plain = XInternAtom(display_, "text/plain;charset=utf-8", False);
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = request.display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = request.property ? request.property : request.target;
        if (request.target == targets) {
            const Atom offered[] = {targets, utf8, plain, XA_STRING};
            XChangeProperty(display_, request.requestor, reply.property, XA_ATOM, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(offered), 4);
        } else if (request.target == utf8 || request.target == plain ||
                   request.target == XA_STRING) {
            XChangeProperty(display_, request.requestor, reply.property, request.target, 8,
                            PropModeReplace,
                            reinterpret_cast<const unsigned char*>(selection_.data()),
                            static_cast<int>(selection_.size()));
            handedOver_ = true;
        } else {
            reply.property = None;
        }
        XSendEvent(display_, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        XFlush(display_);
    }

    Display* display_;
    Window root_ = 0;
    Window owner_ = 0;
    int damageBase_ = 0;
    ::Damage damage_ = 0;
    std::string selection_;
    bool handedOver_ = false;
};

// One terminal on the display: its window, a point that focuses its text, and the band of
// its text row that the echo of a key repaints.
struct Side {
    std::string name;
    Window window = 0;
    Box frame;
    Box area;
    std::vector<double> samples, lateEcho, duringFlood;
    int unpainted = 0, unpaintedDuringFlood = 0;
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
void typeBlock(XSession& x, const Side& side, int keys, std::vector<double>& into, int& unpainted,
               std::mt19937& rng) {
    focus(x, side);
    x.key(XK_u, true);
    x.collect(milliseconds(150));
    for (int i = 0; i < keys; ++i) {
        const auto sample = timeKey(x, side, static_cast<KeySym>('a' + i % 26));
        if (sample)
            into.push_back(*sample);
        else
            ++unpainted;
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

// The text a shell command prints, in the screen lines `quor-radozu inspect` shows of the
// session, once a line holds `mark` (up to the end of that line).
std::optional<std::string> inspectedLine(const std::string& socket, const std::string& id,
                                         const std::string& mark, milliseconds limit) {
    const std::string command = "QUOR_CONTROL_SOCKET='" + socket + "' '" + binDir +
                                "/quor-radozu' inspect '" + id + "' 2>/dev/null";
    const auto until = Clock::now() + limit;
    std::string out;
    while (Clock::now() < until) {
        out.clear();
        if (FILE* p = ::popen(command.c_str(), "r")) {
            char buf[4096];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
            ::pclose(p);
        }
        for (std::size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1)) {
            // The command line itself names the mark after a "$(": only the printed line counts.
            const std::size_t end = out.find('\n', at);
            std::string line = out.substr(at + mark.size(), end - at - mark.size());
            while (!line.empty() && line.back() == ' ') line.pop_back();
            if (!line.empty() && std::isdigit(static_cast<unsigned char>(line.front()))) return line;
        }
        std::this_thread::sleep_for(milliseconds(200));
    }
    std::cerr << "no line of \"" << mark << "\" in:\n" << out;
    return std::nullopt;
}

// What `cksum` says of `text`: its checksum and length.
std::string checksumOf(const std::string& text) {
    char name[] = "/tmp/qbx-sum-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) return {};
    [[maybe_unused]] auto w = ::write(fd, text.data(), text.size());
    ::close(fd);
    std::string out;
    if (FILE* p = ::popen(("cksum < '" + std::string(name) + "'").c_str(), "r")) {
        char buf[256];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    ::unlink(name);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// Input that must arrive whole: `keys` letters typed 10 ms apart, and a paste of `pasteBytes`
// by middle click, each written by `cat` to a file whose checksum the shell then prints.
// The app's side only; its session's screen is read with `quor-radozu inspect`.
struct Delivery {
    std::string typedExpected, typedSeen, pastedExpected, pastedSeen;
};

// The length in a line of `cksum`, 0 for none.
long lengthIn(const std::string& sum) {
    const auto space = sum.find(' ');
    return space == std::string::npos ? 0 : std::atol(sum.c_str() + space + 1);
}

Delivery checkDelivery(XSession& x, const Side& side, const std::string& socket,
                       const std::string& id, int keys, int pasteBytes) {
    Delivery d;
    focus(x, side);
    x.key(XK_u, true);
    x.type("cat > typed\r");
    x.collect(milliseconds(500));
    std::string typed;
    for (int i = 0; i < keys; ++i) {
        const bool lineEnd = i % 40 == 39;
        const char c = static_cast<char>('a' + i % 26);
        x.key(lineEnd ? XK_Return : static_cast<KeySym>(c));
        typed += lineEnd ? '\n' : c;
        x.collect(milliseconds(10));
    }
    x.key(XK_Return);
    typed += '\n';
    x.collect(milliseconds(300));
    x.key(XK_d, true);
    x.collect(milliseconds(500));
    d.typedExpected = checksumOf(typed);
    x.type("echo typed-$(cksum < typed)\r");
    d.typedSeen = inspectedLine(socket, id, "typed-", std::chrono::seconds(60)).value_or("none");

    std::string pasted;
    while (static_cast<int>(pasted.size()) < pasteBytes) {
        const int n = static_cast<int>(pasted.size());
        std::string line = (n ? "\n" : "") + std::to_string(n) + ':';
        while (line.size() < 100) line += static_cast<char>('a' + (line.size() + n) % 26);
        pasted += line;
    }
    x.select(pasted);
    x.key(XK_u, true);
    x.type("cat > pasted\r");
    x.collect(milliseconds(500));
    x.click(side.area.x + side.area.w / 3, side.area.y + side.area.h / 2, 2);
    // The app reads the selection from us: events are answered while they are read.
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (!x.handedOver() && Clock::now() < until) x.collect(milliseconds(50));
    x.key(XK_Return);
    x.collect(milliseconds(300));
    x.key(XK_d, true);
    x.collect(milliseconds(300));
    d.pastedExpected = checksumOf(pasted + "\n");
    x.type("echo pasted-$(cksum < pasted)\r");
    d.pastedSeen = inspectedLine(socket, id, "pasted-", std::chrono::seconds(60)).value_or("none");
    return d;
}

// Output that never stops: 200 MiB of 120-column lines, again and again, until interrupted.
constexpr const char* floodCommand =
    "while :; do head -c 209715200 /dev/zero | tr '\\0' x | fold -w 120; done";

// A second session on each side, never shown, floods while both sides type in turns.
void typeDuringFlood(XSession& x, std::vector<Side>& sides, BenchDaemon& daemon,
                     const std::string* tmuxSocket, int keys, int block, std::mt19937& rng) {
    const std::string floodId = daemon.spawnShell()["id"];
    call(daemon.sock, "session.input", {{"id", floodId}, {"data", std::string(floodCommand) + "\r"}});
    if (tmuxSocket)
        std::system(("tmux -S '" + *tmuxSocket + "' new-window -d \"" + floodCommand + "\"").c_str());
    // The delivery check left the app's prompt at the bottom: the keys are timed on the row
    // calibrated at the top.
    for (const Side& side : sides) {
        focus(x, side);
        x.key(XK_l, true);
    }
    x.collect(milliseconds(2000));
    for (int done = 0; done < keys; done += block)
        for (Side& side : sides) typeBlock(x, side, block, side.duringFlood, side.unpaintedDuringFlood, rng);
    call(daemon.sock, "session.input", {{"id", floodId}, {"data", "\x03"}});
    if (tmuxSocket) std::system(("tmux -S '" + *tmuxSocket + "' kill-window -t :1").c_str());
    x.collect(milliseconds(1000));
}

void printTyping(const Side& side) {
    std::printf("terminal_keystroke_%s_p50: %.2f ms\n", side.name.c_str(),
                percentile(side.samples, 0.5));
    std::printf("terminal_keystroke_%s_p99: %.2f ms\n", side.name.c_str(),
                percentile(side.samples, 0.99));
    std::printf("terminal_keystroke_%s_unpainted: %d keys\n", side.name.c_str(), side.unpainted);
}

void printFigures(const Side& side) {
    printTyping(side);
    std::printf("late_echo_50ms_%s_p50: %.2f ms\n", side.name.c_str(),
                percentile(side.lateEcho, 0.5));
    std::printf("terminal_keystroke_during_flood_%s_p50: %.2f ms\n", side.name.c_str(),
                percentile(side.duringFlood, 0.5));
    std::printf("terminal_keystroke_during_flood_%s_p99: %.2f ms\n", side.name.c_str(),
                percentile(side.duringFlood, 0.99));
    std::printf("terminal_keystroke_during_flood_%s_unpainted: %d keys\n", side.name.c_str(),
                side.unpaintedDuringFlood);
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
    const std::string sessionId = daemon.spawnShell()["id"];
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
    Child viewEcho(binDir + "/terminal-view-echo", {}, environmentWith(appEnv, drop));
    if (haveXterm) {
        tmux.emplace(tmuxSocket, tmuxEnv);
        xterm = Child("xterm", {"-geometry", "100x30+1300+0", "-e", "tmux", "-S", tmuxSocket,
                                "attach"},
                      tmuxEnv);
    }

    std::vector<Side> sides;
    const auto appWindow = awaitWindow(x, "quor", std::chrono::seconds(30));
    if (!appWindow) throw std::runtime_error("the app's window never showed");
    sides.push_back({"quor", appWindow->first, appWindow->second, {}, {}, {}, {}, 0, 0});
    if (haveXterm) {
        if (const auto w = awaitWindow(x, "xterm", std::chrono::seconds(10)))
            sides.push_back({"xterm_tmux", w->first, w->second, {}, {}, {}, {}, 0, 0});
    }
    // The view alone only types in turns with the others.
    std::optional<Side> viewAlone;
    if (const auto w = awaitWindow(x, "terminal-view-echo", std::chrono::seconds(10)))
        viewAlone = Side{"view_alone", w->first, w->second, {}, {}, {}, {}, 0, 0};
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
    if (viewAlone && !calibrate(x, *viewAlone)) viewAlone.reset();
    std::mt19937 rng(11);
    for (Side& side : sides) checkLateEcho(x, side, length.pick(20, 3), rng);
    for (int done = 0; done < keys; done += block) {
        for (Side& side : sides) typeBlock(x, side, block, side.samples, side.unpainted, rng);
        if (viewAlone)
            typeBlock(x, *viewAlone, block, viewAlone->samples, viewAlone->unpainted, rng);
    }
    const Delivery d = checkDelivery(x, sides.front(), daemon.sock, sessionId,
                                     length.pick(2000, 60), length.pick(102400, 4096));
    typeDuringFlood(x, sides, daemon, sides.size() > 1 ? &tmux->socket() : nullptr,
                    length.pick(200, 5), block, rng);
    for (const Side& side : sides) printFigures(side);
    if (sides.size() < 2) std::printf("terminal_keystroke_xterm_tmux_p50: unavailable\n");
    if (viewAlone)
        printTyping(*viewAlone);
    else
        std::printf("terminal_keystroke_view_alone_p50: unavailable\n");
    // What arrived against what was sent, by length and by cksum's checksum.
    std::printf("terminal_typed_keys_lost_quor: %ld keys\n",
                lengthIn(d.typedExpected) - lengthIn(d.typedSeen));
    std::printf("terminal_typed_keys_whole_quor: %s\n",
                d.typedSeen == d.typedExpected ? "yes" : "no");
    std::printf("terminal_paste_lost_quor: %ld bytes\n",
                lengthIn(d.pastedExpected) - lengthIn(d.pastedSeen));
    std::printf("terminal_paste_whole_quor: %s\n", d.pastedSeen == d.pastedExpected ? "yes" : "no");
    const bool whole = d.typedSeen == d.typedExpected && d.pastedSeen == d.pastedExpected;
    if (!whole) std::fprintf(stderr, "bench-terminal-keystroke-x11: input did not arrive whole\n");
    return whole ? 0 : 1;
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
