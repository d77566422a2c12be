/*
 * Turns board entries into the tiles and sections the grid shows. archiveList picks the entries of
 * a view and counts them for the filter chips, makeGridItem works out one tile's texts, and
 * gridSections groups the tiles by day, by search rank or by status. A live session's phase can
 * replace an entry's stored status, and the list and the tiles both get theirs from
 * effectiveStatus so that they agree. The current time is passed in, which lets retimeGridItem
 * move a tile's age on without building it again. The instant texts are kept in unlocked statics,
 * so code that reaches them has to stay on one thread.
 */
#include "board/BoardGridModel.hpp"

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <cmath>
#include <limits>
#include <tuple>

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include "board/BoardDates.hpp"
#include "board/BoardTimeline.hpp"
#include "model/ProductNames.hpp"
#include "store/AgentReadyClock.hpp"

namespace quorlex::board {

namespace {

constexpr const char* dot = " \u00B7 ";

// Empty parts are skipped together with their separator: "a", "" and "b" joined with ", " give "a,
// b".
std::string joinedPresent(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (const auto& p : parts)
        if (!p.empty()) out += (out.empty() ? "" : separator) + p;
    return out;
}

QDateTime localTime(std::int64_t seconds) { return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime(); }

// The locale's long time form less its zone: hours, minutes and seconds as the locale writes
// them. Quoted text in the form is kept as it stands.
QString timeWithSeconds(const QLocale& locale, QTime time) {
    QString format;
    bool quoted = false;
    // Drops the zone letters: "HH:mm:ss (t)" becomes "HH:mm:ss ()", and the pattern below takes
    // the empty brackets away. The quote marks themselves are kept, because toString() needs them
    // to tell literal text from format letters.
    for (const QChar c : locale.timeFormat(QLocale::LongFormat)) {
        if (c == u'\'') quoted = !quoted;
        if (quoted || c != u't') format += c;
    }
    // Some locales put the zone in brackets, which go with it.
    static const QRegularExpression emptyBrackets(QStringLiteral("\\s*(\\(\\s*\\)|\\[\\s*\\]|\\x{FF08}\\s*\\x{FF09})"));
    format = format.remove(emptyBrackets).trimmed();
    return locale.toString(time, format.isEmpty() ? QStringLiteral("HH:mm:ss") : format);
}

// The texts of an instant, formatted through the system locale: that is most of what making a
// tile costs, and every rebuild (a minute's tick, a board change) formats the same instants
// again. Kept by instant and UTC offset, so a change of time zone or locale is followed.
enum class InstantText { long_, shortTime };

// The reference points into the cache and may die at the next call, which can empty it, so callers
// copy the text at once. The key is the instant alone; a new zone or locale is handled by clearing
// both maps, not by a wider key.
const std::string& instantText(std::int64_t seconds, InstantText which) {
    static QLocale keptLocale;
    static QByteArray keptZone = QTimeZone::systemTimeZoneId();
    static std::chrono::steady_clock::time_point zoneRead = std::chrono::steady_clock::now();
    static std::unordered_map<std::int64_t, std::string> kept[2];
    // The zone is looked at once a second at most: asking for it costs more than the text.
    if (const auto now = std::chrono::steady_clock::now(); now - zoneRead > std::chrono::seconds(1)) {
        // A steady clock times this, so setting the wall clock does not disturb it. A new zone may
        // go unnoticed for up to a second.
        zoneRead = now;
        if (auto zone = QTimeZone::systemTimeZoneId(); zone != keptZone) {
            keptZone = std::move(zone);
            kept[0].clear();
            kept[1].clear();
        }
    }
    const QLocale locale;
    auto& texts = kept[which == InstantText::shortTime ? 1 : 0];
    // The cap empties the whole cache instead of picking out old texts. This must come before the
    // insertion below, or the text about to be returned would be cleared with the rest.
    if (!(locale == keptLocale) || texts.size() > 50'000) {
        kept[0].clear();
        kept[1].clear();
        keptLocale = locale;
    }
    // A miss inserts an empty string, which is then filled in place; a hit costs one lookup and no
    // formatting.
    auto [it, fresh] = texts.try_emplace(seconds);
    if (fresh) {
        const QDateTime at = localTime(seconds);
        it->second = (which == InstantText::shortTime
                          ? locale.toString(at.time(), QLocale::ShortFormat)
                          : joinDateAndTime(locale, abbreviatedDate(locale, at.date()),
                                            timeWithSeconds(locale, at.time())))
                         .toStdString();
    }
    return it->second;
}

// The instant a tile's age counts from: a finished task's end, else its last update or creation.
std::optional<std::int64_t> ageReference(const BoardGridItem& item) {
    const auto& m = item.measurements;
    // Without a terminal time, a Completed task falls back to its completion time. Another
    // terminal status yields nothing, and setAge then leaves the tile without an age.
    if (isTerminalStatus(item.status)) {
        if (m.terminal) return m.terminal;
        return item.status == "Completed" ? m.completed : std::nullopt;
    }
    return m.updated ? m.updated : item.created;
}

// An open task's age as of `now`; a finished task shows the time it ended, which no clock moves.
std::string ageLabel(const BoardGridItem& item, std::int64_t reference, std::int64_t now) {
    if (isTerminalStatus(item.status)) return instantText(reference, InstantText::shortTime);
    const std::int64_t age = now - reference;
    // Ages under a minute read "now", and so do negative ones, when the reference lies ahead of
    // `now`. A task created 30 seconds ago and not updated since reads "new now".
    std::string text = age < 60 ? std::string("now") : store::compactAge(age);
    return item.measurements.updated ? text : "new " + text;
}

// Reads the item's status, measurements and creation time, so those have to be set first. With no
// reference instant, both the label and its help stay unset.
void setAge(BoardGridItem& item, std::int64_t now) {
    const auto reference = ageReference(item);
    if (!reference) return;
    const bool terminal = isTerminalStatus(item.status);
    const std::string verb = terminal ? item.status : item.measurements.updated ? "Updated" : "Created";
    item.ageLabel = ageLabel(item, *reference, now);
    item.ageHelp = verb + " " + instantText(*reference, InstantText::long_);
}

}  // namespace

std::optional<std::string> routedShortName(const store::BoardRouting& routing,
                                           const store::DeviceLabelDirectory* labels) {
    if (!labels || !routing.deviceID) return std::nullopt;
    return labels->label(*routing.deviceID);
}

BoardGridItem makeGridItem(const BoardEntry& entry, const BoardMeasurements& measurements,
                           std::int64_t now, const store::BoardActiveAssignment* assignment,
                           const store::DeviceLabelDirectory* labels) {
    BoardGridItem item;
    item.id = entry.id;
    item.title = entry.title;
    // Goes by the stored status, not the live one set below. A brief also makes the tile taller in
    // tileHeight.
    if (entry.kind == "task" && !isTerminalStatus(entry.status)) item.brief = entry.brief;
    item.project = displayProductName(entry.project);
    item.channel = entry.channel;
    item.tags = metadataTags(entry);
    // The session's phase goes in here, so from this point `item.status` is the status to show and
    // may differ from `entry.status`.
    item.status = effectiveStatus(entry, assignment ? std::optional(assignment->phase) : std::nullopt);
    if (assignment) item.identity = assignment->identity;
    item.created = entry.created;
    item.measurements = measurements;
    const auto& routing = entry.routing;
    // The device working the task now, else the one it is routed to.
    if (labels && assignment) item.deviceShortName = labels->label(assignment->session.deviceId);
    // This step and the next fill the name only while it is still missing: the routed device's
    // label first, then the routing's own compact label, which needs no directory.
    if (!item.deviceShortName) item.deviceShortName = routedShortName(routing, labels);
    if (!item.deviceShortName) item.deviceShortName = routing.compactDeviceLabel();
    item.deviceLabel = routing.deviceLabel();
    if (routing.modelClass) item.modelClass = std::string(displayName(*routing.modelClass));
    if (routing.tier) item.tier = std::string(displayName(*routing.tier));
    // Has to follow the status, the creation time and the measurements, from which it picks the
    // instant and the verb.
    setAge(item, now);
    // Only loops have a schedule; the zone is not asked for the others.
    if (entry.kind == "loop") item.schedule = BoardScheduleReadout::of(entry, now, QTimeZone::systemTimeZone());
    return item;
}

// Returns whether a shown text changed, so the caller can tell when a tile needs redrawing. An
// open task aged 30 and then 59 seconds reads "now" both times and reports no change; at 60 the
// label comes from compactAge. A null `entry` leaves the schedule as it was.
bool retimeGridItem(BoardGridItem& item, const BoardEntry* entry, std::int64_t now) {
    bool changed = false;
    // Only an open task's age moves with the clock; what it is counted from does not.
    if (const auto reference = ageReference(item); reference && !isTerminalStatus(item.status)) {
        std::string label = ageLabel(item, *reference, now);
        changed = label != item.ageLabel;
        if (changed) item.ageLabel = std::move(label);
    }
    if (item.schedule && entry) {
        auto schedule = BoardScheduleReadout::of(*entry, now, QTimeZone::systemTimeZone());
        // Compared before the move below, which leaves `schedule` without its value.
        changed = changed || schedule != item.schedule;
        item.schedule = std::move(schedule);
    }
    return changed;
}

// The provider's name, the account's name and its e-mail when it differs.
std::string identityLabel(const store::ProfileIdentity& identity) {
    const std::string provider = identity.provider == "claude" ? "Claude Code"
                                 : identity.provider == "codex" ? "Codex"
                                                                : capitalised(identity.provider);
    std::string out = joinedPresent({provider, identity.name}, ", ");
    if (identity.email && *identity.email != identity.name) out += ", " + *identity.email;
    return out;
}

std::string BoardGridItem::summary() const {
    std::string tagText;
    for (const auto& t : tags) tagText += (tagText.empty() ? "" : ", ") + t;
    // Missing details are passed as empty strings, which joinedPresent leaves out. The runtime is
    // added for finished tasks only.
    return joinedPresent({title, brief.value_or(""), project, canonicalProjectID(channel), status,
                          identity ? identityLabel(*identity) : "",
                          deviceLabel ? "Target device " + *deviceLabel : "",
                          modelClass ? "Model class " + *modelClass : "", tier.value_or(""), tagText,
                          ageHelp.value_or(""),
                          isTerminalStatus(status) ? runtimeHelp(measurements) : ""},
                         dot);
}

std::string BoardGridItem::runtimeText() const {
    // Three outcomes: nothing for an open task, a dash for a finished one with no measured time,
    // otherwise the duration. With partial coverage the duration is a lower bound and gets a "≥"
    // in front.
    if (!isTerminalStatus(status)) return {};
    if (!measurements.elapsed) return "\u2014";
    return (measurements.runtimeCoverage == "partial" ? "\u2265" : "") + durationText(*measurements.elapsed);
}

const std::vector<BoardGridItem>& BoardGridSection::visibleItems() const {
    // Shared by collapsed sections, so that a reference can be returned without copying tiles. The
    // section's own `items` are left as they are.
    static const std::vector<BoardGridItem> none;
    return collapsed ? none : items;
}

std::optional<std::string> BoardGridSection::firstItemID() const {
    // Uses `items` even when the section is collapsed. `firstHiddenID` serves a section that
    // carries no tiles.
    if (!items.empty()) return items.front().id;
    return firstHiddenID;
}

// Matches the exact spelling. A status not named here, such as "Waiting" or "Canceled", gets the
// secondary tone.
StatusTone boardStatusTone(const std::string& status) {
    if (status == "Failed" || status == "Blocked") return StatusTone::red;
    if (status == "Review" || status == "Needs input" || status == "Unconfirmed") return StatusTone::orange;
    if (status == "Working" || status == "Running" || status == "Active" || status == "Claimed")
        return StatusTone::blue;
    if (status == "Ready" || status == "Enabled" || status == "Completed") return StatusTone::green;
    return StatusTone::secondary;
}

// The 32-bit FNV-1a hash, reduced to 0 to 5. Unlike std::hash, it gives a text the same index on
// every run and platform. Reading bytes as unsigned keeps those above 127 from being
// sign-extended. Empty text gives 2166136261 % 6 = 1.
int boardPaletteIndex(const std::string& text) {
    std::uint32_t hash = 2166136261u;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    return static_cast<int>(hash % 6);
}

std::optional<GridColumns> fitColumns(double width) {
    // Written as a negation so that NaN is turned away along with zero and negative widths.
    if (!(width > 0)) return std::nullopt;
    const double available = std::max(width, 1.0);
    // N tiles have N - 1 gaps between them, so adding one gap to the width lets it be divided by
    // tile plus gap. Were the gap 8 and the minimum 200, a width of 624 would give 632 / 208, so 3
    // columns, and tiles of (624 - 16) / 3 = 202. A width below the minimum still gets one column,
    // as wide as the space allows.
    const int columns = std::max(1, static_cast<int>((available + gridSpacing) / (gridSpacing + minimumTileWidth)));
    const int tile = static_cast<int>(std::floor((available - gridSpacing * (columns - 1)) / columns));
    return GridColumns{columns, tile};
}

int tileHeight(const BoardGridSection& section, const BoardGridItem& item, int width,
               const TitleMeasure& titleHeight) {
    // The order of the tests counts: in a day section the height is fixed even for an item with a
    // schedule or a brief.
    if (section.dayID) return 53;
    if (item.schedule) return 101;
    // Measuring stops at the title's first 300 bytes, which bounds the cost of a very long one.
    // The floor of 1 keeps the wrap width positive on narrow tiles.
    const int h = titleHeight(std::string_view(item.title).substr(0, 300), std::max(width - 24, 1));
    // The title takes between 17 and 51 px. Measured at 34 with a brief, the tile is 34 + 59 = 93
    // high; at 10 without one, 17 + 29 = 46; at 80 without one, 51 + 29 = 80.
    const int text = h < 17 ? 17 : std::min(h, 51);
    return text + (item.brief ? 59 : 29);
}

namespace {

// The status as the live session reads it, empty when none is recorded.
std::string liveStatus(const BoardEntry& entry, const store::BoardTaskClaims* claims) {
    // Null claims, or none for this entry, leave effectiveStatus with the entry alone.
    const auto* assignment = claims ? claims->claimed(entry) : nullptr;
    return effectiveStatus(entry, assignment ? std::optional(assignment->phase) : std::nullopt);
}

bool finishedView(ArchiveView view) { return view == ArchiveView::timeline || view == ArchiveView::completed; }

bool inView(const BoardEntry& e, ArchiveView view) {
    if (view == ArchiveView::allThreads) return true;
    // Tasks only, so a loop shows up just in the view of all threads. The stored status decides
    // here, whereas archiveList counts and filters by the live one.
    return e.kind == "task" && isTerminalStatus(e.status) == finishedView(view);
}

}  // namespace

std::string statusLabel(const BoardEntry& entry, const store::BoardTaskClaims* claims) {
    std::string status = liveStatus(entry, claims);
    return status.empty() ? recordKindLabel(entry.kind) : status;
}

std::set<std::string> effectiveSelectedStates(const ArchiveQuery& query) {
    // States picked explicitly win. A view implies a state only when none is picked and
    // `legacyState` is set: the ready view then means "Ready", while without the flag it filters
    // by no state.
    if (!query.states.empty() || !query.legacyState) return query.states;
    switch (query.view) {
        case ArchiveView::ready: return {"Ready"};
        case ArchiveView::claimed: return {"Claimed"};
        case ArchiveView::waiting: return {"Waiting"};
        case ArchiveView::blocked: return {"Blocked"};
        case ArchiveView::completed: return {"Completed"};
        default: return {};
    }
}

ArchiveList archiveList(const std::vector<BoardEntry>& entries, const ArchiveQuery& query,
                        const HitPositions& hits, const store::BoardTaskClaims* claims) {
    // The order of the tests in the loop below decides what the counts cover, so moving one
    // changes the numbers on the chips.
    const BoardSearchTerms terms = boardSearchTokens(query.search);
    const std::set<std::string> states = effectiveSelectedStates(query);
    // Projects are compared as the catalog holds them; only the chips show them folded.
    const auto inProject = [&](const BoardEntry& e) {
        return !query.project || e.project == *query.project;
    };
    ArchiveList list;
    std::unordered_map<std::string, int> projects;
    for (const auto& e : entries) {
        if (!inView(e, query.view)) continue;
        const std::string status = liveStatus(e, claims);
        const bool picked = inProject(e);
        // Counted before the search and the state filter but within the chosen project, so picking
        // a state does not alter the other states' counts.
        if (picked) ++list.stateCounts[status];
        // A ranked hit lets an entry in without its words matching, but the search's field terms
        // must still hold.
        if (!terms.matches(e) && !(hits.contains({e.id, e.channel}) && terms.fieldsMatch(e))) continue;
        if (!states.empty() && !states.contains(status)) continue;
        // Counted after the search and the states but regardless of the chosen project, so the
        // other projects keep their numbers while one is selected.
        ++projects[e.project];
        // Points into `entries`, which must outlive the list and not be resized while it is in
        // use.
        if (picked) list.visible.push_back(&e);
    }
    list.projectChips.assign(projects.begin(), projects.end());
    // Largest count first, then by localized name, then by bytes. The last step settles names the
    // locale treats as equal, since the unordered map gives no order to fall back on.
    std::sort(list.projectChips.begin(), list.projectChips.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        if (localizedPrecedes(a.first, b.first)) return true;
        return !localizedPrecedes(b.first, a.first) && a.first < b.first;
    });
    if (finishedView(query.view)) list.fixedStates = {"Completed", "Failed", "Canceled"};
    return list;
}

