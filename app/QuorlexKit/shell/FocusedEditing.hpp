// The Edit menu's commands for the widget that has the keyboard focus. Undo and Redo: a text
// field's own history, or in a live terminal the agent's prompt draft. Cut, Copy, Paste and
// Select All: a text field's, or in a terminal its selection's copy and a paste to the program.
#pragma once

class QWidget;

namespace quorlex::shell {

enum class EditStep { undo, redo };

bool canEditStep(const QWidget* focus, EditStep step);
// Does nothing when the step is not possible now.
void performEditStep(QWidget* focus, EditStep step);

enum class TextCommand { cut, copy, paste, selectAll };

bool canPerformText(const QWidget* focus, TextCommand command);
// Does nothing when the command is not possible now.
void performText(QWidget* focus, TextCommand command);

}  // namespace quorlex::shell
