/*
 * Finds local days through Qt's time-zone data and cuts them into clock-hour slices. A lookup
 * tries the last day found, then the remembered days, then the zone itself. spans() and sameDay()
 * both start from day(), so an instant it rejects yields no slices and matches no day.
 */
#include "board/BoardCalendar.hpp"

#include <cmath>

#include <QDateTime>
#include <QLocale>

namespace quorlex::board {

const std::vector<HourSpan> DayIndex::none_;

BoardCalendar BoardCalendar::current() {
    return {QTimeZone::systemTimeZone(), QLocale().name().toStdString()};
}

std::optional<DayInterval> DayIndex::day(double at) {
    if (!std::isfinite(at)) return std::nullopt;
    const auto second = static_cast<std::int64_t>(std::floor(at));
    // A run's start and end are mostly asked for one after the other.
    if (last_ && second >= last_->start && second < last_->end) return last_;
    // The entry before the first later start is the only one that can hold `second`; its end still
    // has to be checked, since the days between may not have been looked up yet.
    auto found = days_.upper_bound(second);
    if (found != days_.begin()) {
        --found;
        if (second < found->second) return last_ = DayInterval{found->first, found->second};
    }
    const QDate date = QDateTime::fromSecsSinceEpoch(second, zone_).date();
    if (!date.isValid()) return std::nullopt;
    const QDateTime start = date.startOfDay(zone_), end = date.addDays(1).startOfDay(zone_);
    if (!start.isValid() || !end.isValid()) return std::nullopt;
    const DayInterval out{start.toSecsSinceEpoch(), end.toSecsSinceEpoch()};
    if (out.end <= out.start || second < out.start || second >= out.end) return std::nullopt;
    days_.emplace(out.start, out.end);
    return last_ = out;
}

bool DayIndex::sameDay(double a, double b) {
    const auto da = day(a);
    return da && b >= static_cast<double>(da->start) && b < static_cast<double>(da->end);
}

const std::vector<HourSpan>& DayIndex::spans(double at) {
    const auto d = day(at);
    if (!d) return none_;
    // The reference handed out stays valid as later days are added, because map nodes do not move.
    const auto [found, fresh] = spans_.try_emplace(d->start);
    if (!fresh) return found->second;
    auto& out = found->second;
    const QTimeZone::OffsetData next = zone_.nextTransition(QDateTime::fromSecsSinceEpoch(d->start, zone_));
    const std::optional<std::int64_t> transition =
        next.atUtc.isValid() ? std::optional(next.atUtc.toSecsSinceEpoch()) : std::nullopt;
    std::int64_t cursor = d->start;
    while (cursor < d->end) {
        const QTime time = QDateTime::fromSecsSinceEpoch(cursor, zone_).time();
        if (!time.isValid()) break;
        // Runs to the next full clock hour or the day's end: at 01:20:30 that is 3600 - 1200 - 30
        // = 2370 s on.
        std::int64_t boundary = std::min<std::int64_t>(cursor + 3600 - 60 * time.minute() - time.second(), d->end);
        // A clock change inside the hour ends the slice early, so the next one reads its hour
        // under the new offset.
        if (transition && *transition > cursor && *transition < boundary) boundary = *transition;
        if (boundary <= cursor || time.hour() > 23) break;
        out.push_back({time.hour(), cursor, boundary});
        cursor = boundary;
    }
    return out;
}

}  // namespace quorlex::board
