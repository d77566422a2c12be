// The attach path against a straight feed: a real holder plays a recording of a real program
// into its pseudo-terminal a piece at a time (pieces cut anywhere, inside escape sequences and
// characters too, and the resizes where the recording had them), and at every frame boundary
// the holder gives, a view that has painted every frame so far, a view that attaches afresh and
// the views that attached at earlier piece ends and painted on are all compared cell by cell
// with one emulator fed the same bytes from the start.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "holder/tests/holder_harness.hpp"
#include "model/TerminalFrameStream.hpp"
#include "protocol/holder_response.hpp"
#include "protocol/utf8.hpp"
#include "term/tests/Recoloured.hpp"
#include "term/tests/Recording.hpp"
#include "term/tests/ScreenCompare.hpp"
#include "terminal/SessionTerminalCanvas.hpp"
#include "terminal/TerminalFramePainter.hpp"
#include "terminal/tests/HolderFrames.hpp"
#include "terminal/tests/TerminalTestApp.hpp"

namespace quorlex::terminal {
namespace {

using holder_test::Client;
using holder_test::HolderRun;
using holder_test::json;
namespace fs = std::filesystem;
using term::testing::Recording;
using term::testing::screenDifferences;

class EngineTarget : public PaintTarget {
  public:
    EngineTarget(unsigned cols, unsigned rows) : engine_(options(cols, rows)) {}
    term::Terminal& engine() override { return engine_; }
    void resetEngine() override { engine_.reset(); }
    void feedEngine(std::string_view bytes) override { engine_.feed(bytes); }

  private:
    static term::TerminalOptions options(unsigned cols, unsigned rows) {
        term::TerminalOptions o;
        o.cols = cols;
        o.rows = rows;
        return o;
    }
    term::Terminal engine_;
};

// Paints frames through the live terminal's own step: frames that show nothing new are
// skipped, the rest go to the painter.
class View {
  public:
    View(unsigned cols, unsigned rows) : target_(std::make_unique<EngineTarget>(cols, rows)) {}
    explicit View(std::unique_ptr<PaintTarget> target) : target_(std::move(target)) {}
    term::Terminal& engine() { return target_->engine(); }

    void paint(const SessionSnapshot& frame) {
        if (const auto toPaint = admitFrame(painted_, frame))
            paintFrame(*target_, painted_.memory, *toPaint);
    }

  private:
    std::unique_ptr<PaintTarget> target_;
    PaintedFrames painted_;
};

// A live canvas that another view of the session is newer than, shown offscreen: the user
// resizes its window now and then.
struct WithApp {
    WithApp() { testing::app(); }
};

class OlderCanvas : private WithApp, public SessionTerminalCanvas {
  public:
    OlderCanvas() {
        followsSharedGrid = [] { return true; };
        resize(400, 300);
        show();
    }
    // Another window size, with a real resize event.
    void resizeWindow() {
        const bool larger = width() < 600;
        resize(larger ? 900 : 380, larger ? 640 : 260);
        ++resizes;
        if (reportableGrid() != QSize(static_cast<int>(engine().cols()),
                                      static_cast<int>(engine().rows())))
            ++differingGrids;
    }
    int resizes = 0, differingGrids = 0;
};
// Piece ends: every resize offset, `from`, the end, and cuts of varying length between them.
std::vector<std::size_t> pieceEnds(const Recording& rec, std::size_t pieces, std::size_t from) {
    std::vector<std::size_t> ends;
    for (const auto& r : rec.resizes) ends.push_back(r.offset);
    if (from > 0) ends.push_back(from);
    std::uint32_t seed = static_cast<std::uint32_t>(rec.bytes.size()) * 2654435761u;
    const std::size_t mean = std::max<std::size_t>((rec.bytes.size() - from) / pieces, 2);
    for (std::size_t at = from;;) {
        seed = seed * 1664525u + 1013904223u;
        at += 1 + (seed >> 8) % (2 * mean);
        if (at >= rec.bytes.size()) break;
        ends.push_back(at);
    }
    ends.push_back(rec.bytes.size());
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    return ends;
}

// Where the holder's frame ends once it has the first `end` bytes: before a character the
// program has not finished writing.
std::size_t frameEnd(std::string_view bytes, std::size_t end) {
    using namespace quor_protocol::utf8;
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, end); ++back) {
        const auto* at = reinterpret_cast<const unsigned char*>(bytes.data()) + end - back;
        if ((*at & 0xC0) == 0x80) continue;
        return utf8_step(at, back).step == Utf8Step::incomplete ? end - back : end;
    }
    return end;
}

