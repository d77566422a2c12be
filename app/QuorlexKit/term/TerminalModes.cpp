// Modes: every parameter of SM/RM and DECSET/DECRST in order, the screen switches, mode
// reports (DECRQM) and the kitty keyboard flags kept per screen.
#include <string>

#include "term/Terminal.hpp"

namespace quorlex::term {

using quor_vt::VtSequence;

// Applies the parameters in order, so a later one can override an earlier one. Omitted parameters
// are skipped and not read as mode 0.
void Terminal::setModes(const VtSequence& seq, bool set) {
    for (std::size_t i = 0; i < seq.size(); ++i) {
        if (!seq.present(i)) continue;
        if (seq.marker() == '?') {
            setPrivateMode(seq.param(i), set);
        } else {
            setAnsiMode(seq.param(i), set);
        }
    }
}

void Terminal::setAnsiMode(std::uint32_t mode, bool set) {
    if (mode == 4) modes_.insert = set;
    if (mode == 20) modes_.newline = set;
}

void Terminal::setPrivateMode(std::uint32_t mode, bool set) {
    switch (mode) {
        case 1:
            modes_.applicationCursor = set;
            return;
        case 5:
            modes_.reverseVideo = set;
            // The flag affects cells that were not written to, so the whole screen has to be
            // redrawn.
            requestFullUpdate();
            return;
        case 6:
            // The flag changes before the move, so the home position is worked out under the new
            // mode.
            originMode_ = set;
            moveToOrigin(0, 0);
            return;
        case 7:
            modes_.autowrap = set;
            if (!set) clampColumn();
            return;
        case 25:
            modes_.cursorVisible = set;
            return;
        case 47:
            switchScreen(set, false);
            return;
        case 1047:
            // Leaving through 1047 blanks the alternate screen, and the test has to run before the
            // switch, while that screen is still active. A reset on the primary screen leaves the
            // alternate content alone.
            if (!set && alternateScreen()) alternate_.buffer->blankAll(eraseColor());
            switchScreen(set, false);
            return;
        case 1048:
            set ? saveCursor() : restoreCursor();
            return;
        case 1049:
            if (set) {
                // Saves only when coming from the primary screen, so setting 1049 twice does not
                // replace the saved cursor with one from the alternate screen.
                if (!alternateScreen()) saveCursor();
                switchScreen(true, true);
            } else {
                // The order matters: switchScreen copies the current cursor to the target screen
                // and would overwrite a position restored earlier.
                switchScreen(false, false);
                restoreCursor();
            }
            return;
        case 66:
            modes_.applicationKeypad = set;
            return;
        case 9:
        case 1000:
        case 1002:
        case 1003:
            // Any reset turns reporting off, whichever mode was on.
            modes_.mouseTracking = set ? static_cast<std::uint16_t>(mode) : 0;
            return;
        case 1005:
        case 1006:
        case 1015:
        case 1016:
            // As with mouse tracking, resetting one encoding clears whichever was chosen.
            modes_.mouseEncoding = set ? static_cast<std::uint16_t>(mode) : 0;
            return;
        case 1007:
            modes_.alternateScroll = set;
            return;
        case 2004:
            modes_.bracketedPaste = set;
            return;
        case 2026:
            modes_.synchronizedOutput = set;
            return;
        default:
            return;
    }
}

// Makes one screen active and carries the cursor over. Switching to the screen already shown does
// nothing unless clear is set; then it is blanked and redrawn again.
void Terminal::switchScreen(bool alternate, bool clear) {
    Screen* target = alternate ? &alternate_ : &primary_;
    if (clear) target->buffer->blankAll(eraseColor());
    if (target == active_ && !clear) return;
    if (target != active_) {
        // One cursor moves between the screens, as the program sees it.
        target->cursor = active_->cursor;
        active_ = target;
    }
    viewOffset_ = 0;
    requestFullUpdate();
}

// Answers with the mode number and its state: asking for ?25 while the cursor is visible returns
// "?25;1$y". Mode 1048 reports 0, as it is an action with no state to read back.
void Terminal::reportMode(const VtSequence& seq) {
    // 0: not recognised, 1: set, 2: reset.
    const std::uint32_t mode = seq.param(0);
    auto state = [](bool on) { return on ? 1u : 2u; };
    unsigned value = 0;
    if (seq.marker() != '?') {
        if (mode == 4) value = state(modes_.insert);
        if (mode == 20) value = state(modes_.newline);
        respond("\x1b[" + std::to_string(mode) + ";" + std::to_string(value) + "$y");
        return;
    }
    switch (mode) {
        case 1:
            value = state(modes_.applicationCursor);
            break;
        case 5:
            value = state(modes_.reverseVideo);
            break;
        case 6:
            value = state(originMode_);
            break;
        case 7:
            value = state(modes_.autowrap);
            break;
        case 25:
            value = state(modes_.cursorVisible);
            break;
        case 47:
        case 1047:
        case 1049:
            value = state(alternateScreen());
            break;
        case 66:
            value = state(modes_.applicationKeypad);
            break;
        case 9:
        case 1000:
        case 1002:
        case 1003:
            // Only one tracking mode is stored, so after setting 1000 and then 1002, a query for
            // 1000 reports reset. The encodings below work the same way.
            value = state(modes_.mouseTracking == mode);
            break;
        case 1005:
        case 1006:
        case 1015:
        case 1016:
            value = state(modes_.mouseEncoding == mode);
            break;
        case 1007:
            value = state(modes_.alternateScroll);
            break;
        case 2004:
            value = state(modes_.bracketedPaste);
            break;
        case 2026:
            value = state(modes_.synchronizedOutput);
            break;
        default:
            break;
    }
    respond("\x1b[?" + std::to_string(mode) + ";" + std::to_string(value) + "$y");
}

// Each screen has its own stack of keyboard flags, and the entry at depth holds the current ones.
// Entry 0 is the base, in use when nothing has been pushed.
void Terminal::keyboardSequence(const VtSequence& seq) {
    Screen& screen = *active_;
    auto& stack = screen.keyboard;
    std::size_t& depth = screen.keyboardDepth;
    // Keeps the low five bits, so 37 becomes 5.
    const auto flags = static_cast<std::uint8_t>(seq.param(0) & 0x1F);
    switch (seq.marker()) {
        case '>':
            // A full stack drops its oldest pushed entry.
            if (depth + 1 == stack.size()) {
                // Entry 0 stays and the others move down one place, overwriting entry 1. With 8
                // entries, 2 to 7 move to 1 to 6, and the new flags go into 7 with depth
                // unchanged.
                std::copy(stack.begin() + 2, stack.end(), stack.begin() + 1);
            } else {
                ++depth;
            }
            stack[depth] = flags;
            return;
        case '<': {
            std::size_t n = seq.count_param(0);
            // Popping as many entries as were pushed, or more, ends at the base, which also keeps
            // the unsigned depth from wrapping. At depth 2, popping 1 leaves 1, while popping 5
            // leaves 0.
            if (n >= depth) {
                depth = 0;
                stack[0] = 0;  // emptying the stack resets the flags
            } else {
                depth -= n;
            }
            return;
        }
        case '=': {
            // Changes the current entry without pushing: 1, the default, replaces the flags, 2
            // adds to them and 3 removes from them. With 5 stored, removing 1 leaves 4.
            std::uint32_t how = seq.param(1, 1);
            if (how == 1) stack[depth] = flags;
            if (how == 2) stack[depth] |= flags;
            if (how == 3) stack[depth] &= static_cast<std::uint8_t>(~flags);
            return;
        }
        case '?':
            respond("\x1b[?" + std::to_string(stack[depth]) + "u");
            return;
        default:
            return;
    }
}

}  // namespace quorlex::term
