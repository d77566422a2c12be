#include "board/BoardProjectSummary.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include <QDateTime>

#include "model/ProductNames.hpp"
#include "store/CommandPalette.hpp"
#include "ui/NaturalOrder.hpp"

namespace quorlex::board {

namespace {

constexpr auto distantPast = std::numeric_limits<std::int64_t>::min();

QString q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }


bool isOneOf(const std::string& s, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (s == w) return true;
    return false;
}

// The task's live session, when it may stand for the row: a connected board, the one local,
// online device the session runs on, and the session working in this very project.
const SessionSnapshot* usableSession(const BoardEntry& entry, const ProjectInputs& in) {
    if (!in.snapshot || !in.snapshot->board.connected) return nullptr;
    const auto* session = claimingSession(entry, in.snapshot->board.tasks, in.snapshot->sessions);
    if (!session) return nullptr;
    const DeviceSummary* device = nullptr;
    for (const auto& d : in.snapshot->devices) {
        if (d.id != session->deviceId) continue;
        if (device) return nullptr;
        device = &d;
    }
    if (!device || !device->isLocal || !device->online) return nullptr;
    return foldedProject(session->project) == entry.project ? session : nullptr;
}

void countCompletions(BoardProjectSummary& s, const ProjectInputs& in) {
    if (!in.completionDates) return;
    std::vector<std::int64_t> counts(in.days.size(), 0);
    for (const auto& e : s.entries) {
        if (e.kind != "task" || e.status != "Completed") continue;
        const auto found = in.completionDates->find(e.id);
        if (found == in.completionDates->end()) {
            ++s.completionDatesMissing;
            continue;
        }
        if (found->second > in.now) continue;
        const auto day = std::find(in.days.begin(), in.days.end(), localDayStart(found->second));
        if (day != in.days.end()) ++counts[static_cast<std::size_t>(day - in.days.begin())];
    }
    s.completions = std::move(counts);
}

}  // namespace

std::string foldedProject(const std::string& text) {
    const std::string lower = q(text).toLower().toStdString();
    return lower == "tarvell" || lower == "quor" ? std::string("quor") : text;
}

std::int64_t localDayStart(std::int64_t seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds).date().startOfDay().toSecsSinceEpoch();
}

std::vector<std::int64_t> lastSevenDays(std::int64_t now) {
    const QDate today = QDateTime::fromSecsSinceEpoch(now).date();
    std::vector<std::int64_t> days;
    for (int back = 6; back >= 0; --back)
        if (const QDate d = today.addDays(-back); d.isValid()) days.push_back(d.startOfDay().toSecsSinceEpoch());
    return days;
}

std::optional<std::int64_t> highlightDate(const BoardProjectWork& row) {
    if (row.dateLabel == "Created" || row.status == "Ready" || row.status == "Queued") return std::nullopt;
    return row.date;
}

BoardProjectSummary BoardProjectSummary::build(const std::string& project, const std::vector<BoardEntry>& entries,
                                               const ProjectInputs& in) {
    BoardProjectSummary s;
    s.id = project;
    s.entries = entries;
    std::vector<BoardProjectWork> rows;
    for (const auto& e : entries) {
        if (e.kind == "backlog" && !isOneOf(e.status, {"Completed", "Dropped", "Canceled", "Failed"}))
            s.backlog.push_back(e);
        if (e.kind != "task") continue;
        if (!isTerminalStatus(e.status)) s.openTasks.push_back(e);
        const auto m = in.measurements.find({e.id, e.channel});
        std::optional<std::int64_t> completion;
        if (in.completionDates)
            if (const auto c = in.completionDates->find(e.id); c != in.completionDates->end()) completion = c->second;
        rows.push_back(BoardProjectWork::make(e, usableSession(e, in), in.deviceNames,
                                              m == in.measurements.end() ? nullptr : &m->second, completion, in.now));
    }
    std::stable_sort(s.backlog.begin(), s.backlog.end(), backlogPrecedes);
    std::stable_sort(rows.begin(), rows.end(), workPrecedes);
    std::vector<BoardProjectWork> outcomes;
    const BoardProjectWork* dated = nullptr;
    for (const auto& r : rows) {
        if (r.status == "Working") s.activeWork.push_back(r);
        else if (r.status == "Claimed") s.claimedWork.push_back(r);
        else if (r.status == "Review") s.reviewWork.push_back(r);
        else if (isOneOf(r.status, {"Ready", "Queued"})) s.readyWork.push_back(r);
        else if (isOneOf(r.status, {"Waiting", "Unconfirmed", "Blocked", "Needs input"})) s.waitingWork.push_back(r);
        if (isTerminalStatus(r.entry.status)) outcomes.push_back(r);
        if (!dated && highlightDate(r)) dated = &r;
    }
    s.needsAttention = static_cast<std::int64_t>(s.waitingWork.size());
    s.outcomeGroups = board::outcomeGroups(outcomes);
    if (!s.activeWork.empty()) s.highlight = s.activeWork.front();
    else if (dated) s.highlight = *dated;
    else
        for (const auto* list : {&s.claimedWork, &s.reviewWork, &s.readyWork, &s.waitingWork})
            if (!list->empty()) {
                s.highlight = list->front();
                break;
            }
    countCompletions(s, in);
    return s;
}

