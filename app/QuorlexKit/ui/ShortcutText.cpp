/*
 * Turns a key chord into display text by joining modifier names to the text of the key. Keys in
 * the table are shown as a glyph or a word according to the style, and other keys use Qt's
 * portable name in both styles.
 */
#include "ui/ShortcutText.hpp"

namespace quorlex::ui {
namespace {

struct KeyName {
    Qt::Key key;
    const char16_t* glyph;
    const char16_t* word;
};

// Return and Enter are separate Qt keys with their own entries. Several keys, such as Tab and
// Home, read the same in both styles.
constexpr KeyName namedKeys[] = {
    {Qt::Key_Return, u"\u21A9", u"Return"},   {Qt::Key_Enter, u"\u2324", u"Enter"},
    {Qt::Key_Escape, u"Esc", u"Escape"},      {Qt::Key_Up, u"\u2191", u"Up"},
    {Qt::Key_Down, u"\u2193", u"Down"},       {Qt::Key_Left, u"\u2190", u"Left"},
    {Qt::Key_Right, u"\u2192", u"Right"},     {Qt::Key_Tab, u"Tab", u"Tab"},
    {Qt::Key_Backspace, u"Backspace", u"Backspace"}, {Qt::Key_Delete, u"Del", u"Delete"},
    {Qt::Key_Space, u"Space", u"Space"},      {Qt::Key_PageUp, u"PgUp", u"Page Up"},
    {Qt::Key_PageDown, u"PgDn", u"Page Down"}, {Qt::Key_Home, u"Home", u"Home"},
    {Qt::Key_End, u"End", u"End"},
};

QString keyText(Qt::Key key, ShortcutStyle style) {
    for (const KeyName& k : namedKeys)
        if (k.key == key)
            return QString::fromUtf16(style == ShortcutStyle::glyphs ? k.glyph : k.word);
    // Letters, digits, punctuation and function keys as Qt names them ("N", "1", "F2").
    return QKeySequence(key).toString(QKeySequence::PortableText);
}

}  // namespace

QString shortcutText(const QKeyCombination& chord, ShortcutStyle style) {
    const Qt::KeyboardModifiers mods = chord.keyboardModifiers();
    QString text;
    // The modifier order is fixed by these lines, not by how the chord was built. Ctrl, Shift and
    // Left give "Ctrl+Shift+Left" in words and "Ctrl+Shift+" followed by an arrow in glyphs.
    if (mods & Qt::ControlModifier) text += QStringLiteral("Ctrl+");
    if (mods & Qt::AltModifier) text += QStringLiteral("Alt+");
    if (mods & Qt::ShiftModifier) text += QStringLiteral("Shift+");
    if (mods & Qt::MetaModifier) text += QStringLiteral("Super+");
    return text + keyText(chord.key(), style);
}

QString shortcutText(const QKeySequence& sequence, ShortcutStyle style) {
    // Handled first because an empty sequence has no chord at index 0. For a sequence of several
    // chords, the text covers the first one.
    if (sequence.isEmpty()) return {};
    return shortcutText(sequence[0], style);
}

}  // namespace quorlex::ui
