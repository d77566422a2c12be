#include "store/BoardCatalog.hpp"

#include <algorithm>
#include <cctype>

namespace quorlex::store {

bool BoardEntry::isOpenTask() const {
    return kind == "task" && status != "Completed" && status != "Failed" && status != "Canceled";
}

std::string boardTaskStatus(const std::string& state) {
    if (state == "done" || state == "completed") return "Completed";
    if (state == "cancelled" || state == "canceled") return "Canceled";
    std::string word = state;
    if (!word.empty()) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    return word;
}

namespace {

void addChannel(std::vector<BoardEntry>& entries, std::set<std::string>& seen,
                const std::vector<BoardTaskView>& tasks,
                const std::vector<BoardThreadSummary>& threads, const std::string* only) {
    for (const auto& t : tasks)
        if ((!only || t.channel == *only) && seen.insert(t.channel + "\n" + t.id).second)
            entries.push_back({t.id, t.channel, "task", boardTaskStatus(t.state)});
    for (const auto& t : threads)
        if ((!only || t.channel == *only) && seen.insert(t.channel + "\n" + t.id).second)
            entries.push_back({t.id, t.channel, "thread", ""});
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
    for (const auto& e : current.entries)
        if (!channels.contains(e.channel)) next.entries.push_back(e);
    std::set<std::string> seen;
    for (const auto& channel : channels) {
        addChannel(next.entries, seen, board.tasks, board.threads, &channel);
        if (const auto it = histories.find(channel); it != histories.end())
            addChannel(next.entries, seen, it->second.tasks, it->second.threads, &channel);
    }
    if (next == current) return std::nullopt;
    return next;
}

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
