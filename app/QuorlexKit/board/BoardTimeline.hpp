// The board archive's timeline: closed tasks grouped into local days, newest first, each day
// with its labels, outcome counts, usage figures and clock-hour activity. The projection keeps
// the days of its last computation and builds them again only when the board, an outcome, the
// usage reply, the time zone or the locale changed; folding and the tiles are re-derived on
// every call.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "board/BoardActivity.hpp"
#include "board/BoardDay.hpp"
#include "board/BoardGridModel.hpp"

namespace quorlex::board {

class BoardTimelineProjection {
  public:
    struct Key {
        store::BoardInsightScope scope;
        std::vector<BoardOutcome> outcomes;
        std::optional<std::uint64_t> usage;  // the usage reply's revision
        BoardCalendar calendar;
        bool operator==(const Key&) const = default;
    };
    struct Group {
        BoardDay day;
        std::vector<BoardOutcome> rows;
    };
    // The tile of the outcome at a place of the caller's list.
    using ItemOf = std::function<BoardGridItem(int index)>;

    // The summary section, then one section per day.
    std::vector<BoardGridSection> sections(std::vector<BoardOutcome> outcomes, const store::BoardInsightScope& scope,
                                           const store::BoardUsageReply* usage, const BoardCalendar& calendar,
                                           bool dayCollapseDefault, const std::set<std::string>& flippedDays,
                                           const std::optional<std::string>& selectedID, const ItemOf& item);

    static std::vector<Group> dayGroups(const std::vector<BoardOutcome>& outcomes, const BoardCalendar& calendar,
                                        DayIndex& days, const BoardActivityDays* activity);

    const std::vector<Group>& groups() const { return groups_; }
    // The calendar the kept days were built in, or none before any.
    const BoardCalendar* calendar() const { return previous_ ? &previous_->calendar : nullptr; }
    // How many times the days were built; the same inputs reuse them.
    int builds() const { return builds_; }

  private:
    std::optional<Key> previous_;
    std::vector<Group> groups_;
    std::optional<DayIndex> days_;
    int builds_ = 0;
};

}  // namespace quorlex::board
