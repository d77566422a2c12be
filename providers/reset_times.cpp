// Reset times on usage-limit screens: each wording that introduces one ("reset", "resets",
// "try again", "automatically") is followed by a span, or by a clock time with an optional
// date and zone.
#include "providers/reset_times.hpp"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <utility>

#include "protocol/text.hpp"

namespace quor_providers {

namespace {

// Finds the reset time a usage-limit screen announces and returns it as seconds on the same scale
// as the clock passed in. The last rows are joined into one lower-cased text, which is scanned
// word by word; after each introducing word, small readers try a span or a point in time. The
// readers share a Cursor and work on copies of it, storing the copy back only on success, so a
// failed try costs nothing. Wordings without a year or a date are resolved to the candidate
// nearest to now. The last plausible reading on the screen wins.
constexpr std::size_t kWindowLines = 14;
constexpr std::int64_t kDay = 24 * 60 * 60;
constexpr std::int64_t kFurthest = 32 * kDay;

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A reader over lower-cased text; every try leaves the position alone when it fails.
class Cursor {
  public:
    Cursor(std::string_view text, std::size_t at) : text_(text), at_(at) {}

    std::size_t at() const { return at_; }
    bool atLetter() const { return at_ < text_.size() && isLetter(text_[at_]); }
    void skipSpaces() {
        while (at_ < text_.size() && text_[at_] == ' ') ++at_;
    }
    // Together with word, number and until this keeps the rule that at_ stays within the text,
    // which substr needs, as it throws for a start past the end.
    bool skip(char c) {
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    // The run of letters here.
    std::string_view letters() {
        const std::size_t from = at_;
        while (atLetter()) ++at_;
        return text_.substr(from, at_ - from);
    }
    // A whole word: not followed by another letter.
    bool word(std::string_view w) {
        if (text_.substr(at_, w.size()) != w) return false;
        // Without this check "in" would match the start of "into" and "at" the start of "attempt".
        if (at_ + w.size() < text_.size() && isLetter(text_[at_ + w.size()])) return false;
        at_ += w.size();
        return true;
    }
    // One to `most` digits, not followed by another digit.
    std::optional<int> number(std::size_t most) {
        std::size_t end = at_;
        int value = 0;
        while (end < text_.size() && isDigit(text_[end]) && end - at_ < most)
            value = value * 10 + (text_[end++] - '0');
        // A longer run of digits is refused rather than split: number(2) on "2026" fails instead
        // of giving 20. The limit also keeps value well inside an int.
        if (end == at_ || (end < text_.size() && isDigit(text_[end]))) return std::nullopt;
        at_ = end;
        return value;
    }
    // The text up to `close`, which is passed over too.
    std::optional<std::string_view> until(char close) {
        const std::size_t end = text_.find(close, at_);
        if (end == std::string_view::npos) return std::nullopt;
        std::string_view inside = text_.substr(at_, end - at_);
        at_ = end + 1;
        return inside;
    }

  private:
    std::string_view text_;
    std::size_t at_;
};

std::int64_t unitSeconds(std::string_view unit) {
    static constexpr std::pair<std::string_view, std::int64_t> kUnits[] = {
        {"d", kDay},   {"day", kDay},  {"days", kDay},  {"h", 3600}, {"hr", 3600},
        {"hrs", 3600}, {"hour", 3600}, {"hours", 3600}, {"m", 60},   {"min", 60},
        {"mins", 60},  {"minute", 60}, {"minutes", 60}, {"s", 1},    {"sec", 1},
        {"secs", 1},   {"second", 1},  {"seconds", 1}};
    for (const auto& [name, secs] : kUnits)
        if (unit == name) return secs;
    // Zero stands for an unknown unit; readSpan relies on it, as no listed unit has that scale.
    return 0;
}

// "2h 5m", "2 hours 5 minutes", "1 day, 3 hours and 4 minutes", "60s".
std::optional<std::int64_t> readSpan(Cursor& c) {
    std::int64_t total = 0;
    bool any = false;
    for (;;) {
        // Each part is read on a fresh copy, so trailing text that is no further part stays
        // unread. In "2h 5m or later" the cursor stops after "5m".
        Cursor at = c;
        at.skipSpaces();
        // A separator is accepted only between parts, and a comma may be followed by "and": "1
        // day, 3 hours and 4 minutes" gives 86400 + 10800 + 240 = 97440.
        if (any && at.skip(',')) at.skipSpaces();
        if (any && at.word("and")) at.skipSpaces();
        const auto n = at.number(6);
        if (!n) break;
        at.skipSpaces();
        const std::string_view unit = at.letters();
        const std::int64_t scale = unitSeconds(unit);
        if (scale == 0) break;
        total += *n * scale;
        any = true;
        c = at;
    }
    if (!any) return std::nullopt;
    return total;
}

struct ClockTime {
    int hour = 0;
    int minute = 0;
};

// "10am", "8:15am", "10:00 am", "10 p.m.", "14:03". A bare number is no time.
std::optional<ClockTime> readClockTime(Cursor& c) {
    Cursor at = c;
    auto hour = at.number(2);
    if (!hour) return std::nullopt;
    int minute = 0;
    bool colon = false;
    if (at.skip(':')) {
        auto m = at.number(2);
        if (!m || *m > 59) return std::nullopt;
        minute = *m;
        colon = true;
    }
    // The half-day marker is looked for on its own copy, so the spaces before it are given back
    // when none follows and the zone or date is read from there.
    Cursor half = at;
    half.skipSpaces();
    std::optional<bool> pm;
    // The form with the final dot has to be tried before the one without it, or the dot would be
    // left in the text and block the zone or date behind it.
    if (half.word("am") || half.word("a.m.") || half.word("a.m"))
        pm = false;
    else if (half.word("pm") || half.word("p.m.") || half.word("p.m"))
        pm = true;
    if (pm) {
        if (*hour < 1 || *hour > 12) return std::nullopt;
        *hour = *hour % 12 + (*pm ? 12 : 0);
        at = half;
    } else if (!colon || *hour > 23 || at.atLetter()) {
        return std::nullopt;
    }
    c = at;
    return ClockTime{*hour, minute};
}

std::optional<int> monthOf(std::string_view name) {
    static constexpr std::array<std::string_view, 12> kMonths{
        "january", "february", "march",     "april",   "may",      "june",
        "july",    "august",   "september", "october", "november", "december"};
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
        const auto full = kMonths[i];
        // Accepts the full name, its first three letters and the extra form "sept" (index 8). The
        // result counts from 0, as tm_mon does.
        if (name == full || name == full.substr(0, 3) || (i == 8 && name == "sept"))
            return static_cast<int>(i);
    }
    return std::nullopt;
}

struct Date {
    int month = 0;  // 0..11
    int day = 1;
    std::optional<int> year;
};

// Can move the cursor and still fail, as with "45", so callers pass a copy. The suffix is optional
// and is not matched against the number.
std::optional<int> readDay(Cursor& c) {
    auto day = c.number(2);
    if (!day || *day < 1 || *day > 31) return std::nullopt;
    for (auto suffix : {"st", "nd", "rd", "th"})
        if (c.word(suffix)) break;
    return day;
}

std::optional<int> readMonth(Cursor& c) {
    auto month = monthOf(c.letters());
    // Takes the dot of an abbreviation such as "oct." so that the day can follow.
    if (month) c.skip('.');
    return month;
}

// "oct 9", "october 9th, 2026", "9 oct".
std::optional<Date> readDate(Cursor& c) {
    Cursor at = c;
    Date date;
    if (at.atLetter()) {
        auto month = readMonth(at);
        at.skipSpaces();
        auto day = month ? readDay(at) : std::nullopt;
        if (!day) return std::nullopt;
        date = {*month, *day, {}};
    } else {
        auto day = readDay(at);
        at.skipSpaces();
        auto month = day ? readMonth(at) : std::nullopt;
        if (!month) return std::nullopt;
        date = {*month, *day, {}};
    }
    // The number after a date may be an hour instead of a year. In "oct 9, 2pm" the 2 is below
    // 2000, so the comma and the 2 stay unread for the clock time.
    Cursor year = at;
    year.skip(',');
    year.skipSpaces();
    if (auto y = year.number(4); y && *y >= 2000) {
        date.year = *y;
        at = year;
    }
    c = at;
    return date;
}

enum class Zone { local, utc, other };

// The text is already lower-cased, so the local names are lowered to match. An abbreviation counts
// only if it is the one in force at clock.now, so a summer-time name is not matched in winter.
// Whatever is left is other, which makes readPointInTime give up rather than guess an offset.
Zone zoneOf(std::string_view name, const ResetClock& clock) {
    name = quor_protocol::trim_unicode_whitespace(name);
    for (auto utc : {"utc", "gmt", "z", "etc/utc", "etc/gmt", "universal", "zulu"})
        if (name == utc) return Zone::utc;
    // An empty localZone means the name is unknown, and without this check empty brackets would
    // match it.
    if (!clock.localZone.empty() && name == quor_protocol::ascii_lower(clock.localZone))
        return Zone::local;
    std::tm tm{};
    const std::time_t now = static_cast<std::time_t>(clock.now);
    if (::localtime_r(&now, &tm) && tm.tm_zone && name == quor_protocol::ascii_lower(tm.tm_zone))
        return Zone::local;
    return Zone::other;
}

// " (UTC)", " (Europe/Berlin)", " utc"; local time when none is written.
Zone readZone(Cursor& c, const ResetClock& clock) {
    Cursor at = c;
    at.skipSpaces();
    if (at.skip('(')) {
        if (auto inside = at.until(')')) {
            c = at;
            return zoneOf(*inside, clock);
        }
        // A bracket that is never closed is not taken as a zone, and the cursor stays in front of
        // it.
        return Zone::local;
    }
    for (auto utc : {"utc", "gmt"})
        if (at.word(utc)) {
            c = at;
            return Zone::utc;
        }
    return Zone::local;
}

// Local times are computed in the zone of the process; clock.localZone serves only to recognise a
// written name, so the two have to agree. Months count from 0, and a day outside the month is
// carried over by the C library.
std::optional<std::int64_t> timeOn(int year, int month, int day, ClockTime t, Zone zone) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month;
    tm.tm_mday = day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    // Lets mktime work out whether summer time applies on that date; a fixed 0 or 1 could shift
    // the result by an hour.
    tm.tm_isdst = -1;
    const std::time_t at = zone == Zone::utc ? ::timegm(&tm) : ::mktime(&tm);
    if (at == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<std::int64_t>(at);
}

// Of the candidates, the one nearest to now.
std::optional<std::int64_t> nearest(std::initializer_list<std::optional<std::int64_t>> candidates,
                                    std::int64_t now) {
    std::optional<std::int64_t> best;
    for (const auto& at : candidates) {
        if (!at) continue;
        // The strict comparison keeps the earlier candidate on a tie.
        if (!best || std::llabs(*at - now) < std::llabs(*best - now)) best = at;
    }
    return best;
}

std::optional<std::int64_t> place(std::optional<Date> date, ClockTime t, Zone zone,
                                  const ResetClock& clock) {
    std::tm today{};
    const std::time_t now = static_cast<std::time_t>(clock.now);
    // Today is taken in the zone of the written time, since near midnight the UTC date and the
    // local date differ.
    if (!(zone == Zone::utc ? ::gmtime_r(&now, &today) : ::localtime_r(&now, &today)))
        return std::nullopt;
    const int year = today.tm_year + 1900;
    if (!date) {
        // A time without a date may belong to a neighbouring day. At 23:30, "1am" means tomorrow,
        // 1.5 hours ahead; at 10:05, "10am" stays today, five minutes ago. A shift past the end of
        // the month is normalised in timeOn.
        auto on = [&](int shift) {
            return timeOn(year, today.tm_mon, today.tm_mday + shift, t, zone);
        };
        return nearest({on(-1), on(0), on(1)}, clock.now);
    }
    if (date->year) return timeOn(*date->year, date->month, date->day, t, zone);
    auto in = [&](int y) { return timeOn(y, date->month, date->day, t, zone); };
    // The same choice across years: on 30 December, "jan 2, 10am" falls in the next year.
    return nearest({in(year - 1), in(year), in(year + 1)}, clock.now);
}

// "10am (utc)", "oct 9, 2pm", "oct 9 at 2pm", "14:03 on 9 oct".
std::optional<std::int64_t> readPointInTime(Cursor& c, const ResetClock& clock) {
    Cursor at = c;
    // The date is tried first because a clock time fails it cheaply: in "10am" the 10 passes as a
    // day, but "am" is no month.
    auto date = readDate(at);
    if (date) {
        at.skip(',');
        at.skipSpaces();
        if (at.word("at")) at.skipSpaces();
    }
    auto time = readClockTime(at);
    if (!time) return std::nullopt;
    Zone zone = readZone(at, clock);
    if (!date) {
        // The date may also follow the time. The comma and "on" are read on a copy, so they are
        // given back when no date comes after them.
        Cursor on = at;
        on.skip(',');
        on.skipSpaces();
        if (on.word("on")) on.skipSpaces();
        if (auto later = readDate(on)) {
            date = later;
            at = on;
            // The zone may stand behind the date instead, as in "14:03 on 9 oct (utc)". A zone
            // other than local found before the date is kept.
            if (zone == Zone::local) zone = readZone(at, clock);
        }
    }
    // Checked after both places a zone can stand, so a time in an unrecognised zone is dropped
    // instead of being read as local.
    if (zone == Zone::other) return std::nullopt;
    c = at;
    return place(date, *time, zone, clock);
}

// What follows a wording that introduces a reset time.
std::optional<ScreenReset> readAfter(Cursor c, const ResetClock& clock) {
    c.skipSpaces();
    if (c.word("in")) {
        auto span = readSpan(c);
        if (!span) return std::nullopt;
        return ScreenReset{clock.now + *span, true};
    }
    if (c.word("at") || c.word("on")) c.skipSpaces();
    auto at = readPointInTime(c, clock);
    if (!at) return std::nullopt;
    return ScreenReset{*at, false};
}

// Whether the word ending at `end` introduces a reset time.
bool introducesReset(std::string_view word, std::string_view before) {
    if (word == "reset" || word == "resets" || word == "automatically") return true;
    if (word != "again") return false;
    before = quor_protocol::trim_unicode_whitespace_end(before);
    // "again" counts only after the whole word "try": "try again" passes, while in "retry again"
    // the letter before "try" rejects it.
    return before.ends_with("try") && (before.size() == 3 || !isLetter(before[before.size() - 4]));
}

std::string windowText(const std::vector<std::string>& lines) {
    std::vector<std::string_view> kept;
    // Walks up from the bottom so that the newest rows are the ones kept; blank rows do not use up
    // the limit. The second loop below restores the reading order.
    for (auto it = lines.rbegin(); it != lines.rend() && kept.size() < kWindowLines; ++it) {
        auto t = quor_protocol::trim_unicode_whitespace(*it);
        if (!t.empty()) kept.push_back(t);
    }
    // Joined with a space: a wording wrapped onto the next row reads on.
    std::string text;
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        if (!text.empty()) text += ' ';
        text += quor_protocol::ascii_lower(*it);
    }
    return text;
}

// "/usr/share/zoneinfo/Europe/Berlin" gives "Europe/Berlin"; a path without the marker gives an
// empty name, which zoneOf skips.
std::string zoneFromPath(std::string_view path) {
    constexpr std::string_view kMark = "zoneinfo/";
    const auto at = path.rfind(kMark);
    return at == std::string_view::npos ? std::string()
                                        : std::string(path.substr(at + kMark.size()));
}

}  // namespace

