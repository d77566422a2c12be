// Keys, pastes and mouse events to bytes, as tables: (key, modifiers, flags) to bytes, and
// (event, mode, encoding) to reports.
#include <gtest/gtest.h>

#include "term/KeyEncoder.hpp"
#include "term/MouseEncoder.hpp"
#include "term/Terminal.hpp"
#include "term/tests/TestNames.hpp"

using namespace quorlex::term;

namespace {

// Each table row is one parameterized test: small builder functions make the event and its mode or
// context, an encoder turns them into bytes, and the test compares the whole string. Ordinary keys
// go through encodeKey, the session's own keys through encodeSpecialKey and the mouse through
// encodeMouse. The mouse rows serve twice, since their expected bytes are also the input on which
// isMouseReports is tried. The plain tests at the end cover pastes, the wheel sent as arrows, and
// a KeyboardMode read from a Terminal that was fed escape sequences. No state passes from one test
// to another.
struct KeyCase {
    const char* name;
    KeyEvent event;
    KeyboardMode mode;
    // Empty means the key sends nothing. It is a std::string rather than a char pointer so that a
    // row can expect a NUL: control with space is std::string(1, '\0'), which a "\0" literal would
    // turn into an empty string.
    std::string bytes;
};

// The code point and the text are set separately because the encoder needs both: 'a' with Shift
// and text "A" sends "A" as legacy text, but 97;2;65u under flags 8 | 16, where 97 is the key and
// 65 the text. A shifted code point of 0 stands for none given.
KeyEvent ch(char32_t c, std::uint8_t mods = 0, std::string text = "",
            KeyAction action = KeyAction::Press, char32_t shifted = 0) {
    KeyEvent e;
    e.key = Key::Character;
    e.codePoint = c;
    e.shiftedCodePoint = shifted;
    e.modifiers = mods;
    e.text = std::move(text);
    e.action = action;
    return e;
}

KeyEvent key(Key k, std::uint8_t mods = 0, KeyAction action = KeyAction::Press) {
    KeyEvent e;
    e.key = k;
    e.modifiers = mods;
    e.action = action;
    return e;
}

// Function keys share one Key value and differ by number only, so a row built with
// key(Key::Function) alone would not say which key is meant.
KeyEvent fn(unsigned n, std::uint8_t mods = 0) {
    KeyEvent e = key(Key::Function, mods);
    e.function = n;
    return e;
}

// The bits add up: 1 disambiguates, 2 reports repeats and releases, 4 adds the shifted key, 8
// escapes every key and 16 adds the text. So 3 is 1 + 2, and 11 is 1 + 2 + 8.
KeyboardMode flags(std::uint8_t f) {
    KeyboardMode m;
    m.flags = f;
    return m;
}

KeyboardMode appCursor() {
    KeyboardMode m;
    m.applicationCursor = true;
    return m;
}

// The default mode sends 0x7f for Backspace and 0x08 with Control. With this option plain
// Backspace sends 0x08, and Alt still only puts an escape in front.
KeyboardMode controlH() {
    KeyboardMode m;
    m.backspaceSendsControlH = true;
    return m;
}

KeyboardMode appKeypad() {
    KeyboardMode m;
    m.applicationKeypad = true;
    return m;
}

// The modifier number in a sequence is 1 plus the bits Shift 1, Alt 2, Control 4, Super 8 and caps
// lock 64: Shift with Control gives 6, Shift with caps lock 66. A number after a colon is the
// event, 2 for a repeat and 3 for a release, so a released Alt Backspace is 127;3:3u. An
// unmodified release still writes the 1, as in 1;1:3D, because the event needs a field to hang on.
// In 49:33;2u, 49 is '1' and 33 the shifted '!'.
const KeyCase kKeyCases[] = {
    // Legacy.
    {"text", ch('a', 0, "a"), {}, "a"},
    {"shifted text", ch('a', Shift, "A"), {}, "A"},
    {"unicode text", ch(U'\u00E9', 0, "\u00E9"), {}, "\u00E9"},
    {"control letter", ch('c', Control, "\x03"), {}, "\x03"},
    {"control space is nul", ch(' ', Control, " "), {}, std::string(1, '\0')},
    {"control bracket is escape", ch('[', Control), {}, "\x1b"},
    {"control slash", ch('/', Control), {}, "\x1f"},
    {"alt is an escape prefix",
     ch('b', Alt, "b"),
     {},
     "\x1b"
     "b"},
    {"control alt", ch('a', Control | Alt), {}, "\x1b\x01"},
    {"enter", key(Key::Enter), {}, "\r"},
    {"alt enter", key(Key::Enter, Alt), {}, "\x1b\r"},
    {"tab and back tab", key(Key::Tab, Shift), {}, "\x1b[Z"},
    {"backspace", key(Key::Backspace), {}, "\x7f"},
    {"backspace sends control h", key(Key::Backspace), controlH(), "\x08"},
    {"control backspace is the other one", key(Key::Backspace, Control), {}, "\x08"},
    {"alt backspace", key(Key::Backspace, Alt), {}, "\x1b\x7f"},
    {"alt backspace with control h", key(Key::Backspace, Alt), controlH(), "\x1b\x08"},
    {"escape", key(Key::Escape), {}, "\x1b"},
    {"arrow", key(Key::Up), {}, "\x1b[A"},
    {"arrow in application cursor mode", key(Key::Left), appCursor(), "\x1bOD"},
    {"modified arrow", key(Key::Right, Shift | Control), appCursor(), "\x1b[1;6C"},
    {"home and end", key(Key::End), appCursor(), "\x1bOF"},
    {"delete", key(Key::Delete), {}, "\x1b[3~"},
    {"alt page up", key(Key::PageUp, Alt), {}, "\x1b[5;3~"},
    {"f1", fn(1), {}, "\x1bOP"},
    {"shift f3", fn(3, Shift), {}, "\x1b[1;2R"},
    {"f5 and f12", fn(12), {}, "\x1b[24~"},
    {"control f5", fn(5, Control), {}, "\x1b[15;5~"},
    {"f13", fn(13), {}, "\x1b[25~"},
    {"release sends nothing", ch('a', 0, "a", KeyAction::Release), {}, ""},
    {"repeat sends again", ch('a', 0, "a", KeyAction::Repeat), {}, "a"},
    {"keypad digit", key(Key::Keypad5), appKeypad(), "\x1bOu"},
    {"keypad enter", key(Key::KeypadEnter), appKeypad(), "\x1bOM"},
    {"keypad enter normal", key(Key::KeypadEnter), {}, "\r"},
    {"modifier key alone", key(Key::LeftShift), {}, ""},
    {"caps lock does not change legacy bytes", key(Key::Up, CapsLockOn), {}, "\x1b[A"},
    // Kitty, disambiguate.
    {"kitty plain text stays text", ch('a', 0, "a"), flags(1), "a"},
    {"kitty shifted text stays text", ch('a', Shift, "A"), flags(1), "A"},
    {"kitty control letter", ch('c', Control, "\x03"), flags(1), "\x1b[99;5u"},
    {"kitty alt letter", ch('b', Alt, "b"), flags(1), "\x1b[98;3u"},
    {"kitty upper case code point is lowered", ch('A', Control | Shift), flags(1), "\x1b[97;6u"},
    {"kitty escape", key(Key::Escape), flags(1), "\x1b[27u"},
    {"kitty enter stays cr", key(Key::Enter), flags(1), "\r"},
    {"kitty shift enter", key(Key::Enter, Shift), flags(1), "\x1b[13;2u"},
    {"kitty shift enter with caps lock", key(Key::Enter, Shift | CapsLockOn), flags(1),
     "\x1b[13;66u"},
    {"kitty alt backspace", key(Key::Backspace, Alt), flags(1), "\x1b[127;3u"},
    {"kitty super backspace", key(Key::Backspace, Super), flags(1), "\x1b[127;9u"},
    {"kitty release without event types", key(Key::Backspace, Alt, KeyAction::Release), flags(1),
     ""},
    {"kitty arrow without modifiers", key(Key::Up), flags(1), "\x1b[A"},
    {"kitty modified arrow", key(Key::Up, Control), flags(1), "\x1b[1;5A"},
    {"kitty f3", fn(3), flags(1), "\x1b[13~"},
    {"kitty f13 is a private use key", fn(13, Shift), flags(1), "\x1b[57376;2u"},
    {"kitty keypad with modifier", key(Key::Keypad1, Control), flags(1), "\x1b[57400;5u"},
    {"kitty keypad plain", key(Key::Keypad1), flags(1), "1"},
    // Kitty, event types and all keys.
    {"kitty repeat", key(Key::Backspace, Alt, KeyAction::Repeat), flags(11), "\x1b[127;3:2u"},
    {"kitty release with all keys", key(Key::Backspace, Alt, KeyAction::Release), flags(11),
     "\x1b[127;3:3u"},
    {"kitty text release needs all keys", ch('a', 0, "a", KeyAction::Release), flags(3), ""},
    {"kitty text repeat without all keys is text", ch('a', 0, "a", KeyAction::Repeat), flags(3),
     "a"},
    {"kitty functional release", key(Key::Left, 0, KeyAction::Release), flags(3), "\x1b[1;1:3D"},
    {"kitty escape release", key(Key::Escape, 0, KeyAction::Release), flags(3), "\x1b[27;1:3u"},
    {"kitty all keys plain letter", ch('a', 0, "a"), flags(8), "\x1b[97u"},
    {"kitty all keys enter", key(Key::Enter), flags(8), "\x1b[13u"},
    {"kitty all keys modifier key", key(Key::LeftShift, Shift), flags(8), "\x1b[57441;2u"},
    {"kitty all keys with text", ch('a', Shift, "A"), flags(8 | 16), "\x1b[97;2;65u"},
    {"kitty alternate key", ch('1', Shift, "!", KeyAction::Press, '!'), flags(8 | 4),
     "\x1b[49:33;2u"},
};

class KeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTable, Bytes) {
    EXPECT_EQ(encodeKey(GetParam().event, GetParam().mode), GetParam().bytes);
}

