// Local days and clock hours in one time zone, as the board's timeline counts them: the start
// and end of the day holding an instant (days are not always 24 hours long), and the slices of
// a day's clock hours measured in real seconds across daylight-saving changes. Instants are
// seconds since 1970. Day intervals are remembered, so a hundred thousand runs over a season
// ask the time-zone database only once per day.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QTimeZone>

namespace quorlex::board {

// The time zone and locale the timeline is read in.
struct BoardCalendar {
    QTimeZone zone = QTimeZone::systemTimeZone();
    std::string locale;  // a locale name, e.g. "en_US"
    // The process's current zone and default locale.
    static BoardCalendar current();
    bool operator==(const BoardCalendar& other) const {
        return zone.id() == other.zone.id() && locale == other.locale;
    }
};

struct DayInterval {
    std::int64_t start = 0, end = 0;  // [start, end)
    bool operator==(const DayInterval&) const = default;
};

// One slice of a local day: clock hour `hour` from `start` to `end`.
struct HourSpan {
    int hour = 0;
    std::int64_t start = 0, end = 0;
    bool operator==(const HourSpan&) const = default;
};

class DayIndex {
  public:
    explicit DayIndex(QTimeZone zone) : zone_(std::move(zone)) {}
    const QTimeZone& zone() const { return zone_; }

    // The local day holding `at`; none when the zone cannot name it.
    std::optional<DayInterval> day(double at);
    std::optional<std::int64_t> startOfDay(double at) {
        const auto d = day(at);
        return d ? std::optional(d->start) : std::nullopt;
    }
    bool sameDay(double a, double b);
    // The hour slices of the day holding `at`: 24 of 3600 s on a normal day, none for an hour
    // skipped by a jump forward, two for an hour that repeats.
    const std::vector<HourSpan>& spans(double at);

  private:
    QTimeZone zone_;
    std::map<std::int64_t, std::int64_t> days_;  // start -> end
    std::optional<DayInterval> last_;            // the day found last
    std::map<std::int64_t, std::vector<HourSpan>> spans_;
    static const std::vector<HourSpan> none_;
};

}  // namespace quorlex::board
