// A label read out as a heading by assistive technology.
#pragma once

class QLabel;

namespace quorlex::ui {

// Gives the label the heading role (its name is its text unless it has an accessible name)
// and returns it.
QLabel* asHeading(QLabel* label);

}  // namespace quorlex::ui
