// Reset times read from the agents' usage-limit screens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "providers/reset_times.hpp"

using namespace quor_providers;

namespace {

// Local time is the process's: each test names the zone it reads in, and gives the old back.
class ResetTimes : public ::testing::Test {
  protected:
    // Runs after each test, failed assertions included. A TZ that was unset goes back to unset,
    // since an empty value would mean something else to the C library, and tzset makes the library
    // read the restored zone.
    void TearDown() override {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    // Sets the zone for the whole process, so a clock made by an earlier call is read under the
    // newer zone too. The name in the clock and the zone the C library converts with are set
    // together here and must agree.
    ResetClock in(const char* zone, std::int64_t now) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        return ResetClock{now, zone};
    }
    // timegm reads the fields as UTC whatever TZ says, so expected values do not shift with the
    // zone under test. The tm struct counts years from 1900 and months from 0: March 2026 becomes
    // 126 and 2.
    static std::int64_t utc(int year, int month, int day, int hour, int minute) {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        return static_cast<std::int64_t>(::timegm(&tm));
    }

  private:
    // Copied when the fixture is built, before a test calls setenv, because the pointer from
    // getenv may not survive that call. nullopt records that TZ was not set at all.
    std::optional<std::string> saved_ =
        std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
};

// Every row is read at 08:00 UTC on 10 March 2026. The flag in ScreenReset is true in the rows
// that give a duration and false in those that give a clock time.
TEST_F(ResetTimes, TheWordingsOfBothProgramsInUtc) {
    const std::int64_t now = utc(2026, 3, 10, 8, 0);
    const auto clock = in("UTC", now);
    struct Case {
        std::vector<std::string> lines;
        std::optional<ScreenReset> reset;
    };
    // Durations add to now: 2h 5m is 7200 + 300 = 7500 seconds, and 2 hours 3 minutes is 7380 on
    // top of a day's 86400. For bare clock times, 5pm is nine hours ahead and stays today, while
    // 9pm would be thirteen ahead and is taken as eleven hours ago.
    const Case cases[] = {
        {{"  ⎿  You've hit your 5-hour limit · resets 10am (UTC)"},
         ScreenReset{utc(2026, 3, 10, 10, 0), false}},
        {{"∷ Usage limit reached · set to continue automatically at 8:15am"},
         ScreenReset{utc(2026, 3, 10, 8, 15), false}},
        {{"  ⚠ Usage limit reached · limit resets 10am",
          "    Continuing automatically at 10:30am · esc to cancel"},
         ScreenReset{utc(2026, 3, 10, 10, 30), false}},
        // Codex wraps its sentence; the status line under it gives the same time.
        {{"■ You’ve hit your usage limit. Upgrade to Pro, visit the settings or try again",
          "at 10:00 AM."},
         ScreenReset{utc(2026, 3, 10, 10, 0), false}},
        {{"⚠ 5h limit: only <1% left · resets at 14:03"},
         ScreenReset{utc(2026, 3, 10, 14, 3), false}},
        {{"Claude usage limit reached. Your limit will reset at 5 p.m."},
         ScreenReset{utc(2026, 3, 10, 17, 0), false}},
        {{"weekly limit reached · resets Mar 12, 2pm"},
         ScreenReset{utc(2026, 3, 12, 14, 0), false}},
        {{"weekly limit reached · resets March 12th at 2pm"},
         ScreenReset{utc(2026, 3, 12, 14, 0), false}},
        {{"5h limit reached · resets at 14:03 on 12 Mar"},
         ScreenReset{utc(2026, 3, 12, 14, 3), false}},
        {{"resets Jan 2, 2027 9am"}, std::nullopt},  // more than a month away
        {{"■ You've hit your usage limit. Limit resets in 2h 5m."}, ScreenReset{now + 7500, true}},
        {{"Rate limit reached for requests. Please try again in 60s."},
         ScreenReset{now + 60, true}},
        {{"try again in 1 day, 2 hours and 3 minutes"}, ScreenReset{now + 86400 + 7380, true}},
        // A reset just passed stays passed; late in the day is yesterday's.
        {{"limit resets 7am"}, ScreenReset{utc(2026, 3, 10, 7, 0), false}},
        {{"limit resets 2am"}, ScreenReset{utc(2026, 3, 10, 2, 0), false}},
        {{"limit resets 9pm"}, ScreenReset{utc(2026, 3, 9, 21, 0), false}},
        // The bottom-most wording counts; one with no time is passed over.
        {{"resets 10am", "resets 11am", "Continuing shortly · esc to cancel"},
         ScreenReset{utc(2026, 3, 10, 11, 0), false}},
        {{"resets at 9am (America/New_York)"}, std::nullopt},
        {{"resets 10am (UTC)", "resets at 9am (America/New_York)"},
         ScreenReset{utc(2026, 3, 10, 10, 0), false}},
        {{"1. Stop and wait for limit to reset", "your usage limit has reset",
          "press enter to continue"},
         std::nullopt},
        {{"resets 10", "resets at 25:00", "resets 13pm", "resets in soon"}, std::nullopt},
        {{"/rate-limit-options to wait again at 10am"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Joins the screen's lines into the failure message, which otherwise would not tell which
        // row failed.
        std::string shown;
        for (const auto& l : c.lines) shown += l + " | ";
        EXPECT_EQ(read_screen_reset(c.lines, clock), c.reset) << shown;
    }
}

// With fourteen lines below it the wording is fifteenth from the bottom and out of reach; taking
// one away makes it the first of exactly fourteen.
TEST_F(ResetTimes, OnlyTheLast14LinesCount) {
    std::vector<std::string> lines{"resets 10am"};
    for (int i = 0; i < 14; ++i) lines.push_back("line");
    EXPECT_EQ(read_screen_reset(lines, in("UTC", utc(2026, 3, 10, 8, 0))), std::nullopt);
    lines.pop_back();
    EXPECT_TRUE(read_screen_reset(lines, in("UTC", utc(2026, 3, 10, 8, 0))));
}

TEST_F(ResetTimes, LocalTimeAndTheLocalZonesName) {
    // 10 March: Berlin is an hour ahead of UTC.
    const auto clock = in("Europe/Berlin", utc(2026, 3, 10, 7, 0));
    // 10am in Berlin is 09:00 UTC, whether the screen names the zone or leaves it out.
    const ScreenReset tenBerlin{utc(2026, 3, 10, 9, 0), false};
    EXPECT_EQ(read_screen_reset({"resets 10am (Europe/Berlin)"}, clock), tenBerlin);
    EXPECT_EQ(read_screen_reset({"resets 10am"}, clock), tenBerlin);
    // A named UTC wins over the local zone, so the same 10am lands an hour later.
    EXPECT_EQ(read_screen_reset({"resets 10am (UTC)"}, clock),
              (ScreenReset{utc(2026, 3, 10, 10, 0), false}));
    // A zone that is neither UTC nor the clock's own gives no time, rather than one read in the
    // wrong zone.
    EXPECT_EQ(read_screen_reset({"resets 10am (Asia/Tokyo)"}, clock), std::nullopt);
    // Past midnight in Berlin though not yet in UTC: the day is Berlin's.
    const auto late = in("Europe/Berlin", utc(2026, 3, 10, 23, 30));
    // 23:30 UTC is 00:30 on the 11th in Berlin, so 3am there is 02:00 UTC on the 11th. Taking the
    // day from UTC would give a result 24 hours too early.
    EXPECT_EQ(read_screen_reset({"resets 3am"}, late),
              (ScreenReset{utc(2026, 3, 11, 2, 0), false}));
}

// Both a leading colon and a zoneinfo path must reduce to the bare zone name, the form that
// screens print in brackets. The second check also needs system() to look at TZ anew on each call.
TEST_F(ResetTimes, TheSystemClockNamesTheZoneTzNames) {
    ::setenv("TZ", ":Europe/Berlin", 1);
    EXPECT_EQ(ResetClock::system().localZone, "Europe/Berlin");
    ::setenv("TZ", "/usr/share/zoneinfo/America/New_York", 1);
    EXPECT_EQ(ResetClock::system().localZone, "America/New_York");
}

}  // namespace
