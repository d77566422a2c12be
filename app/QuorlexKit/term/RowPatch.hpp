// Row patching: the visible rows whose text or look differs from the screen lines a holder
// reported are rewritten in place, each rendered first in a small scratch terminal so its
// characters get the widths our core gives them, and each cell the look the holder gave it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/Terminal.hpp"

namespace quorlex::term {

// Patches the first rows() lines; returns whether any row was rewritten (the caller then
// redraws the whole screen). A row whose text is the line's but for characters that take no
// column stays: the holder drops marks it has no room for, where the replay kept them.
// `styles` (one text of style runs per line, quor_protocol::read_style_runs) give each cell
// its look; without them, or for a line whose runs do not read, a written cell keeps the look
// the row had there.
bool patchRows(Terminal& live, const std::vector<std::string>& lines,
               const std::vector<std::string>& styles = {});

// The looks of a row of `cols` cells from a line's style runs; none when they do not read.
std::optional<std::vector<Attributes>> looksOfRuns(std::string_view runs, unsigned cols);

// The text without the characters that take no column.
std::string withoutZeroWidth(std::string_view text);

}  // namespace quorlex::term
