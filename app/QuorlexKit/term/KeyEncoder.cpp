// Key and paste encoding.
#include "term/KeyEncoder.hpp"

#include <optional>

#include "protocol/utf8.hpp"
#include "term/Terminal.hpp"

namespace quorlex::term {
namespace {

constexpr std::uint8_t kLocks = CapsLockOn | NumLockOn;

// How a key is written in the CSI forms: "CSI number ; mods final" with "1" left out when
// nothing follows, or SS3 final in the cursor and keypad application forms.
struct Functional {
    unsigned number;   // 1 for the lettered forms
    char final;        // 'A'.., '~' or 'u'
    bool ss3 = false;  // legacy form without modifiers is SS3 final
};

std::optional<Functional> functionalForm(const KeyEvent& e, const KeyboardMode& mode, bool kitty) {
    const bool app = mode.applicationCursor;
    switch (e.key) {
        case Key::Up:
            return Functional{1, 'A', app};
        case Key::Down:
            return Functional{1, 'B', app};
        case Key::Right:
            return Functional{1, 'C', app};
        case Key::Left:
            return Functional{1, 'D', app};
        case Key::Home:
            return Functional{1, 'H', app};
        case Key::End:
            return Functional{1, 'F', app};
        case Key::Insert:
            return Functional{2, '~'};
        case Key::Delete:
            return Functional{3, '~'};
        case Key::PageUp:
            return Functional{5, '~'};
        case Key::PageDown:
            return Functional{6, '~'};
        case Key::Function:
            break;
        default:
            return std::nullopt;
    }
    static constexpr unsigned kTilde[] = {15, 17, 18, 19, 20, 21, 23, 24,
                                          25, 26, 28, 29, 31, 32, 33, 34};
    const unsigned f = e.function;
    if (f >= 1 && f <= 4) {
        // F3 as CSI R would read as a cursor position report, so kitty sends CSI 13 ~.
        if (f == 3 && kitty) return Functional{13, '~'};
        return Functional{1, static_cast<char>('P' + f - 1), true};
    }
    // Kitty numbers F13 and above as private-use keys instead.
    if (f >= 5 && f <= (kitty ? 12u : 20u)) return Functional{kTilde[f - 5], '~'};
    return std::nullopt;
}

// The kitty key number of keys that have no character.
unsigned kittyNumber(const KeyEvent& e) {
    switch (e.key) {
        case Key::Enter:
            return 13;
        case Key::Tab:
            return 9;
        case Key::Backspace:
            return 127;
        case Key::Escape:
            return 27;
        case Key::CapsLock:
            return 57358;
        case Key::NumLock:
            return 57360;
        case Key::LeftShift:
            return 57441;
        case Key::LeftControl:
            return 57442;
        case Key::LeftAlt:
            return 57443;
        case Key::LeftSuper:
            return 57444;
        case Key::RightShift:
            return 57447;
        case Key::RightControl:
            return 57448;
        case Key::RightAlt:
            return 57449;
        case Key::RightSuper:
            return 57450;
        case Key::Function:
            return e.function >= 13 && e.function <= 35 ? 57376 + e.function - 13 : 0;
        default:
            break;
    }
    if (e.key >= Key::Keypad0 && e.key <= Key::KeypadEqual) {
        return 57399 + static_cast<unsigned>(e.key) - static_cast<unsigned>(Key::Keypad0);
    }
    return 0;
}

bool isKeypad(Key key) {
    return key >= Key::Keypad0 && key <= Key::KeypadEqual;
}
bool isModifierKey(Key key) {
    return key >= Key::LeftShift;
}

char32_t lowerAscii(char32_t c) {
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

std::string utf8(char32_t cp) {
    std::string out;
    quor_protocol::utf8::utf8_encode(out, cp);
    return out;
}

// Control+key in the legacy encoding, when the key has a control character.
std::optional<char> controlCharacter(char32_t c) {
    c = lowerAscii(c);
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 1);
    switch (c) {
        case '@':
        case ' ':
        case '2':
            return '\0';
        case '[':
        case '3':
            return '\x1b';
        case '\\':
        case '4':
            return '\x1c';
        case ']':
        case '5':
            return '\x1d';
        case '^':
        case '6':
        case '~':
            return '\x1e';
        case '_':
        case '7':
        case '/':
            return '\x1f';
        case '8':
        case '?':
            return '\x7f';
        default:
            return std::nullopt;
    }
}

std::string csi(unsigned number, unsigned mods, const char* suffix, char final) {
    std::string out = "\x1b[";
    bool withMods = mods > 1 || *suffix;
    if (number != 1 || withMods) out += std::to_string(number);
    if (withMods) out += ";" + std::to_string(mods) + suffix;
    return out + final;
}

std::string legacyKeypad(const KeyEvent& e, const KeyboardMode& mode) {
    static constexpr char kApp[] =
        "pqrstuvwxyn"
        "omkjMX";
    static constexpr char kText[] =
        "0123456789."
        "/*-+\r=";
    unsigned i = static_cast<unsigned>(e.key) - static_cast<unsigned>(Key::Keypad0);
    if (mode.applicationKeypad) return std::string("\x1bO") + kApp[i];
    if (e.key == Key::KeypadEnter) return mode.newline ? "\r\n" : "\r";
    return e.text.empty() ? std::string(1, kText[i]) : e.text;
}

std::string legacy(const KeyEvent& e, const KeyboardMode& mode) {
    const std::uint8_t m = e.modifiers & ~kLocks;
    const std::string meta = (m & Alt) ? "\x1b" : "";
    if (auto f = functionalForm(e, mode, false)) {
        unsigned mods = 1 + (m & (Shift | Alt | Control | Super));
        if (mods == 1 && f->ss3) return std::string("\x1bO") + f->final;
        return csi(f->number, mods, "", f->final);
    }
    switch (e.key) {
        case Key::Enter:
            return meta + (mode.newline ? "\r\n" : "\r");
        case Key::Tab:
            return (m & Shift) ? "\x1b[Z" : meta + "\t";
        case Key::Backspace: {
            bool controlH = mode.backspaceSendsControlH != bool(m & Control);
            return meta + (controlH ? "\x08" : "\x7f");
        }
        case Key::Escape:
            return meta + "\x1b";
        case Key::Character: {
            if (m & Control) {
                if (auto c = controlCharacter(e.codePoint)) return meta + std::string(1, *c);
            }
            if (!e.text.empty()) return meta + e.text;
            return e.codePoint ? meta + utf8(e.codePoint) : "";
        }
        default:
            break;
    }
    if (isKeypad(e.key)) return meta + legacyKeypad(e, mode);
    return "";
}

std::string kitty(const KeyEvent& e, const KeyboardMode& mode) {
    const std::uint8_t flags = mode.flags;
    const bool all = flags & ReportAllKeys;
    const bool events = flags & ReportEventTypes;
    if (e.action == KeyAction::Release && !events) return "";
    const std::uint8_t m = e.modifiers & ~kLocks;
    const unsigned mods = 1 + e.modifiers;
    const char* suffix = "";
    if (events && e.action == KeyAction::Repeat) suffix = ":2";
    if (events && e.action == KeyAction::Release) suffix = ":3";

    if (auto f = functionalForm(e, mode, true)) {
        // Unmodified, these keep their legacy bytes (lock keys alone change nothing).
        if (m == 0 && !*suffix) return f->ss3 ? legacy(e, mode) : csi(f->number, 1, "", f->final);
        return csi(f->number, mods, suffix, f->final);
    }
    // Keys that type text (and Enter, Tab, Backspace) keep their legacy bytes unless every key
    // is reported or a modifier other than Shift makes them ambiguous.
    const bool texty = e.key == Key::Character || e.key == Key::Enter || e.key == Key::Tab ||
                       e.key == Key::Backspace;
    const bool plainText = e.key == Key::Character ? (m & ~Shift) == 0 : m == 0;
    if (!all) {
        if (isModifierKey(e.key)) return "";
        if (texty && e.action == KeyAction::Release) return "";
        if (texty && plainText) return legacy(e, mode);
        if (isKeypad(e.key) && m == 0) return legacy(e, mode);
    }
    unsigned number = e.key == Key::Character ? lowerAscii(e.codePoint) : kittyNumber(e);
    if (number == 0) return "";
    std::string out = "\x1b[" + std::to_string(number);
    if ((flags & ReportAlternateKeys) && (m & Shift) && e.shiftedCodePoint &&
        e.shiftedCodePoint != e.codePoint) {
        out += ":" + std::to_string(e.shiftedCodePoint);
    }
    std::string text;
    if (all && (flags & ReportText) && e.action != KeyAction::Release) {
        const auto* data = reinterpret_cast<const unsigned char*>(e.text.data());
        for (std::size_t pos = 0; pos < e.text.size();) {
            auto r = quor_protocol::utf8::utf8_step(data + pos, e.text.size() - pos);
            pos += r.length ? r.length : 1;
            if (r.step != quor_protocol::utf8::Utf8Step::valid || r.cp < 0x20) continue;
            text += (text.empty() ? "" : ":") + std::to_string(r.cp);
        }
    }
    if (mods > 1 || *suffix || !text.empty()) out += ";" + std::to_string(mods) + suffix;
    if (!text.empty()) out += ";" + text;
    return out + "u";
}

// The modifiers a special key must match exactly; lock keys do not count.
std::uint8_t heldModifiers(const KeyEvent& e) {
    return e.modifiers & (Shift | Alt | Control | Super);
}

// Word motion is the editor's when it is an agent's prompt, or when no program asked for
// keys of its own.
bool wordMotion(const SpecialKeyContext& c) {
    if (c.editor == PromptEditor::claude) return true;
    if (c.mode.flags != 0) return false;
    return c.editor != PromptEditor::none || !c.alternateScreen;
}

std::optional<std::string> wordMotionKey(const KeyEvent& e, const SpecialKeyContext& c) {
    const char* bytes = e.key == Key::Left    ? "\x1b" "b"
                        : e.key == Key::Right  ? "\x1b" "f"
                        : e.key == Key::Delete ? "\x1b" "d"
                                               : nullptr;
    if (!bytes || heldModifiers(e) != Alt || !wordMotion(c)) return std::nullopt;
    return e.action == KeyAction::Release ? std::string() : std::string(bytes);
}

// A key of the editing rows in the kitty form: press and repeat always, release only when the
// program asked for both event types and every key.
std::string kittyEditingKey(const KeyEvent& e, unsigned number, std::uint8_t modifier,
                            std::uint8_t flags) {
    const bool events = flags & ReportEventTypes;
    if (e.action == KeyAction::Release && !(events && (flags & ReportAllKeys))) return "";
    const unsigned value = modifier + ((e.modifiers & CapsLockOn) ? 64u : 0u) + 1;
    const char* suffix = "";
    if (events && e.action == KeyAction::Repeat) suffix = ":2";
    if (e.action == KeyAction::Release) suffix = ":3";
    return "\x1b[" + std::to_string(number) + ";" + std::to_string(value) + suffix + "u";
}

std::optional<std::string> editingKey(const KeyEvent& e, const SpecialKeyContext& c) {
    const std::uint8_t held = heldModifiers(e);
    const bool enter = e.key == Key::Enter || e.key == Key::KeypadEnter;
    const bool backspace = e.key == Key::Backspace;
    unsigned number = 0;
    std::uint8_t modifier = 0;
    // A literal each: gcc 12 at -O3 takes the copy of a short std::string built in the branches
    // for a read of uninitialised bytes (-Wmaybe-uninitialized).
    std::string_view legacyBytes;
    if (enter && held == Shift) {
        number = 13, modifier = Shift;
        // The agents take a line feed for a new line in their prompt; a bare shell gets a
        // pasted one, or the kitty form other programs know.
        legacyBytes = c.editor != PromptEditor::none ? "\n"
                      : c.bracketedPaste             ? "\x1b[200~\n\x1b[201~"
                                                     : "\x1b[13;2u";
    } else if (backspace && held == Alt) {
        number = 127, modifier = Alt;
        legacyBytes = c.mode.backspaceSendsControlH ? "\x1b\x08" : "\x1b\x7f";
    } else if (backspace && held == (Control | Shift)) {
        // The line kill, where a Mac has Command+Delete.
        number = 127, modifier = Super;
        legacyBytes = "\x15";
        if (c.editor == PromptEditor::claude)
            return std::string(e.action == KeyAction::Release ? "" : legacyBytes);
    } else {
        return std::nullopt;
    }
    if (c.mode.flags & (Disambiguate | ReportAllKeys))
        return kittyEditingKey(e, number, modifier, c.mode.flags);
    return std::string(e.action == KeyAction::Release ? "" : legacyBytes);
}

}  // namespace

std::optional<std::string> encodeSpecialKey(const KeyEvent& event,
                                            const SpecialKeyContext& context) {
    if (auto bytes = wordMotionKey(event, context)) return bytes;
    return editingKey(event, context);
}

KeyboardMode KeyboardMode::of(const Terminal& terminal, bool backspaceSendsControlH) {
    KeyboardMode mode;
    mode.flags = terminal.keyboardFlags();
    mode.applicationCursor = terminal.modes().applicationCursor;
    mode.applicationKeypad = terminal.modes().applicationKeypad;
    mode.newline = terminal.modes().newline;
    mode.backspaceSendsControlH = backspaceSendsControlH;
    return mode;
}

std::string encodeKey(const KeyEvent& event, const KeyboardMode& mode) {
    if (mode.flags & (Disambiguate | ReportAllKeys)) return kitty(event, mode);
    if (event.action == KeyAction::Release) return "";
    return legacy(event, mode);
}

std::string encodePaste(std::string_view text, bool bracketed) {
    if (!bracketed) return std::string(text);
    static constexpr std::string_view kEnd = "\x1b[201~";
    std::string body(text);
    // Removing one marker can join the pieces of another, so repeat until none is left.
    for (std::size_t at = body.find(kEnd); at != std::string::npos;
         at = body.find(kEnd, at >= kEnd.size() ? at - kEnd.size() : 0)) {
        body.erase(at, kEnd.size());
    }
    return "\x1b[200~" + body + std::string(kEnd);
}

}  // namespace quorlex::term
