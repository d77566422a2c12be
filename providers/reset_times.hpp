// Reset times as the agent programs print them on their usage-limit screens: "resets 10am
// (UTC)", "set to continue automatically at 8:15am", "try again at 10:00 AM.", "resets at
// 14:03 on 9 Oct", "Limit resets in 2h 5m.", "Please try again in 60s." Read into seconds since
// the Unix epoch, so the daemon can say when a wait ends as the program itself says it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quor_providers {

struct ScreenReset {
    std::int64_t at = 0;  // seconds since the Unix epoch
    // Written as a span ("in 2h"): counted from the reading's `now`, so the same screen read
    // later gives a later time, and only its first reading says when the wait ends.
    bool relative = false;
    bool operator==(const ScreenReset&) const = default;
};

// What a reading is placed against: the time it is read at, and the name of the zone this
// process's local time is in (a time printed with that zone's name, or with none, is local
// time; one printed with UTC is UTC; one printed with any other zone is not read).
struct ResetClock {
    std::int64_t now = 0;
    std::string localZone;
    // Now, and the zone TZ names, else the one /etc/localtime links to.
    static ResetClock system();
};

// The reset time the bottom-most wording of the last 14 lines that hold text names, or none.
// A clock time without a date is the occurrence of it nearest to now (a reset shown is at most
// hours away, and one that has passed must not read as tomorrow's); a date without a year
// likewise. Times more than 32 days away are not read.
std::optional<ScreenReset> read_screen_reset(const std::vector<std::string>& lines,
                                             const ResetClock& clock);

}  // namespace quor_providers
