/*
 * Turns the flat catalog of board entries into one summary per project, sorts the projects for
 * display and, given a query, adds the search results. projectListing spreads the entries over
 * their projects and has BoardProjectSummary::build sort each project's tasks into status lists,
 * backlog and finished rows. BoardListingReadings carries readings, figures and summaries from one
 * listing to the next: use() has to come first with the new catalog, then the look-ups, and
 * forgetUnlisted() after the last project. Finished rows are grouped by BoardOutcomeGroups on
 * demand, so its const methods may fill caches.
 */
#include "board/BoardProjectSummary.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include <QDateTime>

#include "model/ProductNames.hpp"
#include "store/CommandPalette.hpp"
#include "ui/NaturalOrder.hpp"

namespace quorlex::board {

namespace {

// Stands for "no date" in the orderings below, where it ranks behind any later date.
constexpr auto distantPast = std::numeric_limits<std::int64_t>::min();

QString q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }


// The figures of a task entry: its measurements by id and channel, its completion date by id.
BoardEntryFigures lookUpFigures(const BoardEntry& entry,
                                const std::map<store::BoardMetricKey, BoardMeasurements>* measurements,
                                const std::map<std::string, std::int64_t>* completionDates) {
    // Null maps are treated like maps without this entry: the figures are then made from a null
    // measurement and no completion date.
    const BoardMeasurements* measured = nullptr;
    if (measurements)
        if (const auto m = measurements->find({entry.id, entry.channel}); m != measurements->end())
            measured = &m->second;
    std::optional<std::int64_t> completion;
    if (completionDates)
        if (const auto c = completionDates->find(entry.id); c != completionDates->end()) completion = c->second;
    return BoardEntryFigures::of(measured, completion);
}

// On views, so that a word of another length is passed over without comparing its letters.
bool isOneOf(std::string_view s, std::initializer_list<std::string_view> words) {
    for (const std::string_view w : words)
        if (s == w) return true;
    return false;
}

// The task's live session, when it may stand for the row: a connected board, the one local,
// online device the session runs on, and the session working in this very project.
const SessionSnapshot* usableSession(const BoardEntry& entry, const ProjectInputs& in) {
    // Without a snapshot, a connected board or claims there is no session to trust for the row,
    // and the task is shown from its record.
    if (!in.snapshot || !in.snapshot->board.connected || !in.claims) return nullptr;
    const auto* claim = in.claims->claimed(entry);
    if (!claim) return nullptr;
    // Points into the claims of `in`, so the result may be used only while those claims live.
    // Callers that keep the session copy it.
    const SessionSnapshot* session = &claim->session;
    const DeviceSummary* device = nullptr;
    // The loop goes on after a match in order to notice a second device with the same id. Two
    // matches leave it open which one is meant, so no session is used.
    for (const auto& d : in.snapshot->devices) {
        if (d.id != session->deviceId) continue;
        if (device) return nullptr;
        device = &d;
    }
    if (!device || !device->isLocal || !device->online) return nullptr;
    // The session's project is folded before comparing and the entry's is compared as stored.
    return foldedProject(session->project) == entry.project ? session : nullptr;
}

// `completed`: the completion date of each completed task, none where it was not recorded.
void countCompletions(BoardProjectSummary& s, const std::vector<std::optional<std::int64_t>>& completed,
                      const ProjectInputs& in) {
    // Leaving s.completions unset is how completionHelpText knows that the dates are still being
    // read. Seven zeros would claim that nothing was completed.
    if (!in.completionDates) return;
    std::vector<std::int64_t> counts(in.days.size(), 0);
    for (const auto& date : completed) {
        if (!date) {
            ++s.completionDatesMissing;
            continue;
        }
        // A completion dated ahead of now is neither counted nor reported as missing.
        if (*date > in.now) continue;
        // in.days holds local day starts made in the same way, so equality finds the day. With
        // seven days, a task completed today adds to index 6, and one from eight days ago matches
        // none and is left out.
        const auto day = std::find(in.days.begin(), in.days.end(), in.localDays.start(*date));
        if (day != in.days.end()) ++counts[static_cast<std::size_t>(day - in.days.begin())];
    }
    s.completions = std::move(counts);
}

// A status not named here gives null. Such a task lands in none of the five lists, but it still
// counts as open and can still lead the project by its date.
std::vector<BoardProjectWork>* bucketOf(BoardProjectSummary& s, std::string_view status) {
    if (status == "Working") return &s.activeWork;
    if (status == "Claimed") return &s.claimedWork;
    if (status == "Review") return &s.reviewWork;
    if (isOneOf(status, {"Ready", "Queued"})) return &s.readyWork;
    if (isOneOf(status, {"Waiting", "Unconfirmed", "Blocked", "Needs input"})) return &s.waitingWork;
    return nullptr;
}

// The order of backlog records on routings read once for each record.
bool backlogOrder(const BoardEntry& a, const BoardRouting& ra, const BoardEntry& b, const BoardRouting& rb) {
    // The larger priority comes first, and a record with one comes ahead of a record without. The
    // smallest possible value is the exception and gains nothing over having none.
    if (ra.priority != rb.priority) {
        if (ra.priority && !rb.priority) return *ra.priority != distantPast;
        if (!ra.priority) return false;
        return *ra.priority > *rb.priority;
    }
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // A missing rank is read as infinity, so ranked records come first, lowest rank leading: 1, 2,
    // then the unranked.
    if (ra.backlogRank.value_or(infinity) != rb.backlogRank.value_or(infinity))
        return ra.backlogRank.value_or(infinity) < rb.backlogRank.value_or(infinity);
    // Among equals the oldest leads, and a record without a creation date goes behind the dated
    // ones.
    if (a.created != b.created) {
        constexpr auto future = std::numeric_limits<std::int64_t>::max();
        return a.created.value_or(future) < b.created.value_or(future);
    }
    // The id settles what is left, so the order does not depend on how the catalog was arranged.
    return a.id < b.id;
}

// Reads the front record only, so the backlog has to be sorted already.
std::optional<std::int64_t> backlogPriority(const BoardProjectSummary& s) {
    return s.backlog.empty() ? std::nullopt : s.backlog.front()->routing.priority;
}

// What the order of projects reads of each, read once per project rather than once per
// comparison: the priority of its first backlog record among them.
struct ProjectOrderKey {
    bool active = false;
    std::int64_t recency = distantPast;
    bool claimed = false, attention = false;
    std::optional<std::int64_t> priority;
    std::size_t openTasks = 0;
    QString id;  // folded once: the last tie-break reads it in many comparisons

