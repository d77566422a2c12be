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
    return {false, tracking, encoding, alternateScroll};
}

// The first frame: "hello" from offset 0 to 5.
SessionSnapshot first(std::optional<SessionTerminalModes> modes = SessionTerminalModes{}) {
    return tailFrame("hello", TerminalFrameRange{at(5), {}, 5}, modes);
}

SessionSnapshot appended(std::string added, std::optional<SessionTerminalModes> modes,
                         TerminalFrameCursor after = at(5)) {
    SessionSnapshot s = tailFrame("hello" + added,
                                  TerminalFrameRange{at(5 + added.size()), after, 5}, modes);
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
    const std::vector<Case> cases = {
        {"first frame", std::nullopt, first(), "<reset>hello" + kAllOff, Redraw::full},
        {"first frame on the alternate screen", std::nullopt, first(alternate),
         "<reset>\x1b[?1049hhello" + kAllOff, Redraw::full},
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
        {"another geometry", first(), appended("abc", plain, at(5, 2)),
         "<reset>helloabc" + kAllOff, Redraw::full},
        {"after without an append",
         first(),
         tailFrame("helloabc", TerminalFrameRange{at(8), at(5), 8}, plain),
         "<reset>helloabc" + kAllOff,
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
                   {tailFrame(tail, TerminalFrameRange{at(size), {}, 1}), true, {}, false});
        EXPECT_EQ(target.fed.starts_with("<reset>\x1b[?1007l"), size == 65532);
        EXPECT_EQ(memory.missingMouseNegotiation, size == 65532);

        // Once the program turns mouse reporting on, the flag is cleared.
        SessionSnapshot next = tailFrame(tail + "\x1b[?1000h",
                                         TerminalFrameRange{at(size + 8), at(size), 1});
        next.frameAppend = "\x1b[?1000h";
        paintFrame(target, memory, {next, true, at(size), false});
        EXPECT_FALSE(memory.missingMouseNegotiation);
    }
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
    SessionSnapshot frame = tailFrame("\x1b[3;1Hthird", TerminalFrameRange{at(12), {}, 12});
    frame.screenLines = {"first \xE4\xB8\xAD", "second", "third", std::string(81, 'w')};
    paintFrame(target, memory, {frame, true, {}, false});
    const auto& engine = target.engine();
    EXPECT_EQ(engine.visibleLine(0)->text(), "first \xE4\xB8\xAD");
    EXPECT_EQ(engine.visibleLine(0)->cell(6).width, 2);
    EXPECT_EQ(engine.visibleLine(1)->text(), "second");
    EXPECT_EQ(engine.visibleLine(2)->text(), "third");
    // Wider than the screen: left alone.
    EXPECT_EQ(engine.visibleLine(3)->text(), "");
}

}  // namespace
}  // namespace quorlex::terminal
