// Frame painting and the mode resync.
#include "terminal/TerminalFramePainter.hpp"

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

}  // namespace

std::string modeResyncBytes(const term::Terminal& engine, const SessionTerminalModes& modes) {
    std::string bytes;
    if (engine.alternateScreen() != modes.alternateScreen)
        bytes += decset(1049, modes.alternateScreen);
    if (modes.alternateScroll) bytes += decset(1007, *modes.alternateScroll);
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
    memory.plainLines.reset();

    bool reset = true;
    std::string_view bytes = frame.ptyTail;
    if (paint.hasStreamCursor) {
        memory.replay.clear();
        if (continuesStream(paint)) {
            reset = false;
            bytes = *frame.frameAppend;
        }
    } else {
        const auto step = memory.replay.advance(frame.ptyTail);
        reset = step.reset;
        bytes = step.feed;
    }
    if (!paint.modesChanged && bytes.empty()) return Redraw::none;

    const auto& modes = frame.terminalModes;
    if (reset) {
        target.resetEngine();
        if (frame.ptyTail.size() >= kLongTail) target.feedEngine("\x1b[?1007l");
        memory.missingMouseNegotiation = !modes && term::lacksMouseNegotiation(frame.ptyTail);
        if (modes && modes->alternateScreen) target.feedEngine("\x1b[?1049h");
    }
    target.feedEngine(bytes);
    if (target.engine().modes().mouseTracking != 0) memory.missingMouseNegotiation = false;

    if (!modes) {
        if (!reset) return Redraw::partial;
        term::patchRows(target.engine(), frame.screenLines);
        return Redraw::full;
    }
    if (!reset && !paint.modesChanged) return Redraw::partial;
    memory.missingMouseNegotiation = false;
    const bool toggles = target.engine().alternateScreen() != modes->alternateScreen;
    target.feedEngine(modeResyncBytes(target.engine(), *modes));
    if (!reset && !toggles) return Redraw::partial;
    term::patchRows(target.engine(), frame.screenLines);
    return Redraw::full;
}

}  // namespace quorlex::terminal
