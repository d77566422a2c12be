// Qt key events in the terms of the key encoder: which key, its characters and modifiers.
#pragma once

#include <QKeyEvent>

#include <optional>

#include "term/KeyEncoder.hpp"

namespace quorlex::terminal {

// The key event, or none for keys the terminal has no use for.
std::optional<term::KeyEvent> keyEventFrom(const QKeyEvent& event);

}  // namespace quorlex::terminal
