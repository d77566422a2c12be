// Help texts of compact controls: one text shown as the tool tip and read as the accessibility
// description. The tool tip is replaced only when its text really changes, so a tip on screen
// neither flickers nor restarts its delay when a view refreshes.
#pragma once

#include <optional>

#include <QString>

class QWidget;

namespace quorlex::ui {

// True when the tool tip was replaced.
bool setToolTipIfChanged(QWidget* widget, const QString& text);
// The tool tip and, unless a separate hint is given, the same text as accessibility hint.
void setHelpText(QWidget* widget, const QString& toolTip,
                 const std::optional<QString>& accessibilityHint = std::nullopt);

}  // namespace quorlex::ui