HitPositions hitPositions(const store::BoardRankedHits& ranked) {
    // try_emplace keeps the first place of a repeated hit: A, B, A gives A 0 and B 1.
    HitPositions out;
    for (std::size_t i = 0; i < ranked.hits.size(); ++i)
        out.try_emplace({ranked.hits[i].id, ranked.hits[i].channel}, static_cast<int>(i));
    return out;
}

void sortRanked(std::vector<const BoardEntry*>& entries, const HitPositions& positions) {
    // An entry without a hit ranks behind those that have one.
    const auto rank = [&](const BoardEntry* e) {
        const auto found = positions.find({e->id, e->channel});
        return found == positions.end() ? std::numeric_limits<int>::max() : found->second;
    };
    std::stable_sort(entries.begin(), entries.end(), [&](const BoardEntry* a, const BoardEntry* b) {
        const int ra = rank(a), rb = rank(b);
        if (ra != rb) return ra < rb;
        // Reached by entries of equal rank, which in practice lack a hit. Newest come first; one
        // with no creation time counts as the oldest, and equal or doubly missing times are
        // settled by id.
        if (a->created == b->created) return a->id < b->id;
        return a->created.value_or(std::numeric_limits<std::int64_t>::min()) >
               b->created.value_or(std::numeric_limits<std::int64_t>::min());
    });
}