    // The recency goes through highlightDate. A project led by a Ready or Queued row, or by one
    // dated only by its creation, therefore sorts as undated.
    ProjectOrderKey(const BoardProjectSummary& s, std::optional<std::int64_t> backlogPriority)
        : active(!s.activeWork.empty()),
          recency((s.highlight ? highlightDate(*s.highlight) : std::nullopt).value_or(distantPast)),
          claimed(!s.claimedWork.empty()),
          attention(s.needsAttention > 0),
          priority(backlogPriority),
          openTasks(s.openTasks.size()),
          id(ui::naturalFold(s.id)) {}
};

// An active project leads whatever its date: work begun last week precedes a project that finished
// something an hour ago but has nothing active. The later tests matter only between projects equal
// in all the earlier ones.
bool projectOrder(const ProjectOrderKey& a, const ProjectOrderKey& b) {
    if (a.active != b.active) return a.active;
    if (a.recency != b.recency) return a.recency > b.recency;
    if (a.claimed != b.claimed) return a.claimed;
    if (a.attention != b.attention) return a.attention;
    if (a.priority != b.priority) return a.priority.value_or(distantPast) > b.priority.value_or(distantPast);
    if (a.openTasks != b.openTasks) return a.openTasks > b.openTasks;
    return ui::naturalFoldedLess(a.id, b.id);
}

// `outcomeGroups` of the rows at `picked`, in that order, each moved once from `rows` into its
// group. The runs are found by sorting indexes on keys read in place: one sort, not a tree node
// and a list per run.
std::vector<std::vector<BoardProjectWork>> groupedOutcomes(std::vector<BoardProjectWork>& rows,
                                                           const std::vector<std::size_t>& picked, LocalDays& days) {
    using Run = std::tuple<std::string_view, std::string_view, std::string_view, std::int64_t>;
    // The keys are views of strings held by the entries and by the rows themselves, so a row must
    // stay where it is until its key has been read for the last time.
    std::vector<std::pair<Run, std::size_t>> dated;
    dated.reserve(picked.size());
    std::vector<std::vector<BoardProjectWork>> groups;
    groups.reserve(picked.size());  // at most a group per row
    for (const std::size_t i : picked) {
        const auto& r = rows[i];
        if (!r.date) {
            // Undated rows are not merged even when title and status agree, because no day ties
            // them together.
            groups.emplace_back().push_back(std::move(rows[i]));
            continue;
        }
        dated.emplace_back(Run{r.entry->project, r.entry->title, r.status, days.start(*r.date)}, i);
    }
    // Ties keep the order of `picked`: a stable sort over it.
    std::stable_sort(dated.begin(), dated.end(), [&](const auto& a, const auto& b) {
        // Rows of one run come to lie side by side, and within a run workPrecedes decides, so the
        // front row is the one that leads the group.
        if (a.first != b.first) return a.first < b.first;
        return workPrecedes(rows[a.second], rows[b.second]);
    });
    for (std::size_t at = 0; at < dated.size();) {
        // The end of a run is found before its rows are moved. Moving a row can change the status
        // string that its key views, so comparing and moving must not be mixed within a run.
        std::size_t end = at + 1;
        while (end < dated.size() && dated[end].first == dated[at].first) ++end;
        auto& group = groups.emplace_back();
        group.reserve(end - at);
        for (; at < end; ++at) group.push_back(std::move(rows[dated[at].second]));
    }
    // The groups are ordered by their front rows, and the undated single rows collected first find
    // their places here as well.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto& a, const auto& b) { return workPrecedes(a.front(), b.front()); });
    return groups;
}

// The place of each project among those met, in the order met: hashed with open addressing in
// one block, grown with the projects and not the entries (a catalog has few projects).
class ProjectPlaces {
  public:
    // The project's place, and whether it is met here first.
    std::pair<std::size_t, bool> place(std::string_view project) {
        // Keeps at least half the slots free, so a probe for an unknown name meets a free one and
        // ends. The first call grows the table from nothing to 64 slots, and the 33rd name, as 2 *
        // 33 > 64, takes it to 128.
        if (2 * (names_.size() + 1) > slots_.size()) grow();
        const std::size_t hash = std::hash<std::string_view>{}(project);
        const std::size_t at = slotOf(project, hash);
        if (slots_[at].second) return {slots_[at].second - 1, false};
        names_.push_back(project);
        slots_[at] = {hash, names_.size()};
        return {names_.size() - 1, true};
    }
    std::optional<std::size_t> find(std::string_view project) const {
        // An empty table has no slot to probe, and its mask would wrap around.
        if (slots_.empty()) return std::nullopt;
        const auto& slot = slots_[slotOf(project, std::hash<std::string_view>{}(project))];
        return slot.second ? std::optional(slot.second - 1) : std::nullopt;
    }

  private:
    std::size_t slotOf(std::string_view project, std::size_t hash) const {
        // The size is 64 doubled some number of times, so masking with size - 1 wraps the position
        // like a remainder.
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = hash & mask;
        while (slots_[at].second && (slots_[at].first != hash || names_[slots_[at].second - 1] != project))
            at = (at + 1) & mask;
        return at;
    }
    void grow() {
        std::vector<std::pair<std::size_t, std::size_t>> old(std::max<std::size_t>(64, 2 * slots_.size()));
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        // Slots move by their stored hash, so no name is hashed or compared again. The places are
        // kept, and numbers handed out earlier stay valid.
        for (const auto& slot : old) {
            if (!slot.second) continue;
            std::size_t at = slot.first & mask;
            while (slots_[at].second) at = (at + 1) & mask;
            slots_[at] = slot;
        }
    }
    // These are views: the strings given to place() must outlive this object. In projectListing
    // they belong to the catalog's entries.
    std::vector<std::string_view> names_;
    std::vector<std::pair<std::size_t, std::size_t>> slots_;  // hash and place plus one; 0: free
};

}  // namespace

// Two spellings, compared without regard to case, become one id. Other text comes back as given,
// with its own capitals.
std::string foldedProject(const std::string& text) {
    const std::string lower = q(text).toLower().toStdString();
    return lower == "tarvell" || lower == "quor" ? std::string("quor") : text;
}

// startOfDay gives the first moment that exists on that date, which matters in zones where a clock
// change skips midnight.
std::int64_t localDayStart(std::int64_t seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds).date().startOfDay().toSecsSinceEpoch();
}

std::int64_t LocalDays::start(std::int64_t seconds) {
    // Finds the last remembered day that starts at or before the time. For a day kept as 1000 to
    // 87400, the time 5000 finds the start 1000 and lies before the end. The time 90000 finds the
    // same day but lies past its end, so it is worked out afresh.
    if (auto next = days_.upper_bound(seconds); next != days_.begin())
        if (const auto day = std::prev(next); seconds < day->second) return day->first;
    const QDate date = QDateTime::fromSecsSinceEpoch(seconds).date();
    const std::int64_t start = date.startOfDay().toSecsSinceEpoch();
    // The end is the next date's own start and not 86400 seconds later, since a day with a clock
    // change is shorter or longer.
    const std::int64_t end = date.addDays(1).startOfDay().toSecsSinceEpoch();
    // A day the rules cannot bound is not remembered.
    if (start <= seconds && seconds < end) days_.emplace(start, end);
    return start;
}

