// Start-up options of quord: the command line of both callers and the environment.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quord {

struct DaemonOptions {
    std::string stateDir;    // private folder: lock, database, holder folders
    std::string socketPath;  // control socket
    std::string eventSocketPath;
    std::optional<std::string> configDir;
    std::optional<std::uint16_t> httpPort;
    // The endpoint serves TLS when both are given (PEM files).
    std::optional<std::string> tlsCertificate;
    std::optional<std::string> tlsKey;
    std::string holderBinary;
};

struct OptionsOutcome {
    std::optional<DaemonOptions> options;
    std::string error;  // set when options is absent
};

// Reads the arguments after the program name. `env` holds the variables the daemon reads
// (QUOR_CONTROL_SOCKET, QUOR_HOLDER_BIN, HOME); `selfPath` is the daemon's own executable,
// beside which the holder is looked for.
OptionsOutcome parseOptions(const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env,
                            const std::string& selfPath);

}  // namespace quord