std::vector<BoardGridSection> gridSections(const std::vector<const BoardEntry*>& entries,
                                           const ArchiveQuery& query,
                                           const MeasurementsOf& measurements, std::int64_t now,
                                           const DayFolding& folding) {
    // One item reused for each call: the reference the callback returns holds only until the next
    // call, so its users must copy what they keep.
    BoardGridItem made;
    return gridSections(
        entries, query,
        [&](const BoardEntry& e) -> const BoardGridItem& { return made = makeGridItem(e, measurements(e), now); },
        folding);
}

std::vector<BoardGridSection> gridSections(const std::vector<const BoardEntry*>& entries,
                                           const ArchiveQuery& query, const GridItemOf& item,
                                           const DayFolding& folding, const store::BoardRankedHits* ranked) {
    // The finished views come first, so they are grouped into days even when ranked hits are
    // passed.
    if (finishedView(query.view)) {
        // The days of the tiles' own figures, without usage.
        std::vector<BoardOutcome> outcomes;
        outcomes.reserve(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const BoardEntry& e = *entries[i];
            // The index `i` travels with the outcome, and the callback given to the projection
            // uses it to find the entry again and make its tile.
            outcomes.push_back({static_cast<int>(i), e.id, e.channel, e.status, item(e).measurements});
        }
        BoardTimelineProjection once;
        return once.sections(std::move(outcomes), {}, nullptr, BoardCalendar::current(), folding.collapseDefault,
                             folding.flipped, folding.selectedID,
                             [&](int i) { return item(*entries[static_cast<std::size_t>(i)]); });
    }
    // Ranked only once the daemon answered this search; until then the words narrow the
    // status sections.
    if (ranked && !boardSearchTokens(query.search).empty()) {
        // No entries means no section at all, not a heading with nothing under it.
        if (entries.empty()) return {};
        BoardGridSection results;
        results.name = ranked && ranked->mode == "hybrid" ? "Ranked results" : "Search results";
        std::vector<const BoardEntry*> order = entries;
        sortRanked(order, hitPositions(*ranked));
        results.items.reserve(order.size());
        for (const auto* e : order) results.items.push_back(item(*e));
        // Not `return {results}`: a braced list would copy every tile.
        std::vector<BoardGridSection> sections;
        sections.push_back(std::move(results));
        return sections;
    }
    // Grouped by the status each tile shows, which a live session's phase may have replaced.
    std::map<std::string, std::vector<const BoardEntry*>> groups;
    for (const auto* e : entries) {
        // `item` is asked twice for an entry on this path, here for its status and below for the
        // tile, so a callback that keeps its items saves work.
        const std::string& shown = item(*e).status;
        groups[shown.empty() ? recordKindLabel(e->kind) : shown].push_back(e);
    }
    std::vector<std::string> labels;
    for (const auto& [label, _] : groups) labels.push_back(label);
    // The map yields the labels in byte order, and the stable sort keeps that for those
    // statusPrecedes does not tell apart. Within a section the tiles follow the order of
    // `entries`.
    std::stable_sort(labels.begin(), labels.end(), statusPrecedes);
    std::vector<BoardGridSection> sections;
    for (const auto& label : labels) {
        BoardGridSection section;
        section.name = label;
        section.items.reserve(groups[label].size());
        for (const auto* e : groups[label]) section.items.push_back(item(*e));
        sections.push_back(std::move(section));
    }
    return sections;
}

}  // namespace quorlex::board