// Call once before each listing, ahead of any look-up. It matches the entries with those of the
// previous catalog and sets up the maps between both sets of places, which keptSummary relies on.
// A null catalog counts as empty.
void BoardListingReadings::use(const BoardEntries& entries, std::uint64_t figuresRevision) {
    constexpr auto none = std::numeric_limits<std::size_t>::max();
    const std::size_t size = entries ? entries->size() : 0;
    const std::size_t oldSize = entries_ ? entries_->size() : 0;
    moved_ = false;
    // Catalogs are told apart by their handles, so an equal catalog that was loaded anew also
    // takes this path. The entry comparison below then hands its readings on.
    if (entries != entries_) {
        // A new catalog is mostly the old one: an entry that stayed the same keeps its readings,
        // and one with the same id and channel its figures while they are of the same revision.
        std::vector<std::shared_ptr<const BoardEntryReadings>> readings(size);
        std::vector<std::shared_ptr<const BoardEntryFigures>> figures(size);
        std::vector<std::size_t> earlier(size, none), movedTo(oldSize, none);
        // Figures made for another revision are not carried over, even for an unchanged entry.
        const bool sameFigures = figuresRevision == figuresRevision_;
        std::unordered_map<std::string, std::size_t> before;
        // The zero byte keeps the two parts apart: channel "a" with id "bc" and channel "ab" with
        // id "c" give different keys.
        const auto keyOf = [](const BoardEntry& e) { return e.channel + '\0' + e.id; };
        // Tries the same place first, which is enough while the catalog keeps its order. The hash
        // map is built on the first miss, so an unshifted catalog does not pay for it.
        const auto earlierOf = [&](std::size_t i) -> std::optional<std::size_t> {
            const BoardEntry& e = (*entries)[i];
            if (i < oldSize && (*entries_)[i].id == e.id && (*entries_)[i].channel == e.channel) return i;
            // try_emplace keeps the first of repeated entries, so a search for a repeated key
            // leads to the lowest old place.
            if (before.empty())
                for (std::size_t j = 0; j < oldSize; ++j) before.try_emplace(keyOf((*entries_)[j]), j);
            const auto found = before.find(keyOf(e));
            return found == before.end() ? std::nullopt : std::optional(found->second);
        };
        if (oldSize > 0)
            for (std::size_t i = 0; i < size; ++i) {
                const auto j = earlierOf(i);
                if (!j) continue;
                // Each is handed on once: a repeated entry reads its own.
                if (movedTo[*j] == none && (*entries_)[*j] == (*entries)[i]) {
                    // Both directions are recorded: earlier_ leads from a new place to the old
                    // one, movedTo_ from an old place to the new one. An entry that changed gets
                    // neither, and so a summary that contains it is not reused.
                    movedTo[*j] = i;
                    earlier[i] = *j;
                    readings[i] = std::move(readings_[*j]);
                }
                // Figures are looked up by id and channel, so they stay right when another part of
                // the entry changed. That is why this does not wait for full equality.
                if (sameFigures && figures_[*j]) {
                    figures[i] = std::move(figures_[*j]);
                    figures_[*j].reset();
                }
            }
        moved_ = true;
        // Taken before entries_ is replaced. keptSummary subtracts it from old references to learn
        // their places in the previous catalog.
        previous_ = entries_ ? entries_->data() : nullptr;
        earlier_ = std::move(earlier);
        movedTo_ = std::move(movedTo);
        entries_ = entries;
        readings_ = std::move(readings);
        figures_ = std::move(figures);
    } else if (figuresRevision != figuresRevision_) {
        // Same catalog, new measurements: the figures go and the readings stay, as those come from
        // the entries alone.
        figures_.assign(size, nullptr);
    }
    // Summaries read the figures: new ones are summaries to make afresh.
    if (figuresRevision != figuresRevision_) projects_.clear();
    // Only tasks are read; counted no further than is needed to tell, so that a new catalog's
    // entries are not all visited once more here before they are read.
    constexpr std::size_t manyFresh = 256;
    // Counts tasks that lack a reading or figures and stops at 256, which is enough to choose
    // between block and single allocation.
    std::size_t fresh = 0;
    for (std::size_t i = 0; i < size && fresh < manyFresh; ++i)
        if ((!readings_[i] || !figures_[i]) && std::string_view((*entries)[i].kind) == "task")
            ++fresh;
    inBlocks_ = fresh >= manyFresh;
    readingBlocks_.close();
    figureBlocks_.close();
    // keptSummary and keep stamp a project with this number, and forgetUnlisted drops those that
    // still carry an older one.
    ++generation_;
    figuresRevision_ = figuresRevision;
    // The indexes belong to the maps of one listing. Clearing the flag makes the first figuresOf
    // afterwards fill them again.
    indexed_ = false;
    measuredByID_.clear();
    completionByID_.clear();
}

// A finished summary together with what it was made from. It is handed out again while all of this
// still matches.
struct BoardListingReadings::KeptProject {
    std::vector<std::size_t> places;  // of its entries among those in use when it was last listed
    ProjectKey key;
    std::int64_t since = 0;  // the time it was made for
    BoardProjectSummaryRef summary;
    // The generation in which the project was last listed or made.
    std::uint64_t generation = 0;
};

// Returns the earlier map while the names are equal, so that successive listings share one map
// instead of each holding its own.
std::shared_ptr<const std::map<std::string, std::string>> BoardListingReadings::deviceNames(
    std::map<std::string, std::string> names) {
    if (!deviceNames_ || *deviceNames_ != names)
        deviceNames_ = std::make_shared<const std::map<std::string, std::string>>(std::move(names));
    return deviceNames_;
}

