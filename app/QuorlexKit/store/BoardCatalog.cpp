/*
 * Flattens the tasks and threads of a board snapshot and of the channel histories into one list of
 * entries. A full build and a rebuild of chosen channels both go through addChannel, where a
 * shared set of seen keys lets the source added first win, so the snapshot must come before the
 * histories. Task states become display labels on the way in, and isOpenTask compares those
 * labels, so the two have to change together.
 */
#include "store/BoardCatalog.hpp"

#include <algorithm>
#include <cctype>

namespace quorlex::store {

bool BoardEntry::isOpenTask() const {
    return kind == "task" && status != "Completed" && status != "Failed" && status != "Canceled";
}

std::string boardTaskStatus(const std::string& state) {
    std::string raw = state;
    // The cast matters: passing a negative char to tolower is undefined.
    for (auto& c : raw) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::map<std::string, std::string> labels = {
        {"done", "Completed"},        {"completed", "Completed"},   {"succeeded", "Completed"},
        {"open", "Ready"},            {"ready", "Ready"},           {"in_progress", "Working"},
        {"running", "Working"},       {"working", "Working"},       {"executing", "Working"},
        {"needs_you", "Needs input"}, {"needs_input", "Needs input"}, {"canceled", "Canceled"},
        {"cancelled", "Canceled"},    {"unknown", "Unconfirmed"},
    };
    if (const auto found = labels.find(raw); found != labels.end()) return found->second;
    // A state without a label is shown as its own words in capitals: "waiting_on_ci" becomes
    // "Waiting On Ci". "failed" also takes this path and becomes the "Failed" that isOpenTask
    // tests for.
    std::string word = raw;
    bool start = true;
    for (auto& c : word) {
        if (c == '_') c = ' ';
        if (start && c != ' ') c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        start = c == ' ';
    }
    return word;
}

namespace {

void addChannel(std::vector<BoardEntry>& entries, std::set<std::string>& seen,
                const std::vector<BoardTaskView>& tasks,
                const std::vector<BoardThreadSummary>& threads, const std::string* only) {
    const auto project = [](const std::map<std::string, std::string>& labels) {
        const auto found = labels.find("project");
        return found == labels.end() ? std::string() : found->second;
    };
    // Tasks go first and share their keys with threads, so a thread with the id of a task in the
    // same channel is left out. The channel filter runs before the insert, so skipped items leave
    // no key behind.
    for (const auto& t : tasks)
        if ((!only || t.channel == *only) && seen.insert(t.channel + "\n" + t.id).second)
            entries.push_back({t.id, t.channel, "task", boardTaskStatus(t.state), t.text,
                               project(t.labels), t.labels, std::nullopt, std::nullopt});
    for (const auto& t : threads)
        if ((!only || t.channel == *only) && seen.insert(t.channel + "\n" + t.id).second)
            entries.push_back({t.id, t.channel, "thread", "", t.text, project(t.labels), t.labels,
                               std::nullopt, std::nullopt});
}

}  // namespace

BoardCatalog BoardCatalog::of(const BoardSnapshot& board,
                              const std::map<std::string, BoardChannelHistory>& histories) {
    BoardCatalog catalog;
    std::set<std::string> seen;
    // The snapshot's copy is the newest; a history adds what the snapshot no longer holds.
    addChannel(catalog.entries, seen, board.tasks, board.threads, nullptr);
    for (const auto& [channel, history] : histories)
        addChannel(catalog.entries, seen, history.tasks, history.threads, &channel);
    return catalog;
}

std::optional<BoardCatalog> BoardCatalog::makeEntries(
    const std::set<std::string>& channels, const BoardSnapshot& board,
    const std::map<std::string, BoardChannelHistory>& histories, const BoardCatalog& current) {
    if (channels.empty()) return std::nullopt;
    BoardCatalog next;
    // Entries of channels not being rebuilt are kept as they are, ahead of the rebuilt ones.
    for (const auto& e : current.entries)
        if (!channels.contains(e.channel)) next.entries.push_back(e);
    std::set<std::string> seen;
    for (const auto& channel : channels) {
        addChannel(next.entries, seen, board.tasks, board.threads, &channel);
        if (const auto it = histories.find(channel); it != histories.end())
            addChannel(next.entries, seen, it->second.tasks, it->second.threads, &channel);
    }
    // An empty result tells the caller that nothing changed.
    if (next == current) return std::nullopt;
    return next;
}

// Ids are unique only within a channel, so this returns the first match in list order. The pointer
// refers into entries and is valid only while that list is unchanged.
const BoardEntry* BoardCatalog::find(const std::string& id) const {
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const BoardEntry& e) { return e.id == id; });
    return it == entries.end() ? nullptr : &*it;
}

const BoardEntry* BoardCatalog::find(const std::string& id, const std::string& channel) const {
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const BoardEntry& e) {
        return e.id == id && e.channel == channel;
    });
    return it == entries.end() ? nullptr : &*it;
}

}  // namespace quorlex::store
