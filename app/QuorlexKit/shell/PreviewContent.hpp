// Until the section views plug in, each section shows what the workspace snapshot holds: the
// sessions with their state for the agents, the counts elsewhere.
#pragma once

#include <QWidget>

#include "model/Enumerations.hpp"
#include "model/StateSnapshot.hpp"

namespace quorlex::shell {

QWidget* previewSectionContent(const StateSnapshot& snapshot, AppSection section, QWidget* parent);

}  // namespace quorlex::shell