// Gives the project's earlier summary when a new one would read the same, otherwise null. Ask at
// most once per project after each use(): a match in a moved catalog rewrites the stored places,
// which a second question would compare as if they were still the old ones.
BoardProjectSummaryRef BoardListingReadings::keptSummary(const std::string& project,
                                                        const std::vector<BoardEntryRef>& entries,
                                                        const ProjectKey& key, std::int64_t now) {
    const auto found = projects_.find(project);
    if (found == projects_.end()) return nullptr;
    KeptProject& kept = *found->second;
    const auto& until = kept.summary->readsSameUntil;
    // A clock set back, a due date or a different key rules the summary out. If it reads the same
    // until 500, it is reused at 499 and made again at 500.
    if (kept.places.size() != entries.size() || now < kept.since || (until && now >= *until) || !(kept.key == key))
        return nullptr;
    std::vector<std::size_t> places(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The entries have to match one by one and in order. An entry now at 7 that was at 5 has
        // earlier_[7] == 5 and matches a kept place of 5. The kept places are from the catalog
        // just before, because forgetUnlisted removes projects that were passed over.
        const auto at = slot(*entries[i]);
        if (!at || (moved_ ? earlier_[*at] : *at) != kept.places[i]) return nullptr;
        places[i] = *at;
    }
    if (moved_) {
        // Its records are taken to their equals in the catalog in use, in a copy: listings made
        // before still share the summary.
        const auto retarget = [&](BoardEntryRef& ref) {
            // The distance from previous_ is the old place, and movedTo_ gives the new one. The
            // loop above matched all the entries, so each of them has a new place.
            ref = entryAt(entries_, movedTo_[static_cast<std::size_t>(ref.get() - previous_)]);
        };
        auto copy = std::make_shared<BoardProjectSummary>(*kept.summary);
        auto& s = *copy;
        for (auto* list : {&s.entries, &s.backlog, &s.openTasks})
            for (auto& ref : *list) retarget(ref);
        for (auto* list : {&s.activeWork, &s.claimedWork, &s.reviewWork, &s.readyWork, &s.waitingWork})
            for (auto& row : *list) retarget(row.entry);
        s.outcomeGroups.forEachEntry(retarget);
        if (s.highlight) retarget(s.highlight->entry);
        kept.summary = std::move(copy);
        kept.places = std::move(places);
    }
    kept.generation = generation_;
    return kept.summary;
}

// Stores a summary for the next listing, replacing an older one of the same project. Its entries
// have to lie in the catalog given to use().
void BoardListingReadings::keep(BoardProjectSummaryRef summary, ProjectKey key, std::int64_t now) {
    auto kept = std::make_shared<KeptProject>();
    kept->places.reserve(summary->entries.size());
    for (const auto& ref : summary->entries) {
        const auto at = slot(*ref);
        if (!at) return;  // of another catalog: nothing to match it on
        kept->places.push_back(*at);
    }
    kept->key = std::move(key);
    kept->since = now;
    // Copied before the summary is moved away, because it is needed as the map's key afterwards.
    const std::string id = summary->id;
    kept->summary = std::move(summary);
    kept->generation = generation_;
    projects_.insert_or_assign(id, std::move(kept));
}

// Has to wait until the last project was listed. Called sooner, it would drop the projects not yet
// reached.
void BoardListingReadings::forgetUnlisted() {
    std::erase_if(projects_, [&](const auto& kept) { return kept.second->generation != generation_; });
}

// Goes by address and not by content, so a copy of an entry has no slot. The subtraction is valid
// only after the range check, since both pointers must lie in one array.
std::optional<std::size_t> BoardListingReadings::slot(const BoardEntry& entry) const {
    if (!entries_ || entries_->empty()) return std::nullopt;
    const BoardEntry* first = entries_->data();
    const std::less<const BoardEntry*> before{};  // a total order, also for another array's entry
    if (before(&entry, first) || !before(&entry, first + entries_->size())) return std::nullopt;
    return static_cast<std::size_t>(&entry - first);
}

// Null means that the entry is not in the catalog, and the caller then reads it for itself.
// Otherwise the reading is made on first request and kept for later listings.
std::shared_ptr<const BoardEntryReadings> BoardListingReadings::of(const BoardEntry& entry) {
    const auto at = slot(entry);
    if (!at) return nullptr;
    auto& kept = readings_[*at];
    if (kept) return kept;
    // Most finished tasks read nothing of their own: they share one empty reading.
    static const auto nothing = std::make_shared<const BoardEntryReadings>();
    // Has to name each field that a reading may carry. A reading whose one value is not tested
    // here would be swapped for the shared empty one and lost.
    const auto own = [](const BoardEntryReadings& read) {
        return read.open || read.labelModel || read.routedDevice || read.labelledDuration || read.receipt ||
               read.deliverySummary;
    };
    // In a large pass the readings are made in blocks. The block maker gives null for a reading
    // that `own` turns down, and the shared one takes its place.
    if (inBlocks_) {
        kept = readingBlocks_.make([&] { return BoardEntryReadings::of(entry, &labels_); }, own);
        if (!kept) kept = nothing;
        return kept;
    }
    auto read = BoardEntryReadings::of(entry, &labels_);
    kept = own(read) ? std::make_shared<const BoardEntryReadings>(std::move(read)) : nothing;
    return kept;
}

// The maps have to be the same for all calls between two uses of use(), because they are indexed
// on the first call and the later ones search that index.
std::shared_ptr<const BoardEntryFigures> BoardListingReadings::figuresOf(
    const BoardEntry& entry, const std::map<store::BoardMetricKey, BoardMeasurements>* measurements,
    const std::map<std::string, std::int64_t>* completionDates) {
    const auto at = slot(entry);
    if (!at) return nullptr;
    auto& kept = figures_[*at];
    if (kept) return kept;
    // A first listing reads every entry afresh: hashed look-ups spare walking the maps' trees.
    const auto measuredID = [](const auto& item) -> std::string_view { return item.first.id; };
    const auto completedID = [](const auto& item) -> std::string_view { return item.first; };
    if (!indexed_) {
        indexed_ = true;
        if (measurements) measuredByID_.fill(*measurements, measuredID);
        if (completionDates) completionByID_.fill(*completionDates, completedID);
    }
    // One hash serves both tables, as both are searched by the entry's id.
    const std::size_t hash = measuredByID_.hashOf(entry.id);
    const BoardMeasurements* measured = nullptr;
    if (const auto* m = measuredByID_.find(entry.id, hash, measuredID, [&](const auto& item) {
            return item.first.channel == entry.channel;
        }))
        measured = &m->second;
    std::optional<std::int64_t> completion;
    if (const auto* c =
            completionByID_.find(entry.id, hash, completedID, [](const auto&) { return true; }))
        completion = c->second;
    // An entry without figures shares one empty reading of them.
    static const auto unmeasured = std::make_shared<const BoardEntryFigures>();
    // Shared only when both parts are missing. A task with a completion date and no measurements
    // still gets figures of its own.
    if (!measured && !completion) kept = unmeasured;
    else if (inBlocks_)
        kept = figureBlocks_.make([&] { return BoardEntryFigures::of(measured, completion, &labels_); },
                                  [](const BoardEntryFigures&) { return true; });
    else kept = std::make_shared<const BoardEntryFigures>(BoardEntryFigures::of(measured, completion, &labels_));
    return kept;
}

