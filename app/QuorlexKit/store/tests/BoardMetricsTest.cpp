// The board metrics caches against a scripted daemon, with a clock the test moves: when a load
// starts, what a disk copy stands in for, what a failure keeps, and how the folder is bounded.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "StoreTestSupport.hpp"
#include "store/board/BoardStore.hpp"
#include "client/tests/DaemonStandIn.hpp"

namespace quorlex::store {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing;
using Json = nlohmann::json;

// Each test follows the same path. SetUp scripts the daemon's replies, makeStore opens a store
// over the folder and puts the test's clock in it, and refresh runs one load to its end. The tests
// then read the store's metrics, the files in the folder and the number of requests the daemon
// saw.
class BoardMetricsTest : public ScriptedStoreTest {
  protected:
    void SetUp() override {
        ScriptedStoreTest::SetUp();
        // The board subscribes to dev alone. The replies scripted below also carry an ops row
        // each, and those rows must not reach the cached values.
        answerWorkspace({{"devices", {{{"id", "host"}, {"registered_device_id", "reg-1"},
                                       {"is_local", true}}}},
                         {"board",
                          {{"connected", true}, {"subscribed_channels", {{{"channel", "dev"}}}}}}});
        // Two rows share the id T1 and the channel dev, with runtime 1 and then 2. A load must
        // turn these three rows into one record with runtime 2.
        daemon.answer("board.analytics",
                      {{"tasks",
                        {{{"id", "T1"}, {"channel", "dev"}, {"runtime", 1}},
                         {{"id", "T1"}, {"channel", "dev"}, {"runtime", 2}},
                         {{"id", "X"}, {"channel", "ops"}}}},
                       {"complete", true}});
        daemon.answer("board.usage", {{"runs",
                                       {{{"id", "T1"}, {"channel", "dev"}, {"partial", false}},
                                        {{"id", "X"}, {"channel", "ops"}, {"partial", false}}}},
                                      {"unavailable_tasks", 0},
                                      {"complete", true}});
    }

    // Can be called again within a test after release(store): the folder and the clock belong to
    // the fixture, so a second store finds what the first one saved.
    void makeStore() {
        openStore([&](StoreOptions& options) { options.metricsDirectory = folder; }, false);
        // The clock reads the fixture's field at each call, so a test moves time for an open store
        // just by changing now.
        store->boardSection().setMetricsClock([this] { return now; });
        await(store->refreshSnapshot(false));
        // An ASSERT in a helper returns from the helper only, so the calling test records the
        // failure and still goes on.
        ASSERT_TRUE(store->boardSection().boardInsightScope().live);
    }

    // Counts over the whole life of the scripted daemon, not of one store. After a reopen the
    // number carries on, so tests compare with an earlier count or with the running total.
    std::size_t analyticsCalls() const {
        std::size_t n = 0;
        for (const auto& r : daemon.requests()) n += r.value("method", "") == "board.analytics";
        return n;
    }
    // Refreshes and waits for the job to end.
    void refresh(bool usage = false, bool force = false) {
        // The scope is taken afresh for each call. The usage flag decides whether the activity
        // metrics are asked for beside the task metrics, and force skips the wait that follows a
        // failure.
        store->boardSection().refreshBoardMetrics(store->boardSection().boardInsightScope(), usage, force);
        // Both jobs must be empty, since a call with usage can start two. When the call starts no
        // load there is nothing to wait for, and the caller sees that from an unchanged request
        // count.
        ASSERT_TRUE(spinUntil([&] {
            return !store->boardSection().taskMetrics().job && !store->boardSection().activityMetrics().job;
        }));
    }
    // The error code makes a folder that does not exist yet give an empty list instead of an
    // exception. The order of the paths is unspecified, so callers check sizes and name endings,
    // not positions.
    std::vector<fs::path> files() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& f : fs::directory_iterator(folder, ec)) out.push_back(f.path());
        return out;
    }

    std::string folder = root / "cache/QUOR/BoardMetrics-v1";
    // Seconds as a double. A fixed start keeps the age limits independent of the machine's clock.
    double now = 1'800'000'000;
};

