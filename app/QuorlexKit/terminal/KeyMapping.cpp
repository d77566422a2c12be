// Qt keys to encoder keys.
#include "terminal/KeyMapping.hpp"

namespace quorlex::terminal {
namespace {

using term::Key;

// Keypad digits and operators are matched first; other keypad keys, such as Home with Num Lock
// off, fall through to the general switch. None tells keyEventFrom to treat the key as a
// character.
std::optional<Key> namedKey(int key, bool keypad) {
    if (keypad) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9) {
            // Needs Keypad0 to Keypad9 to be consecutive: Key_7 becomes Keypad0 + 7.
            return static_cast<Key>(static_cast<int>(Key::Keypad0) + key - Qt::Key_0);
        }
        switch (key) {
            case Qt::Key_Period:
                return Key::KeypadDecimal;
            case Qt::Key_Slash:
                return Key::KeypadDivide;
            case Qt::Key_Asterisk:
                return Key::KeypadMultiply;
            case Qt::Key_Minus:
                return Key::KeypadSubtract;
            case Qt::Key_Plus:
                return Key::KeypadAdd;
            case Qt::Key_Enter:
                return Key::KeypadEnter;
            case Qt::Key_Equal:
                return Key::KeypadEqual;
            default:
                break;
        }
    }
    switch (key) {
        case Qt::Key_Return:
            return Key::Enter;
        case Qt::Key_Enter:
            return Key::KeypadEnter;
        // Both are the same physical key; modifiersOf adds the Shift that tells Backtab apart.
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return Key::Tab;
        case Qt::Key_Backspace:
            return Key::Backspace;
        case Qt::Key_Escape:
            return Key::Escape;
        case Qt::Key_Insert:
            return Key::Insert;
        case Qt::Key_Delete:
            return Key::Delete;
        case Qt::Key_Home:
            return Key::Home;
        case Qt::Key_End:
            return Key::End;
        case Qt::Key_PageUp:
            return Key::PageUp;
        case Qt::Key_PageDown:
            return Key::PageDown;
        case Qt::Key_Up:
            return Key::Up;
        case Qt::Key_Down:
            return Key::Down;
        case Qt::Key_Left:
            return Key::Left;
        case Qt::Key_Right:
            return Key::Right;
        // Qt's key code does not say which side was pressed for Shift, Control and Alt, so the
        // left key stands for both.
        case Qt::Key_Shift:
            return Key::LeftShift;
        case Qt::Key_Control:
            return Key::LeftControl;
        case Qt::Key_Alt:
            return Key::LeftAlt;
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
            return Key::LeftSuper;
        case Qt::Key_Super_R:
            return Key::RightSuper;
        case Qt::Key_CapsLock:
            return Key::CapsLock;
        case Qt::Key_NumLock:
            return Key::NumLock;
        default:
            return std::nullopt;
    }
}

std::uint8_t modifiersOf(const QKeyEvent& event) {
    const Qt::KeyboardModifiers m = event.modifiers();
    std::uint8_t out = 0;
    if (m & Qt::ShiftModifier) out |= term::Shift;
    if (m & Qt::ControlModifier) out |= term::Control;
    if (m & Qt::AltModifier) out |= term::Alt;
    if (m & Qt::MetaModifier) out |= term::Super;
    // Backtab is Shift+Tab even when the platform leaves Shift out.
    if (event.key() == Qt::Key_Backtab) out |= term::Shift;
    return out;
}

}  // namespace

std::optional<term::KeyEvent> keyEventFrom(const QKeyEvent& event) {
    term::KeyEvent out;
    out.modifiers = modifiersOf(event);
    // Release is tested first, so the release half of an auto-repeat stays a Release and is not
    // taken for a Repeat.
    out.action = event.type() == QEvent::KeyRelease ? term::KeyAction::Release
                 : event.isAutoRepeat()             ? term::KeyAction::Repeat
                                                    : term::KeyAction::Press;
    const int key = event.key();
    // Read from Qt's own flags, because modifiersOf drops the keypad bit.
    const bool keypad = event.modifiers() & Qt::KeypadModifier;
    const QString text = event.text();
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) {
        out.key = Key::Function;
        // Numbered from 1: Key_F5 gives 5.
        out.function = static_cast<unsigned>(key - Qt::Key_F1 + 1);
        return out;
    }
    if (auto named = namedKey(key, keypad)) {
        out.key = *named;
        // A keypad key can also type a character, so its text goes along; other named keys leave
        // without text.
        if (keypad) out.text = text.toStdString();
        return out;
    }
    // A character key: Qt names letters in upper case and other keys by what they type.
    out.key = Key::Character;
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        // Holds the unshifted letter: Shift+A gives code point 'a' here and 'A' as the shifted
        // code point below.
        out.codePoint = static_cast<char32_t>(key - Qt::Key_A + 'a');
    } else if (key >= Qt::Key_Space && key < Qt::Key_Escape) {
        // Below Key_Escape, Qt key values are Unicode code points, so they are used as they are.
        out.codePoint = static_cast<char32_t>(key);
    }
    const QList<uint> typed = text.toUcs4();
    // Counted in UCS-4, so a character outside the BMP is one item and not a surrogate pair.
    // Control characters and DEL do not count as printable.
    const bool printable = typed.size() == 1 && typed.front() >= 0x20 && typed.front() != 0x7F;
    if (printable && (out.modifiers & term::Shift)) out.shiftedCodePoint = typed.front();
    // Keys whose Qt code is no character are known only by the text they typed.
    if (out.codePoint == 0 && printable) out.codePoint = typed.front();
    // Neither a key code nor text names a character, as with a media key: the event is dropped.
    if (out.codePoint == 0) return std::nullopt;
    // With Control or Alt held, text that is not printable is passed on too, such as the byte 0x03
    // that Ctrl+C can produce.
    if (printable || (out.modifiers & (term::Control | term::Alt))) out.text = text.toStdString();
    return out;
}

}  // namespace quorlex::terminal
