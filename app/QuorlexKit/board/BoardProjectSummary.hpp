// One project of the board as its card shows it (what runs now, what waits, what is queued,
// the backlog, finished work grouped by run and day, the highlighted row, the seven-day
// completion strip), the order of projects and of backlog records, and the whole projects
// listing: every project the channels or the records name, sorted, with the work status of
// each record and, for a typed query, the records and projects it finds.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "board/BoardProjectWork.hpp"
#include "model/StateSnapshot.hpp"
#include "store/board/BoardMetrics.hpp"
#include "store/board/BoardRankedSearch.hpp"
#include "store/board/BoardTaskClaims.hpp"

namespace quorlex::board {

// The start of a local calendar day, seconds since 1970.
std::int64_t localDayStart(std::int64_t seconds);
// The starts of the last seven local days, oldest first, today last.
std::vector<std::int64_t> lastSevenDays(std::int64_t now);
// The start of the local day six days back, from which an outcome counts as recent; the
// distant past when that day cannot be formed.
std::int64_t recentOutcomeCutoff(std::int64_t now);

// `localDayStart` with the local days met so far remembered, so a listing asks the time-zone
// rules once per day and not once per row.
class LocalDays {
  public:
    std::int64_t start(std::int64_t seconds);

  private:
    std::map<std::int64_t, std::int64_t> days_;  // start -> start of the next day
};

// Pointers to the items of a map, hashed by the id they are looked up with and held in one
// block with open addressing: a listing looks up every entry, and a node per item would be as
// many allocations.
template <class Item>
class FlatIdIndex {
  public:
    template <class Map, class IdOf>
    void fill(const Map& map, IdOf idOf) {
        std::size_t capacity = 16;
        while (capacity < 2 * map.size()) capacity *= 2;
        slots_.assign(capacity, {0, nullptr});
        for (const auto& item : map) {
            const std::size_t hash = hashOf(idOf(item));
            std::size_t at = hash & (capacity - 1);
            while (slots_[at].second) at = (at + 1) & (capacity - 1);
            slots_[at] = {hash, &item};
        }
    }
    void clear() { slots_.clear(); }
    // Hashed once for the several indexes an id is looked up in.
    static std::size_t hashOf(std::string_view id) { return std::hash<std::string_view>{}(id); }
    // The first item for `id` (whose `hashOf` is `hash`) that `matches`, or none.
    template <class IdOf, class Matches>
    const Item* find(std::string_view id, std::size_t hash, IdOf idOf, Matches matches) const {
        if (slots_.empty()) return nullptr;
        for (std::size_t at = hash & (slots_.size() - 1); slots_[at].second; at = (at + 1) & (slots_.size() - 1))
            if (slots_[at].first == hash && idOf(*slots_[at].second) == id && matches(*slots_[at].second))
                return slots_[at].second;
        return nullptr;
    }

  private:
    std::vector<std::pair<std::size_t, const Item*>> slots_;  // hash and item; none: a free slot
};

// Values made one by one and held in blocks of a few dozen, each handed out as a pointer that
// keeps its block alive: a first listing makes one for nearly every entry, and an allocation
// each would be as many.
template <class T>
class SharedBlocks {
  public:
    // The value `read()` makes, made in its slot, or none when `kept` refuses it (its slot is
    // then free again): a value is not moved once more into a block.
    template <class Read, class Kept>
    std::shared_ptr<const T> make(Read read, Kept kept) {
        if (!block_ || block_->used == blockSize) block_ = std::make_shared<Block>();
        T* item = ::new (static_cast<void*>(block_->storage[block_->used])) T(read());
        if (!kept(*item)) {
            item->~T();
            return nullptr;
        }
        ++block_->used;
        return std::shared_ptr<const T>(block_, item);
    }
    // The next value starts a block of its own.
    void close() { block_.reset(); }

