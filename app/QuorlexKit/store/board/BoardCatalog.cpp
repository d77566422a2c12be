#include "store/board/BoardCatalog.hpp"

#include "model/ProductNames.hpp"
#include "store/CommandPalette.hpp"
#include "store/board/BoardManagedLookup.hpp"

#include <algorithm>
#include <cctype>

#include <QDateTime>
#include <QString>

namespace quorlex::store {

bool BoardEntry::isOpenTask() const {
    return kind == "task" && status != "Completed" && status != "Failed" && status != "Canceled";
}

std::string boardTaskStatus(const std::string& state) {
    std::string raw = state;
    for (auto& c : raw) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::map<std::string, std::string> labels = {
        {"done", "Completed"},        {"completed", "Completed"},   {"succeeded", "Completed"},
        {"open", "Ready"},            {"ready", "Ready"},           {"in_progress", "Working"},
        {"running", "Working"},       {"working", "Working"},       {"executing", "Working"},
        {"needs_you", "Needs input"}, {"needs_input", "Needs input"}, {"canceled", "Canceled"},
        {"cancelled", "Canceled"},    {"unknown", "Unconfirmed"},
    };
    if (const auto found = labels.find(raw); found != labels.end()) return found->second;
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

std::string trimmedLine(std::string_view line) {
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return std::string(line.substr(first, line.find_last_not_of(" \t\r") - first + 1));
}

std::vector<std::string> textLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (auto line = trimmedLine(std::string_view(text).substr(start, end - start));
            !line.empty())
            lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

std::string lowered(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The lines after the title, less leading repeats of it, as one paragraph of at most 220
// characters.
std::optional<std::string> briefOf(const std::vector<std::string>& lines,
                                   const std::string& title) {
    std::size_t i = 1;
    while (i < lines.size() && lowered(lines[i]) == lowered(title)) ++i;
    std::string joined;
    for (; i < lines.size(); ++i) joined += (joined.empty() ? "" : " ") + lines[i];
    if (joined.empty()) return std::nullopt;
    const QString text = QString::fromStdString(joined);
    if (text.size() <= 220) return joined;
    return (text.left(219) + QChar(0x2026)).toStdString();
}

const std::string* labelOf(const std::map<std::string, std::string>& labels, const char* key) {
    const auto found = labels.find(key);
    return found == labels.end() ? nullptr : &found->second;
}

// A channel's records by id; the first seen of an id is kept, so the snapshot's copy, read
// first, wins over an older page of the history.
struct ChannelRecords {
    std::map<std::string, const BoardTaskView*> tasks;
    std::map<std::string, const BoardThreadSummary*> threads;
};

void collect(std::map<std::string, ChannelRecords>& out, const std::vector<BoardTaskView>& tasks,
             const std::vector<BoardThreadSummary>& threads, const std::string* only) {
    for (const auto& t : tasks)
        if (!only || t.channel == *only) out[t.channel].tasks.emplace(t.id, &t);
    for (const auto& t : threads)
        if (!only || t.channel == *only) out[t.channel].threads.emplace(t.id, &t);
}

std::map<std::string, std::string> channelProjects(const BoardSnapshot& board) {
    std::map<std::string, std::string> projects;
    for (const auto& s : board.subscribedChannels)
        if (s.project) projects[s.channel] = *s.project;
    return projects;
}

// The entries of one channel, reusing a previous entry whose records are unchanged.
void buildChannel(std::vector<BoardEntry>& out, const ChannelRecords& records,
                  const std::optional<std::string>& project,
                  const std::map<std::string, const BoardEntry*>& previous) {
    std::set<std::string> ids;
    for (const auto& [id, _] : records.tasks) ids.insert(id);
    for (const auto& [id, _] : records.threads) ids.insert(id);
    for (const auto& id : ids) {
        const auto task = records.tasks.find(id);
        const auto thread = records.threads.find(id);
        const BoardTaskView* t = task == records.tasks.end() ? nullptr : task->second;
        const BoardThreadSummary* h = thread == records.threads.end() ? nullptr : thread->second;
        const auto old = previous.find(id);
        const bool same = old != previous.end() && old->second->task == (t ? std::optional(*t) : std::nullopt) &&
                          old->second->thread == (h ? std::optional(*h) : std::nullopt);
        out.push_back(same ? *old->second : makeBoardEntry(t, h, project));
    }
}

std::optional<std::string> projectOf(const std::map<std::string, std::string>& projects,
                                     const std::string& channel) {
    const auto found = projects.find(channel);
    return found == projects.end() ? std::nullopt : std::optional(found->second);
}

}  // namespace

std::string boardKindLabel(const std::string& kind) {
    if (kind == "loop") return "Schedule";
    if (kind == "migration-control") return "Migration control";
    return capitalisedWords(QString::fromStdString(kind).toLower().toStdString());
}

std::vector<std::string> boardEntryTags(const BoardEntry& entry) {
    // A tier the routing reads (a task's "tier" label) is no tag.
    std::vector<const char*> keys = {"tag", "tags", "priority"};
    if (!entry.task) keys.push_back("tier");
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const char* key : keys)
        if (const auto* value = labelOf(entry.labels, key))
            for (const QString& piece : QString::fromStdString(*value).split(u',', Qt::SkipEmptyParts))
                if (const QString word = piece.trimmed(); !word.isEmpty() && seen.insert(word.toLower().toStdString()).second)
                    out.push_back(word.toStdString());
    return out;
}

namespace {

// The record's text, ids, channel, project, status, kind, author, source id and tags.
std::string searchTextOf(const BoardEntry& e) {
    std::string tags;
    for (const auto& t : boardEntryTags(e)) tags += (tags.empty() ? "" : " ") + t;
    const auto* quorId = labelOf(e.labels, "quor_id");
    std::string joined;
    for (const std::string& part :
         {e.text, e.id, e.channel, canonicalProjectID(e.channel), e.project, e.status, boardKindLabel(e.kind),
          e.thread ? e.thread->author : std::string(), quorId ? *quorId : std::string(), tags})
        joined += part + " ";
    return foldForSearch(joined);
}

}  // namespace

std::optional<std::int64_t> boardRecordTime(const std::string& text) {
    if (text.empty()) return std::nullopt;
    bool number = false;
    const double value = QString::fromStdString(text).toDouble(&number);
    if (number) return static_cast<std::int64_t>(value > 1e10 ? value / 1000 : value);
    for (const auto format : {Qt::ISODateWithMs, Qt::ISODate}) {
        const QDateTime at = QDateTime::fromString(QString::fromStdString(text), format);
        if (at.isValid()) return at.toSecsSinceEpoch();
    }
    return std::nullopt;
}

BoardEntry makeBoardEntry(const BoardTaskView* task, const BoardThreadSummary* thread,
                          const std::optional<std::string>& channelProject) {
    BoardEntry e;
    e.id = task ? task->id : thread->id;
    e.channel = task ? task->channel : thread->channel;
    e.labels = thread ? thread->labels : task->labels;
    e.text = thread ? thread->text : task->text;
    if (task) e.task = *task;
    if (thread) e.thread = *thread;
    if (const auto* kind = labelOf(e.labels, "quor_kind"))
        e.kind = *kind;
    else
        e.kind = task ? "task" : "thread";
    if (const auto* state = labelOf(e.labels, "quor_state"))
        e.status = boardTaskStatus(*state);
    else if (task)
        e.status = boardTaskStatus(task->state);
    if (const auto* p = labelOf(e.labels, "project"); p && !p->empty())
        e.project = *p;
    else if (channelProject && !channelProject->empty())
        e.project = *channelProject;
    else
        e.project = e.channel.starts_with("projects/") ? e.channel.substr(9) : e.channel;
    e.project = foldedBoardProject(e.project);
    const auto lines = textLines(e.text);
    e.title = lines.empty() ? std::string("Untitled") : lines.front();
    e.brief = briefOf(lines, e.title);
    e.created = boardRecordTime(thread ? thread->createdAt : task->createdAt);
    e.searchText = searchTextOf(e);
    return e;
}

bool boardEntryNewer(const BoardEntry& a, const BoardEntry& b) {
    if (a.created != b.created) {
        if (!a.created || !b.created) return a.created.has_value();
        return *a.created > *b.created;
    }
    return a.id < b.id;
}

BoardCatalog BoardCatalog::of(const BoardSnapshot& board,
                              const std::map<std::string, BoardChannelHistory>& histories) {
    std::map<std::string, ChannelRecords> records;
    collect(records, board.tasks, board.threads, nullptr);
    for (const auto& [channel, history] : histories)
        collect(records, history.tasks, history.threads, &channel);
    const auto projects = channelProjects(board);
    BoardCatalog catalog;
    for (const auto& [channel, r] : records)
        buildChannel(catalog.entries, r, projectOf(projects, channel), {});
    std::stable_sort(catalog.entries.begin(), catalog.entries.end(), boardEntryNewer);
    return catalog;
}

std::optional<BoardCatalog> BoardCatalog::makeEntries(
    const std::set<std::string>& channels, const BoardSnapshot& board,
    const std::map<std::string, BoardChannelHistory>& histories, const BoardCatalog& current) {
    if (channels.empty()) return std::nullopt;
    BoardCatalog next;
    std::map<std::string, std::map<std::string, const BoardEntry*>> previous;
    for (const auto& e : current.entries) {
        if (!channels.contains(e.channel))
            next.entries.push_back(e);
        else
            previous[e.channel][e.id] = &e;
    }
    std::map<std::string, ChannelRecords> records;
    for (const auto& channel : channels) {
        collect(records, board.tasks, board.threads, &channel);
        if (const auto it = histories.find(channel); it != histories.end())
            collect(records, it->second.tasks, it->second.threads, &channel);
    }
    const auto projects = channelProjects(board);
    for (const auto& [channel, r] : records)
        buildChannel(next.entries, r, projectOf(projects, channel), previous[channel]);
    std::stable_sort(next.entries.begin(), next.entries.end(), boardEntryNewer);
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