ResetClock ResetClock::system() {
    ResetClock clock;
    clock.now = static_cast<std::int64_t>(std::time(nullptr));
    // A non-empty TZ overrides the system setting, as it does for localtime_r and mktime, and the
    // link is then not consulted. A leading colon is dropped, and an absolute path is reduced to
    // its zone name.
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        std::string_view name = tz;
        if (name.starts_with(':')) name.remove_prefix(1);
        clock.localZone = name.find('/') == 0 ? zoneFromPath(name) : std::string(name);
        return clock;
    }
    char target[512];
    const ssize_t n = ::readlink("/etc/localtime", target, sizeof target - 1);
    // readlink does not terminate its result, so the view is built from the returned length. If
    // the path is missing or no link, localZone keeps its initial value.
    if (n > 0)
        clock.localZone = zoneFromPath(std::string_view(target, static_cast<std::size_t>(n)));
    return clock;
}

std::optional<ScreenReset> read_screen_reset(const std::vector<std::string>& lines,
                                             const ResetClock& clock) {
    const std::string text = windowText(lines);
    std::optional<ScreenReset> last;
    for (std::size_t i = 0; i < text.size();) {
        if (!isLetter(text[i]) || (i > 0 && isLetter(text[i - 1]))) {
            ++i;
            continue;
        }
        Cursor c(text, i);
        const std::string_view word = c.letters();
        if (introducesReset(word, std::string_view(text).substr(0, i))) {
            auto reading = readAfter(c, clock);
            // A reading more than 32 days from now in either direction is ignored, and neither it
            // nor a failed one erases an earlier good reading.
            if (reading && std::llabs(reading->at - clock.now) <= kFurthest) last = reading;
        }
        // Goes on right after the word, not after what was read, so a following wording gets its
        // own try: in "resets automatically at 10am" the first word yields nothing and the second
        // finds the time.
        i = c.at();
    }
    return last;
}

}  // namespace quor_providers
