// The history text as assistive technology sees it: read-only multi-line text with its
// selection and caret, and one action of its own, copying the message that holds the
// selection.
#pragma once

#include <QString>

namespace quorlex::conversation {

inline const QString copySelectedMessageAction = QStringLiteral("Copy message containing selection");

// Installs the interface factory for history text views; once per process is enough.
void installHistoryTextAccessibility();

}  // namespace quorlex::conversation
