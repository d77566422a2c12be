// The lines of performance.jsonl and slowdowns.jsonl, the performance report, the crash report
// lookup, the review of the round-trip log, and the crash handler in a process that faults.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <sstream>

#include "diagnostics/CrashHandler.hpp"
#include "diagnostics/WorkspaceDiagnostics.hpp"

namespace quorlex::diagnostics {
namespace {

using namespace std::chrono_literals;
using M = InteractionMetric;
using Footprint = WorkspaceDiagnostics::MemoryFootprint;
using Outcome = WorkspaceDiagnostics::ReviewFile::Outcome;
namespace fs = std::filesystem;

struct TempDir {
    TempDir() {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/qp-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string path;
};

// A missing file reads as an empty string, the same as an empty one.
std::string contents(const std::string& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Parses line by line, so a record spread over several lines would not pass as one.
std::vector<Json> lines(const std::string& file) {
    std::vector<Json> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
    return out;
}

// Turns a request with a handler into a blocking call. The promise lives on this stack frame,
// which get() holds until the handler has answered. The handler may be called once only, as a
// second set_value throws, and a request that is never answered blocks the test.
WorkspaceDiagnostics::ReviewFile await(
    const std::function<void(WorkspaceDiagnostics::ReviewHandler)>& request) {
    std::promise<WorkspaceDiagnostics::ReviewFile> answer;
    request([&answer](const WorkspaceDiagnostics::ReviewFile& file) { answer.set_value(file); });
    return answer.get_future().get();
}

// A diagnostics writer on metrics of its own, with a settable clock and footprint.
class Performance : public ::testing::Test {
  protected:
    // The one-minute window is far longer than a test, so windows close when a test flushes them.
    // The clock and the footprint are read under the lock because the metrics and the diagnostics
    // queue may ask for them from other threads.
    Performance()
        : metrics(InteractionMetrics::Timing{[this] {
                                                 std::lock_guard lock(mutex);
                                                 return now;
                                             },
                                             60000ms, [] { return 1000.5; }, 60000ms}),
          diagnostics(std::make_shared<WorkspaceDiagnostics>(dir.path + "/logs", metrics, [this] {
              std::lock_guard lock(mutex);
              return footprint;
          })) {}

    void setFootprint(std::optional<Footprint> value) {
        std::lock_guard lock(mutex);
        footprint = value;
    }
    // The logs folder is not made by the fixture; a test that needs it before the first write
    // creates it.
    std::string file(const char* name) const { return dir.path + "/logs/" + name; }

    // Members are destroyed in reverse order, so the folder is removed last, after the diagnostics
    // and the metrics that use it.
    TempDir dir;
    std::mutex mutex;
    WallClock::time_point now = WallClock::time_point(std::chrono::seconds(1700000000));
    // 100 MiB now with a peak of 0, so the reported peak of 100 MiB has to come from the current
    // value.
    std::optional<Footprint> footprint = Footprint{104857600, 0};
    InteractionMetrics metrics;
    std::shared_ptr<WorkspaceDiagnostics> diagnostics;
};

TEST_F(Performance, WindowsAndIncidentsBecomeLines) {
    // Nothing is written before monitoring starts.
    metrics.record(M::chatDraw, 3);
    diagnostics->flushPerformance();
    EXPECT_FALSE(fs::exists(file("performance.jsonl")));

    // Started twice on purpose: the counts below, two windows and one incident, would show a
    // window or incident written twice.
    diagnostics->startPerformanceMonitoring();
    diagnostics->startPerformanceMonitoring();
    metrics.record(M::chatDraw, 3);
    // The slow sample of this test. The draw of 3, the size of 2048 and the board read of 1 add no
    // incident, so slowdowns.jsonl ends up with one line.
    metrics.record(M::chatDraw, 70);
    metrics.record(M::workspaceFullBytes, 2048);
    // The reader's own peak of 150 MiB is below the current 200 MiB; the line must still give 200
    // MiB as the peak.
    setFootprint(Footprint{200 << 20, 150 << 20});
    diagnostics->flushPerformance();
    // A failed footprint query leaves both footprint keys out.
    setFootprint(std::nullopt);
    // The flush above closed the window, so this sample opens the second one, written without a
    // footprint.
    metrics.record(M::boardRead, 1);
    diagnostics->flushPerformance();

    const auto windows = lines(file("performance.jsonl"));
    ASSERT_EQ(windows.size(), 2u);
    const Json& first = windows[0];
    EXPECT_EQ(first["schema"], 1);
    EXPECT_EQ(first["build"], WorkspaceDiagnostics::build());
    // Start and end are equal because the test never moves the clock: 1700000000 s is this
    // instant.
    EXPECT_EQ(first["start"], "2023-11-14T22:13:20Z");
    EXPECT_EQ(first["end"], "2023-11-14T22:13:20Z");
    EXPECT_TRUE(first.contains("launch"));
    EXPECT_EQ(first["physicalFootprintBytes"], 200 << 20);
    EXPECT_EQ(first["peakPhysicalFootprintBytes"], 200 << 20);
    EXPECT_EQ(first["metrics"]["chatDraw"]["count"], 2);
    // The full set of 16 buckets is written, though two samples can fill no more than two of them.
    EXPECT_EQ(first["metrics"]["chatDraw"]["buckets"].size(), 16u);
    EXPECT_EQ(first["metrics"]["workspaceFullBytes"]["maximum"], 2048.0);
    EXPECT_FALSE(windows[1].contains("physicalFootprintBytes"));
    EXPECT_FALSE(windows[1].contains("peakPhysicalFootprintBytes"));

    const auto incidents = lines(file("slowdowns.jsonl"));
    ASSERT_EQ(incidents.size(), 1u);
    EXPECT_EQ(incidents[0]["schema"], 1);
    // The shared launch time is what ties an incident to the windows of the same run.
    EXPECT_EQ(incidents[0]["launch"], first["launch"]);
    EXPECT_EQ(incidents[0]["incident"]["trigger"], "chatDraw");
    EXPECT_EQ(incidents[0]["incident"]["surface"], "agents");
}

TEST_F(Performance, TheReportIsAFixedTable) {
    diagnostics->startPerformanceMonitoring();
    // Asked for before any sample, so the table has no rows and shows the hint instead.
    auto empty = await([&](auto done) { diagnostics->performanceReportForReview(done); });
    ASSERT_EQ(empty.outcome, Outcome::found);
    EXPECT_EQ(empty.path, file("performance-report.txt"));
    const std::string before = contents(empty.path);
    EXPECT_NE(before.find("\nUse the terminal or scroll through a conversation to collect samples.\n"
                          "\nQUOR memory footprint   |   At startup 100.0 MiB   |   Current 100.0 MiB"
                          "   |   Process lifetime peak 100.0 MiB\n"),
              std::string::npos)
        << before;
    EXPECT_TRUE(before.ends_with("performance.jsonl files hold one-minute distributions by build.\n"));

    // These three samples are 400 s old when the second report is made, which puts them in the
    // previous five minutes.
    metrics.record(M::terminalWrite, 0.25);
    metrics.record(M::terminalWrite, 5000);
    metrics.record(M::workspacePatchBytes, 2048);
    metrics.flush();
    {
        // The lock is released at the end of this block, before the next record, because reading
        // the clock takes the same mutex.
        std::lock_guard lock(mutex);
        now += 400s;
    }
    // Still in an open window, which counts in the last five minutes.
    metrics.record(M::terminalWrite, 3);
    // Without a footprint the report drops its memory line and the blank line before it.
    setFootprint(std::nullopt);
    const auto report = await([&](auto done) { diagnostics->performanceReportForReview(done); });
    ASSERT_EQ(report.outcome, Outcome::found);
    // The median of 0.25, 3 and 5000 is the 3, shown as its bucket's bound of 4.00 ms. Among the
    // last five minutes 3 is the only sample, so the bound is cut to that maximum, 3.00 ms. The
    // size metric has no recent sample and shows a dash. The exact match also proves that the
    // earlier report's text was replaced.
    EXPECT_EQ(contents(report.path),
              "QUOR performance since launch\n"
              "Build " + WorkspaceDiagnostics::build() + "\n"
              "\n"
              "Stage   |   Samples   |   Median ≤   |   95th percentile ≤   |   Slowest or largest   |   "
              "Last 5 min p95 ≤ (samples)   |   Previous 5 min p95 ≤ (samples)\n"
              "Terminal write acknowledgment   |   3   |   4.00 ms   |   5000.00 ms   |   5000.00 ms   |   "
              "3.00 ms (1)   |   5000.00 ms (2)\n"
              "Incremental workspace response   |   1   |   2048 bytes   |   2048 bytes   |   2048 bytes   |   "
              "—   |   2048 bytes (1)\n"
              "\n"
              "Key event delay measures the time until QUOR starts handling a key. Terminal write ends "
              "at the router acknowledgment.\n"
              "Chat scroll and paint measure work on the app’s UI thread. Workspace sizes are complete "
              "RPC responses.\n"
              "QUOR automatically records slow interactions in slowdowns.jsonl. The neighboring "
              "performance.jsonl files hold one-minute distributions by build.\n");
}

TEST_F(Performance, AReportThatCannotBeWrittenFails) {
    fs::create_directories(dir.path + "/logs");
    // The report's name now leads to a directory, which cannot be written as a file; the answer
    // must be failed, not a path.
    fs::create_symlink("/tmp", file("performance-report.txt"));
    EXPECT_EQ(await([&](auto done) { diagnostics->performanceReportForReview(done); }).outcome,
              Outcome::failed);
}

TEST(BuildIdentity, NamesVersionBuildAndProgram) {
    // The 16 hex digits are optional because a program may carry no build id note.
    EXPECT_TRUE(std::regex_match(WorkspaceDiagnostics::build(),
                                 std::regex(R"([^ ]+ \([^ )]+\)( [0-9a-f]{16})?)")))
        << WorkspaceDiagnostics::build();
    // Reads the real process, so the test can only check relations: some memory is in use, and the
    // peak is no lower than the current size.
    const auto footprint = WorkspaceDiagnostics::readMemoryFootprint();
    ASSERT_TRUE(footprint);
    EXPECT_GT(footprint->current, 0);
    EXPECT_GE(footprint->peak, footprint->current);
}

void touch(const std::string& path, std::time_t modified) {
    // The temporary stream closes at the end of this statement, before utimes runs; a later write
    // would put the modification time back to now.
    std::ofstream(path) << "report";
    const timeval times[2] = {{modified, 0}, {modified, 0}};
    ::utimes(path.c_str(), times);
}

TEST(CrashReports, TheNewestCandidateWins) {
    TempDir user, system;
    fs::create_directories(system.path + "/Retired");
    const std::time_t t = 1700000000;
    // Two names that count, one with a dash and .ips, one with an underscore and .hang. The second
    // is 10 s newer and should win.
    touch(user.path + "/QuorApp-2026-03-01-101500.ips", t + 10);
    touch(user.path + "/QuorApp_2026-03-02-090000_host.hang", t + 20);
    // Not candidates, however new.
    for (const char* name : {"QuorApp-2026-03-01-101500.crash", "QuorApp_x.ips", "quorapp_x.crash",
                             ".QuorApp_hidden.crash", "QuorApp_x"})
        touch(user.path + "/" + name, t + 100);
    // A directory with a fitting name is not a report.
    fs::create_directory(user.path + "/QuorApp_folder.crash");
    touch(system.path + "/QuorApp_linked-target.txt", t + 200);
    // The link's name fits and its target is the newest file so far, yet a symbolic link is not
    // taken as a report.
    fs::create_symlink(system.path + "/QuorApp_linked-target.txt", user.path + "/QuorApp_link.crash");

    auto found = WorkspaceDiagnostics::newestCrashReport({user.path, system.path});
    ASSERT_EQ(found.outcome, Outcome::found);
    EXPECT_EQ(found.path, user.path + "/QuorApp_2026-03-02-090000_host.hang");

    // The Retired subfolder is searched too, and its file at t + 30 beats the earlier winner at t
    // + 20.
    touch(system.path + "/Retired/QuorApp_2026-03-03-000000.spin", t + 30);
    found = WorkspaceDiagnostics::newestCrashReport({user.path, system.path});
    EXPECT_EQ(found.path, system.path + "/Retired/QuorApp_2026-03-03-000000.spin");

    // A linked folder is not searched.
    TempDir other;
    fs::create_directory_symlink(system.path, other.path + "/linked");
    // The folder behind the link does hold a report, so the answer none shows that the link itself
    // was not followed.
    EXPECT_EQ(WorkspaceDiagnostics::newestCrashReport({other.path + "/linked"}).outcome, Outcome::none);
}

TEST(CrashReports, MissingOrUnreadableFoldersAreNoReport) {
    TempDir dir;
    fs::create_directory(dir.path + "/closed");
    // Written before the folder is closed, as it could not be created afterwards. The mode is
    // restored later so that TempDir can delete the contents.
    touch(dir.path + "/closed/QuorApp_x.crash", 1700000000);
    ::chmod((dir.path + "/closed").c_str(), 0);
    // A folder that is missing or cannot be opened counts as holding no reports and raises no
    // error.
    const auto found = WorkspaceDiagnostics::newestCrashReport({dir.path + "/missing", dir.path + "/closed"});
    ::chmod((dir.path + "/closed").c_str(), 0700);
    // Root may read the closed folder all the same.
    if (::geteuid() != 0) {
        EXPECT_EQ(found.outcome, Outcome::none);
    }
    // A file where a folder should be is not a folder of reports either.
    touch(dir.path + "/plain", 1700000000);
    EXPECT_EQ(WorkspaceDiagnostics::newestCrashReport({dir.path + "/plain"}).outcome, Outcome::none);
}

TEST(ReviewFiles, TheRoundTripLogIsMadeWhenMissingAndKept) {
    TempDir dir;
    // Neither state nor QUOR exists yet; asking for the log has to create both along with an empty
    // file.
    auto diagnostics = std::make_shared<WorkspaceDiagnostics>(dir.path + "/state/QUOR");
    auto file = await([&](auto done) { diagnostics->fileForReview(done); });
    ASSERT_EQ(file.outcome, Outcome::found);
    EXPECT_EQ(file.path, dir.path + "/state/QUOR/workspace.jsonl");
    EXPECT_EQ(contents(file.path), "");
    // Owner only, with no access for group or others.
    EXPECT_EQ(fs::status(dir.path + "/state/QUOR").permissions(), fs::perms::owner_all);

    diagnostics->recordRoundTrip({"daemon.ping", WorkspaceDiagnostics::Transport::socket, "ok"},
                                 std::chrono::system_clock::now(), 2);
    file = await([&](auto done) { diagnostics->fileForReview(done); });
    // The second request returns the log with the recorded line in it instead of starting an empty
    // one.
    EXPECT_EQ(lines(file.path).size(), 1u);

    TempDir linked;
    // The log folder itself is a symbolic link here, and the request fails although the target
    // exists and is writable.
    fs::create_symlink(dir.path + "/state/QUOR", linked.path + "/QUOR");
    auto refused = std::make_shared<WorkspaceDiagnostics>(linked.path + "/QUOR");
    EXPECT_EQ(await([&](auto done) { refused->fileForReview(done); }).outcome, Outcome::failed);
}

// Runs in the forked child and never returns. Exit codes 3 and 4 mark a handler that was not
// installed and a signal that did not kill; neither passes for a death by signal.
void crashWith(const std::string& logs, int signal) {
    // A core size of zero keeps the deliberate crashes from leaving core files behind.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (!installCrashHandler(logs)) std::_Exit(3);
    ::raise(signal);
    // _Exit runs no destructors or exit handlers, so the child does not tear down what it shares
    // with the test.
    std::_Exit(4);
}

TEST(CrashHandler, AFaultLeavesAReportTheLookupFinds) {
    // Forked where it stands, so the child writes into this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    TempDir dir;
    const std::string logs = dir.path + "/logs";
    for (const int signal : {SIGSEGV, SIGABRT}) {
        // The child must die by the very signal raised, so after writing its report the handler
        // has to let that signal end the process.
        EXPECT_EXIT(crashWith(logs, signal), ::testing::KilledBySignal(signal), "");
    }
    auto diagnostics = std::make_shared<WorkspaceDiagnostics>(logs);
    const auto found = await([&](auto done) { diagnostics->latestCrashReportForReview(done); });
    ASSERT_EQ(found.outcome, Outcome::found);
    // The optional number after the time leaves room for two reports made within the same second,
    // as these two may be.
    EXPECT_TRUE(std::regex_match(fs::path(found.path).filename().string(),
                                 std::regex(R"(QuorApp_\d{4}-\d\d-\d\d-\d{6}(_\d+)?\.crash)")))
        << found.path;
    int reports = 0;
    for (const auto& entry : fs::directory_iterator(logs)) {
        const std::string text = contents(entry.path());
        // Readable and writable by the owner alone.
        EXPECT_EQ(entry.status().permissions(), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_TRUE(text.starts_with("QUOR crashed: SIG")) << text;
        // The child is a fork of this program, so both give the same build text.
        EXPECT_NE(text.find("\nBuild " + WorkspaceDiagnostics::build() + "\n"), std::string::npos);
        EXPECT_NE(text.find("Backtrace:\n"), std::string::npos);
        ++reports;
    }
    // One report for each of the two signals: the second crash must not overwrite the first.
    EXPECT_EQ(reports, 2);
}

}  // namespace
}  // namespace quorlex::diagnostics