std::optional<BoardProjectWork> BoardProjectSummary::latestOutcome() const {
    if (outcomeGroups.empty() || !outcomeGroups.front().front().date) return std::nullopt;
    return outcomeGroups.front().front();
}

std::string BoardProjectSummary::completionHelpText() const {
    if (!completions) return "Reading successful task completion dates";
    std::string text = "Successful tasks on each of the last seven local calendar days, oldest first: ";
    for (std::size_t i = 0; i < completions->size(); ++i) text += (i ? ", " : "") + std::to_string((*completions)[i]);
    if (completionDatesMissing > 0)
        text += ". " + std::to_string(completionDatesMissing) + " completed tasks have no recorded date.";
    return text;
}

bool projectPrecedes(const BoardProjectSummary& a, const BoardProjectSummary& b) {
    if (a.activeWork.empty() != b.activeWork.empty()) return !a.activeWork.empty();
    const auto recency = [](const BoardProjectSummary& s) {
        return (s.highlight ? highlightDate(*s.highlight) : std::nullopt).value_or(distantPast);
    };
    if (recency(a) != recency(b)) return recency(a) > recency(b);
    if (a.claimedWork.empty() != b.claimedWork.empty()) return !a.claimedWork.empty();
    if ((a.needsAttention > 0) != (b.needsAttention > 0)) return a.needsAttention > 0;
    const auto priority = [](const BoardProjectSummary& s) -> std::optional<std::int64_t> {
        return s.backlog.empty() ? std::nullopt : boardRouting(s.backlog.front()).priority;
    };
    const auto pa = priority(a), pb = priority(b);
    if (pa != pb) return pa.value_or(distantPast) > pb.value_or(distantPast);
    if (a.openTasks.size() != b.openTasks.size()) return a.openTasks.size() > b.openTasks.size();
    return ui::naturalLess(a.id, b.id);
}

bool backlogPrecedes(const BoardEntry& a, const BoardEntry& b) {
    const BoardRouting ra = boardRouting(a), rb = boardRouting(b);
    if (ra.priority != rb.priority) {
        if (ra.priority && !rb.priority) return *ra.priority != distantPast;
        if (!ra.priority) return false;
        return *ra.priority > *rb.priority;
    }
    constexpr double infinity = std::numeric_limits<double>::infinity();
    if (ra.backlogRank.value_or(infinity) != rb.backlogRank.value_or(infinity))
        return ra.backlogRank.value_or(infinity) < rb.backlogRank.value_or(infinity);
    if (a.created != b.created) {
        constexpr auto future = std::numeric_limits<std::int64_t>::max();
        return a.created.value_or(future) < b.created.value_or(future);
    }
    return a.id < b.id;
}