// Gives local day starts from six days ago to today, oldest first. Counting in dates rather than
// seconds keeps them right across clock changes, and countCompletions can compare them for
// equality.
std::vector<std::int64_t> lastSevenDays(std::int64_t now) {
    const QDate today = QDateTime::fromSecsSinceEpoch(now).date();
    std::vector<std::int64_t> days;
    for (int back = 6; back >= 0; --back)
        if (const QDate d = today.addDays(-back); d.isValid()) days.push_back(d.startOfDay().toSecsSinceEpoch());
    return days;
}

// If the start of that day cannot be worked out, the smallest value is returned, and no date is
// then too old to be recent.
std::int64_t recentOutcomeCutoff(std::int64_t now) {
    const QDateTime start = QDateTime::fromSecsSinceEpoch(now).date().addDays(-6).startOfDay();
    return start.isValid() ? start.toSecsSinceEpoch() : std::numeric_limits<std::int64_t>::min();
}

// A row that is merely waiting its turn, or is dated by its creation, shows no progress and so
// counts as undated when the project's leading row is sought.
std::optional<std::int64_t> highlightDate(const BoardProjectWork& row) {
    if (row.dateLabel == "Created" || row.status == "Ready" || row.status == "Queued") return std::nullopt;
    return row.date;
}

// The order of `entries` matters: in.sessions refers to them by place, and full ties go to the one
// listed first. The row buffers of `in` are reused from build to build, so two builds must not run
// at once on the same inputs.
BoardProjectSummary BoardProjectSummary::build(const std::string& project, std::vector<BoardEntryRef> entries,
                                               const ProjectInputs& in) {
    BoardProjectSummary s;
    s.id = project;
    s.entries = std::move(entries);
    // A backlog record still to do.
    const auto queued = [](const BoardEntry& e) {
        return std::string_view(e.kind) == "backlog" &&
               !isOneOf(e.status, {"Completed", "Dropped", "Canceled", "Failed"});
    };
    // The entries lie apart in the catalog: a first look at each, all together, sizes the lists
    // and sets on their way the parts of each entry the loop below reads one entry at a time.
    std::size_t queuedCount = 0, openCount = 0, finishedCount = 0;
    for (const auto& ref : s.entries) {
        const BoardEntry& e = *ref;
        if (std::string_view(e.kind) != "task") {
            // Adds one for a true result, so other kinds of record pass through without being
            // counted.
            queuedCount += queued(e);
            continue;
        }
        ++(isTerminalStatus(e.status) ? finishedCount : openCount);
        // Prefetching is a hint to the processor and does not change the result.
        __builtin_prefetch(&e.routing);
        __builtin_prefetch(&e.observedUpdatedAt);
        // An empty list has no first element to take the address of.
        if (!e.labels.empty()) __builtin_prefetch(&*e.labels.begin());
    }
    // A buffer kept in the inputs, so its memory serves one project after another. It is cleared
    // here and again once its rows have been moved out.
    auto& rows = in.openRows;
    rows.clear();
    rows.reserve(openCount);
    static const auto noNames = std::make_shared<const std::map<std::string, std::string>>();
    const auto& names = in.deviceNames ? in.deviceNames : noNames;
    std::vector<BoardEntryRef> backlog;
    std::vector<std::optional<std::int64_t>> completed;
    backlog.reserve(queuedCount);
    completed.reserve(finishedCount);
    s.openTasks.reserve(openCount);
    // The finished tasks make no row until a card reads them.
    auto& finished = in.finishedRows;
    finished.clear();
    finished.reserve(finishedCount);
    // The sessions are listed by rising place, so one iterator moving along with the loop finds
    // them. With sessions at places 2 and 5 it waits at the first until the loop reaches 2, then
    // at the second until 5.
    auto found = in.sessions ? in.sessions->begin() : decltype(in.sessions->begin()){};
    for (std::size_t place = 0; place < s.entries.size(); ++place) {
        const auto& ref = s.entries[place];
        const BoardEntry& e = *ref;
        if (std::string_view(e.kind) != "task") {
            if (queued(e)) backlog.push_back(ref);
            continue;
        }
        auto readings = in.readings ? in.readings->of(e) : nullptr;
        if (!readings) readings = std::make_shared<const BoardEntryReadings>(BoardEntryReadings::of(e));
        const bool terminal = isTerminalStatus(e.status);
        // Each unfinished task is counted here, including those whose status fits none of the five
        // lists.
        if (!terminal) s.openTasks.push_back(ref);
        auto figures = in.readings ? in.readings->figuresOf(e, in.measurements, in.completionDates) : nullptr;
        if (!figures)
            figures = std::make_shared<const BoardEntryFigures>(lookUpFigures(e, in.measurements, in.completionDates));
        // Other terminal statuses are left out: the figures count successful tasks.
        if (std::string_view(e.status) == "Completed") completed.push_back(figures->completion);
        // The row shares the listing's copy of its live session, or keeps its own: the claims
        // are the snapshot's.
        std::shared_ptr<const SessionSnapshot> session;
        if (!in.sessions) {
            if (const auto* live = usableSession(e, in)) session = std::make_shared<const SessionSnapshot>(*live);
        } else if (found != in.sessions->end() && found->first == place) {
            // The pointer leads to one session but shares ownership of the whole list, so the row
            // keeps the list alive without copying the session.
            session = std::shared_ptr<const SessionSnapshot>(in.sessions, &(found++)->second);
        }
        // Keeps the earliest moment at which a row would read differently. Dates of 900 and then
        // 700 leave 700, and keptSummary stops reusing the summary from then on.
        if (const auto due = firstFutureRowDate(e, session.get(), *figures, *readings, in.now))
            s.readsSameUntil = std::min(*due, s.readsSameUntil.value_or(*due));
        if (terminal) {
            const auto date = finishedRowDate(e, *figures, in.now);
            // Only what is needed to make the row later is stored, along with the date it sorts
            // by. A long history is cheap while nobody opens it.
            finished.push_back(
                {ref, std::move(readings), std::move(figures), std::move(session), date});
            continue;
        }
        rows.push_back(BoardProjectWork::light(ref, std::move(readings), std::move(session), names,
                                               std::move(figures), in.now));
    }
    std::stable_sort(backlog.begin(), backlog.end(),
                     [](const auto& a, const auto& b) { return backlogPrecedes(*a, *b); });
    s.backlog = std::move(backlog);
    // The rows are sorted by index and each is moved once into its lists, sized beforehand.
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return workPrecedes(rows[a], rows[b]); });
    // Found while the rows are still whole, since the status is moved away with the row. The
    // pointers lead to lists inside `s`, which stays in place until the return.
    std::vector<std::vector<BoardProjectWork>*> buckets(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) buckets[i] = bucketOf(s, rows[i].status);
    // Counts how often each list was chosen, so that it allocates once.
    for (auto* bucket : {&s.activeWork, &s.claimedWork, &s.reviewWork, &s.readyWork, &s.waitingWork})
        bucket->reserve(static_cast<std::size_t>(std::count(buckets.begin(), buckets.end(), bucket)));
    // The newest dated row leads the project: the first so dated of either list, on the order of
    // all rows together.
    std::optional<BoardProjectWork> dated;
    for (const std::size_t i : order) {
        // Copied before the next line moves the row away. Rows are visited in sorted order, so the
        // first one with a usable date is the leading one.
        if (!dated && highlightDate(rows[i])) dated = rows[i];
        // A row without a list is dropped at this point, though it may already have been copied as
        // the leading row.
        if (auto* bucket = buckets[i]) bucket->push_back(std::move(rows[i]));
    }
    rows.clear();
    // The finished rows are grouped when a card first reads them.
    std::vector<std::size_t> finishedOrder(finished.size());
    std::iota(finishedOrder.begin(), finishedOrder.end(), std::size_t{0});
    std::stable_sort(finishedOrder.begin(), finishedOrder.end(), [&](std::size_t a, std::size_t b) {
        return workPrecedes(finished[a].date, *finished[a].entry, finished[b].date,
                            *finished[b].entry);
    });
    std::vector<BoardOutcomeGroups::Row> outcomes;
    outcomes.reserve(finished.size());
    for (const std::size_t i : finishedOrder) outcomes.push_back(std::move(finished[i]));
    finished.clear();
    // A finished row counts with its date, and the undated ones come last.
    const bool finishedFirst = [&] {
        // Undated rows sort last, so when the first one has no date none of them has.
        if (outcomes.empty() || !outcomes.front().date) return false;
        if (!dated) return true;
        const auto& o = outcomes.front();
        // Asked in both directions, because neither row preceding the other means a full tie,
        // which the place in the project then settles.
        if (workPrecedes(o.date, *o.entry, dated->date, *dated->entry)) return true;
        if (workPrecedes(dated->date, *dated->entry, o.date, *o.entry)) return false;
        // A full tie: the record listed first.
        const auto place = [&](const BoardEntryRef& ref) {
            return std::find(s.entries.begin(), s.entries.end(), ref) - s.entries.begin();
        };
        return place(o.entry) < place(dated->entry);
    }();
    // Has to come before the rows are moved into the groups below. Only this one finished row is
    // made in full.
    if (finishedFirst) dated = BoardOutcomeGroups::made(outcomes.front(), names, in.now);
    s.needsAttention = static_cast<std::int64_t>(s.waitingWork.size());
    s.outcomeGroups = BoardOutcomeGroups(std::move(outcomes), names, in.now);
    // Active work leads even when something else has a newer date. After it comes the newest dated
    // row, open or finished, and then the first claimed, review, ready or waiting row, for a
    // project in which nothing is dated.
    if (!s.activeWork.empty()) s.highlight = s.activeWork.front();
    else if (dated) s.highlight = std::move(dated);
    else
        for (const auto* list : {&s.claimedWork, &s.reviewWork, &s.readyWork, &s.waitingWork})
            if (!list->empty()) {
                s.highlight = list->front();
                break;
            }
    countCompletions(s, completed, in);
    return s;
}

