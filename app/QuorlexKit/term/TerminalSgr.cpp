// Select graphic rendition: every attribute with its colon and semicolon forms.
#include "term/Terminal.hpp"

namespace quorlex::term {

using quor_vt::VtSequence;

namespace {

// The following parameters joined to i by ':'.
std::size_t subCount(const VtSequence& seq, std::size_t i) {
    // For 4:3 at i = 0 this gives 1, for 38:2:1:2:3 it gives 4, and for 38;5;1 it gives 0, as ';'
    // starts a parameter of its own.
    std::size_t n = 0;
    while (seq.is_sub(i + 1 + n)) ++n;
    return n;
}

// Saturates instead of truncating, so 300 becomes 255 and not 44.
std::uint8_t byte(std::uint32_t value) {
    return static_cast<std::uint8_t>(value > 255 ? 255 : value);
}

Underline underlineStyle(std::uint32_t value) {
    // The cast requires the enum's numbers 0 to 5 to follow the sub-parameter values of SGR 4.
    // Larger values still underline, with a single line.
    return value <= 5 ? static_cast<Underline>(value) : Underline::Single;
}

}  // namespace

// Reads 38/48/58's colour after parameter i; returns how many parameters it used.
std::size_t Terminal::extendedColor(const VtSequence& seq, std::size_t i, Color& color) {
    if (std::size_t subs = subCount(seq, i); subs > 0) {
        // 38:5:n, 38:2:r:g:b or 38:2:space:r:g:b.
        std::uint32_t kind = seq.param(i + 1);
        // An unknown kind or too few values leaves color unchanged, yet all sub-parameters are
        // still reported as used.
        if (kind == 5 && subs >= 2) color = Color::palette(byte(seq.param(i + 2)));
        if (kind == 2 && subs >= 4) {
            // With five or more sub-parameters the one after the 2 is the colour space and is
            // skipped: in 38:2::10:20:30 red is at i + 3, in 38:2:10:20:30 at i + 2.
            std::size_t at = subs >= 5 ? i + 3 : i + 2;
            color =
                Color::rgb(byte(seq.param(at)), byte(seq.param(at + 1)), byte(seq.param(at + 2)));
        }
        return subs;
    }
    // Parameters remaining after i: for 38;5;196 with i = 0 this is 2, just enough for an indexed
    // colour.
    const std::size_t left = seq.size() - i - 1;
    const std::uint32_t kind = seq.param(i + 1);
    if (kind == 5 && left >= 2) {
        color = Color::palette(byte(seq.param(i + 2)));
        return 2;
    }
    if (kind == 2 && left >= 4) {
        color = Color::rgb(byte(seq.param(i + 2)), byte(seq.param(i + 3)), byte(seq.param(i + 4)));
        return 4;
    }
    // A cut-off form takes the rest of the sequence with it.
    return left;
}

void Terminal::selectGraphicRendition(const VtSequence& seq) {
    // A sequence with no parameters means the same as a single 0.
    if (seq.size() == 0) {
        pen_ = Attributes{};
        return;
    }
    Attributes& a = pen_;
    for (std::size_t i = 0; i < seq.size(); ++i) {
        const std::uint32_t p = seq.param(i);
        // By default the sub-parameters are skipped along with their parent. Otherwise the 3 of
        // 4:3 would be read as italic on the next round.
        std::size_t used = subCount(seq, i);
        switch (p) {
            case 0:
                // Resets the attributes only; link_ is separate state and survives.
                a = Attributes{};
                break;
            case 1:
                a.set(Attributes::Bold, true);
                break;
            case 2:
                a.set(Attributes::Faint, true);
                break;
            case 3:
                a.set(Attributes::Italic, true);
                break;
            case 4:
                // 4:3 picks underline style 3, while 4;3 is a single underline followed by italic.
                a.underline = used > 0 ? underlineStyle(seq.param(i + 1)) : Underline::Single;
                break;
            case 5:
            case 6:
                a.set(Attributes::Blink, true);
                break;
            case 7:
                a.set(Attributes::Inverse, true);
                break;
            case 8:
                a.set(Attributes::Invisible, true);
                break;
            case 9:
                a.set(Attributes::Strike, true);
                break;
            case 21:
                a.underline = Underline::Double;
                break;
            case 22:
                // Bold and faint share this one off code, so both are cleared.
                a.set(Attributes::Bold, false);
                a.set(Attributes::Faint, false);
                break;
            case 23:
                a.set(Attributes::Italic, false);
                break;
            case 24:
                a.underline = Underline::None;
                break;
            case 25:
                a.set(Attributes::Blink, false);
                break;
            case 27:
                a.set(Attributes::Inverse, false);
                break;
            case 28:
                a.set(Attributes::Invisible, false);
                break;
            case 29:
                a.set(Attributes::Strike, false);
                break;
            case 38:
                // Replaces the default count, since the semicolon form also consumes parameters.
                // In 38;5;196;1 it returns 2, so the loop goes on at the final 1 and sets bold.
                used = extendedColor(seq, i, a.foreground);
                break;
            case 39:
                a.foreground = Color{};
                break;
            case 48:
                used = extendedColor(seq, i, a.background);
                break;
            case 49:
                a.background = Color{};
                break;
            case 53:
                a.set(Attributes::Overline, true);
                break;
            case 55:
                a.set(Attributes::Overline, false);
                break;
            case 58:
                used = extendedColor(seq, i, a.underlineColor);
                break;
            case 59:
                a.underlineColor = Color{};
                break;
            default:
                if (p >= 30 && p <= 37) a.foreground = Color::palette(byte(p - 30));
                if (p >= 40 && p <= 47) a.background = Color::palette(byte(p - 40));
                // The bright colours follow the eight normal ones in the palette: 90 maps to 8 and
                // 97 to 15; likewise 100 to 8 below.
                if (p >= 90 && p <= 97) a.foreground = Color::palette(byte(p - 82));
                if (p >= 100 && p <= 107) a.background = Color::palette(byte(p - 92));
                break;
        }
        // Runs for unknown codes too, so their sub-parameters are not taken for attributes. The
        // loop's own ++i then steps past the parameter itself.
        i += used;
    }
}

}  // namespace quorlex::term
