/*
 * Keeps one integer in the user's settings and turns it into a size that can be used; a write ends
 * by announcing the size now in effect.
 */
#include "terminal/TerminalTextSize.hpp"

#include <algorithm>

#include <QSettings>

namespace quorlex::terminal {

TerminalTextSize& TerminalTextSize::shared() {
    // Never destroyed: views may still disconnect from it while the app's statics go.
    static auto* instance = new TerminalTextSize;
    return *instance;
}

std::optional<int> TerminalTextSize::stored() {
    const QVariant value = QSettings().value(QString::fromLatin1(settingsKey));
    bool ok = false;
    const int size = value.toInt(&ok);
    if (!value.isValid() || !ok) return std::nullopt;
    return size;
}

int TerminalTextSize::current() { return std::clamp(stored().value_or(defaultSize), smallest, largest); }

int TerminalTextSize::adjusted(std::optional<int> stored, int step) {
    // Clamped before the step as well as after: a stored value far above `largest` moved by -1
    // gives largest - 1, not `largest` again.
    const int from = std::clamp(stored.value_or(defaultSize), smallest, largest);
    return std::clamp(from + step, smallest, largest);
}

void TerminalTextSize::store(std::optional<int> size) {
    QSettings settings;
    if (size) {
        settings.setValue(QString::fromLatin1(settingsKey), *size);
    } else {
        settings.remove(QString::fromLatin1(settingsKey));
    }
    // Read back through current(), so removing the key announces the default.
    emit changed(current());
}

}  // namespace quorlex::terminal
