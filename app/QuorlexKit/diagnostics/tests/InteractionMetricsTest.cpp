// Histograms (bucket bounds, percentiles, merging) and the recorder's windows, recent list and
// report periods, on a clock of the test's own.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>

#include "diagnostics/InteractionMetrics.hpp"

namespace quorlex::diagnostics {
namespace {

using namespace std::chrono_literals;
using M = InteractionMetric;

TEST(InteractionHistogram, SamplesLandInTheirBuckets) {
    // Bucket bounds are inclusive: 0.25 stays in bucket 0 while 0.26 moves to bucket 1, and 5000
    // is the last value of bucket 14. Whatever lies above goes to bucket 15. Byte metrics have
    // bounds of their own but the same 16 buckets.
    const struct {
        M metric;
        double value;
        std::size_t bucket;
    } cases[] = {
        {M::terminalWrite, 0, 0},
        {M::terminalWrite, -0.0, 0},
        {M::terminalWrite, 0.25, 0},
        {M::terminalWrite, 0.26, 1},
        {M::terminalWrite, 33, 7},
        {M::terminalWrite, 5000, 14},
        {M::terminalWrite, 5000.001, 15},
        {M::workspaceFullBytes, 128, 0},
        {M::workspaceAckBytes, 2000000, 14},
        {M::workspacePatchBytes, 4194305, 15},
    };
    for (const auto& c : cases) {
        // A fresh histogram for each case, so a count of 1 in the expected bucket accounts for the
        // whole sample.
        InteractionHistogram h;
        h.add(c.value, c.metric);
        EXPECT_EQ(h.buckets[c.bucket], 1) << c.value;
        EXPECT_EQ(h.count, 1);
    }
}

TEST(InteractionHistogram, PercentilesAreUpperBounds) {
    // 95 percent of 20 samples is 19, and the 19 samples of 3 fill that rank, so the single 400
    // does not move the result. The answer is 4, the upper bound of the bucket holding 3, not the
    // sample itself.
    InteractionHistogram mostlyFast;
    for (int i = 0; i < 19; ++i) mostlyFast.add(3, M::terminalWrite);
    mostlyFast.add(400, M::terminalWrite);
    EXPECT_EQ(mostlyFast.percentile(0.95, M::terminalWrite), 4);
    EXPECT_EQ(mostlyFast.percentile(0.5, M::terminalWrite), 4);

    InteractionHistogram slow;
    for (int i = 0; i < 20; ++i) slow.add(400, M::terminalWrite);
    EXPECT_EQ(slow.percentile(0.95, M::terminalWrite), 400);
    // An empty histogram answers 0.
    EXPECT_EQ(InteractionHistogram{}.percentile(0.95, M::terminalWrite), 0);
    // 9000 lies past the last bound of 5000, so the largest sample stands in for a bound.
    InteractionHistogram beyond;
    beyond.add(9000, M::terminalWrite);
    EXPECT_EQ(beyond.percentile(0.5, M::terminalWrite), 9000);

    InteractionHistogram merged = mostlyFast;
    merged.merge(beyond);
    EXPECT_EQ(merged.count, 21);
    EXPECT_EQ(merged.maximum, 9000);
    // Equality after a trip through JSON text shows that counts, buckets and maximum all survive
    // it.
    EXPECT_EQ(InteractionHistogram::fromJson(Json::parse(merged.toJson().dump())), merged);
}

// A recorder on a settable clock, with a short window and a sink that keeps what it is given.
struct Recorder {
    struct Window {
        WallClock::time_point start, end;
        MetricHistograms samples;
    };

    Recorder()
        : metrics(InteractionMetrics::Timing{[this] {
                                                 // The clock may be read from another thread than the
                                                 // test's, so it shares the lock with advance().
                                                 std::lock_guard lock(mutex);
                                                 return now;
                                             },
                                             150ms}) {}

    void attach() {
        metrics.attach([this](auto start, auto end, const MetricHistograms& samples) {
            // The samples arrive by reference, so the window stores its own copy.
            std::lock_guard lock(mutex);
            windows.push_back({start, end, samples});
        });
    }
    void advance(std::chrono::seconds by) {
        std::lock_guard lock(mutex);
        now += by;
    }
    // Returns a copy made under the lock, which the test can read while the sink goes on adding.
    std::vector<Window> flushed() {
        std::lock_guard lock(mutex);
        return windows;
    }

