/*
 * Links the command-line helper into the user's bin folder and writes a skill text with its
 * license into the user's skills folder. InstallerPlaces::forApp works out the paths, and the
 * status check and both install functions take them from that value. Install state lives on disk,
 * so inspectCLIStatus reads the link again at each call. New files and links are made under a
 * temporary name in the target's folder and renamed into place, and the failures the install
 * functions check for come back as an InstallError holding a sentence.
 */
#include "shell/AgentInstaller.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "client/DaemonDiscovery.hpp"
#include "protocol/uuid.hpp"
#include "sys/private_files.hpp"

namespace quorlex::shell {

namespace fs = std::filesystem;

namespace {

// Used when the package's copy is missing, unreadable or empty. The front matter must open the
// file, so --- follows the parenthesis directly; a )" within the text would end the literal.
const char* const skillMarkdown = R"(---
name: quor
description: Supervise Claude Code and Codex sessions on your computer, inspect live agents and their public turns, exchange directed messages, and pair remote machines through QUOR and quor-radozu.
metadata:
  version: "1"
---

# Supervise coding agents with QUOR

Use the local `quor-radozu` command to inspect, spawn and steer the supervised Claude Code and
Codex sessions that run in `quord`. The router shows the direction of each pairing and the
access it grants.

QUOR runs on Linux and installs `quor`, `quord` and `quor-radozu` into `<prefix>/bin`, with
`quor-holder` in `<prefix>/libexec/quor/`. Open Help → Use with Coding Agents… in the app to link
`~/.local/bin/quor-radozu` without touching any other program in `~/.local/bin`. When
`quor-radozu` is missing, point the user to the setup guide at /docs/agents.

## Core commands

- `quor-radozu ps --json`
- `quor-radozu inspect <session-id> --json`
- `quor-radozu spawn --project <name> --cwd "$PWD" --tier opus --effort max "<prompt>"`
- `quor-radozu steer <session-id> --mode queue "<prompt>"`
- `quor-radozu fleet list`
- `quor-radozu fleet inspect --peer <slot> --host <host-id> --session <session-id> --started-at <start>`
- Use the same exact target for a directed message. Keep its UUID for receipt lookup.
- `quor-radozu board status --json` shows the connected historical Board.
- `quor-radozu devices recipe --name build-box --role server --quick`

See /docs/agents and the command-line reference at /docs/cli for everything else.
)";

// The last source loadLicenseText turns to, so it has text to return even with an empty resource
// folder.
const char* const licenseText = R"(MIT License

Copyright (c) The QUOR developers

Permission is hereby granted, free of charge, to any person obtaining a copy of this software
and associated documentation files (the "Software"), to deal in the Software without
restriction, including without limitation the rights to use, copy, modify, merge, publish,
distribute, sublicense, and/or sell copies of the Software, and to permit persons to whom the
Software is furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all copies or
substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING
BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND
NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM,
DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.
)";

std::string linkPathIn(const InstallerPlaces& places) {
    return (fs::path(places.binFolder) / cliLinkName).string();
}

// Gives the link's stored text without asking whether the target exists, so a dangling link still
// reports its target. A missing path or a regular file gives nullopt.
std::optional<std::string> readLink(const std::string& path) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) return std::nullopt;
    const fs::path target = fs::read_symlink(path, error);
    if (error) return std::nullopt;
    return target.string();
}

// An installed text: the package's files may be links and belong to whoever installed them,
// but only a regular file of a text's size is read.
std::optional<std::string> readWholeFile(const fs::path& path) {
    std::string bytes;
    // A true result is a failure; the caller then sees nullopt and moves on to its next source.
    // The limit is 1024 * 1024 = 1048576 bytes.
    if (quor_sys::read_private_file(path.string(), bytes, quor_sys::kept_file_options(1024 * 1024)))
        return std::nullopt;
    return bytes;
}

