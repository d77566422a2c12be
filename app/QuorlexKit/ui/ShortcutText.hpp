// The one place that turns a keyboard shortcut into the text the user reads: modifiers in
// Linux order and wording ("Ctrl+Shift+N"), arrows and Return as glyphs in hints ("Alt+↑",
// "Ctrl+↩") and as words in tool tips and accessibility hints ("Alt+Up", "Ctrl+Return").
#pragma once

#include <QKeySequence>
#include <QString>

namespace quorlex::ui {

enum class ShortcutStyle {
    glyphs,  // "Ctrl+↩", "Alt+↑", "Esc"
    words,   // "Ctrl+Return", "Alt+Up", "Escape"
};

QString shortcutText(const QKeyCombination& key, ShortcutStyle style = ShortcutStyle::glyphs);
// The first key of a sequence (the app's shortcuts are single chords).
QString shortcutText(const QKeySequence& sequence, ShortcutStyle style = ShortcutStyle::glyphs);

}  // namespace quorlex::ui
