// Start-up options of quord: the command line of both callers and the environment.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quord {

// What `quord --help` prints.
inline constexpr std::string_view kUsage =
    "usage: quord [--socket <path>] [--state-dir <dir>] [--event-socket <path>]\n"
    "             [--config-dir <dir>] [--http-port <port>]\n"
    "             [--tls-cert <pem file> --tls-key <pem file>]\n"
    "             [--pairing-token-lifetime <seconds>] [--reset-wait <seconds>]\n"
    "The control socket defaults to QUOR_CONTROL_SOCKET, then <state-dir>/quord.sock, then\n"
    "~/.local/state/quor/quord/quord.sock. The state folder is the socket's folder; a\n"
    "--state-dir that does not hold the socket is refused. The holder is QUOR_HOLDER_BIN, else quor-holder\n"
    "beside quord, else ../libexec/quor/quor-holder. With --tls-cert and --tls-key (PEM files,\n"
    "given together) the HTTP endpoint serves HTTPS. --reset-wait: how long an agent's\n"
    "usage-limit wait holds the user's keys when neither its screen nor its account says when\n"
    "it ends (default 60).\n";

struct DaemonOptions {
    std::string stateDir;    // private folder: lock, database, holder folders
    std::string socketPath;  // control socket
    std::string eventSocketPath;
    std::optional<std::string> configDir;
    std::optional<std::uint16_t> httpPort;
    // The endpoint serves TLS when both are given (PEM files).
    std::optional<std::string> tlsCertificate;
    std::optional<std::string> tlsKey;
    // How long a pairing token waits for its first use.
    std::chrono::seconds pairingTokenLifetime{600};
    // How long a usage-limit wait that names no reset time, on an account that knows none,
    // holds the user's keys: a minute is the shortest window the providers use (requests
    // per minute). Queued prompts wait for the screen to leave the wait whatever it says.
    std::chrono::seconds resetWait{60};
    std::string holderBinary;
};

struct OptionsOutcome {
    std::optional<DaemonOptions> options;
    std::string error;  // set when options is absent
};

// Reads the arguments after the program name. `env` holds the variables the daemon reads
// (QUOR_CONTROL_SOCKET, QUOR_HOLDER_BIN, HOME); `selfPath` is the daemon's own executable,
// beside which (or in ../libexec/quor/ from it) the holder is looked for.
OptionsOutcome parseOptions(const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env,
                            const std::string& selfPath);

}  // namespace quord
