// Frame painting and the mode resync.
#include "terminal/TerminalFramePainter.hpp"

#include <algorithm>
#include <cctype>

#include "term/RowPatch.hpp"

namespace quorlex::terminal {
namespace {

constexpr std::size_t kLongTail = 65532;
const char* const kAllMouseOff = "\x1b[?9;1000;1002;1003;1005;1006;1015;1016l";

bool isTracking(std::uint16_t mode) {
    return mode == 9 || mode == 1000 || mode == 1002 || mode == 1003;
}

bool isEncoding(std::uint16_t mode) {
    return mode == 0 || mode == 1005 || mode == 1006 || mode == 1015 || mode == 1016;
}

std::string decset(unsigned mode, bool on) {
    return "\x1b[?" + std::to_string(mode) + (on ? "h" : "l");
}

Redraw paintPlainLines(PaintTarget& target, PaintMemory& memory, const SessionSnapshot& frame) {
    if (memory.plainLines == frame.screenLines) return Redraw::none;
    if (!memory.plainLines) {
        memory.replay.clear();
        target.resetEngine();
    }
    std::string text = "\x1b[H\x1b[2J";
    for (std::size_t i = 0; i < frame.screenLines.size(); ++i) {
        if (i > 0) text += "\r\n";
        text += term::strippingControlCharacters(frame.screenLines[i]);
    }
    target.feedEngine(text);
    memory.plainLines = frame.screenLines;
    return Redraw::full;
}

bool continuesStream(const FrameToPaint& paint) {
    const auto& range = paint.frame.frameRange;
    return paint.previousCursor && range && range->after && *range->after == *paint.previousCursor &&
           paint.frame.frameAppend;
}

// The output offset at which the frame's tail starts.
std::uint64_t tailStart(const SessionSnapshot& frame) {
    const std::uint64_t end = frame.frameRange->cursor.offset;
    return end - std::min<std::uint64_t>(end, frame.ptyTail.size());
}

// A frame of the painted run whose tail still holds the painted cursor: what follows the
// cursor is all there is to feed, however the frame was asked for (after a break of the
// stream, or a fit that fetched past the painted frame).
std::optional<std::uint64_t> continuesByOffset(const FrameToPaint& paint) {
    const auto& range = paint.frame.frameRange;
    const auto& before = paint.previousCursor;
    if (!before || !range || before->instance != range->cursor.instance) return std::nullopt;
    if (!before->verbatim || !range->cursor.verbatim) return std::nullopt;
    if (before->offset < tailStart(paint.frame) || before->offset > range->cursor.offset)
        return std::nullopt;
    return before->offset;
}

// Calls `visit` with each switch of screens in the tail (true: into the alternate one), in
// order, until it returns false.
template <class Visit>
void eachScreenSwitch(std::string_view tail, Visit&& visit) {
    for (std::size_t at = tail.find("\x1b[?"); at != std::string_view::npos;
         at = tail.find("\x1b[?", at + 3)) {
        std::size_t end = at + 3;
        while (end < tail.size() && (std::isdigit(static_cast<unsigned char>(tail[end])) ||
                                     tail[end] == ';'))
            ++end;
        if (end == tail.size()) break;
        if (tail[end] != 'h' && tail[end] != 'l') continue;
        for (std::size_t p = at + 3; p <= end;) {
            const std::size_t stop = std::min(tail.find(';', p), end);
            const std::string_view mode = tail.substr(p, stop - p);
            if ((mode == "47" || mode == "1047" || mode == "1049") && !visit(tail[end] == 'h'))
                return;
            p = stop + 1;
        }
    }
}

// Whether the tail was written inside the alternate screen from its first byte: its first
// switch of screens leaves the alternate one, or it has none and the alternate one shows.
bool startsInAlternateScreen(std::string_view tail, bool alternateNow) {
    std::optional<bool> first;
    eachScreenSwitch(tail, [&](bool on) {
        first = on;
        return false;
    });
    return first ? !*first : alternateNow;
}

bool entersAlternateScreen(std::string_view tail) {
    bool enters = false;
    eachScreenSwitch(tail, [&](bool on) {
        enters = on;
        return !on;
    });
    return enters;
}

// Feeds `bytes`, which begin at output offset `from`, with the engine at the grid each part
// was written for (after a reset, from the grid in effect at `from`). The engine stays at the
// grid the program wrote for last: a view whose own grid differs (one that is not the newest
// of the run) shows the session's screen clipped or with room to spare, never reflowed. A grid
// already followed is not followed again, so a view's own resize ahead of the session's stands.
void feedAtTheirGrids(PaintTarget& target, PaintMemory& memory, const TerminalFrameRange& range,
                      std::string_view bytes, std::uint64_t from, bool reset) {
    term::Terminal& engine = target.engine();
    if (reset) memory.followedGrid.reset();
    // Marks after the followed one are new. When it left the list, those at or after its offset
    // are: the holder keeps one mark per offset, so a grid taken before any output there (another
    // view's fit) replaces the one this view followed.
    const auto& marks = range.grids;
    const auto known = memory.followedGrid
                           ? std::find(marks.begin(), marks.end(), *memory.followedGrid)
                           : marks.end();
    auto isNew = [&, followed = memory.followedGrid](const TerminalGridMark& grid) {
        if (!followed) return true;
        if (known != marks.end()) return &grid > &*known;
        return grid.offset >= followed->offset;
    };
    auto follow = [&](const TerminalGridMark& grid) {
        if (isNew(grid)) engine.resize(grid.cols, grid.rows);
        memory.followedGrid = grid;
    };
    for (const TerminalGridMark& grid : range.grids) {
        if (grid.offset < from) {
            if (reset) follow(grid);
            continue;
        }
        if (grid.offset > from + bytes.size()) break;
        const std::size_t cut = static_cast<std::size_t>(grid.offset - from);
        if (cut > 0) target.feedEngine(bytes.substr(0, cut));
        bytes.remove_prefix(cut);
        from = grid.offset;
        follow(grid);
    }
    if (!bytes.empty()) target.feedEngine(bytes);
}

// Whether the replayed tail holds the session's whole output, so that the replay alone is
// the screen: the holder's reduced lines can only make it worse then.
bool holdsAllOutput(const SessionSnapshot& frame) {
    return frame.frameRange && frame.frameRange->cursor.verbatim &&
           frame.frameRange->cursor.offset == frame.ptyTail.size();
}

void patchFromLines(PaintTarget& target, const SessionSnapshot& frame) {
    if (!holdsAllOutput(frame))
        term::patchRows(target.engine(), frame.screenLines, frame.screenStyles);
}

// The row the holder's cursor is on, from its state; none without a state.
std::optional<unsigned> heldCursorRow(const term::Terminal& engine, const std::string& state) {
    if (state.empty()) return std::nullopt;
    term::TerminalOptions options;
    options.cols = engine.cols();
    options.rows = engine.rows();
    options.scrollback = 0;
    term::Terminal scratch(options);
    scratch.setOutputHook([](std::string_view) {});
    scratch.feed(state);
    return scratch.cursorRow();
}

// The program has left an alternate screen whose normal screen the tail did not hold: what was
// written on the normal screen starts too high, where the real terminal had it lower, as far as
// the holder's cursor is below the replay's. What was written moves down by that much, with the
// cursor, and the rows take the holder's text and looks where they differ.
void mendNormalScreen(PaintTarget& target, const SessionSnapshot& frame) {
    term::Terminal& engine = target.engine();
    const auto held = heldCursorRow(engine, frame.tailState);
    if (held && *held > engine.cursorRow()) {
        const unsigned down = *held - engine.cursorRow();
        target.feedEngineBeside("\x1b[H\x1b[" + std::to_string(down) + "L\x1b[" +
                                std::to_string(*held + 1) + ";" +
                                std::to_string(engine.cursorColumn() + 1) + "H");
    }
    term::patchRows(engine, frame.screenLines, frame.screenStyles);
}

// Feeds the holder's state of the tail's end. The holder's cursor wins, since the lost start
// may have moved what the replay wrote; but a wrap the replay has not pending on that row is
// not made pending (the holder's reduced model may keep one the program's terminal dropped).
// A pending wrap comes as the holder's last character written again: the replay's cells stay
// (the holder may keep that character wrong), and only the wrap is taken from it.
void applyTailState(PaintTarget& target, const std::string& state) {
    if (state.empty()) return;
    term::Terminal& engine = target.engine();
    const unsigned row = engine.cursorRow(), col = engine.cursorColumn();
    // Writing there may also split a wide character just before it.
    const unsigned cols = engine.cols(), kept = std::min(3u, cols);
    std::vector<term::Cell> lastCells;
    for (unsigned r = 0; r < engine.rows(); ++r)
        for (unsigned c = cols - kept; c < cols; ++c)
            lastCells.push_back(engine.visibleLine(r) ? engine.cell(c, r) : term::Cell{});
    target.feedEngineBeside(state);
    if (engine.cursorColumn() < cols) return;
    if (term::Line* line = engine.visibleLine(engine.cursorRow())) {
        for (unsigned c = cols - kept; c < cols; ++c)
            line->setCell(c, lastCells[engine.cursorRow() * kept + c - (cols - kept)]);
        engine.requestFullUpdate();
    }
    if (col >= cols || engine.cursorRow() != row) return;
    const unsigned shown = engine.originMode() ? row - std::min(row, engine.scrollTop()) : row;
    target.feedEngineBeside("\x1b[" + std::to_string(shown + 1) + ";" +
                            std::to_string(engine.cols()) + "H");
}

}  // namespace

std::string modeResyncBytes(const term::Terminal& engine, const SessionTerminalModes& modes) {
    std::string bytes;
    if (engine.alternateScreen() != modes.alternateScreen)
        bytes += decset(1049, modes.alternateScreen);
    if (modes.alternateScroll) bytes += decset(1007, *modes.alternateScroll);
    // A tail that lost the program's hiding of the cursor would show it again.
    if (modes.cursorVisible && engine.modes().cursorVisible != *modes.cursorVisible)
        bytes += decset(25, *modes.cursorVisible);
    bytes += kAllMouseOff;
    if (isEncoding(modes.mouseEncoding) && isTracking(modes.mouseTracking)) {
        if (modes.mouseEncoding != 0) bytes += decset(modes.mouseEncoding, true);
        bytes += decset(modes.mouseTracking, true);
    }
    return bytes;
}

Redraw paintFrame(PaintTarget& target, PaintMemory& memory, const FrameToPaint& paint) {
    const SessionSnapshot& frame = paint.frame;
    if (frame.ptyTail.empty()) return paintPlainLines(target, memory, frame);
    // Plain lines on the screen are no replay of the output: nothing goes on from them.
    const bool showsOutput = !memory.plainLines;
    memory.plainLines.reset();

    bool reset = true;
    std::string_view bytes = frame.ptyTail;
    std::uint64_t from = 0;
    if (paint.hasStreamCursor) {
        memory.replay.clear();
        from = tailStart(frame);
        if (showsOutput && continuesStream(paint)) {
            reset = false;
            bytes = *frame.frameAppend;
            from = frame.frameRange->cursor.offset - bytes.size();
        } else if (const auto cursor = showsOutput ? continuesByOffset(paint) : std::nullopt) {
            reset = false;
            bytes.remove_prefix(static_cast<std::size_t>(*cursor - from));
            from = *cursor;
        }
    } else {
        const auto step = memory.replay.advance(frame.ptyTail);
        reset = step.reset;
        bytes = step.feed;
    }
    if (!paint.modesChanged && bytes.empty()) {
        // The session's grid changed with no output yet: the screen shows at the new grid.
        if (!paint.hasStreamCursor || reset) return Redraw::none;
        const auto before = memory.followedGrid;
        feedAtTheirGrids(target, memory, *frame.frameRange, bytes, from, false);
        return memory.followedGrid == before ? Redraw::none : Redraw::full;
    }

    const auto& modes = frame.terminalModes;
    if (reset) {
        memory.normalScreenUnknown = false;
        target.resetEngine();
        if (frame.ptyTail.size() >= kLongTail) target.feedEngine("\x1b[?1007l");
        memory.missingMouseNegotiation = !modes && term::lacksMouseNegotiation(frame.ptyTail);
        // A tail that enters the alternate screen itself must start on the normal one, or the
        // normal screen's lines go to the alternate screen and are lost when it closes.
        if (modes && !holdsAllOutput(frame)) {
            if (startsInAlternateScreen(frame.ptyTail, modes->alternateScreen))
                target.feedEngine("\x1b[?1049h");
            // Whatever the tail lost of the normal screen shows again when the alternate one
            // is left: a tail that lost its start says little of it.
            memory.normalScreenUnknown =
                target.engine().alternateScreen() || entersAlternateScreen(frame.ptyTail);
        }
    }
    if (paint.hasStreamCursor)
        feedAtTheirGrids(target, memory, *frame.frameRange, bytes, from, reset);
    else
        target.feedEngine(bytes);
    if (target.engine().modes().mouseTracking != 0) memory.missingMouseNegotiation = false;
    // The holder's lines are the normal screen's once its modes say so too.
    const bool leftUnknownAlternate = memory.normalScreenUnknown && modes &&
                                      !modes->alternateScreen && !target.engine().alternateScreen();
    if (leftUnknownAlternate) {
        memory.normalScreenUnknown = false;
        mendNormalScreen(target, frame);
    }
    const Redraw painted = leftUnknownAlternate ? Redraw::full : Redraw::partial;

    if (!modes) {
        if (!reset) return painted;
        patchFromLines(target, frame);
        return Redraw::full;
    }
    if (!reset && !paint.modesChanged) return painted;
    memory.missingMouseNegotiation = false;
    const bool toggles = target.engine().alternateScreen() != modes->alternateScreen;
    // Beside the tail, not in it: the tail may end inside a sequence the program has not
    // finished writing.
    target.feedEngineBeside(modeResyncBytes(target.engine(), *modes));
    // What the lost start set and the tail did not set again (the pen, the margins, the saved
    // cursor, ...) as the holder has it.
    if (reset && !holdsAllOutput(frame)) applyTailState(target, frame.tailState);
    if (!reset && !toggles) return painted;
    patchFromLines(target, frame);
    return Redraw::full;
}

std::optional<FrameToPaint> admitFrame(PaintedFrames& painted, const SessionSnapshot& frame) {
    const bool cursorMode =
        frame.frameRange && !frame.frameRange->cursor.instance.starts_with("legacy-");
    const auto oldCursor = painted.cursor;
    painted.cursor = frame.frameRange ? std::optional(frame.frameRange->cursor) : std::nullopt;
    const bool modesChanged = painted.modes != frame.terminalModes;
    if (!modesChanged) {
        if (painted.cursor && oldCursor == painted.cursor) return std::nullopt;
        if (!cursorMode && painted.tail == frame.ptyTail &&
            (!frame.ptyTail.empty() || painted.memory.plainLines == frame.screenLines))
            return std::nullopt;
    }
    painted.tail = frame.ptyTail;
    painted.modes = frame.terminalModes;
    return FrameToPaint{frame, cursorMode, oldCursor, modesChanged};
}

}  // namespace quorlex::terminal
