// The provider transcript behind a shell session on this machine. A program outside QUOR
// records which conversation each holder carries, in three registry files under
// "~/.local/state/quor-parallel"; this finds the one transcript of a holder and proves that it
// is the right file and that only the user can have written it. Any doubt finds nothing.
// Every call blocks on file reads: run it off the main thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/router/SessionProfileEvidence.hpp"
#include "terminal/GuardedFiles.hpp"

namespace quorlex::terminal {

// The identity and change stamp of a file, from its status (the link itself, not its target).
struct FileRevision {
    std::int32_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t seconds = 0;  // of the status-change time
    std::int64_t nanos = 0;
    bool operator==(const FileRevision&) const = default;
};

struct TerminalConversationHistory {
    std::string url;  // the transcript, standardised path
    std::string holder;
    std::string originalProfileFolder;
    std::string thread;
    std::string registry;  // the registry folder
    // holders.json, shared-conversations.json, live-agents.json; none for a missing file.
    std::vector<std::optional<FileRevision>> registrations;
    std::int64_t headerSize = 0;  // the first line with its line feed
    std::int32_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const TerminalConversationHistory&) const = default;

    // The transcript of `holder` (a session id) found through the registry in `home`.
    static std::optional<TerminalConversationHistory> resolve(const std::string& holder,
                                                              const std::string& home);
};

// The process's cache of original-conversation folders, resolving through the registry in the
// user's home folder; blocking, so asked on a worker.
store::OriginalConversationProfiles& originalConversationProfiles();

namespace transcriptFiles {

inline constexpr std::size_t registryLimit = 2'000'000;
inline constexpr std::size_t headerLimit = 131'072;

// A registry file's revision; an absent file gives an empty revision, and a file that is not
// safely ours, or whose status cannot be taken, gives none.
std::optional<std::optional<FileRevision>> fileRevision(const std::string& name, const std::string& folder);
// The revisions of the three registry files in their order; none when any is refused.
std::optional<std::vector<std::optional<FileRevision>>> registryRevisions(const std::string& registry);
// A registry file's bytes: no link anywhere on its path, ours, closed to writes by others, at
// most 2,000,000 bytes.
std::optional<std::string> readRegistryFile(const std::string& name, const std::string& registry);
// The thread named by a transcript's first line, and that line's length with its line feed.
std::optional<std::pair<std::string, std::int64_t>> readHeaderIdentifier(int fd, std::size_t limit);

// The registry's JSON. Every listed key must hold a string, or the whole file counts as
// undecodable (none); other keys are ignored.
std::optional<std::map<std::string, std::string>> decodeThreadMap(std::string_view json, const char* key);
struct LiveAgent {
    std::string provider, thread, profileHome, transcript;
};
std::optional<std::vector<LiveAgent>> decodeLiveAgents(std::string_view json);

bool isUuidText(std::string_view text);

}  // namespace transcriptFiles

}  // namespace quorlex::terminal
