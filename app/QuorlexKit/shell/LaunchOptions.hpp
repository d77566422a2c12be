// What the command line asks of the one `quor` executable, decided before any window exists:
// a usage-reader answer (direct or through a reply folder), one pass of the schedule runner, or
// the desktop app with its initial connection (local socket, remote daemon, or the demo).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/Environment.hpp"

namespace quorlex::shell {

enum class LaunchKind { usageReaderReply, usageReader, runSchedules, application };

// "--usage-reader-reply <request id> <deadline ms> -- <request arguments...>".
struct ReplyCommandLine {
    std::string requestId;
    std::int64_t deadlineMs = 0;
    std::vector<std::string> arguments;
    bool operator==(const ReplyCommandLine&) const = default;
};

struct LaunchDecision {
    LaunchKind kind = LaunchKind::application;
    // Reply form only; absent when its command line is malformed (exit status 2, silently).
    std::optional<ReplyCommandLine> reply;
    // Direct form only: the verb and its arguments.
    std::vector<std::string> readerArguments;
};

// `arguments` includes argument 0, the executable path.
LaunchDecision decideLaunch(const std::vector<std::string>& arguments);

// A signed base-10 integer: optional sign, digits only, no white space, no 64-bit overflow.
std::optional<std::int64_t> parseDeadline(std::string_view text);

// The workspace the app opens on; the store's own connection value is made from it.
struct LaunchConnection {
    enum class Kind { local, remote, preview };
    Kind kind = Kind::local;
    std::string endpoint;
    // Never printed or logged.
    std::string bearerToken;
    bool operator==(const LaunchConnection&) const = default;
};

struct AppLaunchOptions {
    bool demo = false;
    LaunchConnection connection;
    // A one-line warning about the token file (never its content); empty when none.
    std::string tokenFileWarning;
};

AppLaunchOptions readAppOptions(const std::vector<std::string>& arguments,
                                const client::Environment& environment);

struct TokenFileRead {
    std::string token;
    std::string warning;
};

// Reads the token whole, trimmed at both ends. The file must be a regular file of this user,
// opened without following a symbolic link; anything else gives an empty token and a warning,
// as does a file other users can read (the token is still used then).
TokenFileRead readTokenFile(const std::string& path, const client::Environment& environment);

// Whether "Check for Updates…" exists: only with a configured feed (a text, not blank) and
// never in the demo. Nothing is ever downloaded: the check opens the feed's page.
bool shouldOfferUpdates(const std::optional<std::string>& feed,
                        const std::vector<std::string>& arguments);

// The one line the app prints instead of a window when there is no display to open one on,
// told before Qt would abort on it; none when a display, a Qt platform or `-platform` is given.
std::optional<std::string> missingDisplay(const std::vector<std::string>& arguments,
                                          const client::Environment& environment);

}  // namespace quorlex::shell
