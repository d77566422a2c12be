// What a terminal view finds again when it is built anew: the remembered frame of a session
// run (only while it provably is what the terminal shows) and the scroll bookmark (the saved
// row while its text is still there, else the one row that shows that text).
#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <functional>
#include <memory>

#include <qcoro/qcorosignal.h>

#include "client/Cancellation.hpp"
#include "store/TerminalAttachFrames.hpp"
#include "store/tests/StoreTestSupport.hpp"
#include "store/TerminalScrollBookmark.hpp"
#include "term/Terminal.hpp"

namespace quorlex::store {
namespace {

SessionSnapshot runOf(std::string id, std::int64_t startedAt = 10) {
    SessionSnapshot s;
    s.id = std::move(id);
    s.deviceId = "local";
    s.startedAt = startedAt;
    s.pid = 7;
    s.ptyTail = "$ ls\r\nREADME\r\n$ ";
    s.screenLines = {"$ ls", "README", "$"};
    s.lastOutputAt = 500;
    return s;
}

TerminalAttachOwner ownerOf(const SessionSnapshot& s, std::uint64_t generation = 1) {
    static const int client = 0;
    return TerminalAttachOwner::of(s, &client, generation);
}

constexpr TerminalAttachFrames::Grid grid{120, 40};

TEST(AttachFrames, AFrameIsFoundOnlyWhileItIsWhatTheTerminalShows) {
    SessionSnapshot painted = runOf("s1");
    // Painted from a stream, its tail written at two grids.
    painted.frameRange = TerminalFrameRange{TerminalFrameCursor{"run", 40, 2, true},
                                            TerminalFrameCursor{"run", 30, 2, true},
                                            17,
                                            {{23, 80, 24}, {30, 120, 40}}};
    // The store's copy of the session carries the screen but not the tail.
    SessionSnapshot listed = painted;
    listed.ptyTail.clear();
    const std::string digest =
        QCryptographicHash::hash(QByteArray::fromStdString(painted.ptyTail),
                                 QCryptographicHash::Sha256)
            .toHex()
            .toStdString();
    const struct Case {
        const char* name;
        std::function<void(SessionSnapshot&, TerminalAttachOwner&, TerminalAttachFrames::Grid&)>
            change;
        bool found;
    } cases[] = {
        {"same output time", [](auto&, auto&, auto&) {}, true},
        {"same tail", [&](SessionSnapshot& s, auto&, auto&) { s.ptyTail = painted.ptyTail; }, true},
        {"later output", [](SessionSnapshot& s, auto&, auto&) { s.lastOutputAt = 501; }, false},
        {"no output time", [](SessionSnapshot& s, auto&, auto&) { s.lastOutputAt.reset(); }, false},
        {"other lines", [](SessionSnapshot& s, auto&, auto&) { s.screenLines.back() = "$ x"; }, false},
        {"other modes", [](SessionSnapshot& s, auto&, auto&) { s.terminalModes.emplace(); }, false},
        {"one column more", [](auto&, auto&, TerminalAttachFrames::Grid& g) { g.first = 121; }, false},
        {"next generation",
         [](SessionSnapshot& s, TerminalAttachOwner& o, auto&) { o = ownerOf(s, 2); }, false},
        {"restarted run",
         [](SessionSnapshot& s, TerminalAttachOwner&, auto&) { s.startedAt = 11; }, false},
        {"ended", [](SessionSnapshot& s, auto&, auto&) { s.endedAt = 900; }, false},
        {"matching revision",
         [&](SessionSnapshot& s, auto&, auto&) { s.workspaceOutputRevision = digest; }, true},
        {"revision of other output, equal tails",
         [&](SessionSnapshot& s, auto&, auto&) {
             s.ptyTail = painted.ptyTail;
             s.workspaceOutputRevision = std::string(64, '0');
         },
         false},
    };
    for (const auto& c : cases) {
        TerminalAttachFrames frames;
        frames.remember(painted, ownerOf(painted), grid);
        SessionSnapshot asked = listed;
        TerminalAttachOwner owner = ownerOf(painted);
        TerminalAttachFrames::Grid at = grid;
        c.change(asked, owner, at);
        const auto found = frames.frame(asked, owner, at);
        EXPECT_EQ(found.has_value(), c.found) << c.name;
        if (found) {
            EXPECT_EQ(found->ptyTail, painted.ptyTail) << c.name;
            // A whole frame that ends where the painted one did, at the grids it had.
            ASSERT_TRUE(found->frameRange) << c.name;
            EXPECT_EQ(found->frameRange->cursor, painted.frameRange->cursor) << c.name;
            EXPECT_EQ(found->frameRange->grids, painted.frameRange->grids) << c.name;
            EXPECT_FALSE(found->frameRange->after) << c.name;
        }
    }
}

TEST(AttachFrames, TwelveRunsAreKeptAndLargeOrEmptyFramesDropTheOlderOne) {
    TerminalAttachFrames frames;
    for (int i = 0; i < 13; ++i) {
        const SessionSnapshot s = runOf("s" + std::to_string(i));
        frames.remember(s, ownerOf(s), grid);
    }
    ASSERT_EQ(frames.recent().size(), 12u);
    EXPECT_EQ(frames.recent().front().owner.id, "s1") << "the oldest went";

    const SessionSnapshot s = runOf("s5");
    const auto tailOf = [&](std::size_t bytes) {
        SessionSnapshot big = s;
        big.ptyTail = std::string(bytes, 'x');
        return big;
    };
    frames.remember(tailOf(TerminalAttachFrames::maxTailBytes), ownerOf(s), grid);
    EXPECT_EQ(frames.recent().back().tail.size(), TerminalAttachFrames::maxTailBytes);
    frames.remember(tailOf(TerminalAttachFrames::maxTailBytes + 1), ownerOf(s), grid);
    EXPECT_FALSE(frames.frame(s, ownerOf(s), grid));
    EXPECT_EQ(frames.recent().size(), 11u);

    SessionSnapshot blank = runOf("s6");
    frames.remember(blank, ownerOf(blank), grid);
    blank.ptyTail.clear();
    blank.screenLines.clear();
    frames.remember(blank, ownerOf(blank), grid);
    EXPECT_EQ(frames.recent().size(), 10u);
}

// A terminal of 80 by 5 with `count` numbered lines, the last ones on screen.
std::unique_ptr<term::Terminal> numbered(int count, const std::string& word = "line") {
    auto t = std::make_unique<term::Terminal>(term::TerminalOptions{80, 5, 2000, {}});
    for (int i = 0; i < count; ++i) t->feed(word + " " + std::to_string(i % 40) + "\r\n");
    return t;
}

TEST(ScrollBookmark, CaptureNeedsAScrolledBackViewOverText) {
    const auto incarnation = TerminalScrollBookmark::Incarnation::of(runOf("s1"));
    auto t = numbered(30);
    EXPECT_FALSE(TerminalScrollBookmark::capture(*t, incarnation)) << "at the bottom";
    t->scrollToRow(12);
    const auto bookmark = TerminalScrollBookmark::capture(*t, incarnation);
    ASSERT_TRUE(bookmark);
    EXPECT_EQ(bookmark->row, 12);
    EXPECT_EQ(bookmark->digest.size(), 32u);
    EXPECT_EQ(bookmark->incarnation, incarnation);

    term::Terminal short_(term::TerminalOptions{80, 5, 2000, {}});
    short_.feed("one");
    EXPECT_FALSE(TerminalScrollBookmark::capture(short_, incarnation)) << "no scroll-back";

    auto blank = std::make_unique<term::Terminal>(term::TerminalOptions{80, 5, 2000, {}});
    for (int i = 0; i < 10; ++i) blank->feed(" \t \r\n");
    blank->feed("end\r\n");
    blank->scrollToRow(0);
    EXPECT_FALSE(TerminalScrollBookmark::capture(*blank, incarnation)) << "three blank rows";

    // The zero byte after each row keeps the line boundaries in the digest.
    term::Terminal a(term::TerminalOptions{80, 5, 2000, {}}), b(term::TerminalOptions{80, 5, 2000, {}});
    a.feed("ab\r\n\r\n\r\n");
    b.feed("a\r\nb\r\n\r\n");
    EXPECT_NE(TerminalScrollBookmark::digestAt(a, 0), TerminalScrollBookmark::digestAt(b, 0));
}

TEST(ScrollBookmark, RestoreFindsTheSavedTextOrStays) {
    const SessionSnapshot session = runOf("s1");
    const auto incarnation = TerminalScrollBookmark::Incarnation::of(session);
    // Lines 0..39 once, then "line 0".. again: rows of the second half repeat the first.
    auto t = numbered(30);
    t->scrollToRow(12);
    const TerminalScrollBookmark bookmark = *TerminalScrollBookmark::capture(*t, incarnation);

    EXPECT_EQ(bookmark.restoredRow(*numbered(30), incarnation), 12u) << "same place";
    EXPECT_EQ(bookmark.restoredRow(*numbered(30), std::nullopt), std::nullopt)
        << "a bookmark of a run needs the current run";
    SessionSnapshot restarted = session;
    restarted.pid = 8;
    EXPECT_EQ(bookmark.restoredRow(*numbered(30), TerminalScrollBookmark::Incarnation::of(restarted)),
              std::nullopt);
    TerminalScrollBookmark anyRun = bookmark;
    anyRun.incarnation.reset();
    EXPECT_EQ(anyRun.restoredRow(*numbered(30), std::nullopt), 12u);

    // Three lines pushed in front move the text down; past the end, it is found once.
    auto moved = std::make_unique<term::Terminal>(term::TerminalOptions{80, 5, 2000, {}});
    moved->feed("a\r\nb\r\nc\r\n");
    for (int i = 0; i < 30; ++i) moved->feed("line " + std::to_string(i) + "\r\n");
    EXPECT_EQ(bookmark.restoredRow(*moved, incarnation), 15u);
    TerminalScrollBookmark far = bookmark;
    far.row = 5000;
    EXPECT_EQ(far.restoredRow(*numbered(30), incarnation), 12u);
    // The same three lines twice and not at the saved row: no way to tell which.
    far.row = 3;
    EXPECT_EQ(far.restoredRow(*numbered(80), incarnation), std::nullopt);
    far.row = -1;
    EXPECT_EQ(far.restoredRow(*numbered(30), incarnation), std::nullopt);
    EXPECT_EQ(bookmark.restoredRow(*numbered(30, "other"), incarnation), std::nullopt);
}

// A gate a resize's work waits at until the test opens it.
class Gate : public QObject {
    Q_OBJECT