// A holder whose program writes the next piece of a recording each time it reads byte 01.
class Player {
  public:
    Player(const Recording& rec, const std::string& played, const std::vector<std::size_t>& ends) {
        // Nothing is asked for before the terminal is raw: a byte typed earlier is echoed.
        std::vector<std::string> script = {"raw", "touch " + (run_.dir() / "raw").string()};
        std::size_t from = 0;
        for (std::size_t i = 0; i < ends.size(); ++i) {
            const auto file = run_.dir() / ("piece" + std::to_string(i));
            std::ofstream(file, std::ios::binary) << "---\n"
                                                  << played.substr(from, ends[i] - from);
            script.push_back("read-until 01");
            script.push_back("replay " + file.string());
            from = ends[i];
        }
        script.push_back("sleep 60000");
        run_.spec()["cols"] = rec.cols;
        run_.spec()["rows"] = rec.rows;
        run_.agent(script);
        run_.start();
    }
    ~Player() {
        if (client_) client_->request({{"op", "shutdown_holder"}});
    }

    bool ready() {
        if (!run_.ready() || !holder_test::eventually([&] { return fs::exists(run_.dir() / "raw"); }))
            return false;
        client_.emplace(run_.socket_path());
        return true;
    }
    std::string diagnostics() const { return run_.stderr_text(); }
    void next() { client_->request({{"op", "write"}, {"bytes", std::vector<std::uint8_t>{1}}}); }
    void resize(unsigned cols, unsigned rows) {
        client_->request({{"op", "resize"}, {"cols", cols}, {"rows", rows}});
    }
    json render(const std::optional<TerminalFrameCursor>& after = {}) {
        json req = {{"op", "render"}};
        if (after) req["after"] = after->toJson();
        return client_->request(req);
    }

  private:
    HolderRun run_;
    std::optional<Client> client_;
};

// The straight feed: one emulator fed the recording from the start, resized where the holder
// is resized.
class Straight {
  public:
    explicit Straight(const Recording& rec) : rec_(rec), target_(rec.cols, rec.rows) {}
    const term::Terminal& at(std::size_t offset) {
        if (offset > fed_) target_.feedEngine(std::string_view(rec_.bytes).substr(fed_, offset - fed_));
        fed_ = std::max(fed_, offset);
        return target_.engine();
    }
    void resize(unsigned cols, unsigned rows) { target_.engine().resize(cols, rows); }

  private:
    const Recording& rec_;
    EngineTarget target_;
    std::size_t fed_ = 0;
};

struct Grid {
    unsigned cols = 0, rows = 0;
};

