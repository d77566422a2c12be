// The schedules file's JSON form: a schedule survives a round trip as the same value, the
// writer's own choices (no status key, upper-case ids, whole-second dates), and the strict
// reader that refuses a whole file for one bad record.
#include <fstream>

#include "ScheduleTestSupport.hpp"

namespace quorlex::schedules::testing {
namespace {

// Copies destination, revision and prompt from the schedule, so the run matches it. The half
// second in the due date gives the tests a value that can't be written as an integer.
WorkOccurrence occurrence(const WorkSchedule& s) {
    return {"0f0e0d0c-0000-4000-8000-00000000000a", 3600.5, s.destination, s.revision, s.work,
            WorkDelivery::pending};
}

// The date of -60 lies before the reference date, so the round trip covers negative dates. Status
// and history are filled in so that the optional parts are compared as well.
TEST(WorkRecords, ScheduleRoundTripsAsTheSameValue) {
    WorkSchedule s = schedule("/run/quord.sock", -60);
    s.status = "Waiting for the Radozu on this computer.";
    s.history = {occurrence(s)};
    const std::string bytes = encodeSchedules({s});
    EXPECT_EQ(decodeSchedules(bytes), std::vector<WorkSchedule>{s});
    // Compact, with whole seconds as integers and the fleet's own key names in the target.
    EXPECT_EQ(bytes.find('\n'), std::string::npos);
    // The comma after the number is part of the match: -60.0 would fail here, while the 3600.5
    // below must keep its fraction.
    EXPECT_NE(bytes.find(R"("next":-60,)"), std::string::npos);
    EXPECT_NE(bytes.find(R"("due":3600.5,)"), std::string::npos);
    EXPECT_NE(bytes.find(R"("target":{"host_id":")"), std::string::npos);
    EXPECT_NE(bytes.find(R"("cadence":3600,)"), std::string::npos);
}

// Edits the encoded file in four ways that must not change the value read, then encodes the result
// to show that none of the edits comes back. The unknown keys sit at two depths, in the record and
// in its nested target, so both levels have to tolerate them.
TEST(WorkRecords, ReaderTakesWhatTheWriterNormalises) {
    WorkSchedule s = schedule("/s");
    Json file = Json::parse(encodeSchedules({s}));
    file[0]["id"] = "aaaaaaaa-0000-4000-8000-000000000001";
    file[0]["status"] = nullptr;
    file[0]["future"] = {{"kept", false}};
    file[0]["destination"]["target"]["extra"] = 1;
    const auto read = decodeSchedules(file.dump());
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0], s);  // lower-case id, null status and unknown keys read as the original
    const std::string written = encodeSchedules(read);
    EXPECT_NE(written.find(R"("id":"AAAAAAAA-0000-4000-8000-000000000001")"), std::string::npos);
    EXPECT_EQ(written.find("status"), std::string::npos);
    EXPECT_EQ(written.find("future"), std::string::npos);
    EXPECT_EQ(written.find("extra"), std::string::npos);
}

// Unlike a schedule's id, which is written in upper case, a run's id keeps its lower-case letters.
// The second half shows that the start time is part of a destination's identity: one second's
// difference makes it another destination.
TEST(WorkRecords, OccurrenceIdsStayTextAndTargetStartsMatter) {
    WorkSchedule s = schedule("/s");
    s.history = {occurrence(s)};
    const auto read = decodeSchedules(encodeSchedules({s}));
    EXPECT_EQ(read[0].history[0].id, "0f0e0d0c-0000-4000-8000-00000000000a");
    WorkDestination restarted = s.destination;
    restarted.target.startedAt += 1;
    EXPECT_NE(restarted, s.destination);
}

// Uses two records so that the index in the message tells which one is bad, and so that a good
// record beside it can be seen not to rescue the file.
TEST(WorkRecords, OneBadRecordFailsTheWholeFile) {
    WorkSchedule s = schedule("/s");
    s.history = {occurrence(s)};
    const Json good = Json::parse(encodeSchedules({s, s}));
    struct Case {
        const char* name;
        std::function<void(Json&)> spoil;
        std::string sentence;
    };
    const std::string damaged = "The schedules file is damaged (";
    // Each sentence names the path to the bad value. A required key that was erased and one that
    // is null give the same wording. A wrong type is reported differently from a wrong value: 7200
    // is a proper integer but not an allowed cadence, while "daily" already fails as text. The
    // last case spoils the list itself, so its message has no path.
    const Case cases[] = {
        {"no history", [](Json& f) { f[1].erase("history"); },
         damaged + "[1].history: required value is missing or null)."},
        {"cadence 7200", [](Json& f) { f[0]["cadence"] = 7200; },
         damaged + "[0].cadence: expected 3600, 86400 or 604800)."},
        {"cadence as text", [](Json& f) { f[0]["cadence"] = "daily"; },
         damaged + "[0].cadence: expected a signed 64-bit integer, found text)."},
        {"unseen outcome", [](Json& f) { f[0]["history"][0]["outcome"] = "unseen"; },
         damaged + "[0].history[0].outcome: expected pending, delivered, unavailable or "
                   "unconfirmed)."},
        {"start as text",
         [](Json& f) { f[0]["destination"]["target"]["started_at"] = "50"; },
         damaged + "[0].destination.target.started_at: expected a signed 64-bit integer, found "
                   "text)."},
        {"no start", [](Json& f) { f[0]["destination"]["target"].erase("started_at"); },
         damaged + "[0].destination.target.started_at: required value is missing or null)."},
        {"revision not a UUID", [](Json& f) { f[0]["revision"] = "r1"; },
         damaged + "[0].revision: expected a UUID)."},
        {"enabled null", [](Json& f) { f[0]["enabled"] = nullptr; },
         damaged + "[0].enabled: required value is missing or null)."},
        {"not an array", [](Json& f) { f = f[0]; },
         damaged + "expected a list, found an object)."},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps one case's damage out of the next.
        Json file = good;
        c.spoil(file);
        // Caught by hand because the exact sentence is compared, not just the type. If nothing is
        // thrown, ADD_FAILURE names the case and the loop goes on to the others.
        try {
            decodeSchedules(file.dump());
            ADD_FAILURE() << c.name << " was read";
        } catch (const ScheduleFileError& error) {
            EXPECT_EQ(error.errorDescription(), c.sentence) << c.name;
        }
    }
    // Text that doesn't parse has no record to point at, so these inputs share one general
    // sentence without a path.
    for (const char* bytes : {"", "[{", "nul"}) {
        try {
            decodeSchedules(bytes);
            ADD_FAILURE() << bytes;
        } catch (const ScheduleFileError& error) {
            EXPECT_STREQ(error.what(), "The schedules file is not valid JSON.");
        }
    }
    // An empty list is a valid file with no schedules, not damage.
    EXPECT_TRUE(decodeSchedules("[]").empty());
}

// The old form is read more loosely: the run id is no UUID, the outcome is any text, and a
// destination that the current reader would refuse is skipped over. Fields it does need are still
// enforced, as the record holding just an id shows.
TEST(WorkRecords, LegacyRunsKeepFreeTextAndIgnoreDestinations) {
    const auto read = decodeLegacySchedules(
        R"([{"id":"aaaaaaaa-0000-4000-8000-000000000001","name":"n","work":"w","cadence":604800,)"
        R"("next":0,"enabled":false,"destination":{"socket":1},)"
        R"("history":[{"id":"r","outcome":"sent to the agent","due":-1.5}]}])");
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].cadence, WorkCadence::weekly);
    EXPECT_EQ(read[0].history[0].outcome, "sent to the agent");
    EXPECT_EQ(read[0].history[0].due, -1.5);
    EXPECT_THROW(decodeLegacySchedules(R"([{"id":"x"}])"), ScheduleFileError);
}

}  // namespace
}  // namespace quorlex::schedules::testing
