// Loop records as schedule cards: the cadence read from the record's field lines, the state
// from its clock and status, the armed hosted timer and its captions, the schedule sections
// and their order, the words a schedule is found by, and the card's frames.
#include <gtest/gtest.h>

#include <QLocale>
#include <QTime>

#include "board/BoardGridModel.hpp"
#include "board/BoardScheduleCard.hpp"
#include "board/BoardScheduleReadout.hpp"
#include "store/CommandPalette.hpp"

namespace quorlex::board {
namespace {

using Group = BoardScheduleReadout::Group;
// Zone and clock are fixed and passed in, so no expected date below depends on the machine or the
// day the tests run.
const QTimeZone utc = QTimeZone::utc();
constexpr std::int64_t now = 1'767'600'000;  // 2026-01-05T08:00:00Z

// A loop source record whose field lines are `fields`.
BoardEntry loop(const std::string& id, const std::string& fields, std::map<std::string, std::string> labels = {},
                const std::string& status = "Enabled") {
    BoardEntry e;
    e.id = id;
    e.kind = "loop";
    e.status = status;
    e.title = "Audit " + id;
    e.project = "tarvell";
    // emplace leaves an existing key alone, so a caller may pass its own "quor_source" or
    // "quor_id" and keep it; these are only defaults.
    labels.emplace("quor_source", "quor-d1-v1");
    labels.emplace("quor_id", id);
    e.labels = std::move(labels);
    // The header has a fixed shape: title, blank line, the loop's id, state and revision, and then
    // the field lines. The id written here must agree with the "quor_id" label, or the fields are
    // not read.
    e.text = e.title + "\n\nD1 loop " + id + "\nSource state: active\nSource revision: 4\n" + fields;
    // Derived from the finished text, so it has to come last; a test that changes the text
    // afterwards would leave this behind.
    e.searchText = store::foldForSearch(e.text);
    return e;
}

// The locale's short time of an hour of the test's day, as the readout writes it.
std::string at(int hour) {
    // Reads the default locale, so it gives the expected form only inside a test whose fixture has
    // already set it.
    return QLocale().toString(QTime(hour, 0), QLocale().timeFormat(QLocale::ShortFormat)).toStdString();
}

BoardScheduleReadout readout(const BoardEntry& e) {
    // A missing readout is recorded as a failure and replaced by an empty one, so the caller's
    // comparisons still run and no empty optional is dereferenced.
    auto r = BoardScheduleReadout::of(e, now, utc);
    EXPECT_TRUE(r);
    return r.value_or(BoardScheduleReadout{});
}

class BoardSchedule : public ::testing::Test {
  protected:
    // The default locale is shared by the whole process. US English is set because the tests below
    // spell out dates such as "Jan 5, 2026"; TearDown returns to the C locale so that later tests
    // do not inherit it.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

TEST_F(BoardSchedule, TheCadenceIsReadFromTheFieldLines) {
    // `zone` is filled only for a readable time of day: the record's own timezone, or else the UTC
    // passed in. Intervals and unreadable cadences have none.
    struct Case {
        std::string fields;
        std::string frequency;
        Group group;
        std::optional<std::string> zone;
    };
    const std::optional<std::string> none;
    // Times need two digits each for hour and minute and must lie within the day, so "9:30" and
    // "24:00" are refused. Day names match in any case and are listed from Monday on, but a space
    // or an empty item spoils the list. Intervals use the largest unit that divides them: 180 is 3
    // hours, 90 stays in minutes, 2880 is 2 days. 10080 is the longest accepted, and 10081 is
    // refused. An interval followed by a timezone is refused as well.
    for (const auto& c : std::vector<Case>{
             {"atTime: 07:05\ndays: mon,tue,wed,thu,fri", "Weekdays at 07:05", Group::weekly, "UTC"},
             {"atTime: 09:30\ndays: mon, wed", "Frequency unknown", Group::other, none},
             {"atTime: 09:30\ndays: sun,sat,MON", "Mon, Sat, Sun at 09:30", Group::weekly, "UTC"},
             {"atTime: 09:30\ndays: mon,tue,wed,thu,fri,sat,sun", "Daily at 09:30", Group::daily, "UTC"},
             {"atTime: 09:30\ndays: mon,,tue", "Frequency unknown", Group::other, none},
             {"timezone: Europe/Berlin\natTime: 18:00", "Daily at 18:00", Group::daily, "Europe/Berlin"},
             {"timezone: Mars/Olympus\natTime: 18:00", "Frequency unknown", Group::other, none},
             {"atTime: 9:30", "Frequency unknown", Group::other, none},
             {"atTime: 24:00", "Frequency unknown", Group::other, none},
             {"atTime: 09:60", "Frequency unknown", Group::other, none},
             {"atTime: 09:30:00", "Frequency unknown", Group::other, none},
             {"everyMinutes: 1", "Every minute", Group::intraday, none},
             {"everyMinutes: 90", "Every 90 minutes", Group::intraday, none},
             {"everyMinutes: 60", "Every hour", Group::intraday, none},
             {"everyMinutes: 180", "Every 3 hours", Group::intraday, none},
             {"everyMinutes: 1440", "Every day", Group::daily, none},
             {"everyMinutes: 2880", "Every 2 days", Group::other, none},
             {"everyMinutes: 10080", "Every 7 days", Group::weekly, none},
             {"everyMinutes: 10081", "Frequency unknown", Group::other, none},
             {"everyMinutes: 0", "Frequency unknown", Group::other, none},
             {"everyMinutes: 1.5", "Frequency unknown", Group::other, none},
             {"everyMinutes: 60\ntimezone: UTC", "Frequency unknown", Group::other, none},
             // Keys out of their fixed order stop the reading: the interval after the time is
             // never read, so the time alone decides.
             {"atTime: 06:00\neveryMinutes: 60", "Daily at 06:00", Group::daily, "UTC"},
             {"days: mon\natTime: 06:00", "Frequency unknown", Group::other, none},
             {"nodes: x\neveryMinutes: 60", "Frequency unknown", Group::other, none},
         }) {
        const auto r = readout(loop("L1", c.fields));
        EXPECT_EQ(r.frequency, c.frequency) << c.fields;
        EXPECT_EQ(r.group, c.group) << c.fields;
        EXPECT_EQ(r.zone, c.zone) << c.fields;
    }
    // A record that is not the importer's, or whose header does not check, has no fields.
    auto foreign = loop("L1", "everyMinutes: 60");
    // Changed after the record is built, so its text is still a well-formed header and the label
    // alone causes the refusal.
    foreign.labels["quor_source"] = "other";
    EXPECT_TRUE(BoardScheduleReadout::loopFields(foreign).empty());
    auto badRevision = loop("L1", "everyMinutes: 60");
    badRevision.text = "T\n\nD1 loop L1\nSource state: a\nSource revision: 4a\neveryMinutes: 60";
    EXPECT_TRUE(BoardScheduleReadout::loopFields(badRevision).empty());
    auto otherID = loop("L1", "everyMinutes: 60");
    // The label now says L2 while the header still says "D1 loop L1"; the fields count only when
    // the two agree.
    otherID.labels["quor_id"] = "L2";
    EXPECT_TRUE(BoardScheduleReadout::loopFields(otherID).empty());
    BoardEntry task = loop("T1", "everyMinutes: 60");
    task.kind = "task";
    // Another kind of record gets no readout at all, whereas a loop with unreadable fields still
    // gets one that says "Frequency unknown".
    EXPECT_FALSE(BoardScheduleReadout::of(task, now, utc));
}

TEST_F(BoardSchedule, StateTimerAndSentenceFollowClockAuthorityAndArmedTime) {
    const std::map<std::string, std::string> hosted = {{"quor_authority", "derudi-vized"}, {"quor_clock", "hosted"}};
    // Id and interval are held constant, so any difference between two results comes from the
    // labels or the status.
    const auto with = [&](std::map<std::string, std::string> labels, const std::string& status = "Enabled") {
        return readout(loop("L1", "everyMinutes: 60", std::move(labels), status));
    };
    struct StateCase {
        std::map<std::string, std::string> labels;
        std::string status, state;
    };
    // The clock words "expired", "preparing" and "returning" supply the state shown, even over an
    // Enabled status in the last two. A clock word that is not known, such as "soon", leaves the
    // status standing. Other statuses pass through as written, and an empty one reads "State
    // unknown".
    for (const auto& c : std::vector<StateCase>{{{{"quor_clock", "expired"}}, "Disabled", "Expired"},
                                                {{}, "Paused", "Paused"},
                                                {{{"quor_clock", "preparing"}}, "Enabled", "Preparing"},
                                                {{{"quor_clock", "returning"}}, "Enabled", "Transferring"},
                                                {{{"quor_clock", "soon"}}, "Enabled", "Enabled"},
                                                {{}, "", "State unknown"},
                                                {{}, "Draft", "Draft"}}) {
        const auto r = with(c.labels, c.status);
        EXPECT_EQ(r.state, c.state) << c.status;
        // `enabled` follows the state shown and not the stored status: a loop stored as Enabled
        // whose clock is "preparing" does not count as enabled.
        EXPECT_EQ(r.enabled, c.state == "Enabled") << c.status;
    }
    EXPECT_EQ(with({{"quor_clock", "expired"}}, "Disabled").detail,
              "Every hour \u00B7 Expired \u00B7 No next run is shown for this schedule.");

    auto ahead = hosted;
    ahead["quor_arm"] = std::to_string(now + 3600);  // 09:00 UTC
    // An upcoming run needs the authority, the hosted clock and an armed time together; the cases
    // further down take one condition away at a time.
    const auto next = with(ahead);
    EXPECT_EQ(next.next, now + 3600);
    EXPECT_EQ(next.timing, "Next \u00B7 Jan 5, 2026 at " + at(9));
    // The short caption drops the year and names the zone. This loop is an interval without a zone
    // of its own, so UTC here is the display zone passed in.
    EXPECT_EQ(next.timeCaption, "Next Jan 5 " + at(9) + " UTC");
    EXPECT_EQ(next.detail, "Every hour \u00B7 Enabled \u00B7 Next \u00B7 Jan 5, 2026 at " + at(9) +
                               " \u00B7 UTC \u00B7 Acknowledged hosted timer.");
    // The record's project is "tarvell", but the summary shows it folded and in capitals as
    // "QUOR".
    EXPECT_EQ(next.summary(), "Every hour, Enabled, QUOR, Next \u00B7 Jan 5, 2026 at " + at(9));

    auto passed = hosted;
    // One hour before `now` is 07:00, so the same label that announced a next run now reads as the
    // last armed one.
    passed["quor_arm"] = std::to_string(now - 3600);
    const auto last = with(passed);
    EXPECT_EQ(last.timing, "Last armed \u00B7 Jan 5, 2026 at " + at(7));
    // Ends the test before the optional is dereferenced on the next line.
    ASSERT_TRUE(last.timeCaption);
    EXPECT_TRUE(last.timeCaption->starts_with("Armed ")) << *last.timeCaption;
    EXPECT_TRUE(last.detail.ends_with("The recorded timer slot has passed. Its delivery has not been verified here."));

    // Another authority, a paused loop or a bad armed time: no next run, and the zone captions.
    auto elsewhere = ahead;
    elsewhere["quor_authority"] = "someone-else";
    // This loop has a time of day and not an interval, so without a next run the caption falls
    // back to its zone, "UTC".
    const auto other = readout(loop("L1", "atTime: 06:00", elsewhere));
    EXPECT_FALSE(other.next);
    EXPECT_EQ(other.timeCaption, "UTC");
    EXPECT_TRUE(other.detail.ends_with("The Board has no acknowledged upcoming timer for this schedule."));
    EXPECT_FALSE(with(ahead, "Paused").next);
    // An armed time is a positive whole number of seconds. Zero, negatives, fractions, an empty
    // text and a leading space are refused, while a leading plus sign is allowed. The upper limit
    // is inclusive: 253402300799 is taken and the next second is not.
    for (const std::string arm : {"0", "-5", "1.5", "253402300800", "", " 5", "+5"}) {
        const bool accepted = arm == "+5";
        EXPECT_EQ(BoardScheduleReadout::armedDate(arm).has_value(), accepted) << arm;
    }
    EXPECT_EQ(BoardScheduleReadout::armedDate("253402300799"), 253402300799);
}

BoardGridItem itemOf(const BoardEntry& e) {
    BoardGridItem item = makeGridItem(e, {}, now);
    // The readout is computed with the tests' clock and zone, so that sorting by next run does not
    // depend on real time. It is empty for records that are not loops.
    item.schedule = BoardScheduleReadout::of(e, now, utc);
    return item;
}

TEST_F(BoardSchedule, SectionsGroupByCadenceAndOrderEnabledThenSoonestThenTitle) {
    const std::map<std::string, std::string> hosted = {{"quor_authority", "derudi-vized"}, {"quor_clock", "hosted"}};
    auto soon = hosted, later = hosted;
    soon["quor_arm"] = std::to_string(now + 60);
    later["quor_arm"] = std::to_string(now + 7200);
    std::vector<BoardEntry> entries = {loop("d2", "atTime: 06:00", {}, "Paused"),  loop("d10", "atTime: 06:00"),
                                       loop("d3", "atTime: 07:00", later),         loop("w1", "atTime: 06:00\ndays: mon"),
                                       loop("d1", "atTime: 08:00", soon),          loop("d9", "atTime: 06:00")};
    // Indexes 1 and 5 are d10 and d9. Equal titles leave them tied on every named criterion, as
    // neither has an armed time.
    entries[1].title = entries[5].title = "Same title";
    BoardEntry task;
    task.id = "t";
    task.kind = "task";
    entries.push_back(task);
    std::vector<const BoardEntry*> pointers;
    // Pointers are taken only after the last push_back, because a growing vector may move its
    // elements and leave earlier pointers dangling.
    for (const auto& e : entries) pointers.push_back(&e);
    const auto sections = scheduleSections(pointers, itemOf);
    // The task lands in no section, and cadences without a loop get none either, so only Daily and
    // Weekly remain.
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].name, "Schedules \u00B7 Daily");
    EXPECT_EQ(sections[1].name, "Schedules \u00B7 Weekly");
    std::vector<std::string> order;
    for (const auto& item : sections[0].items) order.push_back(item.id);
    // d1 runs in 60 seconds and d3 in 7200, so they lead. d10 and d9 are enabled without a next
    // run and follow. d2 is paused and comes last, although its title would sort before d3's.
    EXPECT_EQ(order, (std::vector<std::string>{"d1", "d3", "d10", "d9", "d2"}));

