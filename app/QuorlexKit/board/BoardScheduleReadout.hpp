// What a schedule card says about one recurring loop of the board: how often it runs (from the
// field lines of its source record), its state (from its clock label and status), the armed
// time of an acknowledged hosted timer with its captions, and a one-line detail; and how the
// loops of a view are grouped into the grid's schedule sections and ordered there. Pure
// functions of their inputs: the caller passes the current time and time zone in.
#pragma once

#include <QTimeZone>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/board/BoardCatalog.hpp"

namespace quorlex::board {

using store::BoardEntry;
struct BoardGridItem;
struct BoardGridSection;

struct BoardScheduleReadout {
    enum class Group { intraday, daily, weekly, other };

    std::string title;
    std::string project;
    std::string frequency;
    Group group = Group::other;
    std::string state;
    std::optional<std::int64_t> next;  // seconds since 1970
    std::optional<std::string> timing;
    std::optional<std::string> timeCaption;
    std::optional<std::string> zone;
    bool enabled = false;
    std::string detail;
    bool operator==(const BoardScheduleReadout&) const = default;

    // None unless the entry's kind is exactly "loop".
    static std::optional<BoardScheduleReadout> of(const BoardEntry& entry, std::int64_t now,
                                                  const QTimeZone& timeZone);
    // The field lines under the record's loop header, read in their fixed key order.
    static std::map<std::string, std::string> loopFields(const BoardEntry& entry);
    struct Frequency {
        std::string text = "Frequency unknown";
        Group group = Group::other;
        std::optional<std::string> zone;
        bool operator==(const Frequency&) const = default;
    };
    static Frequency frequencyOf(const std::map<std::string, std::string>& fields);
    // A "quor_arm" label: whole seconds from 1 to the end of year 9999.
    static std::optional<std::int64_t> armedDate(const std::optional<std::string>& label);

    // The card's accessibility value.
    std::string summary() const;
};

// "Throughout the day", "Daily", "Weekly", "Other cadences".
std::string scheduleGroupTitle(BoardScheduleReadout::Group group);

// Enabled first, then the sooner armed time, then titles in file-browser order, then ids.
bool scheduleItemPrecedes(const BoardGridItem& a, const BoardGridItem& b);
// The loops among `entries`, one section per cadence group that has any; the single section
// is called "Schedules", several "Schedules · <group>".
std::vector<BoardGridSection> scheduleSections(
    const std::vector<const BoardEntry*>& entries,
    const std::function<BoardGridItem(const BoardEntry&)>& makeItem);
// Every word matches the entry's record, or a loop's schedule text (cadence, zone, group,
// state, timing) ignoring case and accents.
bool scheduleEntryMatches(const BoardEntry& entry, const std::vector<std::string>& words,
                          std::int64_t now, const QTimeZone& timeZone);

// The "Schedules" view of the archive: the loops of `entries` in `project` (display name) whose
// key:value search terms hold and whose free words match, in catalog order.
std::vector<const BoardEntry*> scheduleList(const std::vector<BoardEntry>& entries,
                                            const std::string& search,
                                            const std::optional<std::string>& project,
                                            std::int64_t now, const QTimeZone& timeZone);

}  // namespace quorlex::board