    std::mutex mutex;
    WallClock::time_point now = WallClock::time_point(std::chrono::hours(24 * 365 * 50));
    std::vector<Window> windows;
    // Declared last and so destroyed first, while the mutex, clock and window list its callbacks
    // use still exist.
    InteractionMetrics metrics;
};

TEST(InteractionMetrics, DropsSamplesUntilASinkIsAttached) {
    Recorder r;
    r.metrics.record(M::terminalWrite, 3);
    EXPECT_TRUE(r.metrics.snapshot(r.now).all.empty());
    r.attach();
    // NaN, infinity and negative values are ignored even with a sink attached.
    for (double ignored : {std::nan(""), std::numeric_limits<double>::infinity(), -1.0})
        r.metrics.record(M::terminalWrite, ignored);
    EXPECT_TRUE(r.metrics.snapshot(r.now).all.empty());
    // One backlog wait is counted under inputQueueWait as well.
    r.metrics.record(M::inputBacklogWait, 7);
    const auto all = r.metrics.snapshot(r.now).all;
    EXPECT_EQ(all.at(M::inputBacklogWait).count, 1);
    EXPECT_EQ(all.at(M::inputQueueWait).count, 1);
}

TEST(InteractionMetrics, AWindowIsHandedOnOnceItIsOld) {
    Recorder r;
    r.attach();
    const auto first = r.now;
    r.metrics.record(M::terminalFrameRead, 2);
    r.advance(5s);
    r.metrics.record(M::terminalFrameRead, 4);
    // The 150 ms window runs on real time, not on the settable clock, so the test has to sleep
    // past it.
    std::this_thread::sleep_for(400ms);
    const auto windows = r.flushed();
    ASSERT_EQ(windows.size(), 1u);
    // The window starts at its first sample and ends at the clock's time when it is handed on,
    // here 5 s later.
    EXPECT_EQ(windows[0].start, first);
    EXPECT_EQ(windows[0].end, r.now);
    EXPECT_EQ(windows[0].samples.at(M::terminalFrameRead).count, 2);

    // A flush hands the open window on at once; its timer then finds nothing.
    r.metrics.record(M::historyRead, 1);
    r.metrics.flush();
    // Long enough for the 150 ms timer of the flushed window to have run; a second hand-over would
    // make three windows.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(r.flushed().size(), 2u);
    EXPECT_EQ(r.metrics.snapshot(r.now).all.at(M::terminalFrameRead).count, 2);
}

TEST(InteractionMetrics, KeepsTenRecentWindowsAndSplitsThemInFiveMinutes) {
    Recorder r;
    r.attach();
    // With the start as 0, the windows end at 0, 20, … 200 s and the clock stops at 220 s. The
    // recent list keeps the last ten, 20 to 200, while the total still counts all eleven.
    for (int i = 0; i < 11; ++i) {
        r.metrics.record(M::boardRead, 1);
        r.metrics.flush();
        r.advance(20s);
    }
    auto periods = r.metrics.snapshot(r.now);
    EXPECT_EQ(periods.all.at(M::boardRead).count, 11);
    EXPECT_EQ(periods.lastFive.at(M::boardRead).count, 10);
    EXPECT_TRUE(periods.previousFive.empty());

    // At 520 s the five-minute boundary is 220 s, so all ten windows fall in the previous period.
    r.advance(300s);
    periods = r.metrics.snapshot(r.now);
    EXPECT_FALSE(periods.lastFive.count(M::boardRead));
    EXPECT_EQ(periods.previousFive.at(M::boardRead).count, 10);
    // A window flushed now removes those that ended 600 s or more before it: six of the ten.
    r.advance(200s);
    // At 720 s the limit is 120 s: the windows ending at 20 to 120 go, and those at 140, 160, 180
    // and 200 remain.
    r.metrics.record(M::boardRead, 1);
    r.metrics.flush();
    periods = r.metrics.snapshot(r.now);
    EXPECT_EQ(periods.lastFive.at(M::boardRead).count, 1);
    EXPECT_EQ(periods.previousFive.at(M::boardRead).count, 4);

    // An open window counts in the last five minutes.
    r.metrics.record(M::chatDraw, 1);
    EXPECT_EQ(r.metrics.snapshot(r.now).lastFive.at(M::chatDraw).count, 1);
}

}  // namespace
}  // namespace quorlex::diagnostics
