// Paging and merging of a board channel's history; id membership goes through hash sets so
// each operation costs time in proportion to the entries involved.
#include "model/BoardChannelHistory.hpp"

#include <unordered_map>

#include "model/QuorRPCError.hpp"
#include "protocol/daemon_contract.hpp"

namespace quorlex {

namespace {

// Appends the channel's entries whose ids are not yet known; of two with one id the first wins.
template <class Entry>
void appendUnknown(std::vector<Entry>& into, const std::vector<Entry>& from,
                   std::string_view channel) {
    std::unordered_set<std::string> known;
    known.reserve(into.size() + from.size());
    for (const auto& entry : into) known.insert(entry.id);
    for (const auto& entry : from) {
        if (entry.channel != channel) continue;
        if (known.insert(entry.id).second) into.push_back(entry);
    }
}

// The channel's entries of `latest` that `previous` lacks or holds with other content.
template <class Entry>
std::vector<Entry> changedEntries(const std::vector<Entry>& previous,
                                  const std::vector<Entry>& latest, std::string_view channel) {
    std::unordered_map<std::string_view, const Entry*> before;
    before.reserve(previous.size());
    for (const auto& entry : previous)
        if (entry.channel == channel) before[entry.id] = &entry;  // the later one is kept
    std::vector<Entry> changed;
    for (const auto& entry : latest) {
        if (entry.channel != channel) continue;
        auto it = before.find(entry.id);
        if (it == before.end() || !(*it->second == entry)) changed.push_back(entry);
    }
    return changed;
}

template <class Entry>
void replaceByID(std::vector<Entry>& into, const std::vector<Entry>& replacements) {
    // Replacing a list by itself leaves it as it is.
    if (replacements.empty() || &into == &replacements) return;
    std::unordered_set<std::string_view> ids;
    ids.reserve(replacements.size());
    for (const auto& entry : replacements) ids.insert(entry.id);
    std::vector<Entry> kept;
    kept.reserve(into.size() + replacements.size());
    for (auto& entry : into)
        if (!ids.contains(entry.id)) kept.push_back(std::move(entry));
    kept.insert(kept.end(), replacements.begin(), replacements.end());
    into = std::move(kept);
}

}  // namespace

BoardThreadPage BoardThreadPage::fromJson(const Json& value) {
    const ObjectReader in(value);
    BoardThreadPage out;
    out.threads = in.required<std::vector<BoardThreadSummary>>("threads");
    out.tasks = in.optional<std::vector<BoardTaskView>>("tasks");
    out.older = in.optional<std::string>("older");
    return out;
}

OrderedJson BoardThreadPage::toJson() const {
    ObjectWriter out;
    out.put("threads", threads).putOptional("tasks", tasks).putOptional("older", older);
    return out.take();
}

void BoardChannelHistory::appendPage(const BoardThreadPage& page, std::string_view channel) {
    if (page.older && !cursors.insert(*page.older).second) {
        throw QuorRPCError::daemonError(std::string(quor_protocol::error_code::repeated_cursor),
                                        "The Board returned the same history cursor twice.");
    }
    appendUnknown(threads, page.threads, channel);
    if (page.tasks) {
        appendUnknown(tasks, *page.tasks, channel);
    } else {
        includesNativeTasks = false;
    }
    older = page.older;
    started = true;
}

void BoardChannelHistory::mergeLatest(const BoardSnapshot& previous, const BoardSnapshot& latest,
                                      std::string_view channel) {
    auto changedThreads = changedEntries(previous.threads, latest.threads, channel);
    auto changedTasks = changedEntries(previous.tasks, latest.tasks, channel);
    if (changedThreads.empty() && changedTasks.empty()) return;
    mergeByID(changedThreads, changedTasks);
}

void BoardChannelHistory::mergeByID(const std::vector<BoardThreadSummary>& newThreads,
                                    const std::vector<BoardTaskView>& newTasks) {
    replaceByID(threads, newThreads);
    replaceByID(tasks, newTasks);
}

}  // namespace quorlex
