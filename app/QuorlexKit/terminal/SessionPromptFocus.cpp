/*
 * Moves the keyboard to the terminal canvas only after checking the canvas, the window and any
 * modal dialog.
 */
#include "terminal/SessionPromptFocus.hpp"

#include <QApplication>

#include "terminal/SessionTerminalCanvas.hpp"

namespace quorlex::terminal {

bool SessionPromptFocus::acceptsInput() const {
    return canvas && canvas->operatorInputEnabled;
}

bool SessionPromptFocus::focus(QWidget& from, bool paste) const {
    if (!acceptsInput()) return false;
    auto* window = from.window();
    if (window != canvas->window() || !window->isActiveWindow() || QApplication::activeModalWidget()) return false;
    if (paste && !from.hasFocus()) return false;
    canvas->setFocus(Qt::OtherFocusReason);
    // setFocus can be without effect, so the result is checked before the clipboard is pasted.
    if (!canvas->hasFocus()) return false;
    if (paste) canvas->paste();
    return true;
}

}  // namespace quorlex::terminal