  private:
    static constexpr std::size_t blockSize = 32;
    // Raw slots, each made as its value is: none is made or zeroed beforehand (the constructor
    // is the block's own, so that `make_shared` does not value-initialise the slots).
    struct Block {
        Block() {}  // NOLINT(modernize-use-equals-default)
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;
        ~Block() {
            for (std::size_t i = 0; i < used; ++i) std::launder(reinterpret_cast<T*>(storage[i]))->~T();
        }
        std::size_t used = 0;
        alignas(T) unsigned char storage[blockSize][sizeof(T)];
    };
    std::shared_ptr<Block> block_;
};

// The readings of a shared catalog's entries, kept by a caller that lists the same entries on
// every redraw. A new catalog keeps those of its entries that stayed the same; the others are
// read entry by entry as they are needed. The figures looked up for an entry (by its id and
// channel) are kept while `figuresRevision` stays the same.
struct BoardProjectSummary;

class BoardListingReadings {
  public:
    void use(const BoardEntries& entries, std::uint64_t figuresRevision);
    // The readings of an entry of those in use, or none for any other entry.
    std::shared_ptr<const BoardEntryReadings> of(const BoardEntry& entry);
    // The entry's figures as looked up in these maps at the revision in use, or none for an
    // entry not in use.
    std::shared_ptr<const BoardEntryFigures> figuresOf(const BoardEntry& entry,
                                       const std::map<store::BoardMetricKey, BoardMeasurements>* measurements,
                                       const std::map<std::string, std::int64_t>* completionDates);

    // What a project's summary is made of besides its entries and their figures.
    struct ProjectKey {
        // The live session of each entry that has one, by its place among the project's entries;
        // the rows made from them share them.
        std::shared_ptr<const std::vector<std::pair<std::size_t, SessionSnapshot>>> sessions;
        std::shared_ptr<const std::map<std::string, std::string>> deviceNames;
        std::vector<std::int64_t> days;
        bool completionsRead = false;
        bool operator==(const ProjectKey& other) const {
            const bool sameSessions = sessions && other.sessions ? *sessions == *other.sessions
                                                                 : sessions == other.sessions;
            return sameSessions && deviceNames == other.deviceNames && days == other.days &&
                   completionsRead == other.completionsRead;
        }
    };
    // `names`, or the equal names of the last listing, so that kept summaries can be matched on them.
    std::shared_ptr<const std::map<std::string, std::string>> deviceNames(std::map<std::string, std::string> names);
    // The summary kept for `project` when one built now would read the same: made of the same
    // entries (`entries`, of those in use) in the same order, with the same key and figures, and
    // no date of its rows come due by `now`. Its records are those in use.
    std::shared_ptr<const BoardProjectSummary> keptSummary(const std::string& project,
                                                           const std::vector<BoardEntryRef>& entries,
                                                           const ProjectKey& key, std::int64_t now);
    void keep(std::shared_ptr<const BoardProjectSummary> summary, ProjectKey key, std::int64_t now);
    // Forgets the projects neither kept nor reused since the last `use`.
    void forgetUnlisted();

  private:
    std::optional<std::size_t> slot(const BoardEntry& entry) const;

    struct KeptProject;
    BoardEntries entries_;
    // For a new catalog: the index of each entry's equal entry in the one before, and the other way
    // round, and where the one before lay (the kept summaries point into it until they are reused).
    bool moved_ = false;
    std::vector<std::size_t> earlier_, movedTo_;
    const BoardEntry* previous_ = nullptr;
    std::unordered_map<std::string, std::shared_ptr<KeptProject>> projects_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<const std::map<std::string, std::string>> deviceNames_;
    std::uint64_t figuresRevision_ = 0;
    // Shared with the rows of the listings, which read them again when they are shown.
    std::vector<std::shared_ptr<const BoardEntryReadings>> readings_;
    std::vector<std::shared_ptr<const BoardEntryFigures>> figures_;
    BoardLabelMemo labels_;
    // While most of a catalog is read afresh its readings share blocks; the few read after a
    // change are made one by one, so that a block is not kept for one reading left in it.
    bool inBlocks_ = false;
    SharedBlocks<BoardEntryReadings> readingBlocks_;
    SharedBlocks<BoardEntryFigures> figureBlocks_;
    // The figures' maps hashed by task id for the entries read afresh, made at the first of them
    // in a listing and dropped by the next `use` (it points into the maps).
    bool indexed_ = false;
    FlatIdIndex<std::pair<const store::BoardMetricKey, BoardMeasurements>> measuredByID_;
    FlatIdIndex<std::pair<const std::string, std::int64_t>> completionByID_;
};

// A project's finished work grouped by run and day, grouped when first read: a listing makes a
// summary for every project, and a closed card reads only its latest outcome and the counts.
// Until then each row is held as what makes it, a few pointers and its date.
class BoardOutcomeGroups {
  public:
    using Group = std::vector<BoardProjectWork>;
    // What makes a light row of a finished task, and the date it is placed on.
    struct Row {
        BoardEntryRef entry;
        std::shared_ptr<const BoardEntryReadings> readings;
        std::shared_ptr<const BoardEntryFigures> figures;
        std::shared_ptr<const SessionSnapshot> session;
        std::optional<std::int64_t> date;
    };
    BoardOutcomeGroups() = default;
    // `rows` in the order `workPrecedes` gives them, ties as they came; made light with
    // `deviceNames` at `now` as they are read.
    BoardOutcomeGroups(std::vector<Row> rows,
                       std::shared_ptr<const std::map<std::string, std::string>> deviceNames,
                       std::int64_t now);

