// The candidate lists in their order, the launch arguments, and the launch environment.
#include "client/DaemonDiscovery.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "protocol/daemon_contract.hpp"

namespace quorlex::client {

namespace {

constexpr std::string_view daemonName = "quord";
constexpr std::string_view holderName = "quor-holder";
// Applies only when the base environment has no PATH at all; a PATH that is set but empty stays
// empty and gains just the extra folders.
constexpr std::string_view defaultPath = "/usr/bin:/bin:/usr/sbin:/sbin";

// Adds a slash only where one is missing, so "/usr/bin" and "/usr/bin/" both give
// "/usr/bin/quord". An empty folder gives "/quord", a path from the root rather than a relative
// one.
std::string join(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (out.empty() || out.back() != '/') out += '/';
    return out + std::string(name);
}

// The ".." is resolved on the text alone, without asking the file system: "/opt/q/bin" becomes
// "/opt/q/libexec/quor".
std::string helpersFolder(const std::string& appDir) {
    return std::filesystem::path(join(appDir, "../libexec/quor")).lexically_normal().string();
}

std::optional<std::string> overridePath(const Environment& environment) {
    auto value = trimmedValue(environment, daemonOverrideEnv);
    if (!value) return std::nullopt;
    return expandTilde(*value, environment);
}

std::string lastComponent(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> firstExecutable(const std::vector<std::string>& candidates) {
    for (const auto& candidate : candidates)
        if (isExecutableFile(candidate)) return candidate;
    return std::nullopt;
}

}  // namespace

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    // The regular-file test matters because folders usually carry execute permission too, and
    // access alone would accept them.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::string ownExecutableFolder() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    // When the link cannot be read, the current folder stands in, so callers get a usable folder
    // instead of an error.
    return error ? std::string(".") : self.parent_path().string();
}

std::vector<std::string> daemonCandidates(const Environment& environment,
                                          const std::string& appDir) {
    std::vector<std::string> out;
    if (auto named = overridePath(environment)) out.push_back(*named);
    const std::string home = homeFolder(environment);
    // Folder order outranks program kind: within a folder the daemon comes before the client, but
    // a client beside the app still beats a daemon in /usr/bin.
    for (const std::string& folder : {appDir, helpersFolder(appDir), join(home, ".local/bin"),
                                      std::string("/usr/local/bin"), std::string("/usr/bin")}) {
        out.push_back(join(folder, daemonName));
        out.push_back(join(folder, commandLineClientName));
    }
    return out;
}

std::optional<DiscoveredDaemonBinary> discoverBinary(const Environment& environment,
                                                     const std::string& appDir) {
    auto found = firstExecutable(daemonCandidates(environment, appDir));
    if (!found) return std::nullopt;
    // The name has to be tested before the next line moves the path out of `found`.
    const bool isClient = lastComponent(*found) == commandLineClientName;
    return DiscoveredDaemonBinary{std::move(*found), isClient};
}

std::optional<std::string> discoverQuorRadozuCLIBinary(const Environment& environment,
                                                       const std::string& appDir) {
    std::vector<std::string> candidates{join(appDir, commandLineClientName),
                                        join(helpersFolder(appDir), commandLineClientName)};
    // Unlike in daemonCandidates, the override comes after the app's own copies, and it counts
    // only if its last component is the client's name. An override naming the daemon itself is
    // ignored here.
    if (auto named = overridePath(environment);
        named && lastComponent(*named) == commandLineClientName)
        candidates.push_back(*named);
    candidates.push_back(join("/usr/local/bin", commandLineClientName));
    candidates.push_back(join("/usr/bin", commandLineClientName));
    return firstExecutable(candidates);
}

std::vector<std::string> launchArguments(const DiscoveredDaemonBinary& binary,
                                         const std::string& socketPath) {
    return quor_protocol::app_start_arguments(socketPath, binary.isQuorRadozuCLI);
}

Environment daemonLaunchEnvironment(Environment base, const std::string& socketPath,
                                    const std::string& appDir) {
    base[std::string(quor_protocol::control_socket_env)] = socketPath;
    const auto path = base.find("PATH");
    const std::string current = path == base.end() ? std::string(defaultPath) : path->second;
    std::vector<std::string> entries;
    // Splits at colons and drops empty entries. With "/usr/bin::/bin" the colons are at 8 and 9,
    // so the loop keeps "/usr/bin", skips the empty piece at 9, keeps "/bin" from 10, and ends
    // with start at 15, past the size of 14.
    for (std::size_t start = 0; start <= current.size();) {
        const auto colon = std::min(current.find(':', start), current.size());
        if (colon > start) entries.push_back(current.substr(start, colon - start));
        start = colon + 1;
    }
    const std::string home = homeFolder(base);
    for (const std::string& extra :
         {join(home, ".local/bin"), join(home, ".bun/bin"), std::string("/usr/local/bin")}) {
        // Extras go last and only when absent, so the user's own entries keep their precedence.
        if (std::find(entries.begin(), entries.end(), extra) == entries.end())
            entries.push_back(extra);
    }
    std::string joined;
    for (const auto& entry : entries) joined += (joined.empty() ? "" : ":") + entry;
    base["PATH"] = joined;
    // The first executable holder wins. If neither place has one, a holder value already in the
    // base environment is left as it was.
    for (const std::string& holder :
         {join(appDir, holderName), join(helpersFolder(appDir), holderName)}) {
        if (isExecutableFile(holder)) {
            base[std::string(quor_protocol::holder_binary_env)] = holder;
            break;
        }
    }
    return base;
}

}  // namespace quorlex::client