InstallError posixError(const std::string& what, int number) {
    return {what + ": " + std::strerror(number) + "."};
}

// A temporary sibling renamed over the target, so a reader never sees half a file.
std::optional<InstallError> writeAtomically(const fs::path& target, const std::string& bytes) {
    // In the target's own folder, because rename() works within one filesystem; the random part
    // keeps two runs from sharing a temporary.
    const fs::path temporary = target.parent_path() / ("." + target.filename().string() + ".tmp-" + quor_protocol::random_uuid_text(quor_protocol::HexCase::upper));
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << bytes;
        // Flushed before the test, so an error held back by buffering, such as a full disk, shows
        // in the stream state. The block's end then closes the file before the rename.
        out.flush();
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return InstallError{"Could not write " + target.string() + "."};
        }
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        // Saved before the cleanup, whose own system calls may change errno.
        const int number = errno;
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return posixError("Could not write " + target.string(), number);
    }
    return std::nullopt;
}

// Leaves a missing path or a regular file alone and counts that as success; symlink_status looks
// at the link itself, not at its target.
std::optional<InstallError> removeIfLink(const fs::path& path) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) return std::nullopt;
    if (!fs::remove(path, error) || error)
        return InstallError{"Could not remove the link " + path.string() + ": " + error.message() + "."};
    return std::nullopt;
}

// The user's home folder as the account database records it, so a changed HOME cannot send
// the link and the skill elsewhere; HOME only for an account the database does not know.
std::string accountHomeFolder(const client::Environment& environment) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with found null for an unknown account, so both are tested. pw_dir
    // points into buffer, and the returned std::string copies it before buffer goes away.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && *found->pw_dir)
        return found->pw_dir;
    return client::homeFolder(environment);
}

}  // namespace

const std::string& builtInSkillMarkdown() {
    static const std::string text = skillMarkdown;
    return text;
}

InstallerPlaces InstallerPlaces::forApp(const client::Environment& environment, const std::string& appDir) {
    const fs::path home = accountHomeFolder(environment);
    InstallerPlaces places;
    places.binFolder = (home / ".local/bin").string();
    places.skillsRoot = (home / ".agents/skills").string();
    // Resolved on the text alone, without touching the disk: /opt/quor/bin gives
    // /opt/quor/share/quor.
    places.resourceFolder = (fs::path(appDir) / "../share/quor").lexically_normal().string();
    places.helperPath = findShippedClient(environment, appDir);
    return places;
}

