// Row patching: the visible rows whose text differs from the screen lines a holder reported
// are rewritten in place, each rendered first in a small scratch terminal so its characters
// get the widths and attributes our core gives them.
#pragma once

#include <string>
#include <vector>

#include "term/Terminal.hpp"

namespace quorlex::term {

// Patches the first rows() lines; returns whether any row was rewritten (the caller then
// redraws the whole screen).
bool patchRows(Terminal& live, const std::vector<std::string>& lines);

}  // namespace quorlex::term
