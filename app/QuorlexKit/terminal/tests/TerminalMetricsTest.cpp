// What the live terminal records in the interaction metrics: the delay of a stamped key, the
// time to apply a frame, the frame that answered the key, and per second the frames painted
// and the rows they redrew.
#include <QCoreApplication>
#include <time.h>

#include <QKeyEvent>
#include <gtest/gtest.h>

#include "diagnostics/InteractionMetrics.hpp"
#include "terminal/LiveTerminalCoordinator.hpp"
#include "terminal/tests/TerminalTestApp.hpp"

namespace quorlex::terminal {
namespace {

using diagnostics::InteractionMetric;
using diagnostics::InteractionMetrics;
using Counter = diagnostics::SlowdownRecorder::Counter;

std::uint32_t monotonicMilliseconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000u);
}

SessionSnapshot frameWith(const std::string& tail, std::uint64_t offset) {
    SessionSnapshot s;
    s.id = "s1";
    s.startedAt = 10;
    s.pid = 7;
    s.ptyTail = tail;
    s.frameRange = TerminalFrameRange{{"run", offset, 1, true}, {}, {}, {}};
    return s;
}

std::int64_t samples(InteractionMetric metric) {
    const auto all = InteractionMetrics::shared().snapshot(std::chrono::system_clock::now()).all;
    const auto found = all.find(metric);
    return found == all.end() ? 0 : found->second.count;
}

std::vector<diagnostics::SlowdownRecorder::Incident> incidents;

void attachSinks() {
    InteractionMetrics::shared().attach([](auto, auto, const auto&) {},
                                        [](const auto& incident) { incidents.push_back(incident); });
}

std::int64_t counted(const diagnostics::SlowdownRecorder::Incident& incident, Counter counter) {
    std::int64_t total = 0;
    for (const auto& second : incident.timeline)
        if (const auto c = second.counters.find(counter); c != second.counters.end()) total += c->second;
    return total;
}

TEST(TerminalMetrics, AStampedKeyAndTheFrameThatAnswersItAreRecorded) {
    testing::app();
    attachSinks();
    SessionTerminalCanvas canvas;
    canvas.resize(640, 400);
    canvas.show();
    QApplication::setActiveWindow(&canvas);
    canvas.setFocus();
    LiveTerminalCoordinator coordinator(canvas);
    coordinator.bind(frameWith("", 0), nullptr, 0);
    LiveTerminalInputs inputs;
    inputs.onInput = [](std::string) {};
    inputs.onOperatorInput = [](std::string, auto, std::function<void()> taken) { taken(); };
    coordinator.setInputHandlers(inputs);
    coordinator.paint(frameWith("$ ", 2));

    const auto keys = samples(InteractionMetric::keyEventDelay);
    const auto applied = samples(InteractionMetric::terminalApply);
    const auto answered = samples(InteractionMetric::keyToChangedFrame);
    // Stamped 60 ms ago by the window system's clock: slow enough to open an incident.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    key.setTimestamp(monotonicMilliseconds() - 60);
    QApplication::sendEvent(&canvas, &key);
    EXPECT_EQ(samples(InteractionMetric::keyEventDelay), keys + 1);
    ASSERT_TRUE(canvas.awaitingChangedFrame()) << "the key waits for its frame";
    coordinator.paint(frameWith("$ a", 3));
    EXPECT_EQ(samples(InteractionMetric::terminalApply), applied + 1);
    EXPECT_FALSE(canvas.awaitingChangedFrame());
    if (canvas.hasFocus() && canvas.isActiveWindow()) {
        EXPECT_EQ(samples(InteractionMetric::keyToChangedFrame), answered + 1);
    }

    // An unstamped key (a synthetic one) has no delay to record.
    QKeyEvent unstamped(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    QApplication::sendEvent(&canvas, &unstamped);
    EXPECT_EQ(samples(InteractionMetric::keyEventDelay), keys + 1);

    InteractionMetrics::shared().flush();
    ASSERT_FALSE(incidents.empty());
    EXPECT_GE(counted(incidents.back(), Counter::terminalFrames), 1);
    EXPECT_GE(counted(incidents.back(), Counter::invalidatedRows), 1);
    coordinator.detach();
}

// A painted frame adds each row it invalidated once, however often the emulator marked it, and
// a full redraw adds the screen's rows; rows marked outside a frame add nothing.
TEST(TerminalMetrics, APaintedFrameCountsItsRowsOnce) {
    testing::app();
    attachSinks();
    SessionTerminalCanvas canvas;
    canvas.resize(640, 400);
    canvas.show();
    // An incident's timeline holds the seconds before it, other tests' frames too: what it held
    // before these frames is the base.
    QCoreApplication::processEvents();
    InteractionMetrics::shared().record(InteractionMetric::keyEventDelay, 500);
    InteractionMetrics::shared().flush();
    ASSERT_FALSE(incidents.empty());
    const auto before = counted(incidents.back(), Counter::invalidatedRows);
    incidents.clear();
    InteractionMetrics::shared().record(InteractionMetric::keyEventDelay, 500);

    // The first frame paints the whole screen.
    const auto rows = static_cast<std::int64_t>(canvas.terminal().rows());
    canvas.replaying = true;
    canvas.feedEngine("$ ");
    canvas.finishPaint(Redraw::full);
    canvas.feedEngine("a");
    canvas.feedEngine("b");
    canvas.feedEngine("\r\nc");
    canvas.finishPaint(Redraw::partial);
    canvas.replaying = false;
    canvas.feedEngine("\r\nd");  // straight to the view, not a frame
    canvas.replaying = true;
    canvas.feedEngine("e");
    canvas.finishPaint(Redraw::full);
    canvas.replaying = false;

    InteractionMetrics::shared().flush();
    ASSERT_FALSE(incidents.empty());
    EXPECT_EQ(counted(incidents.back(), Counter::invalidatedRows) - before, 2 + 2 * rows);
}

// A view given another session clears its screen, but applied no frame: no rows, no frame.
TEST(TerminalMetrics, AnotherSessionsClearedScreenCountsNoRows) {
    testing::app();
    attachSinks();
    SessionTerminalCanvas canvas;
    canvas.resize(640, 400);
    canvas.show();
    LiveTerminalCoordinator coordinator(canvas);
    coordinator.bind(frameWith("", 0), nullptr, 0);
    coordinator.paint(frameWith("$ ls", 4));
    QCoreApplication::processEvents();
    InteractionMetrics::shared().record(InteractionMetric::keyEventDelay, 500);
    InteractionMetrics::shared().flush();
    ASSERT_FALSE(incidents.empty());
    const auto rowsBefore = counted(incidents.back(), Counter::invalidatedRows);
    const auto framesBefore = counted(incidents.back(), Counter::terminalFrames);
    incidents.clear();
    InteractionMetrics::shared().record(InteractionMetric::keyEventDelay, 500);

    SessionSnapshot other = frameWith("", 0);
    other.id = "s2";
    coordinator.bind(other, nullptr, 0);

    InteractionMetrics::shared().flush();
    ASSERT_FALSE(incidents.empty());
    EXPECT_EQ(counted(incidents.back(), Counter::invalidatedRows), rowsBefore);
    EXPECT_EQ(counted(incidents.back(), Counter::terminalFrames), framesBefore);
    coordinator.detach();
}

}  // namespace
}  // namespace quorlex::terminal
