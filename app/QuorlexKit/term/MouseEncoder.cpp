// Mouse report encoding.
#include "term/MouseEncoder.hpp"

#include "protocol/utf8.hpp"
#include "term/KeyEncoder.hpp"

#include <vector>

namespace quorlex::term {
namespace {

bool isWheel(MouseButton b) {
    // Depends on the four wheel buttons being contiguous in MouseButton, with WheelUp first and
    // WheelRight last.
    return b >= MouseButton::WheelUp && b <= MouseButton::WheelRight;
}

// The codes leave bits 4, 8, 16 and 32 clear, because encodeMouse adds the modifiers and the
// motion mark there.
unsigned buttonCode(MouseButton b) {
    switch (b) {
        case MouseButton::Left:
            return 0;
        case MouseButton::Middle:
            return 1;
        case MouseButton::Right:
            return 2;
        case MouseButton::None:
            return 3;
        case MouseButton::WheelUp:
            return 64;
        case MouseButton::WheelDown:
            return 65;
        case MouseButton::WheelLeft:
            return 66;
        case MouseButton::WheelRight:
            return 67;
        case MouseButton::Back:
            return 128;
        case MouseButton::Forward:
            return 129;
    }
    return 3;
}

bool reported(const MouseEvent& e, std::uint16_t tracking) {
    switch (tracking) {
        case 9:  // presses of the three buttons only
            // The comparison needs Left, Middle and Right to come before the other buttons in the
            // enumeration.
            return e.action == MouseAction::Press && e.button <= MouseButton::Right;
        case 1000:
            return e.action != MouseAction::Motion;
        case 1002:
            // Motion counts only while a button is held; mode 1003 also reports bare motion, whose
            // code is 3 + 32 = 35.
            return e.action != MouseAction::Motion || e.button != MouseButton::None;
        case 1003:
            return true;
        default:
            return false;
    }
}

// One coordinate of the X10 and UTF-8 encodings: 32 + position + 1 in a byte or a character.
bool appendPosition(std::string& out, unsigned position, bool utf8) {
    // Position 0 becomes 33. A single byte reaches position 222 (255), and the UTF-8 form reaches
    // 2014 (2047, the last two-byte character).
    unsigned value = 32 + position + 1;
    if (!utf8) {
        if (value > 255) return false;
        out += static_cast<char>(value);
        return true;
    }
    if (value > 2047) return false;
    quor_protocol::utf8::utf8_encode(out, value);
    return true;
}

// Length of one report at `at`, for each way it may be read; the X10 and UTF-8 forms can
// overlap, so every reading is offered.
void reportLengths(std::string_view t, std::size_t at, std::vector<std::size_t>& out) {
    if (t.substr(at, 2) != "\x1b[") return;
    std::size_t i = at + 2;
    if (i < t.size() && t[i] == 'M') {
        // Three values, each a byte from 32 or a two-byte UTF-8 character.
        std::vector<std::size_t> ends{i + 1};
        // Holds every offset where the values read so far may end. After ESC [ M, the bytes space,
        // C3, A9, "!" give lengths 6 (C3 and A9 as two values) and 7 (C3 A9 as one character). If
        // no reading fits, the list runs empty and nothing is offered.
        for (int value = 0; value < 3; ++value) {
            std::vector<std::size_t> next;
            for (std::size_t e : ends) {
                if (e < t.size() && static_cast<unsigned char>(t[e]) >= 32) next.push_back(e + 1);
                if (e + 1 < t.size() && (static_cast<unsigned char>(t[e]) & 0xE0) == 0xC0 &&
                    (static_cast<unsigned char>(t[e + 1]) & 0xC0) == 0x80)
                    next.push_back(e + 2);
            }
            ends = std::move(next);
        }
        for (std::size_t e : ends) out.push_back(e - at);
        return;
    }
    // Without "<" the same three numbers are read as the 1015 form, which ends only in "M"; the
    // SGR form also accepts "m" for a release.
    const bool sgr = i < t.size() && t[i] == '<';
    if (sgr) ++i;
    for (int field = 0; field < 3; ++field) {
        const std::size_t digits = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        // Each field needs one to six digits.
        if (i == digits || i - digits > 6) return;
        if (field < 2) {
            if (i >= t.size() || t[i] != ';') return;
            ++i;
        }
    }
    if (i < t.size() && (t[i] == 'M' || (sgr && t[i] == 'm'))) out.push_back(i + 1 - at);
}

}  // namespace

// True only when the whole text splits into reports with nothing left over. Trying every split
// matters because taking the first fitting length could leave a remainder that no longer parses.
bool isMouseReports(std::string_view text) {
    if (text.empty()) return false;
    // reachable[i]: the first i bytes split into whole reports.
    std::vector<bool> reachable(text.size() + 1, false);
    reachable[0] = true;
    std::vector<std::size_t> lengths;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (!reachable[at]) continue;
        lengths.clear();
        reportLengths(text, at, lengths);
        // Stays in range, since reportLengths offers only ends inside the text. Lengths are
        // positive, so marks always fall ahead of the scan and one forward pass is enough.
        for (std::size_t n : lengths) reachable[at + n] = true;
    }
    return reachable[text.size()];
}

