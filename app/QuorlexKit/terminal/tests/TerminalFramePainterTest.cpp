// Frame painting as a table: the frame painted before, the frame now, and the exact bytes fed
// (with the resets between them) and the redraw asked for. A plain emulator stands in for the
// canvas, so the modes the painter reads are the ones the fed bytes really set.
#include <gtest/gtest.h>

#include "terminal/TerminalFramePainter.hpp"

namespace quorlex::terminal {
namespace {

class RecordingTarget : public PaintTarget {
  public:
    term::Terminal& engine() override { return engine_; }
    void resetEngine() override {
        engine_.reset();
        fed += "<reset>";
    }
    void feedEngine(std::string_view bytes) override {
        engine_.feed(bytes);
        fed += bytes;
    }
    void feedEngineBeside(std::string_view bytes) override {
        engine_.feedBeside(bytes);
        fed += bytes;
    }
    std::string fed;

  private:
    term::Terminal engine_;
};

const std::string kAllOff = "\x1b[?9;1000;1002;1003;1005;1006;1015;1016l";

TerminalFrameCursor at(std::uint64_t offset, std::uint64_t geometry = 1,
                       std::string instance = "run") {
    return {std::move(instance), offset, geometry, true};
}

SessionSnapshot tailFrame(std::string tail, std::optional<TerminalFrameRange> range,
                          std::optional<SessionTerminalModes> modes = {}) {
    SessionSnapshot s;
    s.id = "s1";
    s.ptyTail = std::move(tail);
    s.frameRange = std::move(range);
    s.terminalModes = modes;
    return s;
}

SessionTerminalModes mouse(std::uint16_t tracking, std::uint16_t encoding,
                           std::optional<bool> alternateScroll = {}) {
    return {false, tracking, encoding, alternateScroll, {}};
}

// The first frame: "hello" from offset 0 to 5.
SessionSnapshot first(std::optional<SessionTerminalModes> modes = SessionTerminalModes{}) {
    return tailFrame("hello", TerminalFrameRange{at(5), {}, 5, {}}, modes);
}

// A tail of 200 bytes and more that kept only its last ones.
SessionSnapshot cut(std::string tail, std::optional<SessionTerminalModes> modes) {
    const std::uint64_t end = 200 + tail.size();
    return tailFrame(std::move(tail), TerminalFrameRange{at(end), {}, 5, {}}, modes);
}

SessionSnapshot appended(std::string added, std::optional<SessionTerminalModes> modes,
                         TerminalFrameCursor after = at(5)) {
    SessionSnapshot s = tailFrame("hello" + added,
                                  TerminalFrameRange{at(5 + added.size()), after, 5, {}}, modes);
    s.frameAppend = added;
    return s;
}

struct Case {
    const char* name;
    std::optional<SessionSnapshot> before;
    SessionSnapshot frame;
    std::string fed;
    Redraw redraw;
};

// Paints `frame` after `before` the way the coordinator would.
std::pair<std::string, Redraw> paintAfter(const std::optional<SessionSnapshot>& before,
                                          const SessionSnapshot& frame) {
    RecordingTarget target;
    PaintMemory memory;
    std::optional<TerminalFrameCursor> cursor;
    std::optional<SessionTerminalModes> modes;
    if (before) {
        paintFrame(target, memory, {*before, true, {}, true});
        cursor = before->frameRange->cursor;
        modes = before->terminalModes;
    }
    target.fed.clear();
    const bool streams =
        frame.frameRange && !frame.frameRange->cursor.instance.starts_with("legacy-");
    const Redraw redraw = paintFrame(target, memory, {frame, streams, cursor, modes != frame.terminalModes});
    return {target.fed, redraw};
}

TEST(TerminalFramePainter, FeedsTheBytesEachFrameCalls) {
    const SessionTerminalModes plain{};
    SessionTerminalModes alternate{};
    alternate.alternateScreen = true;
    SessionTerminalModes hidden{}, shown{};
    hidden.cursorVisible = false;
    shown.cursorVisible = true;
    const std::vector<Case> cases = {
        {"first frame", std::nullopt, first(), "<reset>hello" + kAllOff, Redraw::full},
        // A tail that lost its start begins on the screen its first switch leaves.
        {"cut tail on the alternate screen", std::nullopt, cut("hello", alternate),
         "<reset>\x1b[?1049hhello" + kAllOff, Redraw::full},
        {"cut tail that opens the alternate screen", std::nullopt,
         cut("ab\x1b[?25;1049hcd", alternate), "<reset>ab\x1b[?25;1049hcd" + kAllOff,
         Redraw::full},
        {"cut tail that leaves the alternate screen", std::nullopt,
         cut("ab\x1b[?1049lcd", plain), "<reset>\x1b[?1049hab\x1b[?1049lcd" + kAllOff,
         Redraw::full},
        // The cursor is set only where the replay left it otherwise than the holder has it.
        {"cut tail that lost the hiding of the cursor", std::nullopt, cut("hello", hidden),
         "<reset>hello\x1b[?25l" + kAllOff, Redraw::full},
        {"cut tail that hides the cursor itself", std::nullopt, cut("ab\x1b[?25lcd", hidden),
         "<reset>ab\x1b[?25lcd" + kAllOff, Redraw::full},
        {"cursor shown again", cut("ab\x1b[?25lcd", hidden),
         tailFrame("ab\x1b[?25lcd", TerminalFrameRange{at(210), {}, 5, {}}, shown),
         "\x1b[?25h" + kAllOff, Redraw::partial},
        {"continuation", first(), appended("abc", plain), "abc", Redraw::partial},
        {"empty continuation", first(), appended("", plain), "", Redraw::none},
        {"mouse modes change",
         first(),
         appended("", mouse(1002, 1006, true)),
         "\x1b[?1007h" + kAllOff + "\x1b[?1006h\x1b[?1002h",
         Redraw::partial},
        {"tracking without encoding", first(), appended("", mouse(1000, 0)),
         kAllOff + "\x1b[?1000h", Redraw::partial},
        {"unknown tracking", first(), appended("", mouse(1001, 1006)), kAllOff, Redraw::partial},
        {"unknown encoding", first(), appended("", mouse(1000, 1007)), kAllOff, Redraw::partial},
        // A frame of the painted run whose tail holds the painted cursor goes on from it.
        {"after from another geometry", first(), appended("abc", plain, at(5, 2)), "abc",
         Redraw::partial},
        {"after without an append", first(),
         tailFrame("helloabc", TerminalFrameRange{at(8), at(5), 8, {}}, plain), "abc",
         Redraw::partial},
        {"whole frame of the painted run", first(),
         tailFrame("helloabc", TerminalFrameRange{at(8, 3), {}, 8, {}}, plain), "abc",
         Redraw::partial},
        {"frame of another run", first(),
         tailFrame("other", TerminalFrameRange{at(5, 1, "run-2"), {}, 5, {}}, plain),
         "<reset>other" + kAllOff, Redraw::full},
        {"tail past the painted cursor", first(), cut("xyz", plain), "<reset>xyz" + kAllOff,
         Redraw::full},
        {"screen toggled by the modes", first(), appended("", alternate),
         "\x1b[?1049h" + kAllOff, Redraw::full},
        {"no modes reported", std::nullopt, first(std::nullopt), "<reset>hello", Redraw::full},
        {"continuation without modes", first(std::nullopt), appended("abc", std::nullopt), "abc",
         Redraw::partial},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [fed, redraw] = paintAfter(c.before, c.frame);
        EXPECT_EQ(fed, c.fed);
        EXPECT_EQ(redraw, c.redraw);
    }
}

TEST(TerminalFramePainter, LongTailsStartWithAlternateScrollOffAndMayLackMouseSetup) {
    for (const std::size_t size : {std::size_t{65531}, std::size_t{65532}}) {
        SCOPED_TRACE(size);
        std::string tail = "\x1b[?2026h";
        tail.resize(size, 'x');
        RecordingTarget target;
        PaintMemory memory;
        paintFrame(target, memory,
                   {tailFrame(tail, TerminalFrameRange{at(size), {}, 1, {}}), true, {}, false});
        EXPECT_EQ(target.fed.starts_with("<reset>\x1b[?1007l"), size == 65532);
        EXPECT_EQ(memory.missingMouseNegotiation, size == 65532);

        // Once the program turns mouse reporting on, the flag is cleared.
        SessionSnapshot next = tailFrame(tail + "\x1b[?1000h",
                                         TerminalFrameRange{at(size + 8), at(size), 1, {}});
        next.frameAppend = "\x1b[?1000h";
        paintFrame(target, memory, {next, true, at(size), false});
        EXPECT_FALSE(memory.missingMouseNegotiation);
    }
}

// The session took 8x3 after "hello", then another view's 6x2 before any more output: the
// holder keeps only the later mark at offset 5, and a view that followed the first follows it,
// with and without output after it.
TEST(TerminalFramePainter, AGridTakenBeforeAnyOutputAtItsOffsetIsFollowed) {
    RecordingTarget target;
    PaintMemory memory;
    SessionSnapshot before = tailFrame("hello", TerminalFrameRange{at(5, 1), {}, 5, {}});
    before.frameRange->grids = {{0, 10, 3}, {5, 8, 3}};
    paintFrame(target, memory, {before, true, {}, true});
    ASSERT_EQ(target.engine().cols(), 8u);

    SessionSnapshot resized = tailFrame("hello", TerminalFrameRange{at(5, 2), at(5, 1), 5, {}});
    resized.frameAppend = std::string();
    resized.frameRange->grids = {{0, 10, 3}, {5, 6, 2}};
    paintFrame(target, memory, {resized, true, before.frameRange->cursor, false});
    EXPECT_EQ(target.engine().cols(), 6u);
    EXPECT_EQ(target.engine().rows(), 2u);

    SessionSnapshot more = tailFrame("helloXY", TerminalFrameRange{at(7, 2), at(5, 2), 5, {}});
    more.frameAppend = "XY";
    more.frameRange->grids = {{0, 10, 3}, {5, 6, 2}};
    paintFrame(target, memory, {more, true, resized.frameRange->cursor, false});
    EXPECT_EQ(target.engine().cols(), 6u);
    EXPECT_EQ(target.engine().rows(), 2u);
}

TEST(TerminalFramePainter, PlainLinesAreDrawnOncePerChange) {
    RecordingTarget target;
    PaintMemory memory;
    paintFrame(target, memory, {first(), true, {}, true});
    SessionSnapshot lines = tailFrame("", std::nullopt);
    lines.screenLines = {"a\x07" "b", "c"};
    target.fed.clear();
    EXPECT_EQ(paintFrame(target, memory, {lines, false, {}, false}), Redraw::full);
    EXPECT_EQ(target.fed, "<reset>\x1b[H\x1b[2Jab\r\nc");
    EXPECT_EQ(target.engine().visibleLine(0)->text(), "ab");
    target.fed.clear();
    EXPECT_EQ(paintFrame(target, memory, {lines, false, {}, false}), Redraw::none);
    EXPECT_EQ(target.fed, "");
    lines.screenLines = {"d"};
    EXPECT_EQ(paintFrame(target, memory, {lines, false, {}, false}), Redraw::full);
    EXPECT_EQ(target.fed, "\x1b[H\x1b[2Jd");
    // The lines are no replay of the output: a tail after them starts from a clean screen.
    target.fed.clear();
    EXPECT_EQ(paintFrame(target, memory, {appended("abc", SessionTerminalModes{}), true, at(5), false}),
              Redraw::full);
    EXPECT_EQ(target.fed, "<reset>helloabc" + kAllOff);
}

TEST(TerminalFramePainter, LegacyTailsFeedOnlyWhatIsNew) {
    RecordingTarget target;
    PaintMemory memory;
    const auto legacy = [](std::string tail) {
        return tailFrame(std::move(tail), std::nullopt);
    };
    paintFrame(target, memory, {legacy("prompt$ "), false, {}, false});
    target.fed.clear();
    EXPECT_EQ(paintFrame(target, memory, {legacy("prompt$ ls"), false, {}, false}),
              Redraw::partial);
    EXPECT_EQ(target.fed, "ls");
    target.fed.clear();
    EXPECT_EQ(paintFrame(target, memory, {legacy("prompt$ ls"), false, {}, false}), Redraw::none);
    EXPECT_EQ(paintFrame(target, memory, {legacy("other"), false, {}, false}), Redraw::full);
    EXPECT_EQ(target.fed, "<reset>other");
}

TEST(TerminalFramePainter, RowPatchingRewritesOnlyRowsThatDiffer) {
    RecordingTarget target;
    PaintMemory memory;
    // The tail lost the start of its screen: the rows the holder reports put it back.
    const std::string tail = "\x1b[3;1Hthird \x1b[31mcafe\xCC\x81\x1b[0m\r\n\x1b[1mtoken sk-abc";
    SessionSnapshot frame =
        tailFrame(tail, TerminalFrameRange{at(100 + tail.size()), {}, 12, {}});
    frame.screenLines = {"first \xE4\xB8\xAD", "second", "third cafe", "[REDACTED]",
                         std::string(81, 'w')};
    paintFrame(target, memory, {frame, true, {}, false});
    const auto& engine = target.engine();
    EXPECT_EQ(engine.visibleLine(0)->text(), "first \xE4\xB8\xAD");
    EXPECT_EQ(engine.visibleLine(0)->cell(6).width, 2);
    EXPECT_EQ(engine.visibleLine(1)->text(), "second");
    // A row that differs by marks alone, or that the holder masks, is the program's.
    EXPECT_EQ(engine.visibleLine(2)->text(), "third cafe\xCC\x81");
    EXPECT_EQ(engine.visibleLine(2)->cell(6).attributes.foreground, term::Color::palette(1));
    EXPECT_EQ(engine.visibleLine(3)->text(), "token sk-abc");
    // Wider than the screen: left alone.
    EXPECT_EQ(engine.visibleLine(4)->text(), "");

    // A tail that holds the session's whole output is the screen as it stands.
    RecordingTarget whole;
    frame.frameRange->cursor.offset = tail.size();
    PaintMemory fresh;
    paintFrame(whole, fresh, {frame, true, {}, false});
    EXPECT_EQ(whole.engine().visibleLine(0)->text(), "");
}

// The holder's state leaves a wrap pending by writing its own last character again, which its
// reduced model may keep wrong: the replayed cells stay, and only the wrap is taken.
TEST(TerminalFramePainter, AWrapPendingInTheHoldersStateKeepsTheReplayedCells) {
    const std::string row = std::string(78, 'a');
    const struct {
        const char* name;
        std::string tail;
        std::string shown;
        bool wraps;
    } cases[] = {
        {"pending in the replay too", row + "aa", row + "aa", true},
        {"a wide character before it", row + "\xE4\xB8\xAD", row + "\xE4\xB8\xAD", true},
        {"not pending in the replay", row + "aa\r", row + "aa", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingTarget target;
        PaintMemory memory;
        SessionSnapshot frame = cut(c.tail, SessionTerminalModes{});
        frame.tailState = "\x1b[1;80H\x1b[0mZ\x1b[0m";
        paintFrame(target, memory, {frame, true, {}, false});
        term::Terminal& engine = target.engine();
        EXPECT_EQ(engine.visibleLine(0)->text(), c.shown);
        if (c.wraps) {
            engine.feed("b");
            EXPECT_EQ(engine.visibleLine(1)->text(), "b");
        }
    }
}

TEST(TerminalFramePainter, PartsOfTheTailArePaintedAtTheirGrids) {
    // "abcde" was written at 4 columns and wrapped there; "XY" followed at 10 columns.
    term::Terminal straight(term::TerminalOptions{4, 2, 100, {}});
    straight.feed("abcde");
    straight.resize(10, 3);
    straight.feed("XY");

    RecordingTarget target;
    target.engine().resize(10, 3);
    PaintMemory memory;
    SessionSnapshot frame = tailFrame("abcdeXY", TerminalFrameRange{at(7), {}, 7, {}});
    frame.frameRange->grids = {{0, 4, 2}, {5, 10, 3}};
    paintFrame(target, memory, {frame, true, {}, true});
    for (unsigned r = 0; r < 3; ++r)
        EXPECT_EQ(target.engine().visibleLine(r)->text(), straight.visibleLine(r)->text()) << r;
    EXPECT_EQ(target.engine().cols(), 10u);
    EXPECT_EQ(target.engine().cursorRow(), straight.cursorRow());
}

TEST(TerminalFramePainter, ModesAreSetBesideASequenceCutInTwo) {
    RecordingTarget target;
    PaintMemory memory;
    SessionSnapshot half = tailFrame("a\x1b[3", TerminalFrameRange{at(4), {}, 4, {}},
                                     mouse(1000, 1006));
    paintFrame(target, memory, {half, true, {}, true});
    EXPECT_EQ(target.engine().modes().mouseTracking, 1000);
    SessionSnapshot rest = tailFrame("a\x1b[31mX", TerminalFrameRange{at(8), at(4), 8, {}},
                                     mouse(1000, 1006));
    rest.frameAppend = "1mX";
    paintFrame(target, memory, {rest, true, at(4), false});
    EXPECT_EQ(target.engine().visibleLine(0)->text(), "aX");
    EXPECT_EQ(target.engine().cell(1, 0).attributes.foreground, term::Color::palette(1));
}

}  // namespace
}  // namespace quorlex::terminal
