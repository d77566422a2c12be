/*
 * Turns one loop entry into the words on its card, then groups, orders and searches loops by those
 * words. The work runs from the record's field lines to a cadence, then to a state, and only then
 * to an armed time, because that time counts for enabled loops alone. Captions and the detail line
 * come last, since they read what was settled before them. Grouping and sorting use a readout
 * already stored on the grid item, while searching builds a fresh readout for an entry from the
 * time and zone passed in.
 */
#include "board/BoardScheduleReadout.hpp"

#include <QCollator>
#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <array>
#include <set>

#include "board/BoardDates.hpp"
#include "board/BoardGridModel.hpp"
#include "board/BoardReadouts.hpp"
#include "board/BoardSourceRecord.hpp"
#include "model/ProductNames.hpp"
#include "store/CommandPalette.hpp"

namespace quorlex::board {
namespace {

using Group = BoardScheduleReadout::Group;

// The order is part of the format: loopFields compares positions in this array, so moving a key
// changes where the reading of a record stops.
constexpr std::array<std::string_view, 14> loopKeys = {
    "recipe", "node",     "role",    "grade",   "nextDue", "lastRunAt",   "everyMinutes",
    "timezone", "atTime", "days",    "expires", "runsPerWeek", "locks",   "budgetMinutes"};
// Kept in week order. weekDays returns its days in this order, and frequencyOf relies on that to
// recognise the working week.
constexpr std::array<std::string_view, 7> dayWords = {"mon", "tue", "wed", "thu",
                                                      "fri", "sat", "sun"};
const std::string dot = " \u00B7 ";

std::optional<std::string> label(const BoardEntry& entry, const std::string& key) {
    const auto it = entry.labels.find(key);
    if (it == entry.labels.end()) return std::nullopt;
    return it->second;
}

// validTime calls std::stoi only after this check, so the conversion never meets text it would
// throw on.
bool twoDigits(const std::string& s) {
    return s.size() == 2 && s[0] >= '0' && s[0] <= '9' && s[1] >= '0' && s[1] <= '9';
}

// Both halves need two digits, so "09:30" passes while "9:30" and "24:00" do not.
bool validTime(const std::string& atTime) {
    const auto parts = splitKeepingEmpty(atTime, ':');
    if (parts.size() != 2 || !twoDigits(parts[0]) || !twoDigits(parts[1])) return false;
    return std::stoi(parts[0]) <= 23 && std::stoi(parts[1]) <= 59;
}

bool knownZone(const std::string& id) {
    return QTimeZone::isTimeZoneIdAvailable(QByteArray::fromStdString(id));
}

std::string lowered(std::string s) {
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which bytes above 127 would be where char is signed.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The chosen days in week order, or none when a piece is not a day word.
std::optional<std::vector<std::string_view>> weekDays(const std::string& days) {
    // The set drops repeats, so "fri,Mon,mon" ends up as two days.
    std::set<std::string> pieces;
    for (auto& piece : splitKeepingEmpty(lowered(days), ',')) pieces.insert(std::move(piece));
    std::vector<std::string_view> chosen;
    for (const auto& piece : pieces)
        if (std::find(dayWords.begin(), dayWords.end(), piece) == dayWords.end())
            return std::nullopt;
    // Walks dayWords rather than the set, whose alphabetical order would put fri before mon.
    for (auto day : dayWords)
        if (pieces.contains(std::string(day))) chosen.push_back(day);
    if (chosen.empty()) return std::nullopt;
    return chosen;
}

// Absent parts are skipped together with their separator. A part that is present but empty still
// gets a separator when text precedes it.
std::string joined(const std::vector<std::optional<std::string>>& parts, const std::string& by) {
    std::string out;
    for (const auto& p : parts) {
        if (!p) continue;
        if (!out.empty()) out += by;
        out += *p;
    }
    return out;
}

// The order of the tests sets the precedence: an expired clock beats a paused status, and a paused
// status beats a clock still preparing. An absent clock equals none of the words, and a status not
// named here is shown unchanged.
std::string stateOf(const std::optional<std::string>& clock, const std::string& status) {
    if (clock == "expired") return "Expired";
    if (status == "Disabled" || status == "Paused") return "Paused";
    if (clock == "preparing") return "Preparing";
    if (clock == "returning") return "Transferring";
    if (status == "Enabled") return "Enabled";
    if (status.empty()) return "State unknown";
    return status;
}

// Expects n of at least 1, which frequencyOf checks. The day test has to come first because whole
// days are whole hours too: 2880 gives "2 days", 120 gives "2 hours" and 90 stays "90 minutes".
std::string intervalFrequency(std::int64_t n) {
    if (n % 1440 == 0) return n == 1440 ? "day" : std::to_string(n / 1440) + " days";
    if (n % 60 != 0) return n == 1 ? "minute" : std::to_string(n) + " minutes";
    return n == 60 ? "hour" : std::to_string(n / 60) + " hours";
}

// Only exactly one day or one week has a group of its own; 2880 minutes, every two days, falls
// under other.
Group intervalGroup(std::int64_t n) {
    if (n <= 1439) return Group::intraday;
    if (n == 1440) return Group::daily;
    if (n == 10080) return Group::weekly;
    return Group::other;
}

std::string utf8(const QString& s) { return s.toStdString(); }

// The armed time in the locale's words: "Jan 5, 2026 at 9:00 AM" and "Jan 5 9:00 AM".
struct ArmedTexts {
    std::string longForm, shortForm, zoneMark;
};

ArmedTexts armedTexts(std::int64_t next, const QTimeZone& zone) {
    const QDateTime at = QDateTime::fromSecsSinceEpoch(next, zone);
    const QLocale locale;
    const QString time = locale.toString(at.time(), locale.timeFormat(QLocale::ShortFormat));
    ArmedTexts t;
    t.longForm = utf8(joinDateAndTime(locale, abbreviatedDate(locale, at.date()), time));
    t.shortForm = utf8(abbreviatedDate(locale, at.date(), false) + QLatin1Char(' ') + time);
    const QString abbreviation = zone.abbreviation(at);
    // A zone without an abbreviation is marked by its id, so the caption does not end in a blank.
    t.zoneMark = utf8(abbreviation.isEmpty() ? QString::fromUtf8(zone.id()) : abbreviation);
    return t;
}

// Reads state and next, so both must be set before the call. A timer due exactly now counts as
// passed, the same split that `of` uses for its captions.
std::string sentenceFor(const BoardScheduleReadout& r, std::int64_t now) {
    if (!r.next)
        return r.state == "Paused" || r.state == "Expired"
                   ? "No next run is shown for this schedule."
                   : "The Board has no acknowledged upcoming timer for this schedule.";
    if (*r.next > now) return "Acknowledged hosted timer.";
    return "The recorded timer slot has passed. Its delivery has not been verified here.";
}

// An item without a schedule is compared as a default readout, which is neither enabled nor armed
// and so sorts behind the others. The static gives the returned reference something lasting to
// point at.
const BoardScheduleReadout& readoutOf(const BoardGridItem& item) {
    static const BoardScheduleReadout none;
    return item.schedule ? *item.schedule : none;
}

}  // namespace

// Fields start at the sixth line of the head. Reading ends at the first line that is not a known
// key in its turn, so later text that happens to look like a field is not picked up.
std::map<std::string, std::string> BoardScheduleReadout::loopFields(const BoardEntry& entry) {
    const auto head = sourceRecordHead(entry, "loop");
    if (!head || head->lines.size() < 6) return {};
    const auto& lines = head->lines;
    std::map<std::string, std::string> fields;
    // Starts below the first index so that the first key can be accepted; signed for the same
    // reason.
    std::ptrdiff_t previous = -1;
    for (std::size_t i = 5; i < lines.size(); ++i) {
        const auto colon = lines[i].find(": ");
        if (colon == std::string::npos) break;
        const std::string key = lines[i].substr(0, colon);
        const auto at = std::find(loopKeys.begin(), loopKeys.end(), key);
        // Positions must strictly rise. After "timezone" at 7, "atTime" at 8 is taken, while
        // "node" at 1 or a second "timezone" ends the reading.
        if (at == loopKeys.end() || at - loopKeys.begin() <= previous) break;
        previous = at - loopKeys.begin();
        fields[key] = lines[i].substr(colon + 2);
    }
    return fields;
}

// A time of day decides the branch: with atTime the schedule follows the calendar and everyMinutes
// is ignored, without it the loop runs at an interval. A field that can't be read yields the
// default "Frequency unknown" rather than a partly right text.
BoardScheduleReadout::Frequency BoardScheduleReadout::frequencyOf(
    const std::map<std::string, std::string>& fields) {
    const auto field = [&](const char* key) -> std::optional<std::string> {
        const auto it = fields.find(key);
        if (it == fields.end()) return std::nullopt;
        return it->second;
    };
    const auto atTime = field("atTime"), zone = field("timezone"), days = field("days");
    if (atTime) {
        // A missing timezone is read as UTC, and UTC is then also reported as the schedule's zone.
        const std::string zoneText = zone.value_or("UTC");
        if (!validTime(*atTime) || !knownZone(zoneText)) return {};
        if (days) {
            const auto chosen = weekDays(*days);
            if (!chosen) return {};
            // The days are distinct and in week order, so five of them ending in fri can only be
            // Monday to Friday.
            if (chosen->size() == 5 && chosen->back() == "fri")
                return {"Weekdays at " + *atTime, Group::weekly, zoneText};
            // Fewer days are listed by name, as in "Mon, Wed at 09:30". All seven fall through to
            // the daily text below.
            if (chosen->size() < 7) {
                std::string names;
                for (auto day : *chosen) {
                    if (!names.empty()) names += ", ";
                    names += static_cast<char>(std::toupper(static_cast<unsigned char>(day[0])));
                    names += day.substr(1);
                }
                return {names + " at " + *atTime, Group::weekly, zoneText};
            }
        }
        return {"Daily at " + *atTime, Group::daily, zoneText};
    }
    const auto every = field("everyMinutes");
    // An interval takes neither zone nor days; either one without atTime makes the frequency
    // unknown.
    if (zone || days || !every) return {};
    const auto n = decimalInteger(*every);
    // The upper bound, 10080 minutes, is one week.
    if (!n || *n < 1 || *n > 10080) return {};
    return {"Every " + intervalFrequency(*n), intervalGroup(*n), std::nullopt};
}

std::optional<std::int64_t> BoardScheduleReadout::armedDate(const std::optional<std::string>& label) {
    if (!label) return std::nullopt;
    const auto n = decimalInteger(*label);
    if (!n || *n < 1 || *n > lastRecordSecond) return std::nullopt;
    return n;
}

std::optional<BoardScheduleReadout> BoardScheduleReadout::of(const BoardEntry& entry,
                                                             std::int64_t now,
                                                             const QTimeZone& timeZone) {
    if (entry.kind != "loop") return std::nullopt;
    BoardScheduleReadout r;
    r.title = entry.title;
    r.project = displayProductName(entry.project);
    auto f = frequencyOf(loopFields(entry));
    r.frequency = std::move(f.text);
    r.group = f.group;
    r.zone = std::move(f.zone);
    const auto clock = label(entry, "quor_clock");
    r.state = stateOf(clock, entry.status);
    r.enabled = r.state == "Enabled";
    // All three conditions must hold before the quor_arm label is read. The state therefore has to
    // be settled first, and a paused or expired loop gets no armed time even if the label is still
    // there.
    if (label(entry, "quor_authority") == "derudi-vized" && clock == "hosted" && r.enabled)
        r.next = armedDate(label(entry, "quor_arm"));
    const QTimeZone zone =
        r.zone && knownZone(*r.zone) ? QTimeZone(QByteArray::fromStdString(*r.zone)) : timeZone;
    if (r.next) {
        const bool ahead = *r.next > now;
        const ArmedTexts t = armedTexts(*r.next, zone);
        r.timing = (ahead ? "Next \u00B7 " : "Last armed \u00B7 ") + t.longForm;
        r.timeCaption = (ahead ? "Next " : "Armed ") + t.shortForm + " " + t.zoneMark;
    } else {
        // With no armed time the caption falls back to the schedule's zone, which interval loops
        // do not have.
        r.timeCaption = r.zone;
    }
    const std::optional<std::string> zoneID =
        r.next ? std::optional(std::string(zone.id().toStdString())) : std::nullopt;
    // Built last because sentenceFor reads r.state and r.next. Absent parts drop out of the line.
    r.detail = joined({r.frequency, r.zone, r.state, r.timing, zoneID, sentenceFor(r, now)}, dot);
    return r;
}

std::string BoardScheduleReadout::summary() const {
    return joined({frequency, zone, state, project, timing}, ", ");
}

std::string scheduleGroupTitle(Group group) {
    switch (group) {
        case Group::intraday: return "Throughout the day";
        case Group::daily: return "Daily";
        case Group::weekly: return "Weekly";
        case Group::other: break;
    }
    return "Other cadences";
}

bool scheduleItemPrecedes(const BoardGridItem& a, const BoardGridItem& b) {
    const auto &ra = readoutOf(a), &rb = readoutOf(b);
    if (ra.enabled != rb.enabled) return ra.enabled;
    // Also true when neither item is armed, so unarmed items are ordered by title too.
    if (ra.next == rb.next) {
        static const QCollator collator = [] {
            QCollator c;
            // Digits compare as numbers, so "Loop 2" comes before "Loop 10".
            c.setNumericMode(true);
            c.setCaseSensitivity(Qt::CaseInsensitive);
            return c;
        }();
        const int order = collator.compare(QString::fromStdString(a.title), QString::fromStdString(b.title));
        if (order != 0) return order < 0;
        // Ids settle equal titles, so the order does not depend on how the items came in.
        return a.id < b.id;
    }
    if (!ra.next) return false;
    if (!rb.next) return true;
    return *ra.next < *rb.next;
}

std::vector<BoardGridSection> scheduleSections(
    const std::vector<const BoardEntry*>& entries,
    const std::function<BoardGridItem(const BoardEntry&)>& makeItem) {
    // The map iterates in the order of the enum, which gives the order of the sections: intraday,
    // daily, weekly, other.
    std::map<Group, std::vector<BoardGridItem>> groups;
    for (const BoardEntry* e : entries) {
        if (e->kind != "loop") continue;
        BoardGridItem item = makeItem(*e);
        const Group g = item.schedule ? item.schedule->group : Group::other;
        groups[g].push_back(std::move(item));
    }
    std::vector<BoardGridSection> sections;
    for (auto& [group, items] : groups) {
        std::stable_sort(items.begin(), items.end(), scheduleItemPrecedes);
        BoardGridSection s;
        s.name = groups.size() == 1 ? "Schedules" : "Schedules" + dot + scheduleGroupTitle(group);
        s.items = std::move(items);
        sections.push_back(std::move(s));
    }
    return sections;
}

// Each word is tested by itself, so one may match the record and another the schedule text.
// Entries that are not loops are matched on their record alone.
bool scheduleEntryMatches(const BoardEntry& entry, const std::vector<std::string>& words,
                          std::int64_t now, const QTimeZone& timeZone) {
    if (words.empty()) return true;
    const auto r = BoardScheduleReadout::of(entry, now, timeZone);
    if (!r) return entryMatches(entry, words);
    const std::string text = store::foldForSearch(
        joined({r->frequency, r->zone, scheduleGroupTitle(r->group), r->state, r->timing}, " "));
    return std::all_of(words.begin(), words.end(), [&](const std::string& word) {
        return entryMatches(entry, {word}) ||
               text.find(store::foldForSearch(word)) != std::string::npos;
    });
}

// The result points into `entries`, so that vector must outlive it and stay unchanged.
// Contradictory search terms give an empty list.
std::vector<const BoardEntry*> scheduleList(const std::vector<BoardEntry>& entries,
                                            const std::string& search,
                                            const std::optional<std::string>& project,
                                            std::int64_t now, const QTimeZone& timeZone) {
    const BoardSearchTerms terms = boardSearchTokens(search);
    std::vector<const BoardEntry*> out;
    for (const auto& e : entries) {
        if (e.kind != "loop" || (project && e.project != *project)) continue;
        if (terms.conflicting || !terms.fieldsMatch(e)) continue;
        if (scheduleEntryMatches(e, terms.words, now, timeZone)) out.push_back(&e);
    }
    return out;
}

}  // namespace quorlex::board
