// Which samples open or extend an incident (thresholds and the repeated-delay rule), the
// six-second ring behind its timeline, and the incident's way through the metrics to its sink.
#include <gtest/gtest.h>

#include <mutex>

#include "diagnostics/InteractionMetrics.hpp"
#include "diagnostics/SlowdownRecorder.hpp"

namespace quorlex::diagnostics {
namespace {

using namespace std::chrono_literals;
using M = InteractionMetric;
using Counter = SlowdownRecorder::Counter;

// 1700000000 seconds after the epoch is 2023-11-14T22:13:20 UTC, the text the incident's JSON must
// show.
const auto wallTime = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));

TEST(SlowdownRecorder, ThresholdsAndRepeatedDelays) {
    struct Sample {
        M metric;
        double value;
        // Place on the recorder's own scale of seconds. The wall time passed along is the same for
        // every sample, so this value alone spaces them.
        double at;
    };
    // Three delays of 30 at 10.0, 10.4 and 10.9 span 0.9 s and open at the third; at 10.0, 10.6
    // and 11.5 they span 1.5 s and do not. With 24.9, 25 and 25 only two reach half of 50, so the
    // third sample finds too few.
    const struct {
        const char* name;
        std::vector<Sample> samples;
        // What each sample returns.
        std::vector<bool> opened;
    } cases[] = {
        {"key delay at its threshold", {{M::keyEventDelay, 50, 1}}, {true}},
        {"key delay just below", {{M::keyEventDelay, 49.9, 1}}, {false}},
        {"three moderate key delays within a second",
         {{M::keyEventDelay, 30, 10.0}, {M::keyEventDelay, 30, 10.4}, {M::keyEventDelay, 30, 10.9}},
         {false, false, true}},
        {"three spread over more than a second",
         {{M::keyEventDelay, 30, 10.0}, {M::keyEventDelay, 30, 10.6}, {M::keyEventDelay, 30, 11.5}},
         {false, false, false}},
        {"a fourth extends, dropping the oldest",
         {{M::keyEventDelay, 30, 10.0},
          {M::keyEventDelay, 30, 10.4},
          {M::keyEventDelay, 30, 10.9},
          {M::keyEventDelay, 30, 11.0}},
         {false, false, true, false}},
        {"samples below half the threshold are not remembered",
         {{M::keyEventDelay, 24.9, 1.0}, {M::keyEventDelay, 25, 1.1}, {M::keyEventDelay, 25, 1.2}},
         {false, false, false}},
        {"frames repeat at half of 100",
         {{M::keyToChangedFrame, 50, 3.0}, {M::keyToChangedFrame, 60, 3.1}, {M::keyToChangedFrame, 70, 3.2}},
         {false, false, true}},
        {"main thread busy", {{M::mainThreadBusy, 249, 1}, {M::mainThreadBusy, 250, 1}}, {false, true}},
        {"no rule of repeats for chat drawing",
         {{M::chatDraw, 40, 1.0}, {M::chatDraw, 40, 1.1}, {M::chatDraw, 40, 1.2}},
         {false, false, false}},
        {"decoding never opens one", {{M::workspaceDecode, 10000, 1}}, {false}},
    };
    for (const auto& c : cases) {
        // A new recorder per row, so that no remembered delay or open incident reaches the next
        // one.
        SlowdownRecorder recorder;
        // The index runs over samples and also reads opened, so both lists of a row need the same
        // length.
        for (std::size_t i = 0; i < c.samples.size(); ++i) {
            const Sample& s = c.samples[i];
            EXPECT_EQ(recorder.record(s.metric, s.value, s.at, wallTime), c.opened[i])
                << c.name << ", sample " << i;
        }
    }
}

