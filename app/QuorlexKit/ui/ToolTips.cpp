/*
 * Writes help texts to a widget after comparing them with what it already holds, so repeated
 * refreshes with the same text cause no change.
 */
#include "ui/ToolTips.hpp"

#include <QWidget>

namespace quorlex::ui {

bool setToolTipIfChanged(QWidget* widget, const QString& text) {
    if (widget->toolTip() == text) return false;
    widget->setToolTip(text);
    return true;
}

void setHelpText(QWidget* widget, const QString& toolTip,
                 const std::optional<QString>& accessibilityHint) {
    setToolTipIfChanged(widget, toolTip);
    // A hint that is present but empty still replaces the tool tip text; the fallback applies just
    // to an absent one.
    const QString hint = accessibilityHint.value_or(toolTip);
    if (widget->accessibleDescription() != hint) widget->setAccessibleDescription(hint);
}

}  // namespace quorlex::ui