std::string encodeMouse(const MouseEvent& e, std::uint16_t tracking, std::uint16_t encoding) {
    if (!reported(e, tracking)) return "";
    if (isWheel(e.button) && e.action == MouseAction::Release) return "";
    unsigned code = buttonCode(e.button);
    // Mode 9 sends the bare button code, without modifiers. Elsewhere they are added as bits:
    // dragging Left with Control gives 0 + 16 + 32 = 48.
    if (tracking != 9) {
        if (e.modifiers & Shift) code += 4;
        if (e.modifiers & (Alt | Meta)) code += 8;
        if (e.modifiers & Control) code += 16;
    }
    if (e.action == MouseAction::Motion) code += 32;
    const bool sgr = encoding == 1006 || encoding == 1016;
    if (sgr) {
        // Encoding 1016 reports x and y in place of the cell column and row. Both pairs count from
        // 0 and are sent from 1, so Left pressed at column 4, row 2 gives "0;5;3M" after the "<".
        unsigned x = encoding == 1016 ? e.x : e.col, y = encoding == 1016 ? e.y : e.row;
        return "\x1b[<" + std::to_string(code) + ";" + std::to_string(x + 1) + ";" +
               std::to_string(y + 1) + (e.action == MouseAction::Release ? "m" : "M");
    }
    // The other encodings cannot say which button went up.
    if (e.action == MouseAction::Release) code = (code & ~3u & ~64u & ~128u) | 3;
    // By now a release has lost its button but kept its modifiers: Right with Control, 2 + 16 =
    // 18, has become 19. This form adds 32 to the code but writes decimal numbers, so large
    // coordinates still fit.
    if (encoding == 1015) {
        return "\x1b[" + std::to_string(32 + code) + ";" + std::to_string(e.col + 1) + ";" +
               std::to_string(e.row + 1) + "M";
    }
    std::string out = "\x1b[M";
    out += static_cast<char>(32 + code);
    const bool utf8 = encoding == 1005;
    // A coordinate too large for the encoding drops the whole report, so the partly built string
    // is never sent.
    if (32 + code > 255 || !appendPosition(out, e.col, utf8) || !appendPosition(out, e.row, utf8)) {
        return "";
    }
    return out;
}

// Repeats one cursor key per line, in the SS3 form under application cursor mode, as the legacy
// key encoder does for unmodified arrows. Zero lines give an empty string.
std::string encodeWheelAsArrows(bool up, unsigned lines, bool applicationCursor) {
    std::string key = std::string(applicationCursor ? "\x1bO" : "\x1b[") + (up ? 'A' : 'B');
    std::string out;
    for (unsigned i = 0; i < lines; ++i) out += key;
    return out;
}

}  // namespace quorlex::term
