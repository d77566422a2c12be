/*
 * Works out which parts of the board a typed search should cover. The query is trimmed and split
 * into terms, and the view then decides whether the slices come from the listed entries, from the
 * project and its channels, or from no bound at all. Slices pass through narrowedSlice, which
 * removes what the terms already say and discards a slice they contradict. Entry slices are
 * compared only after that step, so those that narrowing has made equal are sent once.
 */
#include "board/BoardSearchSlices.hpp"

#include <algorithm>
#include <tuple>

#include <QString>

#include "model/ProductNames.hpp"

namespace quorlex::board {

namespace {

using Field = BoardSearchTerms::Field;

// Goes through QString so that letters outside ASCII are lowered as well.
std::string lowered(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

// Two spellings count as one project; any other name is only lowered.
std::string projectFold(const std::string& text) {
    const std::string low = lowered(text);
    return low == "tarvell" || low == "quor" ? std::string("quor") : low;
}

// The prefix is nine characters long, so "projects/atlas" becomes "atlas".
std::string withoutProjectsPrefix(const std::string& channel) {
    return channel.starts_with("projects/") ? channel.substr(9) : channel;
}

// The pointer refers into the entry's own labels and holds only while the entry lives unchanged.
const std::string* labelOf(const BoardEntry& entry, const char* key) {
    const auto found = entry.labels.find(key);
    return found == entry.labels.end() ? nullptr : &found->second;
}

// The entry's state as the daemon's filter reads it: "needs_input", "succeeded".
std::optional<std::string> stateWord(const BoardEntry& entry) {
    // The label takes precedence over the task's own state, even when it is empty, and an empty
    // result means the entry has no state word.
    std::string raw;
    if (const auto* label = labelOf(entry, "quor_state")) raw = *label;
    else if (entry.task) raw = entry.task->state;
    if (raw.empty()) return std::nullopt;
    // Returned before boardTaskStatus can turn it into a display status, so this state keeps its
    // own word.
    if (lowered(raw) == "succeeded") return std::string("succeeded");
    std::string word = lowered(store::boardTaskStatus(raw));
    std::replace(word.begin(), word.end(), ' ', '_');
    if (word.empty()) return std::nullopt;
    return word;
}

bool inClass(const BoardEntry& e, SliceEntries filter) {
    switch (filter) {
        case SliceEntries::openTasks: return e.kind == "task" && !isTerminalStatus(e.status);
        case SliceEntries::finishedTasks: return e.kind == "task" && isTerminalStatus(e.status);
        case SliceEntries::backlog: return e.kind == "backlog";
        case SliceEntries::loops: return e.kind == "loop";
        case SliceEntries::all: break;
    }
    return true;
}

using Text = std::optional<std::string>;
using SliceKeys = std::set<std::tuple<Text, Text, Text, Text, Text>>;

// The key is copied into `seen` before the slice is moved out. Two slices that differed only by id
// become equal once a typed id term has cleared that field, and then one is kept.
void addDistinct(std::vector<BoardSearchSlice>& out, SliceKeys& seen, std::optional<BoardSearchSlice> slice) {
    if (slice && seen.emplace(slice->channel, slice->project, slice->state, slice->kind, slice->id).second)
        out.push_back(std::move(*slice));
}

}  // namespace

std::optional<BoardSearchSlice> narrowedSlice(BoardSearchSlice slice, const BoardSearchTerms& terms) {
    if (terms.conflicting) return std::nullopt;
    const auto term = [&](Field f) -> const std::string* {
        const auto found = terms.fields.find(f);
        return found == terms.fields.end() ? nullptr : &found->second;
    };
    // A bound is touched only when a term names the same field. If both agree after normalising,
    // the bound is dropped because the query already carries it; if they differ, nothing can match
    // and the whole slice goes.
    const auto narrow = [&](std::optional<std::string>& field, Field f, auto normal) {
        const std::string* value = term(f);
        if (!value || !field) return true;
        if (normal(*field) != normal(*value)) return false;
        field.reset();
        return true;
    };
    const auto channel = [](const std::string& v) { return canonicalProjectID(lowered(v)); };
    const auto state = [](const std::string& v) { return lowered(store::boardTaskStatus(v)); };
    if (!narrow(slice.channel, Field::channel, channel) || !narrow(slice.project, Field::project, projectFold) ||
        !narrow(slice.state, Field::state, state))
        return std::nullopt;
    // Only the slice's side is lowered here; the term's value is compared as it stands.
    if (const std::string* kind = term(Field::kind); kind && slice.kind) {
        if (lowered(*slice.kind) != *kind) return std::nullopt;
        slice.kind.reset();
    }
    // A typed id replaces the slice's id without a comparison.
    if (term(Field::id)) slice.id.reset();
    return slice;
}

std::vector<BoardSearchSlice> entrySearchSlices(const std::vector<BoardEntry>& entries, SliceEntries filter,
                                                const std::optional<std::string>& project,
                                                const std::set<std::string>& statuses,
                                                const BoardSearchTerms& terms,
                                                const store::BoardTaskClaims* claims) {
    std::vector<BoardSearchSlice> out;
    if (terms.conflicting) return out;
    SliceKeys seen;
    for (const auto& e : entries) {
        if (!inClass(e, filter)) continue;
        if (project && e.project != *project) continue;
        const std::string shown = statusLabel(e, claims);
        // An empty set of statuses means no filter. The test uses the status shown, which takes
        // the claims into account.
        if (!statuses.empty() && !statuses.contains(shown)) continue;
        const auto word = stateWord(e);
        // The daemon knows the recorded state only: a task whose session's phase changed what it
        // shows is named by itself while states are picked.
        const bool byState = word.has_value() && (statuses.empty() || shown == statusLabel(e));
        const auto* label = labelOf(e, "project");
        // True when the project bound alone would find the entry: no project is asked for, its
        // channel is the project's, or its label names the project.
        const bool direct = !project || withoutProjectsPrefix(e.channel) == *project || (label && *label == *project);
        BoardSearchSlice slice;
        slice.kind = "task";
        if (direct) slice.project = project;
        // The channel is added where project and state are not enough. Under project "atlas", a
        // task in "projects/atlas" is bound by project and state, while one listed there from
        // another channel is bound by channel and state.
        if (!direct || !byState) slice.channel = e.channel;
        if (byState) slice.state = word;
        else slice.id = e.id;
        addDistinct(out, seen, narrowedSlice(std::move(slice), terms));
    }
    return out;
}

// An empty query returns a request without slices. Otherwise the view decides which slices are
// used, and narrowing may still leave none.
SearchRequest archiveSearchRequest(const ArchiveQuery& query,
                                          const std::vector<BoardChannelSubscription>& channels,
                                          const EntrySlicesOf& entrySlices) {
    SearchRequest request;
    request.query = QString::fromStdString(query.search).trimmed().toStdString();
    if (request.query.empty()) return request;
    const BoardSearchTerms terms = boardSearchTokens(request.query);
    if (query.view == ArchiveView::allThreads) {
        // This view starts from a slice with no bounds at all; contradictory terms leave the
        // request without any.
        if (auto slice = narrowedSlice({}, terms)) request.slices.push_back(std::move(*slice));
        return request;
    }
    const bool finished = query.view == ArchiveView::timeline || query.view == ArchiveView::completed;
    const std::set<std::string> states = effectiveSelectedStates(query);
    auto slices = entrySlices(finished ? SliceEntries::finishedTasks : SliceEntries::openTasks, query.project,
                              states, terms);
    // For finished tasks or picked states, the entries' slices are the whole request. Otherwise
    // they go to activeTaskSlices, and the project's wider slices are built below.
    if (finished || !states.empty()) {
        request.slices = std::move(slices);
        return request;
    }
    request.activeTaskSlices = std::move(slices);
    // The project's slice, and one per subscribed channel of the project named otherwise.
    std::vector<BoardSearchSlice> projectSlices(1);
    // Without a selected project this slice has no project bound and remains the only one.
    projectSlices.front().project = query.project;
    if (query.project)
        for (const auto& c : channels) {
            std::string named;
            if (c.project && !c.project->empty()) named = *c.project;
            else if (c.channel.starts_with("projects/")) named = c.channel.substr(9);
            else continue;
            const std::string low = lowered(named);
            if (low == "tarvell" || low == "quor") named = "quor";
            // A channel whose own name is the project's is skipped, because the project slice in
            // front already covers it.
            if (named != *query.project || withoutProjectsPrefix(c.channel) == *query.project) continue;
            BoardSearchSlice slice;
            slice.channel = c.channel;
            projectSlices.push_back(std::move(slice));
        }
    for (auto& s : projectSlices)
        if (auto narrowed = narrowedSlice(std::move(s), terms)) request.slices.push_back(std::move(*narrowed));
    return request;
}

}  // namespace quorlex::board
