// Keys and pastes to the bytes a program reads: xterm's legacy encodings (Alt as an ESC
// prefix, control characters, cursor and function key sequences) and the kitty keyboard
// protocol (CSI u) as far as the program enabled it with its flags.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorlex::term {

class Terminal;

enum class Key : std::uint8_t {
    Character,  // a key that types a character; see KeyEvent::codePoint
    Enter,
    Tab,
    Backspace,
    Escape,
    Insert,
    Delete,
    Home,
    End,
    PageUp,
    PageDown,
    Up,
    Down,
    Left,
    Right,
    Function,  // F1..F35, see KeyEvent::function
    Keypad0,
    Keypad1,
    Keypad2,
    Keypad3,
    Keypad4,
    Keypad5,
    Keypad6,
    Keypad7,
    Keypad8,
    Keypad9,
    KeypadDecimal,
    KeypadDivide,
    KeypadMultiply,
    KeypadSubtract,
    KeypadAdd,
    KeypadEnter,
    KeypadEqual,
    LeftShift,
    LeftControl,
    LeftAlt,
    LeftSuper,
    RightShift,
    RightControl,
    RightAlt,
    RightSuper,
    CapsLock,
    NumLock,
};

// Modifier bits, as the kitty protocol numbers them (the value sent is 1 + the bits).
enum Modifier : std::uint8_t {
    Shift = 1,
    Alt = 2,
    Control = 4,
    Super = 8,
    Hyper = 16,
    Meta = 32,
    CapsLockOn = 64,
    NumLockOn = 128,
};

enum class KeyAction : std::uint8_t { Press, Repeat, Release };

struct KeyEvent {
    Key key = Key::Character;
    char32_t codePoint = 0;         // Character: the key's character without Shift
    char32_t shiftedCodePoint = 0;  // Character: its character with Shift, 0 when unknown
    unsigned function = 0;          // Function: 1 to 35
    std::uint8_t modifiers = 0;
    KeyAction action = KeyAction::Press;
    std::string text;  // what the key types with its modifiers (UTF-8), when anything
};

// Kitty keyboard enhancement flags.
enum KeyboardFlag : std::uint8_t {
    Disambiguate = 1,
    ReportEventTypes = 2,
    ReportAlternateKeys = 4,
    ReportAllKeys = 8,
    ReportText = 16,
};

struct KeyboardMode {
    std::uint8_t flags = 0;  // kitty flags of the active screen
    bool applicationCursor = false;
    bool applicationKeypad = false;
    bool newline = false;  // Enter sends CR LF
    bool backspaceSendsControlH = false;

    // The mode the terminal is in, with the view's backspace option.
    static KeyboardMode of(const Terminal& terminal, bool backspaceSendsControlH);
};

// The bytes for one key event; empty when the key sends nothing in this mode.
std::string encodeKey(const KeyEvent& event, const KeyboardMode& mode);

// The agent whose prompt draft the terminal edits, if any.
enum class PromptEditor : std::uint8_t { none, claude, codex, shell };

// What the live session terminal's own keys depend on.
struct SpecialKeyContext {
    PromptEditor editor = PromptEditor::none;
    KeyboardMode mode;
    bool bracketedPaste = false;
    bool alternateScreen = false;
};

// The keys the live session terminal encodes itself, so that a prompt can be edited as the
// agents expect: Alt+Left and Alt+Right move by word, Alt+Delete deletes a word forward,
// Shift+Enter starts a new line, Alt+Backspace deletes a word back and Ctrl+Shift+Backspace
// kills the line. None: the key is not one of them and takes the ordinary encoding; an empty
// text: the key is taken and sends nothing.
std::optional<std::string> encodeSpecialKey(const KeyEvent& event, const SpecialKeyContext& context);

// Pasted text, wrapped in ESC [200~ ... ESC [201~ when bracketed, with every end marker
// inside the text removed so a paste cannot end the bracket early.
std::string encodePaste(std::string_view text, bool bracketed);

}  // namespace quorlex::term