// Gives a copy, so the caller does not depend on the groups' caches. With an undated first row
// there is no dated outcome at all, as dated rows sort first.
std::optional<BoardProjectWork> BoardProjectSummary::latestOutcome() const {
    const auto* first = outcomeGroups.firstRow();
    if (!first || !first->date) return std::nullopt;
    return *first;
}

// `rows` has to be sorted by workPrecedes already, because newestAlone and firstRow take the first
// element as the leading one. The size has to be read before the rows are moved into ungrouped_.
BoardOutcomeGroups::BoardOutcomeGroups(
    std::vector<Row> rows, std::shared_ptr<const std::map<std::string, std::string>> deviceNames,
    std::int64_t now)
    : rows_(rows.size()),
      deviceNames_(std::move(deviceNames)),
      now_(now),
      ungrouped_(std::move(rows)) {}

BoardProjectWork BoardOutcomeGroups::made(
    const Row& row, const std::shared_ptr<const std::map<std::string, std::string>>& deviceNames,
    std::int64_t now) {
    return BoardProjectWork::light(row.entry, row.readings, row.session, deviceNames, row.figures,
                                   now);
}

// Uses the time of the listing and not the present one, so a row made later reads as it would have
// then.
BoardProjectWork BoardOutcomeGroups::made(const Row& row) const {
    return made(row, deviceNames_, now_);
}

// Grouping happens on the first call and is kept. It makes a full row of each finished task, which
// is the cost the other methods here try to avoid.
const std::vector<BoardOutcomeGroups::Group>& BoardOutcomeGroups::groups() const {
    if (!groups_) {
        std::vector<BoardProjectWork> rows;
        rows.reserve(ungrouped_.size());
        for (const auto& row : ungrouped_) rows.push_back(made(row));
        LocalDays days;
        groups_ = outcomeGroups(std::move(rows), days);
        ungrouped_ = {};
        // A pointer that firstRow gave out before the grouping may lead to this value and is not
        // valid afterwards.
        first_.reset();
    }
    return *groups_;
}

// Tells whether the first row is sure to lead the first group, so that the grouping can be put
// off.
bool BoardOutcomeGroups::newestAlone() const {
    // Undated rows come last, so an undated first row leads a group of its own; a dated one
    // leads its run's group unless another row ties with it on date, channel and id.
    if (groups_ || ungrouped_.empty()) return false;
    if (ungrouped_.size() == 1) return true;
    const auto& a = ungrouped_[0];
    const auto& b = ungrouped_[1];
    // Comparing the first two is enough: the rows are sorted, so one that ties with the first
    // stands right behind it.
    return a.date != b.date || a.entry->channel != b.entry->channel || a.entry->id != b.entry->id;
}

// Null when there are no finished rows. Otherwise the leading row is made once and kept, or taken
// from the groups where they exist or a tie requires them.
const BoardProjectWork* BoardOutcomeGroups::firstRow() const {
    if (rows_ == 0) return nullptr;
    if (!newestAlone()) return &groups().front().front();
    if (!first_) first_ = made(ungrouped_.front());
    return &*first_;
}

