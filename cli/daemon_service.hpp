// Daemon service installation: a systemd user unit for quord, created once through an exclusive
// hard link (never overwriting a different definition) and loaded with `systemctl --user`.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/cli.hpp"

namespace quor_cli::daemon_service {

inline constexpr const char* kLabel = "local.quor.radozu";

struct InstallResult {
    std::optional<Json> value;
    std::string error;
};

InstallResult install(const GlobalOptions& opts, const std::vector<std::string>& words);

// Absolute, valid UTF-8 and free of control characters, or nothing.
std::optional<std::string> require_service_path(const std::string& path);
std::string service_search_path(const std::string& path_variable);

// The unit text for the program arguments and search path, byte for byte.
std::string service_definition(const std::vector<std::string>& program_args,
                               const std::string& search_path);
// The same service as a launchd property list, for a macOS host.
std::string launchd_definition(const std::vector<std::string>& program_args,
                               const std::string& search_path);
std::string xml_escape(const std::string& text);
// One double-quoted unit argument; `dollar` doubles `$` as ExecStart needs.
std::string unit_quote(const std::string& text, bool dollar);

}  // namespace quor_cli::daemon_service
