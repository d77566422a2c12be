// Painting one terminal frame into the emulator: plain screen lines when the frame has no
// tail; otherwise only the bytes past the painted cursor when the frame continues the painted
// output, else a reset and the whole tail (or, for streams without usable cursors, what the
// tail replay says is new), each part at the grid the program wrote it for. The emulator's
// private modes are then forced to the ones the holder reports.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/SessionSnapshot.hpp"
#include "term/Terminal.hpp"
#include "term/TerminalReplay.hpp"

namespace quorlex::terminal {

// What a paint feeds into and resets; the canvas, or a plain emulator in tests.
class PaintTarget {
  public:
    virtual ~PaintTarget() = default;
    virtual term::Terminal& engine() = 0;
    virtual void resetEngine() = 0;
    virtual void feedEngine(std::string_view bytes) = 0;
    // Bytes of our own beside the program's output (term::Terminal::feedBeside), fed after
    // the paint has fed the program's bytes.
    virtual void feedEngineBeside(std::string_view bytes) { engine().feedBeside(bytes); }
};

// Kept between paints of one binding; a new binding starts from a default one.
struct PaintMemory {
    term::TerminalReplay replay;
    std::optional<std::vector<std::string>> plainLines;
    bool missingMouseNegotiation = false;
    // The alternate screen shows after a replay whose tail lost its start: the normal screen
    // behind it is mended from the holder's lines once the program leaves it.
    bool normalScreenUnknown = false;
    // The last grid of the session the engine followed.
    std::optional<TerminalGridMark> followedGrid;
};

struct FrameToPaint {
    const SessionSnapshot& frame;
    // The frame has a cursor whose instance does not begin with "legacy-".
    bool hasStreamCursor = false;
    std::optional<TerminalFrameCursor> previousCursor;
    bool modesChanged = false;
};

enum class Redraw { none, partial, full };

// The bytes that bring the emulator's private modes in line with the holder's.
std::string modeResyncBytes(const term::Terminal& engine, const SessionTerminalModes& modes);

// Paints a frame; `none` when nothing was fed.
Redraw paintFrame(PaintTarget& target, PaintMemory& memory, const FrameToPaint& paint);

// What a binding has painted so far; a new binding starts from a default one.
struct PaintedFrames {
    PaintMemory memory;
    std::optional<TerminalFrameCursor> cursor;
    std::optional<std::string> tail;
    std::optional<SessionTerminalModes> modes;
};

// The frame as the painter takes it, none when it repeats the painted cursor and modes (or,
// in a stream without cursors, the painted tail or lines); from now on it is the painted one.
std::optional<FrameToPaint> admitFrame(PaintedFrames& painted, const SessionSnapshot& frame);

}  // namespace quorlex::terminal
