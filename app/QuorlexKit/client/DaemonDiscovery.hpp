// Finding the daemon (or the command-line client, which can start it), and the arguments and
// environment it is started with. On Linux the app's helpers sit beside its executable or in
// "../libexec/quor/" relative to it; then the user's and the system's program folders.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "client/Environment.hpp"

namespace quorlex::client {

// Names the daemon program first, though it is not exclusive: an unusable value is passed over.
inline constexpr std::string_view daemonOverrideEnv = "QUOR_RADOZU_BIN";
inline constexpr std::string_view commandLineClientName = "quor-router";

struct DiscoveredDaemonBinary {
    std::string path;
    // The command-line client, started with "daemon start", rather than the daemon itself.
    bool isQuorRadozuCLI = false;
    bool operator==(const DiscoveredDaemonBinary&) const = default;
};

// `appDir` is the folder of the app's own executable.
std::vector<std::string> daemonCandidates(const Environment& environment,
                                          const std::string& appDir);
std::optional<DiscoveredDaemonBinary> discoverBinary(const Environment& environment,
                                                     const std::string& appDir);
std::optional<std::string> discoverQuorRadozuCLIBinary(const Environment& environment,
                                                       const std::string& appDir);

std::vector<std::string> launchArguments(const DiscoveredDaemonBinary& binary,
                                         const std::string& socketPath);
// The base environment with the socket, a PATH that reaches the user's tools, and the app's
// own holder when it has one.
Environment daemonLaunchEnvironment(Environment base, const std::string& socketPath,
                                    const std::string& appDir);

// A regular file the user may execute, links followed.
bool isExecutableFile(const std::string& path);
// The folder of the running executable.
std::string ownExecutableFolder();

}  // namespace quorlex::client