    const std::vector<Group>& groups() const;
    std::size_t size() const { return groups().size(); }
    bool empty() const { return rows_ == 0; }
    const Group& front() const { return groups().front(); }
    const Group& operator[](std::size_t i) const { return groups()[i]; }
    std::vector<Group>::const_iterator begin() const { return groups().begin(); }
    std::vector<Group>::const_iterator end() const { return groups().end(); }
    // The rows of all groups.
    std::size_t rowCount() const { return rows_; }
    // The first group's first row and the group's size, found without grouping the rest while
    // that row alone is the newest; none without rows.
    const BoardProjectWork* firstRow() const;
    std::size_t firstSize() const;
    // The record of every row, grouped or not yet.
    template <class F>
    void forEachEntry(F f) {
        if (groups_)
            for (auto& group : *groups_)
                for (auto& row : group) f(row.entry);
        if (first_) f(first_->entry);
        for (auto& row : ungrouped_) f(row.entry);
    }

    // The light row `row` makes.
    static BoardProjectWork made(
        const Row& row,
        const std::shared_ptr<const std::map<std::string, std::string>>& deviceNames,
        std::int64_t now);

  private:
    BoardProjectWork made(const Row& row) const;
    // Whether the first row is the only one as new as itself, so that it leads the first group.
    bool newestAlone() const;
    std::size_t rows_ = 0;
    std::shared_ptr<const std::map<std::string, std::string>> deviceNames_;
    std::int64_t now_ = 0;
    mutable std::vector<Row> ungrouped_;  // until grouped
    mutable std::optional<BoardProjectWork> first_;
    mutable std::optional<std::vector<Group>> groups_;
};

// What every project's summary is built from, computed once for a listing.
struct ProjectInputs {
    const StateSnapshot* snapshot = nullptr;
    std::shared_ptr<const std::map<std::string, std::string>> deviceNames;  // none: no names
    // Measured figures by task id and channel; none without readings.
    const std::map<store::BoardMetricKey, BoardMeasurements>* measurements = nullptr;
    // Successful completions by task id; none while not read.
    const std::map<std::string, std::int64_t>* completionDates = nullptr;
    std::int64_t now = 0;
    std::vector<std::int64_t> days;
    mutable LocalDays localDays;
    BoardListingReadings* readings = nullptr;  // none: every entry is read afresh
    // The live sessions behind claimed tasks, read once per snapshot; none: no row has one.
    const store::BoardTaskClaims* claims = nullptr;
    // The usable live sessions of the project's entries by place, as the listing already found
    // them, shared with its rows; none: each entry is looked up in `claims`.
    std::shared_ptr<const std::vector<std::pair<std::size_t, SessionSnapshot>>> sessions;
    // The lists a summary sorts its rows in before they go to its own, kept from one project to
    // the next: each made anew at a project's size would be a fresh block of pages per project.
    mutable std::vector<BoardProjectWork> openRows;
    mutable std::vector<BoardOutcomeGroups::Row> finishedRows;
};

// The rows in a summary's lists are light (`BoardProjectWork::whole` makes a row whole): a
// listing orders and counts every record, and the cards read only the rows they show.
struct BoardProjectSummary {
    std::string id;
    std::vector<BoardEntryRef> entries, backlog, openTasks;
    std::int64_t needsAttention = 0;
    std::vector<BoardProjectWork> activeWork, claimedWork, reviewWork, readyWork, waitingWork;
    BoardOutcomeGroups outcomeGroups;
    std::optional<BoardProjectWork> highlight;
    std::optional<std::vector<std::int64_t>> completions;
    std::int64_t completionDatesMissing = 0;
    // The first time after the listing's at which a date of its rows comes due, or none.
    std::optional<std::int64_t> readsSameUntil;

