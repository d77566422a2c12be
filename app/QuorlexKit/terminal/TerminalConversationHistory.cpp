/*
 * Turns a holder into the one transcript file that carries its conversation, refusing at the first
 * thing that does not fit. The registry files are stamped, two of them give the thread, the third
 * gives the live agent with its folder and transcript path, and that path is then checked by name,
 * by resolved location, by the opened file and by its first line. The registry is stamped again at
 * the end, so a result rests on one unchanged state of it. The decoders work on bytes alone;
 * reading and ownership checks stay in the file helpers.
 */
#include "terminal/TerminalConversationHistory.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>

#include <QDir>

namespace quorlex::terminal {

namespace fs = std::filesystem;

namespace transcriptFiles {

namespace {

// This order is also the order of the stamps in registrations, so changing it changes what each
// index there means.
constexpr const char* registryNames[] = {"holders.json", "shared-conversations.json", "live-agents.json"};

// The mask covers the write bits of group and others: 0644 passes, while 0664 leaves 020 and
// counts as writable.
bool writableByOthers(const struct stat& status) { return (status.st_mode & 022) != 0; }

std::optional<std::string> resolvedPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return std::nullopt;
    return std::string(resolved);
}

}  // namespace

// The outer optional says whether the answer can be used, the inner one whether the file exists.
// Callers must test the outer one first, because an absent file is a valid state and a refused
// file is not.
std::optional<std::optional<FileRevision>> fileRevision(const std::string& name, const std::string& folder) {
    struct stat status{};
    if (::lstat((fs::path(folder) / name).c_str(), &status) != 0) {
        // A missing registry folder also ends here, so all three files then count as absent rather
        // than refused.
        if (errno == ENOENT) return std::optional<FileRevision>();
        return std::nullopt;
    }
    // Since lstat does not follow links, a symbolic link fails the regular-file test even when its
    // target would pass.
    if (status.st_uid != ::geteuid() || !S_ISREG(status.st_mode) || writableByOthers(status))
        return std::nullopt;
    // The status-change time moves on writes and on mode changes alike, so a rewrite to the same
    // size shows up even if the modification time was put back.
    return std::optional<FileRevision>(FileRevision{static_cast<std::int32_t>(status.st_dev),
                                                    static_cast<std::uint64_t>(status.st_ino),
                                                    static_cast<std::int64_t>(status.st_size),
                                                    static_cast<std::int64_t>(status.st_ctim.tv_sec),
                                                    static_cast<std::int64_t>(status.st_ctim.tv_nsec)});
}

std::optional<std::vector<std::optional<FileRevision>>> registryRevisions(const std::string& registry) {
    std::vector<std::optional<FileRevision>> revisions;
    for (const char* name : registryNames) {
        auto revision = fileRevision(name, registry);
        if (!revision) return std::nullopt;
        revisions.push_back(*revision);
    }
    return revisions;
}

std::optional<std::string> readRegistryFile(const std::string& name, const std::string& registry) {
    const std::string path = (fs::path(registry) / name).string();
    // An unresolvable path compares unequal too, so a missing file is refused here together with
    // one reached through a link. The registry path must therefore already be resolved, which
    // resolve ensures for the home part.
    if (resolvedPath(path) != path) return std::nullopt;
    const auto file = openVerified(path);
    // A file over the limit is refused whole, since a cut prefix would not be the registry's full
    // JSON.
    if (!file || writableByOthers(file->status) || file->status.st_size > static_cast<off_t>(registryLimit))
        return std::nullopt;
    return readPrefix(file->fd, registryLimit);
}

std::optional<std::pair<std::string, std::int64_t>> readHeaderIdentifier(int fd, std::size_t limit) {
    const auto bytes = readPrefix(fd, limit);
    if (!bytes || bytes->empty()) return std::nullopt;
    const auto end = bytes->find('\n');
    // No line feed within the limit means the first line is unfinished or too long, and neither is
    // parsed.
    if (end == std::string::npos) return std::nullopt;
    // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
    // test catches.
    const auto line = nlohmann::json::parse(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(end),
                                            nullptr, false);
    if (line.is_discarded() || !line.is_object()) return std::nullopt;
    const auto type = line.find("type");
    const auto payload = line.find("payload");
    if (type == line.end() || !type->is_string() || *type != "session_meta" || payload == line.end() ||
        !payload->is_object())
        return std::nullopt;
    const auto id = payload->find("id");
    if (id == payload->end() || !id->is_string()) return std::nullopt;
    // The line feed is counted: one found at index 120 gives 121, the offset where the second line
    // begins.
    return std::pair(id->get<std::string>(), static_cast<std::int64_t>(end + 1));
}

// Maps each thread to the string under the given key: {"t1": {"id": "h1"}} read with "id" gives t1
// to h1.
std::optional<std::map<std::string, std::string>> decodeThreadMap(std::string_view json, const char* key) {
    const auto value = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    std::map<std::string, std::string> out;
    for (const auto& [thread, entry] : value.items()) {
        if (!entry.is_object()) return std::nullopt;
        const auto field = entry.find(key);
        if (field == entry.end() || !field->is_string()) return std::nullopt;
        out.emplace(thread, field->get<std::string>());
    }
    return out;
}

// Entries keep their order and repeats are kept, so that resolve can count several agents on one
// thread as ambiguous.
std::optional<std::vector<LiveAgent>> decodeLiveAgents(std::string_view json) {
    const auto value = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (value.is_discarded() || !value.is_array()) return std::nullopt;
    std::vector<LiveAgent> out;
    for (const auto& entry : value) {
        if (!entry.is_object()) return std::nullopt;
        LiveAgent agent;
        for (auto [name, field] : {std::pair{"provider", &agent.provider}, std::pair{"thread", &agent.thread},
                                   std::pair{"profile_home", &agent.profileHome},
                                   std::pair{"transcript", &agent.transcript}}) {
            const auto it = entry.find(name);
            if (it == entry.end() || !it->is_string()) return std::nullopt;
            *field = it->get<std::string>();
        }
        out.push_back(std::move(agent));
    }
    return out;
}

// Accepts hex digits of either case in groups of 8-4-4-4-12 and does not look at version bits. The
// thread later becomes part of a file name pattern, and this form leaves no room for a slash or a
// dot.
bool isUuidText(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

}  // namespace transcriptFiles

namespace {

// Callers pass a folder prefix with its closing slash, otherwise "/home/ann" would also match
// "/home/annex".
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// A path made absolute from the current folder, without "." and ".." and a trailing slash.
std::string standardised(const std::string& path) {
    std::error_code failed;
    fs::path absolute = fs::absolute(path, failed);
    if (failed) return {};
    // Normalising works on the text only, so links remain in the path and must be found separately
    // with realpath.
    std::string out = absolute.lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

}  // namespace

std::optional<TerminalConversationHistory> TerminalConversationHistory::resolve(const std::string& holder,
                                                                                const std::string& home) {
    using namespace transcriptFiles;
    char resolved[PATH_MAX];
    if (holder.empty() || !::realpath(home.c_str(), resolved)) return std::nullopt;
    const std::string homePath = standardised(resolved);
    const std::string registry = (fs::path(homePath) / ".local/state/quor-parallel").string();
    // Taken before the first registry read, so that a change during any later step differs from
    // the closing stamp. A file that appears or vanishes counts as a change too.
    const auto first = registryRevisions(registry);
    if (!first) return std::nullopt;

    std::set<std::string> threads;
    // A file that is missing or undecodable adds nothing and does not end the search; the other
    // one may still name the thread.
    const auto collect = [&](const char* file, const char* key) {
        const auto bytes = readRegistryFile(file, registry);
        const auto entries = bytes ? decodeThreadMap(*bytes, key) : std::nullopt;
        if (!entries) return;
        for (const auto& [thread, owner] : *entries)
            if (owner == holder) threads.insert(thread);
    };
    collect("holders.json", "id");
    collect("shared-conversations.json", "holder");
    // The set merges a thread listed in both files, so two entries for one thread pass, while two
    // different threads are ambiguous and give none.
    if (threads.size() != 1 || !isUuidText(*threads.begin())) return std::nullopt;
    const std::string thread = *threads.begin();

    const auto liveBytes = readRegistryFile("live-agents.json", registry);
    const auto agents = liveBytes ? decodeLiveAgents(*liveBytes) : std::nullopt;
    if (!agents) return std::nullopt;
    const LiveAgent* entry = nullptr;
    int matches = 0;
    // The pointer refers into agents, which stays unchanged until the function returns.
    for (const LiveAgent& agent : *agents)
        if (agent.thread == thread && agent.provider == "codex") entry = &agent, ++matches;
    if (matches != 1) return std::nullopt;

    const std::string profile = standardised(entry->profileHome);
    const std::string sessions = profile + "/sessions";
    const std::string transcript = standardised(entry->transcript);
    // Both prefixes are compared after ".." has been folded away, so a path such as
    // "sessions/../x" cannot pass as lying under sessions. A profile equal to the home folder
    // itself is refused.
    if (profile.empty() || transcript.empty() || !startsWith(profile, homePath + "/") ||
        !startsWith(transcript, sessions + "/"))
        return std::nullopt;
    // With a 36-character thread the suffix has 43 characters, and whatever precedes it in the
    // file name is left open.
    const std::string suffix = "-" + thread + ".jsonl";
    const std::string name = fs::path(transcript).filename().string();
    if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    if (!::realpath(transcript.c_str(), resolved) || transcript != resolved) return std::nullopt;

    // Mode, header, device and inode all come from this one opened file, so the identity stored
    // below belongs to the file whose header was read.
    const auto file = openVerified(transcript);
    if (!file || (file->status.st_mode & 022) != 0) return std::nullopt;
    const auto header = readHeaderIdentifier(file->fd, headerLimit);
    if (!header || header->first != thread) return std::nullopt;
    // A registry file that changed meanwhile may have named another file.
    if (registryRevisions(registry) != first) return std::nullopt;

    TerminalConversationHistory history;
    history.url = transcript;
    history.holder = holder;
    history.originalProfileFolder = profile;
    history.thread = thread;
    history.registry = registry;
    history.registrations = *first;
    history.headerSize = header->second;
    history.device = static_cast<std::int32_t>(file->status.st_dev);
    history.inode = static_cast<std::uint64_t>(file->status.st_ino);
    return history;
}

store::OriginalConversationProfiles& originalConversationProfiles() {
    // Only the holder of the key matters here, and each reason for refusal looks the same to the
    // cache: no folder.
    const auto resolve = [](const store::OriginalConversationProfiles::Key& key) -> std::optional<std::string> {
        const auto history = TerminalConversationHistory::resolve(key.holder, QDir::homePath().toStdString());
        if (!history) return std::nullopt;
        return history->originalProfileFolder;
    };
    return store::OriginalConversationProfiles::shared(resolve);
}

}  // namespace quorlex::terminal