std::size_t BoardOutcomeGroups::firstSize() const {
    if (rows_ == 0) return 0;
    if (!newestAlone()) return groups().front().size();
    const auto& first = ungrouped_.front();
    if (!first.date) return 1;
    // A finished row's status is its record's.
    LocalDays days;
    const std::int64_t day = days.start(*first.date);
    // The same project, title, status and local day make up a run in groupedOutcomes, and the two
    // have to change together. Three runs today and one yesterday of the same title give 3,
    // whichever way it is counted.
    const auto sameRun = [&](const Row& r) {
        return r.date && r.entry->project == first.entry->project && r.entry->title == first.entry->title &&
               r.entry->status == first.entry->status && days.start(*r.date) == day;
    };
    return static_cast<std::size_t>(std::count_if(ungrouped_.begin(), ungrouped_.end(), sameRun));
}

// Unset completions mean that the dates are still being read. Otherwise the text lists the counts
// in the order of the days, such as "0, 0, 1, 0, 2, 0, 3", and mentions undated tasks only when
// there are some.
std::string BoardProjectSummary::completionHelpText() const {
    if (!completions) return "Reading successful task completion dates";
    std::string text = "Successful tasks on each of the last seven local calendar days, oldest first: ";
    for (std::size_t i = 0; i < completions->size(); ++i) text += (i ? ", " : "") + std::to_string((*completions)[i]);
    if (completionDatesMissing > 0)
        text += ". " + std::to_string(completionDatesMissing) + " completed tasks have no recorded date.";
    return text;
}

// Makes both keys for a single comparison, which includes folding the names. projectListing makes
// one key per project instead and sorts on those.
bool projectPrecedes(const BoardProjectSummary& a, const BoardProjectSummary& b) {
    return projectOrder(ProjectOrderKey(a, backlogPriority(a)), ProjectOrderKey(b, backlogPriority(b)));
}

bool backlogPrecedes(const BoardEntry& a, const BoardEntry& b) {
    return backlogOrder(a, a.routing, b, b.routing);
}

// Takes the rows by value, because they are moved out into the groups. `days` remembers day bounds
// across the rows.
std::vector<std::vector<BoardProjectWork>> outcomeGroups(std::vector<BoardProjectWork> rows, LocalDays& days) {
    std::vector<std::size_t> all(rows.size());
    std::iota(all.begin(), all.end(), std::size_t{0});
    return groupedOutcomes(rows, all, days);
}

void BoardWorkStatus::reserve(std::size_t count) {
    items_.reserve(count);
    // A power of two at least twice the count: 8 items fit in 16 slots, and 9 need 32. slotOf
    // relies on the power of two for its mask and on the free half to end its search.
    std::size_t capacity = 16;
    while (capacity < 2 * count) capacity *= 2;
    if (capacity <= slots_.size()) return;
    slots_.assign(capacity, 0);
    // The item numbers stay the same and only the slots are found anew. They are stored plus one,
    // so that 0 can mean free.
    for (std::size_t i = 0; i < items_.size(); ++i) slots_[slotOf(items_[i].first)] = i + 1;
}

// The table must not be empty. Callers make sure of this, as the mask would otherwise wrap around.
std::size_t BoardWorkStatus::slotOf(std::string_view id) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = std::hash<std::string_view>{}(id) & mask;
    while (slots_[at] && items_[slots_[at] - 1].first != id) at = (at + 1) & mask;
    return at;
}

void BoardWorkStatus::add(const std::string& id, const std::string& status) {
    // Grown before the look-up, so that the slot found below is still the right one when the item
    // is stored.
    if (slots_.size() < 2 * (items_.size() + 1)) reserve(std::max<std::size_t>(16, 2 * items_.size() + 1));
    const std::size_t at = slotOf(id);
    // The first status given for an id stays, and later ones are ignored.
    if (slots_[at]) return;
    items_.emplace_back(id, status);
    slots_[at] = items_.size();
}

// An id without a status gives the end iterator, also before anything was added.
BoardWorkStatus::const_iterator BoardWorkStatus::find(std::string_view id) const {
    if (slots_.empty()) return items_.end();
    const std::size_t at = slotOf(id);
    return slots_[at] ? items_.begin() + static_cast<std::ptrdiff_t>(slots_[at] - 1) : items_.end();
}

// For ids known to have a status: a missing one throws out_of_range instead of giving an empty
// text.
const std::string& BoardWorkStatus::at(std::string_view id) const {
    const auto found = find(id);
    if (found == end()) throw std::out_of_range("no work status for the record");
    return found->second;
}

std::vector<BoardEntryRef> projectSearchResults(const BoardEntries& entries, const BoardSearchTerms& terms,
                                                const std::vector<store::BoardRankedHits::Hit>* ranked) {
    // Terms that contradict each other cannot match an entry, so the catalog is not searched.
    if (terms.conflicting) return {};
    std::map<std::pair<std::string, std::string>, std::int64_t> positions;
    // If a record is listed twice among the ranked hits, try_emplace keeps its better, earlier
    // position.
    if (ranked)
        for (std::size_t i = 0; i < ranked->size(); ++i)
            positions.try_emplace({(*ranked)[i].channel, (*ranked)[i].id}, static_cast<std::int64_t>(i));
    std::vector<std::pair<std::int64_t, std::size_t>> kept;
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const BoardEntry& e = (*entries)[i];
        // The field terms apply to ranked hits too, so a hit of the full-text search can still be
        // dropped here.
        if (!terms.fieldsMatch(e)) continue;
        // A ranked hit is taken without comparing its words. Other entries have to match the words
        // themselves and are placed behind the ranked ones.
        if (const auto p = positions.find({e.channel, e.id}); p != positions.end()) kept.emplace_back(p->second, i);
        else if (terms.wordsMatch(e)) kept.emplace_back(std::numeric_limits<std::int64_t>::max(), i);
    }
    // The sort is stable, so matches without a rank, which share the largest value, stay in
    // catalog order.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<BoardEntryRef> out;
    out.reserve(kept.size());
    for (const auto& [rank, i] : kept) out.push_back(entryAt(entries, i));
    return out;
}

