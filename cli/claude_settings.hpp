// Claude Code settings setup: the hook and status-line bridge entries merged into the user's
// settings file.
#pragma once

#include <optional>
#include <string>

#include "cli/cli.hpp"

namespace quor_cli {

// The executable as it is written into shell commands: quoted for a POSIX shell when needed.
std::string shell_word(const std::string& text);

// Merges the bridge entries into the current settings (any JSON value, or none). The user's own
// entries for the five events are kept; an earlier copy of our entry is replaced.
Json build_claude_settings(const std::string& executable_text, const std::optional<Json>& current,
                           const std::optional<std::string>& passthrough);

void setup_hooks(const GlobalOptions& opts, const std::vector<std::string>& words);

// The running executable's path as started (links not resolved), or nothing.
std::optional<std::string> own_executable_path();

}  // namespace quor_cli
