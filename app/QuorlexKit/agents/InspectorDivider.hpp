// The one-line separator between the rows of an inspector and of the views laid over it.
#pragma once

#include "ui/Divider.hpp"

namespace quorlex::agents {

inline QFrame* inspectorDivider(QWidget* parent) { return ui::divider(parent); }

}  // namespace quorlex::agents