std::optional<std::string> findShippedClient(const client::Environment& environment,
                                             const std::string& appDir) {
    if (auto found = client::discoverQuorRadozuCLIBinary(environment, appDir)) return found;
    // Tried in order when discovery finds nothing: for /opt/quor/bin, the helper in that folder,
    // then the one in /opt/quor/libexec/quor.
    for (const fs::path& folder : {fs::path(appDir), fs::path(appDir) / "../libexec/quor"}) {
        const std::string candidate = (folder / cliLinkName).lexically_normal().string();
        if (client::isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

InstalledCLIStatus inspectCLIStatus(const InstallerPlaces& places) {
    InstalledCLIStatus status;
    status.linkPath = linkPathIn(places);
    status.targetPath = readLink(status.linkPath);
    status.bundledHelperPath = places.helperPath;
    // Compares text, not files. installQuorRadozuCLI stores helperPath in the link as it stands,
    // so the two are equal after an install; a missing link or helper gives false.
    status.isLinkedToBundle = status.targetPath && status.bundledHelperPath &&
                              *status.targetPath == *status.bundledHelperPath;
    return status;
}

InstallResult<std::string> installQuorRadozuCLI(const InstallerPlaces& places) {
    const std::string linkPath = linkPathIn(places);
    if (!places.helperPath)
        return InstallError{"Could not find an executable `quor-radozu` helper beside the app or in ../libexec/quor/."};
    const fs::path helper = fs::absolute(*places.helperPath).lexically_normal();
    // Without this the link would point at itself when the helper found is the one at the link's
    // own path. Both sides are made absolute and normalised, so a different spelling does not hide
    // the match.
    if (helper == fs::absolute(linkPath).lexically_normal())
        return InstallError{"`quor-radozu` already resolves directly at `" + linkPath + "`."};
    std::error_code error;
    const auto existing = fs::symlink_status(linkPath, error);
    // A regular file is refused; a link, dangling or not, is replaced by the rename below. A
    // directory passes this test, but rename() then fails on it and that error is returned.
    if (fs::is_regular_file(existing))
        return InstallError{"`" + linkPath + "` is a file of your own; move it away and install again."};
    fs::create_directories(places.binFolder, error);
    if (error) return InstallError{"Could not create " + places.binFolder + ": " + error.message() + "."};
    // symlink() cannot replace an existing path, so the link is made under a random name and
    // renamed over the old one, which leaves no moment without a link.
    const fs::path temporary = fs::path(places.binFolder) / (".quor-radozu.link-" + quor_protocol::random_uuid_text(quor_protocol::HexCase::upper));
    if (::symlink(places.helperPath->c_str(), temporary.c_str()) != 0)
        return posixError("Could not create a link in " + places.binFolder, errno);
    if (::rename(temporary.c_str(), linkPath.c_str()) != 0) {
        const int number = errno;
        ::unlink(temporary.c_str());
        return posixError("Could not link " + linkPath, number);
    }
    return linkPath;
}

// An empty file counts as missing and gives the built-in text.
std::string loadSkillMarkdown(const std::string& resourceFolder) {
    const auto text = readWholeFile(fs::path(resourceFolder) / "skills/quor/SKILL.md");
    return text && !text->empty() ? *text : builtInSkillMarkdown();
}

std::string loadLicenseText(const std::string& resourceFolder) {
    // The copy beside the skill is tried before the one at the top of the resource folder.
    for (const char* relative : {"skills/quor/LICENSE", "LICENSE"}) {
        const auto text = readWholeFile(fs::path(resourceFolder) / relative);
        if (text && !text->empty()) return *text;
    }
    return licenseText;
}

InstallResult<std::string> installAgentSkill(const InstallerPlaces& places) {
    const fs::path root(places.skillsRoot);
    const fs::path folder = root / "quor";
    std::error_code error;
    // The skills root may link to a folder of the user's own (kept with their dotfiles, say);
    // the quor folder, which the installer writes into, may not be a link at all.
    if (fs::is_symlink(fs::symlink_status(root, error))) {
        // stat() follows the link, unlike symlink_status. A dangling link fails the first test, a
        // link to a file the second, and a folder owned by another account the third.
        struct stat target {};
        if (::stat(root.c_str(), &target) != 0 || !S_ISDIR(target.st_mode) || target.st_uid != ::geteuid())
            return InstallError{root.string() + " is a symbolic link to something other than a folder of yours; remove it and install again."};
    }
    if (fs::is_symlink(fs::symlink_status(folder, error)))
        return InstallError{folder.string() + " is a symbolic link; remove it and install again."};
    // Creates the skills root too when it is missing; an existing folder is no error.
    fs::create_directories(folder, error);
    if (error) return InstallError{"Could not create " + folder.string() + ": " + error.message() + "."};
    const std::string skill = loadSkillMarkdown(places.resourceFolder);
    const std::string license = loadLicenseText(places.resourceFolder);
    // Both names are cleared before either is written, so a link that cannot be removed stops the
    // install with no new text in place.
    for (const char* name : {"SKILL.md", "LICENSE"}) {
        if (auto failed = removeIfLink(folder / name)) return *failed;
    }
    if (auto failed = writeAtomically(folder / "SKILL.md", skill)) return *failed;
    if (auto failed = writeAtomically(folder / "LICENSE", license)) return *failed;
    return (folder / "SKILL.md").string();
}

}  // namespace quorlex::shell