    static BoardProjectSummary build(const std::string& project, std::vector<BoardEntryRef> entries,
                                     const ProjectInputs& in);
    // The first row of the first outcome group, when it is dated.
    std::optional<BoardProjectWork> latestOutcome() const;
    std::string completionHelpText() const;
};

// The date a row counts with for its project's recency: none for a row dated by creation or
// a queued one.
std::optional<std::int64_t> highlightDate(const BoardProjectWork& row);
bool projectPrecedes(const BoardProjectSummary& a, const BoardProjectSummary& b);
bool backlogPrecedes(const BoardEntry& a, const BoardEntry& b);
std::vector<std::vector<BoardProjectWork>> outcomeGroups(std::vector<BoardProjectWork> rows, LocalDays& days);
// "quor" for either product word, any case; else unchanged.
std::string foldedProject(const std::string& text);

// The status each record's work row shows, by record id. Held in one block and hashed with open
// addressing: a listing fills it with every open task on each redraw, and a node per task would
// be as many allocations.
class BoardWorkStatus {
  public:
    using value_type = std::pair<std::string, std::string>;
    using const_iterator = std::vector<value_type>::const_iterator;

    void reserve(std::size_t count);
    // Adds a status for `id` unless it has one already.
    void add(const std::string& id, const std::string& status);

    const_iterator find(std::string_view id) const;
    // The status for `id`; throws std::out_of_range for an id without one.
    const std::string& at(std::string_view id) const;
    // In the order they were added.
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }

  private:
    // The slot for `id`: its item's, else the free one it would take.
    std::size_t slotOf(std::string_view id) const;
    std::vector<value_type> items_;
    std::vector<std::size_t> slots_;  // an item's place plus one; 0: free
};

// A summary shared by the listings and the readings that keep it: a redraw copies no rows.
using BoardProjectSummaryRef = std::shared_ptr<const BoardProjectSummary>;

struct BoardProjectListing {
    std::vector<BoardEntryRef> hits;
    std::vector<BoardProjectSummaryRef> projects;  // those the query finds; empty without a query
    std::string query;
    BoardWorkStatus workStatus;
    std::vector<BoardProjectSummaryRef> allProjects;
    // The projects shown: every one without a query, else those it finds.
    const std::vector<BoardProjectSummaryRef>& shown() const { return query.empty() ? allProjects : projects; }
};

// The listing of a board: `entries` are the catalog's, `ranked` the daemon's ranked hits of the
// query (or none), `readings` what a caller keeps across listings (none: read afresh), with
// `figuresRevision` moving on whenever `measurements` or `completionDates` change; `claims` the
// snapshot's claims as the board slice keeps them (none: read here). Its rows and records share
// `entries` instead of copying them.
BoardProjectListing projectListing(const StateSnapshot& snapshot, const BoardEntries& entries,
                                   const std::string& searchText,
                                   const std::map<store::BoardMetricKey, BoardMeasurements>& measurements,
                                   const std::map<std::string, std::int64_t>* completionDates,
                                   const std::vector<store::BoardRankedHits::Hit>* ranked, std::int64_t now,
                                   BoardListingReadings* readings = nullptr, std::uint64_t figuresRevision = 0,
                                   const store::BoardTaskClaims* claims = nullptr);

// The records a query selects: every key:value term holds, then ranked hits in rank order
// before the records found by their words alone.
std::vector<BoardEntryRef> projectSearchResults(const BoardEntries& entries, const BoardSearchTerms& terms,
                                                const std::vector<store::BoardRankedHits::Hit>* ranked);

}  // namespace quorlex::board
