// What the board grid is fed with: one tile (`BoardGridItem`) per record and the sections it
// is shown in, the tile's one-line summary and age texts, the status and channel colours, and
// the grid's geometry (columns for a width, the height of a tile). Plain values; no widgets.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "board/BoardDay.hpp"
#include "board/BoardReadouts.hpp"
#include "board/BoardScheduleReadout.hpp"
#include "store/board/BoardRankedSearch.hpp"
#include "store/DeviceLabels.hpp"
#include "store/board/BoardTaskClaims.hpp"

namespace quorlex::board {

struct BoardGridItem {
    std::string id;
    std::string title;
    std::optional<std::string> brief;  // open tasks only
    std::string project;
    std::string channel;
    std::vector<std::string> tags;
    std::string status;  // the live session's phase may stand in for the recorded status
    std::optional<std::int64_t> created;
    BoardMeasurements measurements;
    std::optional<std::string> ageLabel;
    std::optional<std::string> ageHelp;
    std::optional<std::string> deviceShortName;
    // The routing's device label ("<name> · <id>"), model class ("Frontier" or "Standard") and
    // tier name.
    std::optional<std::string> deviceLabel;
    std::optional<std::string> modelClass;
    std::optional<std::string> tier;
    std::optional<store::ProfileIdentity> identity;  // the account of the session working it
    std::optional<BoardScheduleReadout> schedule;  // loops only
    bool operator==(const BoardGridItem&) const = default;

    std::string summary() const;
    // The runtime chip: a duration for a finished task ("—" unmeasured), else empty.
    std::string runtimeText() const;
};

// `now` and the instants in seconds since 1970; `assignment` is the live session working the
// task, if any; `labels` the short names of the devices, when known.
BoardGridItem makeGridItem(const BoardEntry& entry, const BoardMeasurements& measurements,
                           std::int64_t now,
                           const store::BoardActiveAssignment* assignment = nullptr,
                           const store::DeviceLabelDirectory* labels = nullptr);

// The short name `labels` give the device a record is routed to, if any.
std::optional<std::string> routedShortName(const store::BoardRouting& routing,
                                           const store::DeviceLabelDirectory* labels);

// Reads again, at `now`, the texts of a tile that follow the clock: its age, and with the
// entry it was made of, a schedule's next run. True when any changed.
bool retimeGridItem(BoardGridItem& item, const BoardEntry* entry, std::int64_t now);

struct BoardGridSection {
    std::string name;
    std::vector<BoardGridItem> items;
    std::optional<std::string> dayID;
    std::optional<BoardDay> day;  // the timeline's day, with its figures
    bool collapsed = false;
    std::optional<std::string> firstHiddenID;
    // The timeline's leading summary: days with records, and those of them shown folded.
    int completedDayCount = 0;
    int closedDayCount = 0;
    // The records of a folded day.
    std::optional<int> total;
    bool operator==(const BoardGridSection&) const = default;

    const std::vector<BoardGridItem>& visibleItems() const;
    std::optional<std::string> firstItemID() const;
};

// How an account reads aloud: its provider, name and (when it differs) e-mail.
std::string identityLabel(const store::ProfileIdentity& identity);

// The colour a status word is shown in.
enum class StatusTone { red, orange, blue, green, secondary };
StatusTone boardStatusTone(const std::string& status);
// Which of the six channel colours a text gets (FNV-1a of its bytes, modulo 6).
int boardPaletteIndex(const std::string& text);

// Columns and tile width for a content width; none when the width is not above 0.
struct GridColumns {
    int columns = 1;
    int tileWidth = 230;
    bool operator==(const GridColumns&) const = default;
};
inline constexpr int gridSpacing = 3, minimumTileWidth = 230;
std::optional<GridColumns> fitColumns(double width);
// A tile's height; `titleHeight` measures the first 300 characters of a title in a box
// `width` wide and 52 high.
using TitleMeasure = std::function<int(std::string_view title, int width)>;
int tileHeight(const BoardGridSection& section, const BoardGridItem& item, int width,
               const TitleMeasure& titleHeight);

// The status-like filters of the section's filter menu.
enum class ArchiveView { tasks, timeline, ready, claimed, waiting, blocked, completed, allThreads };

// What the archive shows: the view, the picked states, the picked project and the search text.
struct ArchiveQuery {
    ArchiveView view = ArchiveView::tasks;
    std::set<std::string> states;
    // Until states are picked, a state-like view stands for its state.
    bool legacyState = true;
    std::optional<std::string> project;
    std::string search;
    bool operator==(const ArchiveQuery&) const = default;
};

// The status shown for an entry: its status (with the phase of the session working it, when
// `claims` are given), else its kind label.
std::string statusLabel(const BoardEntry& entry, const store::BoardTaskClaims* claims = nullptr);

// The states in effect: the picked ones, else (until states were picked) the state a
// state-like view names.
std::set<std::string> effectiveSelectedStates(const ArchiveQuery& query);

// What the archive list shows for a query: the visible entries in catalog order, the counts of
// the state chips (the view's entries in the picked project by live status, before search and
// states), and the project chips (the searched and state-filtered entries by project as the
// catalog holds it, most first).
// The 0-based place of each ranked hit by (id, channel); the first of a pair wins.
using HitPositions = std::map<std::pair<std::string, std::string>, int>;
HitPositions hitPositions(const store::BoardRankedHits& ranked);
// Ranked hits first in their order, then the rest newest first, ties by id.
void sortRanked(std::vector<const BoardEntry*>& entries, const HitPositions& positions);

// An entry the daemon's ranked search found is matched by the words even when the words are
// not in it (the key:value terms still hold).
struct ArchiveList {
    std::vector<const BoardEntry*> visible;
    std::map<std::string, int> stateCounts;
    std::vector<std::pair<std::string, int>> projectChips;
    // The finished states, which get a chip by day even while no record is in them.
    std::set<std::string> fixedStates;
};
ArchiveList archiveList(const std::vector<BoardEntry>& entries, const ArchiveQuery& query,
                        const HitPositions& hits = {},
                        const store::BoardTaskClaims* claims = nullptr);

// Which timeline days are folded: all by default unless flipped (or the reverse), and never
// the day holding the open record.
struct DayFolding {
    bool collapseDefault = true;
    std::set<std::string> flipped;
    std::optional<std::string> selectedID;
};

using MeasurementsOf = std::function<BoardMeasurements(const BoardEntry&)>;
// One section per status in the status order, one "Search results" section while a search is
// typed, or the finished tasks by day in the timeline.
std::vector<BoardGridSection> gridSections(const std::vector<const BoardEntry*>& entries,
                                           const ArchiveQuery& query,
                                           const MeasurementsOf& measurements, std::int64_t now,
                                           const DayFolding& folding = {});
// The same with the tiles made by `item`, which may hand out tiles it made before. With the
// ranked reply of the open tasks a search shows one section in the ranked order, named
// "Ranked results" when meaning took part.
using GridItemOf = std::function<const BoardGridItem&(const BoardEntry&)>;
std::vector<BoardGridSection> gridSections(const std::vector<const BoardEntry*>& entries,
                                           const ArchiveQuery& query, const GridItemOf& item,
                                           const DayFolding& folding = {},
                                           const store::BoardRankedHits* ranked = nullptr);

}  // namespace quorlex::board
