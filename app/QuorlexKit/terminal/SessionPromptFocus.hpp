// The way back from a view lying over or beside a session's terminal to its prompt: the view
// that has the keyboard hands it to the terminal canvas, optionally pasting the clipboard there.
#pragma once

#include <QPointer>

class QWidget;

namespace quorlex::terminal {

class SessionTerminalCanvas;

struct SessionPromptFocus {
    QPointer<SessionTerminalCanvas> canvas;

    // The canvas is there and takes the operator's input.
    bool acceptsInput() const;

    // False when the canvas is gone or takes no input, when `from` is in another window, or
    // when that window is not the active one or a modal dialog is up. With `paste`, `from`
    // must hold the keyboard; the clipboard then goes to the terminal as its own paste would.
    bool focus(QWidget& from, bool paste) const;
};

}  // namespace quorlex::terminal
