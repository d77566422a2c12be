// Tells the slowdown recorder which section is on screen, so that the incidents it writes name
// it. Main thread only.
#pragma once

#include "model/Enumerations.hpp"

namespace quorlex::shell {

// Called by the root window with its section whenever it refreshes; only a change is written.
void showSlowdownSurface(AppSection section);

}  // namespace quorlex::shell