// `entries` must not be null. Without `readings` each summary is built afresh, without `claims`
// they are worked out from the snapshot, and without `completionDates` the completions stay unset.
BoardProjectListing projectListing(const StateSnapshot& snapshot, const BoardEntries& entries,
                                   const std::string& searchText,
                                   const std::map<store::BoardMetricKey, BoardMeasurements>& measurements,
                                   const std::map<std::string, std::int64_t>* completionDates,
                                   const std::vector<store::BoardRankedHits::Hit>* ranked, std::int64_t now,
                                   BoardListingReadings* readings, std::uint64_t figuresRevision,
                                   const store::BoardTaskClaims* claims) {
    std::vector<std::string> ids;
    std::set<std::string> seen;
    const auto add = [&](const std::string& id) {
        if (seen.insert(id).second) ids.push_back(id);
    };
    // Subscribed projects are added as well, so one without any entries still gets a card.
    for (const auto& sub : snapshot.board.subscribedChannels) {
        // A project named by the subscription goes first. Otherwise the part behind the nine
        // characters of "projects/" is used, so "projects/ship" gives "ship".
        if (sub.project && !sub.project->empty()) add(foldedProject(*sub.project));
        else if (sub.channel.rfind("projects/", 0) == 0) add(foldedProject(sub.channel.substr(9)));
    }
    // Each project's entries, counted first so that each list is made once at its size.
    ProjectPlaces projectPlaces;
    std::vector<std::size_t> placeOf(entries->size()), counts;
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const BoardEntry& e = (*entries)[i];
        const auto [place, fresh] = projectPlaces.place(e.project);
        if (fresh) {
            counts.push_back(0);
            add(e.project);
        }
        ++counts[place];
        placeOf[i] = place;
    }
    // A second pass fills lists already made at their size, and each project's entries keep the
    // order of the catalog.
    std::vector<std::vector<BoardEntryRef>> byPlace(counts.size());
    for (std::size_t p = 0; p < counts.size(); ++p) byPlace[p].reserve(counts[p]);
    for (std::size_t i = 0; i < entries->size(); ++i) byPlace[placeOf[i]].push_back(entryAt(entries, i));
    ProjectInputs in;
    in.snapshot = &snapshot;
    in.deviceNames =
        readings ? readings->deviceNames(boardDeviceNames(snapshot.devices, *entries))
                 : std::make_shared<const std::map<std::string, std::string>>(boardDeviceNames(snapshot.devices, *entries));
    in.measurements = &measurements;
    in.completionDates = completionDates;
    in.now = now;
    in.days = lastSevenDays(now);
    if (readings) readings->use(entries, figuresRevision);
    in.readings = readings;
    // Declared out here because `claims` may point into it until the end of the function.
    std::optional<store::BoardTaskClaims> ownClaims;
    if (!claims) claims = &ownClaims.emplace(store::BoardTaskClaims::of(snapshot));
    in.claims = claims;
    // A session stands for a row only in its own project: the projects of the live sessions.
    std::set<std::string, std::less<>> worked;
    // A cheap filter for the loop below: in a project where no session works, the entries need not
    // be checked one by one.
    if (readings)
        for (const auto& [id, assignment] : claims->assignments) worked.insert(foldedProject(assignment.session.project));
    std::vector<std::pair<ProjectOrderKey, BoardProjectSummaryRef>> built;
    built.reserve(ids.size());
    std::vector<std::pair<std::size_t, const SessionSnapshot*>> usable;
    for (const auto& id : ids) {
        const auto found = projectPlaces.find(id);
        // The list is moved out, which is fine once per project, and `add` lets each id in a
        // single time.
        auto projectEntries = found ? std::move(byPlace[*found]) : std::vector<BoardEntryRef>{};
        if (!readings) {
            auto summary = std::make_shared<const BoardProjectSummary>(
                BoardProjectSummary::build(id, std::move(projectEntries), in));
            // std::move is only a cast here, and the pointer is taken over inside emplace_back.
            // The key has been made from the summary by then.
            built.emplace_back(ProjectOrderKey(*summary, backlogPriority(*summary)), std::move(summary));
            continue;
        }
        // A project whose records, sessions and names stayed the same keeps its summary.
        BoardListingReadings::ProjectKey key;
        key.deviceNames = in.deviceNames;
        key.days = in.days;
        key.completionsRead = completionDates != nullptr;
        static const auto noSessions =
            std::make_shared<const std::vector<std::pair<std::size_t, SessionSnapshot>>>();
        // Found first and copied once into a list of their number: a session is large.
        usable.clear();
        // The place i is the position in projectEntries, which is the same numbering that build
        // walks through.
        for (std::size_t i = 0; worked.contains(id) && i < projectEntries.size(); ++i)
            if (const auto* session = usableSession(*projectEntries[i], in)) usable.emplace_back(i, session);
        std::vector<std::pair<std::size_t, SessionSnapshot>> live;
        live.reserve(usable.size());
        for (const auto& [i, session] : usable) live.emplace_back(i, *session);
        // Projects without a live session share one empty list, which is not null: build then
        // takes no session, where a null list would have it search the claims for each task.
        key.sessions = live.empty() ? noSessions
                                    : std::make_shared<const std::vector<std::pair<std::size_t, SessionSnapshot>>>(
                                          std::move(live));
        auto summary = readings->keptSummary(id, projectEntries, key, now);
        if (!summary) {
            // Set for this one build, whose rows share ownership of the list, and taken back
            // afterwards so that the next project does not read these places as its own.
            in.sessions = key.sessions;
            summary = std::make_shared<const BoardProjectSummary>(
                BoardProjectSummary::build(id, std::move(projectEntries), in));
            in.sessions = nullptr;
            // Stored after the build and with the key it was built from, so the next listing can
            // compare the two.
            readings->keep(summary, std::move(key), now);
        }
        built.emplace_back(ProjectOrderKey(*summary, backlogPriority(*summary)), std::move(summary));
    }
    // All projects have been listed or made by now, so what still carries an older generation is
    // gone from the board.
    if (readings) readings->forgetUnlisted();
    std::stable_sort(built.begin(), built.end(),
                     [](const auto& a, const auto& b) { return projectOrder(a.first, b.first); });
    BoardProjectListing listing;
    listing.allProjects.reserve(built.size());
    for (auto& [key, summary] : built) listing.allProjects.push_back(std::move(summary));
    std::size_t working = 0;
    for (const auto& s : listing.allProjects)
        for (const auto* list : {&s->activeWork, &s->claimedWork, &s->reviewWork, &s->readyWork, &s->waitingWork})
            working += list->size();
    listing.workStatus.reserve(working);
    // Only tasks in the five lists get a status here. Finished tasks and other records have none,
    // and their rows show the record's own. A repeated id keeps the status of the project sorted
    // first.
    for (const auto& s : listing.allProjects)
        for (const auto* list : {&s->activeWork, &s->claimedWork, &s->reviewWork, &s->readyWork, &s->waitingWork})
            for (const auto& w : *list) listing.workStatus.add(w.entry->id, w.status);
    // Spaces around the query are cut off, so a query of nothing but spaces counts as no search
    // and returns the listing without hits.
    listing.query = q(searchText).trimmed().toStdString();
    if (listing.query.empty()) return listing;
    listing.hits = projectSearchResults(entries, boardSearchTokens(listing.query), ranked);
    const std::string folded = store::foldForSearch(listing.query);
    // Projects are matched by the name shown on the card, folded like the query, and keep the
    // order of the full listing.
    for (const auto& s : listing.allProjects)
        if (store::foldForSearch(displayProductName(s->id)).find(folded) != std::string::npos)
            listing.projects.push_back(s);
    return listing;
}

}  // namespace quorlex::board
