// Undo and Redo of the Edit menu, for the widget that has the keyboard focus: a text field's
// own history, or in a live terminal the agent's prompt draft.
#pragma once

class QWidget;

namespace quorlex::shell {

enum class EditStep { undo, redo };

bool canEditStep(const QWidget* focus, EditStep step);
// Does nothing when the step is not possible now.
void performEditStep(QWidget* focus, EditStep step);

}  // namespace quorlex::shell
