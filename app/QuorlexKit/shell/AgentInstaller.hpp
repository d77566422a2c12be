// Makes the app's command-line client usable by coding agents and the user's shell: links
// `~/.local/bin/quor-radozu` to the client the app ships, and installs the agent skill
// (`SKILL.md` and `LICENSE`) into `~/.agents/skills/quor/`. Nothing else in those folders is
// read or changed. A file of the user's own at the link location, or a symbolic link in place
// of the skill folder, is refused rather than replaced or followed.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "client/Environment.hpp"

namespace quorlex::shell {

inline constexpr const char* cliLinkName = "quor-radozu";

struct InstalledCLIStatus {
    std::string linkPath;
    // The destination stored in the link, exactly as stored; none when no link is there.
    std::optional<std::string> targetPath;
    std::optional<std::string> bundledHelperPath;
    // Compared as texts, without resolving anything.
    bool isLinkedToBundle = false;
    bool operator==(const InstalledCLIStatus&) const = default;
};

// The user-facing sentence of a failed install.
struct InstallError {
    std::string message;
    bool operator==(const InstallError&) const = default;
};

template <typename T>
using InstallResult = std::variant<T, InstallError>;

// Where the installer works and what it installs from.
struct InstallerPlaces {
    std::string binFolder;      // ~/.local/bin
    std::string skillsRoot;     // ~/.agents/skills
    std::string resourceFolder; // <prefix>/share/quor, with skills/quor/SKILL.md and LICENSE
    // The client the app ships (client discovery); none when no candidate is executable.
    std::optional<std::string> helperPath;

    // The default places for the running app in the user's home folder (the account's, not
    // HOME's, unless the account database has no entry).
    static InstallerPlaces forApp(const client::Environment& environment, const std::string& appDir);
};

InstalledCLIStatus inspectCLIStatus(const InstallerPlaces& places);
// Returns the link path.
InstallResult<std::string> installQuorRadozuCLI(const InstallerPlaces& places);
// Returns the path of the written SKILL.md.
InstallResult<std::string> installAgentSkill(const InstallerPlaces& places);

std::string loadSkillMarkdown(const std::string& resourceFolder);
std::string loadLicenseText(const std::string& resourceFolder);
const std::string& builtInSkillMarkdown();

// The command-line client for the link: the client discovery's choice, else `quor-radozu`
// beside the app or in its libexec folder.
std::optional<std::string> findShippedClient(const client::Environment& environment,
                                             const std::string& appDir);

}  // namespace quorlex::shell
