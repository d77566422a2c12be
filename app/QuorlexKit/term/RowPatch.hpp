// Row patching: the visible rows whose text differs from the screen lines a holder reported
// are rewritten in place, each rendered first in a small scratch terminal so its characters
// get the widths and attributes our core gives them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "term/Terminal.hpp"

namespace quorlex::term {

// Patches the first rows() lines; returns whether any row was rewritten (the caller then
// redraws the whole screen). A row whose text is the line's but for characters that take no
// column stays: the holder drops marks it has no room for, where the replay kept them.
bool patchRows(Terminal& live, const std::vector<std::string>& lines);

// The text without the characters that take no column.
std::string withoutZeroWidth(std::string_view text);

}  // namespace quorlex::term