TEST(SlowdownRecorder, AnIncidentCarriesItsTriggersAndTheSecondsAroundIt) {
    SlowdownRecorder recorder;
    recorder.surface = AppSection::board;
    EXPECT_FALSE(recorder.takeIncident());
    // Second 95 sits in the slot of second 101, which nothing reaches afterwards.
    recorder.record(M::terminalFrameRead, 2, 95.5, wallTime);
    // Decoding opens nothing, however long, but is still kept as a stage: second 96 is 4 before
    // the trigger's second 100.
    recorder.record(M::workspaceDecode, 10000, 96.2, wallTime);
    // Counts add up within a whole second, so these three become one entry of 3 at second -1.
    recorder.count(Counter::terminalFrames, 1, 99.1);
    recorder.count(Counter::terminalFrames, 1, 99.5);
    recorder.count(Counter::terminalFrames, 1, 99.9);
    // 120 opens the incident. Surface, trigger and second 0 are fixed by this sample, which is why
    // the change to agents below does not show in the JSON.
    EXPECT_TRUE(recorder.record(M::terminalWrite, 120, 100.7, wallTime));
    recorder.surface = AppSection::agents;
    // Both samples join the open incident, so they return false and only raise its trigger counts
    // and maxima.
    EXPECT_FALSE(recorder.record(M::chatDraw, 80, 100.9, wallTime));
    EXPECT_FALSE(recorder.record(M::terminalWrite, 150, 100.95, wallTime));

    const auto incident = recorder.takeIncident();
    ASSERT_TRUE(incident);
    EXPECT_FALSE(recorder.takeIncident());
    const Json json = Json::parse(incident->toJson().dump());
    EXPECT_EQ(json["time"], "2023-11-14T22:13:20Z");
    EXPECT_EQ(json["surface"], "board");
    EXPECT_EQ(json["trigger"], "terminalWrite");
    // 120 and 150 give terminalWrite a count of 2 and a maximum of 150. The decode is absent
    // because it is not a trigger.
    EXPECT_EQ(json["triggers"], Json::parse(R"({"terminalWrite":{"count":2,"maximum":150.0},
                                                "chatDraw":{"count":1,"maximum":80.0}})"));
    // Seconds -4, -1 and 0. The empty seconds 97 and 98 get no entry, and second 95 is left out
    // although its slot was not overwritten.
    ASSERT_EQ(json["timeline"].size(), 3u);
    EXPECT_EQ(json["timeline"][0], Json::parse(R"({"second":-4,"counters":{},
        "stages":{"workspaceDecode":{"count":1,"maximum":10000.0}}})"));
    EXPECT_EQ(json["timeline"][1], Json::parse(R"({"second":-1,"stages":{},
        "counters":{"terminalFrames":3}})"));
    EXPECT_EQ(json["timeline"][2]["second"], 0);
    // This sample came at 100.9, after the opening at 100.7, so the timeline also takes in what
    // follows the trigger.
    EXPECT_EQ(json["timeline"][2]["stages"]["chatDraw"]["count"], 1);

    // Seconds 5 and 11 share a slot: the later one replaces the earlier one's stages.
    recorder.record(M::chatScroll, 10, 5.9, wallTime);
    // 5 and 11 both leave 5 when divided by 6. The 300 opens a new incident, which works because
    // the previous one was taken.
    recorder.record(M::mainThreadBusy, 300, 11.2, wallTime);
    const auto next = recorder.takeIncident();
    ASSERT_TRUE(next);
    ASSERT_EQ(next->timeline.size(), 1u);
    EXPECT_EQ(next->timeline[0].second, 0);
    EXPECT_FALSE(next->timeline[0].stages.contains(M::chatScroll));
}

// Metrics on a settable wall clock and uptime, keeping what reaches their sinks in order.
struct Metrics {
    Metrics()
        : metrics(InteractionMetrics::Timing{[this] { return clock(); }, 60000ms,
                                             [this] {
                                                 std::lock_guard lock(mutex);
                                                 return uptime;
                                             },
                                             100ms}) {}
    WallClock::time_point clock() {
        std::lock_guard lock(mutex);
        return now;
    }
    void attach() {
        metrics.attach(
            [this](auto, auto, const MetricHistograms&) {
                std::lock_guard lock(mutex);
                handed.push_back("window");
            },
            [this](const SlowdownRecorder::Incident& incident) {
                std::lock_guard lock(mutex);
                handed.push_back("incident");
                incidents.push_back(incident);
            });
    }
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex);
        return handed;
    }

    // The incident arrives while the test thread sleeps, so the callbacks run on another thread.
    // The lock is not recursive: do not hold it while calling into metrics, whose callbacks take
    // it.
    std::mutex mutex;
    WallClock::time_point now = wallTime;
    // Stays the same for the whole test, so all samples fall into second 500 and the timeline has
    // a single entry.
    double uptime = 500.3;
    std::vector<std::string> handed;
    std::vector<SlowdownRecorder::Incident> incidents;
    // Must stay the last member: it is built after the fields its callbacks use and destroyed
    // before them.
    InteractionMetrics metrics;
};

TEST(SlowdownIncidents, AreHandedOnAfterTheirDelayAndBeforeTheWindowOnFlush) {
    Metrics m;
    m.metrics.count(Counter::radozuChanges, 1);
    // Long enough to open an incident, but with no sink attached it must leave nothing behind.
    m.metrics.record(M::mainThreadBusy, 900);
    m.attach();
    m.metrics.setSurface(AppSection::devices);
    m.metrics.count(Counter::radozuChanges, 2);
    m.metrics.record(M::mainThreadBusy, 900);
    // Four times the 100 ms delay, yet far below the 60000 ms, so an incident is expected here and
    // no window.
    std::this_thread::sleep_for(400ms);
    ASSERT_EQ(m.seen(), std::vector<std::string>{"incident"});
    // Both lists are filled under one lock, so once seen() shows the incident its entry is there
    // to read.
    EXPECT_EQ(m.incidents[0].surface, AppSection::devices);
    ASSERT_EQ(m.incidents[0].timeline.size(), 1u);
    // The count before the sinks were attached was dropped.
    EXPECT_EQ(m.incidents[0].timeline[0].counters.at(Counter::radozuChanges), 2);

    // A quit while an incident is pending writes it first, then the window.
    m.metrics.record(M::chatDraw, 70);
    // Called right after the record, before the 100 ms are over, so the incident has to be handed
    // on by the flush itself.
    m.metrics.flush();
    EXPECT_EQ(m.seen(), (std::vector<std::string>{"incident", "incident", "window"}));
    // Lets the delay of the flushed incident run out: it must not be handed on a second time.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(m.seen().size(), 3u);
}

}  // namespace
}  // namespace quorlex::diagnostics