    // With a single cadence present, the heading drops its suffix and reads just "Schedules".
    const std::vector<const BoardEntry*> dailyOnly = {&entries[0], &entries[1]};
    const auto single = scheduleSections(dailyOnly, itemOf);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].name, "Schedules");
    EXPECT_FALSE(single[0].dayID);
}

TEST_F(BoardSchedule, WordsFindALoopByItsScheduleText) {
    const auto weekly = loop("w1", "atTime: 06:00\ndays: mon,wed", {{"quor_clock", "returning"}});
    // Every word must be found, in any case, and no words at all match. The words cover more than
    // the record's text: "transferring" is the state derived from the "returning" clock, and
    // "weekly" the group derived from the days.
    for (const auto& [words, found] : std::vector<std::pair<std::vector<std::string>, bool>>{
             {{}, true},
             {{"weekly"}, true},
             {{"TRANSFERRING"}, true},
             {{"audit", "mon"}, true},
             {{"weekly", "daily"}, false},
             {{"Throughout"}, false}}) {
        // The message picks the first word only if there is one, since the first case has an empty
        // list.
        EXPECT_EQ(scheduleEntryMatches(weekly, words, now, utc), found) << (words.empty() ? "" : words[0]);
    }
    const std::vector<BoardEntry> entries = {weekly, loop("d1", "atTime: 06:00")};
    EXPECT_EQ(scheduleList(entries, "weekly", std::nullopt, now, utc).size(), 1u);
    // The search text accepts id terms as well as plain words, and both narrow the same list.
    EXPECT_EQ(scheduleList(entries, "id:d1", std::nullopt, now, utc).size(), 1u);
    EXPECT_EQ(scheduleList(entries, "", std::string("tarvell"), now, utc).size(), 2u);
    EXPECT_EQ(scheduleList(entries, "", std::string("QUOR"), now, utc).size(), 0u)
        << "the project as the record holds it, not as it is shown";
    EXPECT_EQ(scheduleList(entries, "", std::string("fleet"), now, utc).size(), 0u);
}

