// An imported terminal: the holder's child is a tmux client attached to the pane where Codex
// runs. Another program registers each such terminal in a small JSON file beside the control
// socket; the app only reads it, and asks tmux which pane the client shows.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorlex::terminal {

struct ImportRegistration {
    struct Pane {
        std::string socket;  // the tmux server's socket
        std::string paneId;  // "%" and digits
        bool operator==(const Pane&) const = default;
    };
    std::string sessionId;
    std::int64_t startedAt = 0;
    std::int64_t holderPid = 0;
    std::int64_t childPid = 0;  // the tmux client
    std::int64_t clientPid = 0;  // the Codex process in the pane
    std::int64_t clientStartedAt = 0;
    Pane multiplexer;
    bool operator==(const ImportRegistration&) const = default;
};

// Every key required, of its own JSON type; other keys are ignored.
std::optional<ImportRegistration> parseImportRegistration(std::string_view json);
// Only a regular file of our own user, closed to group and others, of at most 8,192 bytes,
// reached without a symbolic link at its last step.
std::optional<ImportRegistration> readImportRegistration(const std::string& path);
// "<directory of the control socket>/imports/<session id>.json".
std::string importRegistrationPath(const std::string& socketPath, const std::string& sessionId);
// Imported terminals have ids "term_" and 12 or 32 lower-case hexadecimal digits.
bool isImportedTerminalId(std::string_view id);
bool isTmuxPaneId(std::string_view id);

// Which pane the tmux client `clientPid` shows, as "<client pid> <pane id> <pane pid>"; none
// when the socket is not ours, tmux is missing, slow (over a second), fails or says too much.
using TmuxClientLine = std::function<std::optional<std::string>(const std::string& socket, pid_t clientPid)>;
std::optional<std::string> tmuxClientLine(const std::string& socket, pid_t clientPid);
// The same with the tmux programs to try, in order.
std::optional<std::string> tmuxClientLineUsing(const std::vector<std::string>& programs,
                                               const std::string& socket, pid_t clientPid);

}  // namespace quorlex::terminal