TEST_F(BoardMetricsTest, ReadsOnceAMinuteKeepsTheScopesChannelsAndSavesPrivately) {
    makeStore();
    // Usage is asked for here so that both caches are filled and both kinds of file are written.
    refresh(true);
    // This refers to the store's own state, so the phase checks after later refreshes see the
    // current phase and not the one from this moment.
    const auto& tasks = store->boardSection().taskMetrics();
    ASSERT_TRUE(tasks.value);
    EXPECT_EQ(tasks.phase, BoardMetricPhase::idle);
    ASSERT_EQ(tasks.value->records.size(), 1u) << "only #dev, and the later row of a pair";
    EXPECT_EQ(tasks.value->records.begin()->second.row["runtime"], 2);
    ASSERT_EQ(store->boardSection().activityMetrics().value->runs.size(), 1u);

    // Within the minute nothing is asked; after it, once more.
    now += 59;
    refresh();
    EXPECT_EQ(analyticsCalls(), 1u);
    // 59 + 1 makes the value exactly 60 s old, and that is already due: the minute is an inclusive
    // limit.
    now += 1;
    refresh();
    EXPECT_EQ(analyticsCalls(), 2u);

    // The tasks were loaded twice and the usage once, yet two files are expected: a later load of
    // the same kind and scope replaces its file instead of adding one.
    const auto saved = files();
    ASSERT_EQ(saved.size(), 2u);
    for (const auto& f : saved) {
        const std::string name = f.filename().string();
        EXPECT_TRUE(name.ends_with("-tasks.json") || name.ends_with("-usage.json")) << name;
        // Both endings are 11 characters long, so the part before them has to be 64 characters.
        EXPECT_EQ(name.size(), 64u + 11u) << name;
        struct stat st {};
        ASSERT_EQ(::stat(f.c_str(), &st), 0);
        // The mask drops the file type bits that stat also returns. What is left must be read and
        // write for the owner and nothing for anyone else.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }

    // A failure keeps the value as stale and retries after 15 s, or at once when forced.
    daemon.replyText("board.analytics",
                     R"({"ok":false,"error":{"code":"board_unreachable","message":"down"}})");
    // The last good load is now 60 s old, so this refresh does ask, and gets the scripted error.
    now += 60;
    refresh();
    EXPECT_EQ(tasks.phase, BoardMetricPhase::stale);
    EXPECT_TRUE(tasks.value);
    const auto calls = analyticsCalls();
    // The value is 61 s old and would be due by age. Only the wait after the failure, now 1 s
    // long, holds the request back.
    now += 1;
    refresh();
    EXPECT_EQ(analyticsCalls(), calls);
    // The daemon still answers with the error, so the check is on the request being sent, not on a
    // new value.
    refresh(false, true);
    EXPECT_EQ(analyticsCalls(), calls + 1);
}

TEST_F(BoardMetricsTest, AFreshDiskCopyStandsInForTheDaemonAtStartUp) {
    makeStore();
    refresh();
    ASSERT_EQ(analyticsCalls(), 1u);
    // The first store goes before the second opens, so the value the second one shows can come
    // only from the folder.
    release(store);

    // Thirty seconds later a new store shows the copy and asks nothing until the minute is up.
    now += 30;
    makeStore();
    refresh();
    EXPECT_EQ(analyticsCalls(), 1u);
    EXPECT_EQ(store->boardSection().taskMetrics().phase, BoardMetricPhase::idle);
    ASSERT_TRUE(store->boardSection().taskMetrics().value);
    // The copy's age counts from its saving, not from its reading by the new store: 30 s + 30 s
    // reaches the minute and the daemon is asked.
    now += 30;
    refresh();
    EXPECT_EQ(analyticsCalls(), 2u);
    release(store);

    // A copy a day old, or one from the future, is no copy.
    for (const double shift : {86'400.0, -1.0}) {
        now += shift;
        makeStore();
        // Taken after the store has opened, so the difference is the work of this one refresh.
        const auto before = analyticsCalls();
        refresh();
        EXPECT_EQ(analyticsCalls(), before + 1) << shift;
        release(store);
        // Undoes the shift, so that each case moves the clock from the same starting point.
        now -= shift;
    }
}

// Uses the disk class directly, with no store or daemon, because the bounds on count, age and size
// are its own.
TEST_F(BoardMetricsTest, TheFolderKeepsTwelveFilesAndIgnoresOversizedOnes) {
    BoardMetricsDisk disk(folder);
    const BoardMetricsDisk::Entry entry{now, {{"tasks", Json::array()}, {"complete", true}}};
    fs::create_directories(folder);
    // An ofstream does not create folders, so the folder has to exist by now. This file lacks the
    // cache ending and must be neither counted nor removed when the folder is trimmed.
    std::ofstream(folder + "/notes.txt") << "kept";
    // The writes k0 to k11 reach the limit of twelve, and k12 goes over it, which makes one file
    // leave.
    for (int i = 0; i < 13; ++i) {
        disk.writeNow(entry, "k" + std::to_string(i) + "-tasks.json");
        // Writes this close together could share a modification time and leave the oldest
        // undecided. Steps of a second settle it: when k12 is written, k0 has the earliest time
        // and is the one dropped.
        fs::last_write_time(folder + "/k" + std::to_string(i) + "-tasks.json",
                            fs::file_time_type::clock::now() + std::chrono::seconds(i));
    }
    EXPECT_EQ(files().size(), 13u) << "twelve caches and the other file";
    EXPECT_FALSE(fs::exists(folder + "/k0-tasks.json"));
    EXPECT_TRUE(fs::exists(folder + "/notes.txt"));
    // The age limit is exclusive: a copy of 86,399 s is still read, one of 86,400 s (24 hours) is
    // not.
    EXPECT_TRUE(disk.readNow("k12-tasks.json", now + 86'399));
    EXPECT_FALSE(disk.readNow("k12-tasks.json", now + 86'400));

    // Exactly the cap is read; one byte more is ignored and left in place.
    const std::string big = folder + "/big-tasks.json";
    // Builds the file by hand in the layout the disk class reads. The saved time counts from
    // referenceEpoch, hence the subtraction from now.
    const auto bodyWith = [&](std::size_t pad) {
        return Json{{"saved", now - BoardMetricsDisk::referenceEpoch},
                    {"reply", {{"pad", std::string(pad, 'x')}}}}
            .dump();
    };
    // An x needs no escape in JSON, so each pad character adds exactly one byte. The cap minus the
    // size of the body with no padding is therefore the padding that lands on the cap.
    const std::string body = bodyWith(BoardMetricsDisk::maxBytes - bodyWith(0).size());
    ASSERT_EQ(body.size(), static_cast<std::size_t>(BoardMetricsDisk::maxBytes));
    // The temporary stream closes at the end of the statement, so the bytes are written before the
    // read. The mode is then set to the 0600 that saved copies have.
    std::ofstream(big) << body;
    ::chmod(big.c_str(), 0600);
    EXPECT_TRUE(disk.readNow("big-tasks.json", now));
    // JSON allows trailing white space, so the text still parses and only its size can be the
    // reason for the refusal.
    std::ofstream(big, std::ios::app) << " ";
    EXPECT_FALSE(disk.readNow("big-tasks.json", now));
    EXPECT_TRUE(fs::exists(big));
}

}  // namespace
}  // namespace quorlex::store

namespace quorlex::store {
namespace {

// A reply that breaks its wire format is refused as a whole, whichever row is wrong.
TEST(BoardMetricReplies, AMalformedRowRefusesTheWholeReply) {
    // A correct run that fills out the replies below. The same run listed twice is accepted:
    // decoding a reply does not merge rows.
    const nlohmann::json run = {{"id", "T"}, {"channel", "dev"}, {"tokens", 5}, {"partial", false}};
    const nlohmann::json usage = {{"runs", {run, run}}, {"unavailable_tasks", 0}, {"complete", true}};
    EXPECT_EQ(BoardUsageReply::fromJson(usage).runs.size(), 2u);
    EXPECT_EQ(BoardUsageReply::fromJson({{"runs", nlohmann::json::array()}, {"unavailable_tasks", 0}, {"complete", true}})
                  .runs.size(),
              0u);
    // Each case breaks one rule in an otherwise valid reply. The negative token count sits behind
    // a correct row, which shows that rows already read do not rescue the reply.
    struct Case {
        const char* why;
        nlohmann::json reply;
    } usageCases[] = {
        {"no complete", {{"runs", nlohmann::json::array()}, {"unavailable_tasks", 0}}},
        {"no unavailable count", {{"runs", nlohmann::json::array()}, {"complete", true}}},
        {"negative tokens", {{"runs", {run, {{"id", "U"}, {"channel", "dev"}, {"tokens", -1}, {"partial", false}}}},
                             {"unavailable_tasks", 0}, {"complete", true}}},
        {"fractional tokens", {{"runs", {{{"id", "U"}, {"channel", "dev"}, {"tokens", 1.5}, {"partial", false}}}},
                               {"unavailable_tasks", 0}, {"complete", true}}},
        {"no partial flag", {{"runs", {{{"id", "U"}, {"channel", "dev"}}}}, {"unavailable_tasks", 0}, {"complete", true}}},
        {"bad hour split", {{"runs", {{{"id", "U"}, {"channel", "dev"}, {"partial", true}, {"token_hours_utc", {{1, "x"}}}}}},
                            {"unavailable_tasks", 0}, {"complete", true}}},
    };
    for (const auto& c : usageCases) EXPECT_THROW(BoardUsageReply::fromJson(c.reply), DecodeError) << c.why;
    // A null token count is accepted, unlike a negative or fractional one.
    const nlohmann::json nullTokens = {{"runs", {{{"id", "U"}, {"channel", "dev"}, {"tokens", nullptr}, {"partial", false}}}},
                                       {"unavailable_tasks", 0}, {"complete", true}};
    EXPECT_NO_THROW(BoardUsageReply::fromJson(nullTokens));

    const nlohmann::json row = {{"id", "T"}, {"channel", "dev"}, {"runtime_seconds", 4}};
    EXPECT_EQ(BoardAnalyticsReply::fromJson({{"tasks", {row}}, {"complete", true}}).tasks.size(), 1u);
    // Three kinds of damage: text where a number belongs, a model list that holds a bare number,
    // and a row without its channel.
    for (const auto& bad : {nlohmann::json{{"id", "U"}, {"channel", "dev"}, {"runtime_seconds", "4s"}},
                            nlohmann::json{{"id", "U"}, {"channel", "dev"}, {"models", {1}}},
                            nlohmann::json{{"id", "U"}}}) {
        // A plain EXPECT_THROW would not give access to the exception, and its path is what is
        // checked here.
        try {
            BoardAnalyticsReply::fromJson({{"tasks", {row, bad}}, {"complete", true}});
            ADD_FAILURE() << bad.dump();
        } catch (const DecodeError& e) {
            // The good row is at index 0 and the bad one at index 1, so the path has to name the
            // row that is wrong.
            EXPECT_TRUE(e.path().starts_with("tasks[1]")) << e.path();
        }
    }
}

// The runs arrive typed, and the disk copy of a reply reads back as the same runs.
TEST(BoardMetricReplies, UsageRunsAreTypedAndTheirDiskCopyReadsTheSame) {
    // One run with every field plus an unknown one, one with the bare minimum, and one whose hour
    // split breaks off in the middle.
    const nlohmann::json runs = {
        {{"id", "T"}, {"channel", "dev"}, {"started_at_ms", 1000}, {"ended_at_ms", 9000}, {"tokens", 5},
         {"api_usd_micros", 70}, {"token_hours_utc", {{3600, 2}, {7200, 3}}}, {"partial", true}, {"extra", "kept out"}},
        {{"id", "U"}, {"channel", "ops"}, {"partial", false}},
        {{"id", "V"}, {"channel", "dev"}, {"token_hours_utc", {{3600, 2}, {7200}, {10800, 1}}}, {"partial", false}},
    };
    const auto reply = BoardUsageReply::fromJson({{"runs", runs}, {"unavailable_tasks", 1}, {"complete", false}});
    ASSERT_EQ(reply.runs.size(), 3u);
    const BoardUsageRun& first = reply.runs[0];
    EXPECT_EQ(first.startedMs, 1000u);
    EXPECT_EQ(first.endedMs, 9000u);
    EXPECT_EQ(first.tokens, 5u);
    EXPECT_EQ(first.micros, 70u);
    EXPECT_EQ(first.hours, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{3600, 2}, {7200, 3}}));
    EXPECT_TRUE(first.hoursShaped && first.partial);
    // Fields that the run does not carry stay empty instead of turning into zero.
    EXPECT_FALSE(reply.runs[1].startedMs || reply.runs[1].tokens);
    // A split with an entry that is not a pair keeps the pairs before it and says so.
    EXPECT_EQ(reply.runs[2].hours, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{3600, 2}}));
    // Reading stops at the lone 7200, so the well-formed pair for 10800 behind it is dropped as
    // well.
    EXPECT_FALSE(reply.runs[2].hoursShaped);

    const auto again = BoardUsageReply::fromJson(reply.toJson());
    // Each decoded reply gets a revision of its own, even for equal content, so the contents are
    // compared field by field.
    EXPECT_NE(again.revision, reply.revision);
    EXPECT_EQ(again.runs, reply.runs);
    EXPECT_EQ(again.unavailableTasks, 1);
    EXPECT_FALSE(again.complete);
}

// The disk job runs on a worker: the disk object that started it may be gone by then.
TEST(BoardMetricsDiskJobs, AJobOutlivesTheDiskThatStartedIt) {
    client::testing::TempDir root;
    const std::string folder = root.path + "/metrics";
    // Held by pointer so that the test can choose the moment the disk object ends.
    auto disk = std::make_unique<BoardMetricsDisk>(folder);
    const nlohmann::json reply = {{"tasks", nlohmann::json::array()}, {"complete", true}};
    // The test does not create this folder, so the disk class has to. The real clock is used for
    // saving and reading, which keeps the copy far younger than a day.
    auto writing = disk->write({systemSeconds(), reply}, "key-tasks.json");
    // Ends the object between the start of the job and the wait for it. A job that still reached
    // into the object would use freed memory here.
    disk.reset();
    client::testing::await(std::move(writing));
    BoardMetricsDisk again(folder);
    // Started now but awaited last, so two reads of the same file can overlap.
    auto reading = again.read("key-tasks.json", systemSeconds());
    disk = std::make_unique<BoardMetricsDisk>(folder);
    auto pending = disk->read("key-tasks.json", systemSeconds());
    // The same check for reading: the object goes while its read is pending.
    disk.reset();
    EXPECT_TRUE(client::testing::await(std::move(pending)).has_value());
    const auto entry = client::testing::await(std::move(reading));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->reply, reply);
}

}  // namespace
}  // namespace quorlex::store