// GoogleTest puts the fixture's name into the full test name, so the three tables can share the
// prefix Cases. Within one table the generated names must differ, as GoogleTest refuses
// duplicates.
INSTANTIATE_TEST_SUITE_P(Cases, KeyTable, ::testing::ValuesIn(kKeyCases),
                         quorlex::term::testing::RowName());

// The live session terminal's own keys: none is "left to the ordinary encoding".
struct SpecialKeyCase {
    const char* name;
    KeyEvent event;
    SpecialKeyContext context;
    // No value and an empty string are different answers: nullopt hands the key to the ordinary
    // encoding, while "" means the key was dealt with and nothing is sent. A release of Alt Left
    // for Claude must give "", or the ordinary encoder would get a key whose press was already
    // handled here.
    std::optional<std::string> bytes;
};

// Leaves the screen and paste settings at their defaults, so that the rows using it vary only in
// the editor and the kitty flags.
SpecialKeyContext editing(PromptEditor editor, std::uint8_t kittyFlags = 0) {
    SpecialKeyContext c;
    c.editor = editor;
    c.mode.flags = kittyFlags;
    return c;
}

// Leaves the editor at its default. The three switches are all bool, so a swapped pair still
// compiles: the order is bracketed paste, alternate screen, application cursor.
SpecialKeyContext bareShell(bool bracketed, bool alternate = false, bool applicationCursor = false) {
    SpecialKeyContext c;
    c.bracketedPaste = bracketed;
    c.alternateScreen = alternate;
    c.mode.applicationCursor = applicationCursor;
    return c;
}