TEST_F(BoardSchedule, TheCardPinsContextAndTimingToTheBottom) {
    struct Case {
        int height;
        bool timing;
        int contextY, titleHeight;
    };
    // The card is laid out from the bottom up with a margin of 7. At height 100 the timing spans
    // 80 to 93 and the context 66 to 80 above it. Without timing, at 60, the context drops to 39.
    // The title takes what lies between 28 and 2 pixels above the context: 9 at height 60, at most
    // 30 in the tall card, and 0 at height 50, where the context has moved above it.
    for (const auto& c : {Case{100, true, 66, 30}, Case{60, false, 39, 9}, Case{50, true, 16, 0}}) {
        const auto f = scheduleCardFrames(QRect(0, 0, 240, c.height), c.timing);
        EXPECT_EQ(f.frequency, QRect(11, 7, 218, 18));
        EXPECT_EQ(f.context, QRect(11, c.contextY, 218, 14)) << c.height;
        EXPECT_EQ(f.title, QRect(11, 28, 218, c.titleHeight)) << c.height;
        EXPECT_EQ(f.timing, c.timing ? QRect(11, c.height - 20, 218, 13) : QRect()) << c.height;
    }
    // Two side margins of 11 use up a width of 22, so there is nothing to lay out and all frames
    // are empty.
    EXPECT_EQ(scheduleCardFrames(QRect(0, 0, 22, 100), true), ScheduleCardFrames{});

    BoardScheduleReadout r;
    r.project = "P";
    r.state = "Enabled";
    // Enabled is the ordinary state and is left out; any other is appended after a dot. The dot
    // comes with the state, so it remains when the project is empty.
    EXPECT_EQ(scheduleCardContext(r), QStringLiteral("P"));
    r.state = "Disabled";
    EXPECT_EQ(scheduleCardContext(r), QStringLiteral("P \u00B7 Disabled"));
    r.project.clear();
    EXPECT_EQ(scheduleCardContext(r), QStringLiteral(" \u00B7 Disabled"));
}

}  // namespace
}  // namespace quorlex::board