std::vector<std::vector<BoardProjectWork>> outcomeGroups(const std::vector<BoardProjectWork>& rows) {
    using Run = std::tuple<std::string, std::string, std::string, std::int64_t>;
    std::map<Run, std::vector<BoardProjectWork>> runs;
    std::vector<std::vector<BoardProjectWork>> groups;
    for (const auto& r : rows) {
        if (!r.date) {
            groups.push_back({r});
            continue;
        }
        runs[Run{r.entry.project, r.entry.title, r.status, localDayStart(*r.date)}].push_back(r);
    }
    for (auto& [run, group] : runs) {
        std::stable_sort(group.begin(), group.end(), workPrecedes);
        groups.push_back(std::move(group));
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto& a, const auto& b) { return workPrecedes(a.front(), b.front()); });
    return groups;
}

std::vector<BoardEntry> projectSearchResults(const std::vector<BoardEntry>& entries, const BoardSearchTerms& terms,
                                             const std::vector<store::BoardRankedHits::Hit>* ranked) {
    if (terms.conflicting) return {};
    std::map<std::pair<std::string, std::string>, std::int64_t> positions;
    if (ranked)
        for (std::size_t i = 0; i < ranked->size(); ++i)
            positions.try_emplace({(*ranked)[i].channel, (*ranked)[i].id}, static_cast<std::int64_t>(i));
    std::vector<std::pair<std::int64_t, const BoardEntry*>> kept;
    for (const auto& e : entries) {
        if (!terms.fieldsMatch(e)) continue;
        if (const auto p = positions.find({e.channel, e.id}); p != positions.end()) kept.emplace_back(p->second, &e);
        else if (entryMatches(e, terms.words)) kept.emplace_back(std::numeric_limits<std::int64_t>::max(), &e);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<BoardEntry> out;
    out.reserve(kept.size());
    for (const auto& [rank, e] : kept) out.push_back(*e);
    return out;
}

BoardProjectListing projectListing(const StateSnapshot& snapshot, const std::vector<BoardEntry>& entries,
                                   const std::string& searchText,
                                   const std::map<store::BoardMetricKey, BoardMeasurements>& measurements,
                                   const std::map<std::string, std::int64_t>* completionDates,
                                   const std::vector<store::BoardRankedHits::Hit>* ranked, std::int64_t now) {
    std::vector<std::string> ids;
    std::set<std::string> seen;
    const auto add = [&](const std::string& id) {
        if (seen.insert(id).second) ids.push_back(id);
    };
    for (const auto& sub : snapshot.board.subscribedChannels) {
        if (sub.project && !sub.project->empty()) add(foldedProject(*sub.project));
        else if (sub.channel.rfind("projects/", 0) == 0) add(foldedProject(sub.channel.substr(9)));
    }
    std::map<std::string, std::vector<BoardEntry>> byProject;
    for (const auto& e : entries) {
        byProject[e.project].push_back(e);
        add(e.project);
    }
    ProjectInputs in;
    in.snapshot = &snapshot;
    in.deviceNames = boardDeviceNames(snapshot.devices, entries);
    in.measurements = measurements;
    in.completionDates = completionDates;
    in.now = now;
    in.days = lastSevenDays(now);
    static const std::vector<BoardEntry> none;
    BoardProjectListing listing;
    for (const auto& id : ids) {
        const auto found = byProject.find(id);
        listing.allProjects.push_back(BoardProjectSummary::build(id, found == byProject.end() ? none : found->second, in));
    }
    std::stable_sort(listing.allProjects.begin(), listing.allProjects.end(), projectPrecedes);
    for (const auto& s : listing.allProjects)
        for (const auto* list : {&s.activeWork, &s.claimedWork, &s.reviewWork, &s.readyWork, &s.waitingWork})
            for (const auto& w : *list) listing.workStatus.try_emplace(w.entry.id, w.status);
    listing.query = q(searchText).trimmed().toStdString();
    if (listing.query.empty()) {
        listing.projects = listing.allProjects;
        return listing;
    }
    listing.hits = projectSearchResults(entries, boardSearchTokens(listing.query), ranked);
    const std::string folded = store::foldForSearch(listing.query);
    for (const auto& s : listing.allProjects)
        if (store::foldForSearch(displayProductName(s.id)).find(folded) != std::string::npos)
            listing.projects.push_back(s);
    return listing;
}

}  // namespace quorlex::board