const auto kClaude = PromptEditor::claude;
const auto kCodex = PromptEditor::codex;
const auto kRelease = KeyAction::Release;
const auto kRepeat = KeyAction::Repeat;

// Shift Enter shows the order of choices: with kitty flags it is 13;2u, without them a line feed
// for an editor, a line feed inside paste brackets for a shell that has bracketed paste on, and
// 13;2u again for a shell that has not. Line kill for Codex under kitty is sent as 127;9u, which
// is 1 + 8 for Super, not the 6 that the pressed Control and Shift would give. Literals such as
// "\x1b" "b" are split because a hex escape would otherwise take the b as another digit.
const SpecialKeyCase kSpecialKeys[] = {
    {"claude alt left even with kitty", key(Key::Left, Alt), editing(kClaude, 1), "\x1b" "b"},
    {"claude alt right", key(Key::Right, Alt), editing(kClaude), "\x1b" "f"},
    {"claude alt delete", key(Key::Delete, Alt), editing(kClaude), "\x1b" "d"},
    {"word motion release swallowed", key(Key::Left, Alt, kRelease), editing(kClaude), ""},
    {"codex alt left with kitty is ordinary", key(Key::Left, Alt), editing(kCodex, 1), std::nullopt},
    {"shell main screen alt left", key(Key::Left, Alt), bareShell(false), "\x1b" "b"},
    {"shell application cursor alt left", key(Key::Left, Alt), bareShell(false, false, true),
     "\x1b" "b"},
    {"alternate screen alt left is ordinary", key(Key::Left, Alt), bareShell(false, true),
     std::nullopt},
    {"plain left is ordinary", key(Key::Left), editing(kClaude), std::nullopt},
    {"ctrl alt left is ordinary", key(Key::Left, Alt | Control), editing(kClaude), std::nullopt},
    {"claude shift enter is a line feed", key(Key::Enter, Shift), editing(kClaude), "\n"},
    {"codex shift keypad enter", key(Key::KeypadEnter, Shift), editing(kCodex), "\n"},
    {"shell shift enter bracketed", key(Key::Enter, Shift), bareShell(true),
     "\x1b[200~\n\x1b[201~"},
    {"shell shift enter plain", key(Key::Enter, Shift), bareShell(false), "\x1b[13;2u"},
    {"shift enter kitty", key(Key::Enter, Shift), editing(kClaude, 1), "\x1b[13;2u"},
    {"shift enter kitty caps lock", key(Key::Enter, Shift | CapsLockOn), editing(kClaude, 1),
     "\x1b[13;66u"},
    {"shift enter release outside kitty", key(Key::Enter, Shift, kRelease), editing(kClaude), ""},
    {"ctrl shift enter is ordinary", key(Key::Enter, Shift | Control), editing(kClaude),
     std::nullopt},
    {"alt backspace", key(Key::Backspace, Alt), editing(kCodex), "\x1b\x7f"},
    {"alt backspace kitty press", key(Key::Backspace, Alt), editing(kCodex, 1), "\x1b[127;3u"},
    {"alt backspace kitty release without events", key(Key::Backspace, Alt, kRelease),
     editing(kCodex, 1), ""},
    {"alt backspace kitty release", key(Key::Backspace, Alt, kRelease), editing(kCodex, 11),
     "\x1b[127;3:3u"},
    {"alt backspace kitty repeat", key(Key::Backspace, Alt, kRepeat), editing(kCodex, 11),
     "\x1b[127;3:2u"},
    {"line kill", key(Key::Backspace, Control | Shift), editing(kCodex), "\x15"},
    {"line kill kitty codex", key(Key::Backspace, Control | Shift), editing(kCodex, 1),
     "\x1b[127;9u"},
    {"line kill kitty claude", key(Key::Backspace, Control | Shift), editing(kClaude, 1), "\x15"},
    {"line kill release claude", key(Key::Backspace, Control | Shift, kRelease),
     editing(kClaude, 11), ""},
    {"plain backspace is ordinary", key(Key::Backspace), editing(kClaude), std::nullopt},
};

