/*
 * Keeps one flag, presented_, and derives the background, accessible value and tooltip from it in
 * refresh(). A click and the owner's setPresented() take the same path, but the click alone emits
 * presentedChanged.
 */
#include "ui/CompactSessionListButton.hpp"

#include <QKeySequence>

#include "ui/ShortcutText.hpp"
#include "ui/ToolTips.hpp"

namespace quorlex::ui {

CompactSessionListButton::CompactSessionListButton(QWidget* parent)
    : WorkspaceToolButton(QStringLiteral("sidebar.leading"), parent) {
    setSymbol(QStringLiteral("sidebar.leading"), 15);
    setLabelSize(QSize(30, 30));
    setObjectName(QStringLiteral("compact-sessions"));
    setAccessibleName(QStringLiteral("Sessions"));
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The flag is set before the signal, so a receiver that reads isPresented() or calls
        // setPresented() sees the new state and causes no loop.
        setPresented(!presented_);
        emit presentedChanged(presented_);
    });
    refresh();
}

QKeySequence CompactSessionListButton::shortcut() {
    return QKeySequence(Qt::CTRL | Qt::Key_1);
}

void CompactSessionListButton::setPresented(bool presented) {
    presented_ = presented;
    refresh();
}

QString CompactSessionListButton::accessibilityValue() const {
    return presented_ ? QStringLiteral("Shown") : QStringLiteral("Hidden");
}

// Names what the next click does, whereas accessibilityValue() names the present state.
QString CompactSessionListButton::hintText() const {
    return presented_ ? QStringLiteral("Return to session")
                      : QStringLiteral("Show sessions (") + shortcutText(shortcut()) + ')';
}

void CompactSessionListButton::refresh() {
    setShowsBackground(presented_);
    setProperty("accessibleValue", accessibilityValue());
    setHelpText(this, hintText());
}

}  // namespace quorlex::ui