  public:
    void open() { emit opened(); }
  signals:
    void opened();
};

QCoro::Task<void> workAt(Gate* gate, std::vector<std::string>* log, std::string name) {
    log->push_back(name + " starts");
    co_await qCoro(gate, &Gate::opened);
    log->push_back(name + " ends");
}

// What a resize came to: still running, done, or refused as cancelled.
struct Outcome {
    bool finished = false, cancelled = false;
};

QCoro::Task<void> track(QCoro::Task<void> resize, Outcome* outcome) {
    try {
        co_await std::move(resize);
    } catch (const client::Cancelled&) {
        outcome->cancelled = true;
    }
    outcome->finished = true;
}

// Two views of one run: resizes run one after another, a view that another view of the run
// replaced sends nothing (even while an earlier resize still runs), and a detached view only
// when forced.
TEST(AttachFrames, ResizesOfARunTakeTurnsAndOnlyTheNewestViewSends) {
    testing::spinUntil([] { return true; });
    TerminalAttachFrames frames;
    const SessionSnapshot s = runOf("s1");
    Gate first, second, third;
    std::vector<std::string> log;
    auto older = frames.registerViewer(ownerOf(s));
    Outcome a, b, c;
    auto ra = track(frames.resize(older, false, [&] { return workAt(&first, &log, "a"); }), &a);
    auto rb = track(frames.resize(older, false, [&] { return workAt(&second, &log, "b"); }), &b);
    EXPECT_EQ(log, (std::vector<std::string>{"a starts"})) << "the second waits for the first";
    // A second window shows the run: the older view's queued resize sends nothing.
    auto newer = frames.registerViewer(ownerOf(s));
    EXPECT_EQ(frames.latestViewer(ownerOf(s)), newer);
    auto rc = track(frames.resize(newer, false, [&] { return workAt(&third, &log, "c"); }), &c);
    first.open();
    ASSERT_TRUE(testing::spinUntil([&] { return b.finished; }));
    EXPECT_TRUE(b.cancelled);
    ASSERT_TRUE(testing::spinUntil([&] { return log.size() == 3; }));
    EXPECT_EQ(log, (std::vector<std::string>{"a starts", "a ends", "c starts"}));
    third.open();
    ASSERT_TRUE(testing::spinUntil([&] { return c.finished; }));
    EXPECT_FALSE(c.cancelled);
    EXPECT_FALSE(frames.isResizing(ownerOf(s)));

    // Detached, the newest view resizes only when forced; another run is not held up.
    newer->attached = false;
    Outcome d, e;
    Gate none;
    auto rd = track(frames.resize(newer, false, [&] { return workAt(&none, &log, "d"); }), &d);
    ASSERT_TRUE(testing::spinUntil([&] { return d.finished; }));
    EXPECT_TRUE(d.cancelled);
    auto re = track(frames.resize(newer, true, [&] { return workAt(&none, &log, "e"); }), &e);
    EXPECT_EQ(log.back(), "e starts");
    auto other = frames.registerViewer(ownerOf(runOf("s2")));
    Outcome f;
    auto rf = track(frames.resize(other, false, [&] { return workAt(&none, &log, "f"); }), &f);
    EXPECT_EQ(log.back(), "f starts") << "runs of other sessions do not wait";
    none.open();
    ASSERT_TRUE(testing::spinUntil([&] { return e.finished && f.finished; }));
    EXPECT_FALSE(e.cancelled);
}

// The newest view of a run goes while older ones stay: the newest of those left is the latest
// again and is told so; an older view going changes nothing.
TEST(AttachFrames, TheNewestViewLeftIsTheLatest) {
    TerminalAttachFrames frames;
    const auto owner = ownerOf(runOf("s1"));
    int toldFirst = 0, toldSecond = 0;
    auto first = frames.registerViewer(owner);
    first->becameLatest = [&] { ++toldFirst; };
    auto second = frames.registerViewer(owner);
    second->becameLatest = [&] { ++toldSecond; };
    auto third = frames.registerViewer(owner);
    second.reset();
    EXPECT_EQ(frames.latestViewer(owner), third);
    EXPECT_EQ(toldFirst + toldSecond, 0);
    third.reset();
    EXPECT_EQ(frames.latestViewer(owner), first);
    EXPECT_EQ(toldFirst, 1);
    first.reset();
    EXPECT_EQ(frames.latestViewer(owner), nullptr);
    EXPECT_EQ(toldFirst, 1);
}

}  // namespace
}  // namespace quorlex::store

#include "TerminalPlacesTest.moc"