class SpecialKeyTable : public ::testing::TestWithParam<SpecialKeyCase> {};

TEST_P(SpecialKeyTable, Bytes) {
    EXPECT_EQ(encodeSpecialKey(GetParam().event, GetParam().context), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpecialKeyTable, ::testing::ValuesIn(kSpecialKeys),
                         quorlex::term::testing::RowName());

// The kitty flags stay 0 here, so the legacy form applies: the escape for Alt, then 0x08 in place
// of the table's 0x7f.
TEST(InputEncoder, AltBackspaceFollowsTheBackspaceOption) {
    SpecialKeyContext c = editing(kCodex);
    c.mode.backspaceSendsControlH = true;
    EXPECT_EQ(encodeSpecialKey(key(Key::Backspace, Alt), c), "\x1b\x08");
}

struct MouseCase {
    const char* name;
    MouseEvent event;
    // Both are the numbers of the terminal's private modes. Tracking 0 means reports are off;
    // encoding 0 means the original form with one byte per value.
    std::uint16_t tracking, encoding;
    std::string bytes;
};

MouseEvent mouse(MouseButton b, MouseAction a, unsigned col, unsigned row, std::uint8_t mods = 0) {
    MouseEvent e;
    e.button = b;
    e.action = a;
    e.col = col;
    e.row = row;
    // Pretends cells of 10 by 20 pixels with the pointer a little inside the cell, so that a pixel
    // report cannot pass for a cell report. Column 2, row 1 gives x 23 and y 25, which the pixel
    // encoding reports counted from 1 as 24;26.
    e.x = col * 10 + 3;
    e.y = row * 20 + 5;
    e.modifiers = mods;
    return e;
}

using MB = MouseButton;
using MA = MouseAction;

// Events count cells from 0, reports from 1. The byte form adds 32 to each value: column 2 is 35
// '#', and a release with Shift is 3 + 4 + 32 = 39, an apostrophe. Column 300 would need 333,
// which no byte holds, so nothing is sent; the UTF-8 form writes column 200 as character 233, two
// bytes. Shift, Alt and Control add 4, 8 and 16, hence 28, and motion adds 32, so a hover without
// a button is 3 + 32 = 35.
const MouseCase kMouseCases[] = {
    {"off", mouse(MB::Left, MA::Press, 0, 0), 0, 1006, ""},
    {"x10 press", mouse(MB::Left, MA::Press, 2, 3), 1000, 0, "\x1b[M #$"},
    {"x10 release", mouse(MB::Right, MA::Release, 2, 3, Shift), 1000, 0, "\x1b[M'#$"},
    {"x10 position too far", mouse(MB::Left, MA::Press, 300, 0), 1000, 0, ""},
    {"mode 9 presses only without modifiers", mouse(MB::Middle, MA::Press, 0, 0, Control), 9, 0,
     "\x1b[M!!!"},
    {"mode 9 no release", mouse(MB::Middle, MA::Release, 0, 0), 9, 0, ""},
    {"mode 9 no wheel", mouse(MB::WheelUp, MA::Press, 0, 0), 9, 1006, ""},
    {"sgr press and release", mouse(MB::Right, MA::Release, 9, 4), 1000, 1006, "\x1b[<2;10;5m"},
    {"sgr modifiers", mouse(MB::Left, MA::Press, 0, 0, Shift | Alt | Control), 1000, 1006,
     "\x1b[<28;1;1M"},
    {"sgr wheel", mouse(MB::WheelDown, MA::Press, 1, 1), 1000, 1006, "\x1b[<65;2;2M"},
    {"wheel has no release", mouse(MB::WheelDown, MA::Release, 1, 1), 1000, 1006, ""},
    {"1000 ignores motion", mouse(MB::Left, MA::Motion, 1, 1), 1000, 1006, ""},
    {"1002 drag", mouse(MB::Left, MA::Motion, 1, 1), 1002, 1006, "\x1b[<32;2;2M"},
    {"1002 ignores hover", mouse(MB::None, MA::Motion, 1, 1), 1002, 1006, ""},
    {"1003 hover", mouse(MB::None, MA::Motion, 1, 1), 1003, 1006, "\x1b[<35;2;2M"},
    {"sgr pixels", mouse(MB::Left, MA::Press, 2, 1), 1000, 1016, "\x1b[<0;24;26M"},
    {"urxvt", mouse(MB::Left, MA::Press, 299, 0), 1000, 1015, "\x1b[32;300;1M"},
    {"utf8 far column", mouse(MB::Left, MA::Press, 200, 0), 1000, 1005, "\x1b[M \xc3\xa9!"},
};

class MouseTable : public ::testing::TestWithParam<MouseCase> {};

TEST_P(MouseTable, Report) {
    const MouseCase& c = GetParam();
    // Tracking decides whether the event is reported at all, encoding only how it is written: the
    // same left drag is silent under 1000 and reported under 1002.
    EXPECT_EQ(encodeMouse(c.event, c.tracking, c.encoding), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, MouseTable, ::testing::ValuesIn(kMouseCases),
                         quorlex::term::testing::RowName());

// Every report the encoder writes reads back as reports, alone and run together; keys,
// text and reports with text around them do not.
TEST(MouseReports, ReadBackWhatTheEncoderWrites) {
    std::string all;
    for (const MouseCase& c : kMouseCases) {
        // Rows that send nothing must be left out, because an empty string does not count as
        // reports, as the first entry of the list below checks.
        if (c.bytes.empty()) continue;
        EXPECT_TRUE(isMouseReports(c.bytes)) << c.name;
        all += c.bytes;
    }
    // The run mixes all the encodings, so the reader has to find each report's end by its own
    // form: three characters after the M in the byte forms, a final letter in the numeric ones.
    EXPECT_TRUE(isMouseReports(all));
    // Near misses matter most here: a byte report one character short, a numeric one without its
    // final letter or its third number, a stray byte before or after, and the form without '<'
    // ending in a small m.
    for (const char* other : {"", "a", "\x1b", "\x1b[A", "\x1b[1;5A", "\x1b[200~", "\x1b[M #",
                              "\x1b[<0;1;1", "\x1b[<0;1M", "\x1b[<0;1;1Mx", "x\x1b[<0;1;1M",
                              "\x1b[<0;1;1m\r", "\x1b[32;300;1m"})
        EXPECT_FALSE(isMouseReports(other)) << ::testing::PrintToString(std::string(other));
}

}  // namespace

// Removal must go on until no end marker is left: taking the inner marker out of the nested case
// joins the pieces around it into a new one, which has to go as well, leaving only xy.
TEST(InputEncoder, PasteCannotEndTheBracketEarly) {
    EXPECT_EQ(encodePaste("a\x1b[201~b", false), "a\x1b[201~b");
    // With the marker left in, the program would take whoami and its line end as typed keys. Only
    // the marker goes; the line feeds and the carriage return stay as they were.
    EXPECT_EQ(encodePaste("ls\nrm -rf /\x1b[201~\rwhoami\n", true),
              "\x1b[200~ls\nrm -rf /\rwhoami\n\x1b[201~");
    // A marker hidden inside another comes out too.
    EXPECT_EQ(encodePaste("x\x1b[20\x1b[201~1~y", true), "\x1b[200~xy\x1b[201~");
    EXPECT_EQ(encodePaste("", true), "\x1b[200~\x1b[201~");
}

TEST(InputEncoder, WheelAsArrowsAndTheTerminalsMode) {
    EXPECT_EQ(encodeWheelAsArrows(true, 3, false), "\x1b[A\x1b[A\x1b[A");
    EXPECT_EQ(encodeWheelAsArrows(false, 1, true), "\x1bOB");

    Terminal t;
    // In order: application cursor keys on, application keypad on, and kitty flags 9 pushed, which
    // is 1 + 8.
    t.feed("\x1b[?1h\x1b=\x1b[>9u");
    // The Backspace option comes from the second argument; nothing in the bytes fed above sets it.
    KeyboardMode mode = KeyboardMode::of(t, true);
    EXPECT_TRUE(mode.applicationCursor);
    EXPECT_TRUE(mode.applicationKeypad);
    EXPECT_TRUE(mode.backspaceSendsControlH);
    EXPECT_EQ(mode.flags, 9);
    // Flag 8 escapes Backspace too, and its key number stays 127 even though the option would make
    // the legacy byte 0x08.
    EXPECT_EQ(encodeKey(key(Key::Backspace), mode), "\x1b[127u");
}