// Plays `played` (the recording's bytes, or a changed copy) through a holder and returns the
// first difference from the straight feed of the recording, or an empty text. The pieces are
// cut after `from`; what comes before it is one piece. With `older`, one more view of that
// size paints every frame without being the newest view: it never resizes the session. With
// `olderCanvas`, that view is a live canvas whose window is resized at every piece end.
std::string firstDifference(const Recording& rec, const std::string& played,
                            std::size_t from = 0, std::optional<Grid> older = {},
                            OlderCanvas* olderCanvas = nullptr) {
    const auto ends = pieceEnds(rec, 48, from);
    Player player(rec, played, ends);
    if (!player.ready()) return "holder did not start: " + player.diagnostics();
    Straight straight(rec);
    View view(rec.cols, rec.rows);
    std::optional<View> olderView;
    if (older) olderView.emplace(older->cols, older->rows);
    struct Borrowed : PaintTarget {
        explicit Borrowed(SessionTerminalCanvas& c) : canvas(c) {}
        term::Terminal& engine() override { return canvas.engine(); }
        void resetEngine() override { canvas.resetEngine(); }
        void feedEngine(std::string_view bytes) override { canvas.feedEngine(bytes); }
        void feedEngineBeside(std::string_view bytes) override { canvas.feedEngineBeside(bytes); }
        SessionTerminalCanvas& canvas;
    };
    if (olderCanvas) olderView.emplace(std::make_unique<Borrowed>(*olderCanvas));
    TerminalFrameStream stream;
    std::size_t resizeAt = 0;
    // The views that attached at a piece end paint every frame after it, as a live view does,
    // and each frame they paint is compared.
    struct Attached {
        std::size_t at;
        std::unique_ptr<View> view;
    };
    std::vector<Attached> attached;
    auto compare = [&](term::Terminal& shown, std::size_t offset, const char* how) {
        const auto found = screenDifferences(straight.at(offset), shown);
        if (found.empty()) return std::string();
        return std::string(how) + " at byte " + std::to_string(offset) + " of " +
               std::to_string(rec.bytes.size()) + ":\n" + term::testing::joined(found) +
               "wanted:\n" + term::testing::screenText(straight.at(offset)) + "shown:\n" +
               term::testing::screenText(shown);
    };
    // A view that attaches now gets the whole frame; one attached at a piece end paints on.
    auto attach = [&](bool paintsOn) -> std::string {
        const SessionSnapshot whole = testing::frameOf(player.render());
        const std::size_t offset = whole.frameRange->cursor.offset;
        auto fresh =
            std::make_unique<View>(straight.at(offset).cols(), straight.at(offset).rows());
        fresh->paint(whole);
        if (auto diff = compare(fresh->engine(), offset, "a new view"); !diff.empty())
            return diff;
        if (paintsOn) attached.push_back({offset, std::move(fresh)});
        return {};
    };
    // Paints every new frame until the holder has all of the piece, with a view attaching at
    // each frame boundary; a difference or none.
    auto follow = [&](std::size_t end) -> std::string {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            SessionSnapshot frame = testing::frameOf(player.render(stream.cursor()));
            try {
                frame = stream.apply(std::move(frame));
            } catch (const TerminalFrameStreamBreak&) {
                continue;
            }
            view.paint(frame);
            if (olderView) olderView->paint(frame);
            const std::size_t offset = frame.frameRange->cursor.offset;
            if (auto diff = compare(view.engine(), offset, "the painting view"); !diff.empty())
                return diff;
            for (const auto& late : attached) {
                late.view->paint(frame);
                const std::string how = "a view attached at byte " + std::to_string(late.at);
                if (auto diff = compare(late.view->engine(), offset, how.c_str()); !diff.empty())
                    return diff;
            }
            // Before any output the frame has no grid to show: any size is blank.
            if (olderView && offset > 0)
                if (auto diff = compare(olderView->engine(), offset, "the older view");
                    !diff.empty())
                    return diff;
            if (offset >= end) return {};
            if (auto diff = attach(false); !diff.empty()) return diff;
            if (std::chrono::steady_clock::now() > deadline)
                return "the holder stopped at byte " + std::to_string(offset);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    for (const std::size_t piece : ends) {
        const std::size_t end = frameEnd(played, piece);
        player.next();
        if (auto diff = follow(end); !diff.empty()) return diff;
        if (auto diff = attach(true); !diff.empty()) return diff;
        if (olderCanvas) olderCanvas->resizeWindow();
        while (resizeAt < rec.resizes.size() && rec.resizes[resizeAt].offset == piece) {
            // The view's grid changes first, then the holder's, as the live terminal does it.
            const auto& r = rec.resizes[resizeAt++];
            view.engine().resize(r.cols, r.rows);
            for (const auto& late : attached) late.view->engine().resize(r.cols, r.rows);
            player.resize(r.cols, r.rows);
            straight.resize(r.cols, r.rows);
            if (auto diff = follow(end); !diff.empty()) return diff;
        }
    }
    return {};
}

struct Case {
    const char* name;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class AttachReplay : public ::testing::TestWithParam<Case> {};

TEST_P(AttachReplay, EveryFrameShowsTheStraightFeed) {
    const Recording rec = Recording::load(GetParam().name);
    EXPECT_EQ(firstDifference(rec, rec.bytes), "");
}

// After more output than the holder keeps, a new view replays a tail that lost its start and
// mends it from the holder's lines: they must not spoil a row the replay got right.
TEST_P(AttachReplay, EveryFrameAfterALongHistory) {
    Recording rec = Recording::load(GetParam().name);
    std::string history;
    for (int i = 0; history.size() < 70000; ++i)
        history += "history line " + std::to_string(i) + "\r\n";
    rec.bytes = history + rec.bytes;
    for (auto& r : rec.resizes) r.offset += history.size();
    EXPECT_EQ(firstDifference(rec, rec.bytes, history.size()), "");
}

const Case kCases[] = {
    {"altscreen"},     {"box-drawing"},  {"colours"},      {"curses-scroll"}, {"diff-grep"},
    {"edit-ops"},      {"git-log"},      {"htop"},         {"less"},          {"ls-color"},
    {"man"},           {"progress"},     {"readline-wrap"}, {"saved-cursor"}, {"scroll-region"},
    {"top"},           {"vim-exit"},     {"vim-scroll"},   {"vim-syntax"},    {"watch"},
    {"wide-emoji"},    {"autowrap"},     {"origin-mode"},  {"tab-stops"},
};

INSTANTIATE_TEST_SUITE_P(Recordings, AttachReplay, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A view that attaches once the tail no longer holds the program's switch into the alternate
// screen, and paints on until the program has left it: the shell's screen comes back, its
// prompt on the row it was on, in its colours (the holder's lines carry their looks), also
// when the shell's text before the program was plain.
TEST(AttachReplayCheck, ALateViewInsideALongFullScreenRunShowsTheShellAfterIt) {
    for (const bool plain : {true, false}) {
        SCOPED_TRACE(plain ? "plain shell output" : "coloured shell output");
        Recording rec = Recording::load("vim-exit");
        const std::size_t entered = rec.bytes.find("\x1b[?1049h");
        ASSERT_NE(entered, std::string::npos);
        if (plain)
            for (const char* colour : {"\x1b[32m", "\x1b[0m"})
                for (std::size_t at; (at = rec.bytes.find(colour)) < entered;) {
                    rec.bytes.erase(at, std::strlen(colour));
                    for (auto& r : rec.resizes) r.offset -= std::strlen(colour);
                }
        if (!plain) {
            ASSERT_NE(rec.bytes.substr(0, entered).find("\x1b[32m"), std::string::npos);
        }
        const std::size_t inside = rec.bytes.find("\x1b[?1049h") + 8;
        std::string redraws;
        for (int frame = 0; redraws.size() < 100000; ++frame) {
            redraws += "\x1b[H\x1b[2J";
            for (unsigned row = 1; row <= rec.rows; ++row)
                redraws += "\x1b[" + std::to_string(row) + ";1Hframe " + std::to_string(frame) +
                           " row " + std::to_string(row);
        }
        rec.bytes.insert(inside, redraws);
        for (auto& r : rec.resizes)
            if (r.offset >= inside) r.offset += redraws.size();
        ASSERT_GT(rec.bytes.find("\x1b[?1049l"), inside + redraws.size());
        EXPECT_EQ(firstDifference(rec, rec.bytes, inside), "");
    }
}

// Views that attach inside a full-screen program while their tail still holds the last lines
// of the shell before it, though not enough of them to fill the screen: once the program has
// left, those lines are on the rows the shell had them on, with the cursor after them, also
// with a line the tail lost further down the screen.
TEST(AttachReplayCheck, AShellLeftForAFullScreenProgramComesBackOnItsRows) {
    Recording rec;
    rec.cols = 80;
    rec.rows = 24;
    for (int i = 0; rec.bytes.size() < 70000; ++i)
        rec.bytes += "history line " + std::to_string(i) + "\r\n";
    rec.bytes += "\x1b[H\x1b[2J\x1b[24;1Hstatus line\x1b[H";
    const std::size_t from = rec.bytes.size();
    // Lines long in bytes, so that some views attach with the tail starting among them.
    std::string pad;
    for (int i = 0; i < 100; ++i) pad += "\x1b[m";
    for (int i = 0; i < 12; ++i) rec.bytes += pad + "shell line " + std::to_string(i) + "\r\n";
    rec.bytes += "$ vim\r\n\x1b[?1049h";
    for (int frame = 0; rec.bytes.size() < from + 70000; ++frame) {
        rec.bytes += "\x1b[H\x1b[2J";
        for (unsigned row = 1; row <= rec.rows; ++row)
            rec.bytes += "\x1b[" + std::to_string(row) + ";1Hframe " + std::to_string(frame) +
                         " row " + std::to_string(row);
    }
    rec.bytes += "\x1b[?1049l$ after";
    EXPECT_EQ(firstDifference(rec, rec.bytes, from), "");
}

// A program that hid the cursor once at its start, then wrote more than the holder keeps: the
// views that attach late still show no cursor.
TEST(AttachReplayCheck, ACursorHiddenBeforeTheTailStaysHidden) {
    Recording rec;
    rec.cols = 80;
    rec.rows = 24;
    rec.bytes = "\x1b[?25l";
    for (int i = 0; rec.bytes.size() < 70000; ++i)
        rec.bytes += "history line " + std::to_string(i) + "\r\n";
    const std::size_t from = rec.bytes.size();
    for (int i = 0; i < 60; ++i)
        rec.bytes += "\x1b[1;3" + std::to_string(i % 8) + "mrow " + std::to_string(i) + "\x1b[m\r\n";
    EXPECT_EQ(firstDifference(rec, rec.bytes, from), "");
}

// The looks of rows the tail no longer draws, or draws with a pen set before its start: a
// late view takes each cell's look from the holder's frame (libvterm agrees with the straight
// feed of the same bytes: term's DifferentialTest).
TEST(AttachReplayCheck, RowsPatchedAfterALostStartKeepTheirLooks) {
    std::size_t from = 0;
    const Recording rec = term::testing::recolouredRows(from);
    EXPECT_EQ(firstDifference(rec, rec.bytes, from), "");
}

// State a program set once at its start, then more output than the holder keeps: the views
// that attach late go on from that state as the straight feed does (the pen, margins, modes,
// character sets, tab stops and the saved cursor all set before the tail's start).
TEST(AttachReplayCheck, StateSetBeforeTheLostStartHolds) {
    struct Case {
        const char* name;
        std::string setup;
        std::function<std::string(int)> line;
        std::string coda;
    };
    const Case cases[] = {
        {"pen", "\x1b[1;4:3;38;5;208;48;2;0;40;80m",
         [](int i) { return "\x1b[24;1Hcounter " + std::to_string(i) + "\x1b[K"; },
         "\x1b[22m\x1b[12;1Hend\x1b[K"},
        {"pen of scrolled lines", "\x1b[3;7;38;2;200;100;0m",
         [](int i) { return "counter " + std::to_string(i) + "\r\n"; }, "\x1b[23mend"},
        {"scroll region", "\x1b[H\x1b[2Jheader\x1b[24;1Hfooter\x1b[2;23r\x1b[23;1H",
         [](int i) { return "line " + std::to_string(i) + "\r\n"; }, "\x1b[r\x1b[24;1Hlast"},
        {"origin mode without autowrap", "\x1b[H\x1b[2Jtop\x1b[3;22r\x1b[?6h\x1b[?7l",
         [](int i) { return "\x1b[20;1Hrow " + std::to_string(i) + std::string(90, '-') + "\n"; },
         "\x1b[1;1Hhome"},
        {"character sets, tab stops and the saved cursor",
         "\x1b)0\x0e\x1b[3g\x1b[1;5H\x1bH\x1b[1;20H\x1bH\x1b[10;10H\x1b[36m\x1b" "7\x1b[m\x1b[4h",
         [](int i) { return "\x1b[24;1Hq\tq\tx " + std::to_string(i) + "\x1b[K"; },
         "\x1b" "8saved\x0fq\x1b[4l\x1b[10;1Hin"},
        {"blank rows an erase coloured", "\x1b[44m\x1b[2J\x1b[m",
         [](int i) { return "\x1b[1;1Hcounter " + std::to_string(i); }, "\x1b[2;1Hend"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recording rec;
        rec.cols = 80;
        rec.rows = 24;
        rec.bytes = c.setup;
        int i = 0;
        while (rec.bytes.size() < 70000) rec.bytes += c.line(i++);
        const std::size_t from = rec.bytes.size();
        for (const int end = i + 60; i < end;) rec.bytes += c.line(i++);
        rec.bytes += c.coda;
        EXPECT_EQ(firstDifference(rec, rec.bytes, from), "");
    }
}

// The tail that lost its start ends in the last column, with the next character to wrap, on a
// cell the holder keeps wrong: its table of combining marks is full, so it has the character
// without them. A late view keeps the replayed cell and wraps the next character there.
TEST(AttachReplayCheck, AWrapPendingAtTheLostStartKeepsTheReplayedCell) {
    auto mark = [](char32_t cp) {
        std::string out;
        quor_protocol::utf8::utf8_encode(out, cp);
        return out;
    };
    Recording rec;
    rec.cols = 80;
    rec.rows = 24;
    // More distinct mark sequences than the holder keeps.
    for (int k = 0; k < 300; ++k) {
        rec.bytes += "a" + mark(0x300 + k % 100) + mark(0x364 + k / 100);
        if (k % 20 == 19) rec.bytes += "\r\n";
    }
    for (int i = 0; rec.bytes.size() < 70000; ++i)
        rec.bytes += "history line " + std::to_string(i) + "\r\n";
    rec.bytes += std::string(rec.cols - 1, '-') + "e" + mark(0x301) + mark(0x302);
    const std::size_t from = rec.bytes.size();
    rec.bytes += "wrapped";
    EXPECT_EQ(firstDifference(rec, rec.bytes, from), "");
}

// Two views of one session: the older one, at its own smaller or larger size, shows the grid
// the program drew for the newest one, also across the newest one's resizes.
TEST(AttachReplayCheck, AnOlderViewShowsTheSharedGrid) {
    for (const char* name : {"vim-syntax", "top"})
        for (const Grid older : {Grid{50, 14}, Grid{120, 40}}) {
            SCOPED_TRACE(std::string(name) + " beside " + std::to_string(older.cols) + "x" +
                         std::to_string(older.rows));
            const Recording rec = Recording::load(name);
            EXPECT_EQ(firstDifference(rec, rec.bytes, 0, older), "");
        }
}

// The older view's own window is resized, with real resize events, again and again: it still
// shows the grid the program drew for the newest view, never one of its own.
TEST(AttachReplayCheck, AnOlderViewResizedItselfStillShowsTheSharedGrid) {
    for (const char* name : {"vim-syntax", "top", "ls-color"}) {
        SCOPED_TRACE(name);
        const Recording rec = Recording::load(name);
        OlderCanvas canvas;
        EXPECT_EQ(firstDifference(rec, rec.bytes, 0, std::nullopt, &canvas), "");
        EXPECT_GT(canvas.resizes, 0);
        EXPECT_GT(canvas.differingGrids, 0);
    }
}

// The check itself: a holder fed one changed colour byte is noticed.
TEST(AttachReplayCheck, NoticesAChangedColourByte) {
    const Recording rec = Recording::load("ls-color");
    std::string changed = rec.bytes;
    const std::size_t at = changed.rfind("\x1b[01;36m", rec.resizes.front().offset);
    ASSERT_NE(at, std::string::npos);
    changed[at + 6] = '5';
    const std::string found = firstDifference(rec, changed);
    EXPECT_NE(found.find("fg 5 bg - flags 1 ul 0, wanted"), std::string::npos) << found;
}

}  // namespace
}  // namespace quorlex::terminal
