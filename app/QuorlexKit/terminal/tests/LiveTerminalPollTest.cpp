// The poll loop on a fake clock: the fit of a reported grid, the pauses after output, while
// idle and after input, counted from the start of the read before them, the pull of the next
// fetch to 8 ms after an acknowledged input, a refused resize retried no sooner than 3 s later,
// every typed key ending the pause it falls into, and the ends of the loop.
#include <gtest/gtest.h>

#include "client/CancellableSleep.hpp"
#include "model/QuorRPCError.hpp"
#include "terminal/LiveTerminalCoordinator.hpp"
#include "terminal/tests/TerminalTestApp.hpp"

namespace quorlex::terminal {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

// Time moves only by the loop's own waits (and by fetches the test says take time); every
// wait still yields to the event loop once.
class FakeClock : public TerminalPollClock {
  public:
    Instant now() const override { return now_; }
    QCoro::Task<void> sleepFor(std::chrono::nanoseconds duration,
                               client::CancellationToken cancel) override {
        waits.push_back(std::chrono::round<Ms>(duration));
        now_ += duration;
        // A held wait lasts until it is cancelled.
        const bool held = holdWaits;
        if (held) ++heldWaits;
        try {
            co_await client::sleepFor(held ? Ms(std::chrono::hours(1)) : 0ms, std::move(cancel));
        } catch (const client::Cancelled&) {
        }
    }
    void advance(std::chrono::nanoseconds by) { now_ += by; }
    Ms sinceStart() const { return std::chrono::round<Ms>(now_ - Instant{}); }

    std::vector<Ms> waits;
    bool holdWaits = false;
    int heldWaits = 0;

  private:
    Instant now_{};
};

SessionSnapshot frameAt(std::uint64_t offset) {
    SessionSnapshot s;
    s.id = "s1";
    s.startedAt = 10;
    s.pid = 7;
    s.ptyTail = std::string(offset, 'o');
    s.frameRange = TerminalFrameRange{{"run", offset, 1, true}, {}, {}, {}};
    return s;
}

class PollLoop : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { testing::app(); }
    void SetUp() override {
        canvas.resize(640, 400);
        LiveTerminalInputs inputs;
        inputs.onInput = [this](std::string text) { plain.push_back(text); };
        inputs.onOperatorInput = [this](std::string text, auto, std::function<void()> taken) {
            typed.push_back(text);
            acks.push_back(std::move(taken));
        };
        coordinator.bind(frameAt(0), nullptr, 0);
        coordinator.setInputHandlers(inputs);
    }
    void TearDown() override {
        coordinator.detach();
        EXPECT_TRUE(testing::spinUntil([] { return LiveTerminalCoordinator::runningLoops() == 0; }));
    }

    // Starts the loop and runs it until `fetches` fetches were made.
    void run(int fetches) {
        coordinator.startPolling(frameAt(0), [this] { return fetch(); },
                                 [this](int cols, int rows) { return resize(cols, rows); });
        ASSERT_TRUE(testing::spinUntil([&] { return fetchCount >= fetches || !coordinator.isPolling(); }));
    }

    QCoro::Task<SessionSnapshot> fetch() {
        ++fetchCount;
        if (onFetch) onFetch(fetchCount);
        co_await client::sleepFor(0ms);
        // A copy: a returned member would be moved from.
        SessionSnapshot sent = reply;
        co_return sent;
    }

    // Sends as the store's input queue does: its drain starts on the next turn.
    QCoro::Task<void> sendNextTurn(std::string text,
                                   std::shared_ptr<std::vector<std::string>> order) {
        co_await client::sleepFor(0ms);
        order->push_back("sent " + text);
    }

    QCoro::Task<void> resize(int cols, int rows) {
        resizes.push_back({clock.sinceStart(), cols, rows});
        co_await client::sleepFor(0ms);
        if (refuseResize) throw QuorRPCError::daemonError("resize_declined", "kept");
        // The program redraws for its new grid.
        reply = frameAt(reply.frameRange->cursor.offset + 1);
    }

    // The pauses after `from`, the waits of the fit's echo wait left out.
    std::vector<Ms> pausesFrom(std::size_t from) const {
        return std::vector<Ms>(clock.waits.begin() + static_cast<long>(from), clock.waits.end());
    }

    struct ResizeCall {
        Ms at;
        int cols, rows;
    };

    FakeClock clock;
    SessionTerminalCanvas canvas;
    LiveTerminalCoordinator coordinator{canvas, clock};
    SessionSnapshot reply = frameAt(1);
    std::function<void(int)> onFetch;
    int fetchCount = 0;
    bool refuseResize = false;
    std::vector<ResizeCall> resizes;
    std::vector<std::string> plain, typed;
    std::vector<std::function<void()>> acks;
};

TEST_F(PollLoop, FitsTheGridThenPollsFastAfterOutputAndSlowWhenIdle) {
    coordinator.viewportChanged(100, 30);
    run(12);
    ASSERT_EQ(resizes.size(), 1u);
    EXPECT_EQ(resizes[0].cols, 100);
    EXPECT_EQ(resizes[0].rows, 30);
    EXPECT_EQ(coordinator.fittedRevision(), coordinator.viewportRevision());
    EXPECT_EQ(coordinator.paintedTail(), frameAt(2).ptyTail);
    EXPECT_TRUE(coordinator.canWrite());
    // The redraw showed at once, so the echo wait did not wait; 0.35 s of output pauses.
    const std::vector<Ms> expected = {60ms, 60ms, 60ms, 60ms, 60ms, 60ms, 400ms, 400ms};
    const auto waits = pausesFrom(0);
    ASSERT_GE(waits.size(), expected.size()) << fetchCount;
    EXPECT_EQ(std::vector<Ms>(waits.begin(), waits.begin() + expected.size()), expected);
}

TEST_F(PollLoop, NothingIsFetchedBeforeTheFirstGridAndItsFitStartsAtOnce) {
    run(0);
    ASSERT_TRUE(testing::spinUntil([&] { return clock.waits.size() >= 3; }));
    EXPECT_EQ(fetchCount, 0);
    EXPECT_EQ(pausesFrom(0)[0], 400ms);
    coordinator.viewportChanged(90, 20);
    ASSERT_TRUE(testing::spinUntil([&] { return resizes.size() == 1; }));
    EXPECT_EQ(resizes[0].cols, 90);

    // A later grid settles 40 ms before it is fitted, and nothing is fetched meanwhile.
    const int before = fetchCount;
    const std::size_t waited = clock.waits.size();
    coordinator.viewportChanged(91, 20);
    ASSERT_TRUE(testing::spinUntil([&] { return resizes.size() == 2; }));
    EXPECT_LE(pausesFrom(waited).front(), 40ms);
    EXPECT_GE(resizes[1].at - resizes[0].at, 40ms);
    EXPECT_EQ(resizes[1].cols, 91);
    EXPECT_GT(fetchCount, before);
}

TEST_F(PollLoop, TypingPollsFastAndAnAcknowledgementPullsTheNextFetchIn) {
    coordinator.viewportChanged(100, 30);
    // At fetch 12 (idle by then) a key is typed; at 14 the store acknowledges it.
    std::size_t typedAt = 0, ackedAt = 0;
    onFetch = [&](int n) {
        if (n == 12) {
            typedAt = clock.waits.size();
            for (int i = 0; i < 10; ++i) coordinator.relay("k", true);
        }
        if (n == 14) {
            ackedAt = clock.waits.size();
            for (auto& ack : acks) ack();
            clock.advance(3ms);
        }
    };
    run(18);
    EXPECT_EQ(typed, std::vector<std::string>(10, "k"));
    EXPECT_TRUE(plain.empty());
    // Ten keys woke the loop once: no pause after the typing fetch, then the fast cadence.
    EXPECT_EQ(clock.waits[typedAt], 25ms);
    // Acknowledged 3 ms before the pause: the pause ends 8 ms after it.
    EXPECT_EQ(clock.waits[ackedAt], 5ms);
    EXPECT_EQ(clock.waits[ackedAt + 1], 25ms);
}

// The first key of a burst wakes the loop; later keys of it end the pause they fall into too,
// so their fetch goes out with them rather than up to 25 ms later.
TEST_F(PollLoop, EveryTypedKeyEndsThePauseItFallsInto) {
    coordinator.viewportChanged(100, 30);
    run(3);
    coordinator.relay("a", true);
    clock.holdWaits = true;
    ASSERT_TRUE(testing::spinUntil([&] { return clock.heldWaits == 1; }));
    EXPECT_EQ(clock.waits.back(), 25ms);
    const int before = fetchCount;
    coordinator.relay("b", true);
    ASSERT_TRUE(testing::spinUntil([&] { return fetchCount > before; }));
    ASSERT_TRUE(testing::spinUntil([&] { return clock.heldWaits == 2; }));
    coordinator.relay("c", true);
    ASSERT_TRUE(testing::spinUntil([&] { return fetchCount > before + 1; }));
    EXPECT_EQ(typed, (std::vector<std::string>{"a", "b", "c"}));
    clock.holdWaits = false;
}

// A key typed into a pause leaves before the fetch it wakes, with a sender that sends on the
// next turn of the event loop as the store's queue does: the echo's frame is then read by a
// request already waiting for it, and the key does not wait behind the fetch's send.
TEST_F(PollLoop, AKeyLeavesBeforeTheFetchItWakes) {
    coordinator.viewportChanged(100, 30);
    run(3);
    clock.holdWaits = true;
    ASSERT_TRUE(testing::spinUntil([&] { return clock.heldWaits == 1; }));
    auto order = std::make_shared<std::vector<std::string>>();
    LiveTerminalInputs inputs;
    inputs.onInput = [](std::string) {};
    inputs.onOperatorInput = [this, order](std::string text, auto, std::function<void()>) {
        sendNextTurn(std::move(text), order);
    };
    coordinator.setInputHandlers(inputs);
    onFetch = [order](int) { order->push_back("fetch"); };
    coordinator.relay("k", true);
    ASSERT_TRUE(testing::spinUntil([&] { return order->size() >= 2; }));
    EXPECT_EQ(*order, (std::vector<std::string>{"sent k", "fetch"}));
    clock.holdWaits = false;
}

// A key sent from inside the enqueue wakes the fetch at once, and still leaves first. The fetch
// comes on the turn after the key's, ahead of anything the key event queued behind it.
TEST_F(PollLoop, AKeyAlreadySentWakesItsFetchAtOnce) {
    coordinator.viewportChanged(100, 30);
    run(3);
    clock.holdWaits = true;
    ASSERT_TRUE(testing::spinUntil([&] { return clock.heldWaits == 1; }));
    auto order = std::make_shared<std::vector<std::string>>();
    LiveTerminalInputs inputs;
    inputs.onInput = [](std::string) {};
    inputs.onOperatorInput = [order](std::string text, auto, std::function<void()>) {
        order->push_back("sent " + text);
    };
    inputs.operatorInputLeavesAtOnce = true;
    coordinator.setInputHandlers(inputs);
    onFetch = [order](int) { order->push_back("fetch"); };
    coordinator.relay("k", true);
    // Queued by the key event after its key: the fetch must not wait behind it.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [order] { order->push_back("queued"); },
        Qt::QueuedConnection);
    ASSERT_TRUE(testing::spinUntil([&] { return order->size() >= 3; }));
    EXPECT_EQ(*order, (std::vector<std::string>{"sent k", "fetch", "queued"}));
    clock.holdWaits = false;
}

TEST_F(PollLoop, TheEchoRuleShortensOnlyPausesItFallsInside) {
    struct Case {
        Ms fetchTakes;
        Ms pause;
    };
    for (const Case c : {Case{3ms, 5ms}, Case{12ms, 0ms}, Case{30ms, 25ms}}) {
        SCOPED_TRACE(c.fetchTakes.count());
        coordinator.detach();
        ASSERT_TRUE(testing::spinUntil([] { return LiveTerminalCoordinator::runningLoops() == 0; }));
        fetchCount = 0;
        std::size_t ackedAt = 0;
        // Painted by the fit; at fetch 4 a key is typed and acknowledged, and the fetch takes
        // its time.
        onFetch = [&](int n) {
            if (n != 4) return;
            ackedAt = clock.waits.size();
            coordinator.relay("k", true);
            acks.back()();
            clock.advance(c.fetchTakes);
        };
        coordinator.viewportChanged(100, 30);
        run(6);
        ASSERT_GT(clock.waits.size(), ackedAt);
        EXPECT_EQ(clock.waits[ackedAt], c.pause);
    }
}

// The cadence runs between the starts of two reads: the time a read was held counts against
// the pause after it, so while typing a read held to its end is followed by the next at once,
// and the next key's echo finds a read waiting for it.
TEST_F(PollLoop, APauseCountsFromTheStartOfTheRead) {
    struct Case {
        int typeAt;  // 0: no key
        int heldAt;
        Ms held;
        Ms pause;
    };
    for (const Case c : {Case{4, 5, 25ms, 0ms}, Case{4, 5, 10ms, 15ms}, Case{4, 5, 40ms, 0ms},
                         Case{0, 10, 25ms, 375ms}}) {
        SCOPED_TRACE(c.heldAt * 1000 + c.held.count());
        coordinator.detach();
        ASSERT_TRUE(testing::spinUntil([] { return LiveTerminalCoordinator::runningLoops() == 0; }));
        // The typing and output windows of the case before end however far its loop ran.
        clock.advance(std::chrono::hours(1));
        fetchCount = 0;
        std::size_t heldFrom = 0;
        onFetch = [&](int n) {
            if (n == c.typeAt) coordinator.relay("k", true);
            if (n != c.heldAt) return;
            heldFrom = clock.waits.size();
            clock.advance(c.held);
        };
        coordinator.viewportChanged(100, 30);
        run(c.heldAt + 2);
        ASSERT_GT(clock.waits.size(), heldFrom);
        EXPECT_EQ(clock.waits[heldFrom], c.pause);
    }
}

TEST_F(PollLoop, ARefusedGridIsRetriedNoSoonerThanThreeSecondsWhilePaintingGoesOn) {
    refuseResize = true;
    coordinator.viewportChanged(100, 30);
    run(1);
    ASSERT_TRUE(testing::spinUntil([&] { return resizes.size() >= 2; }));
    EXPECT_GE(resizes[1].at - resizes[0].at, 3s);
    // The frame at the old grid was painted after the refusal.
    EXPECT_EQ(coordinator.paintedTail(), frameAt(1).ptyTail);
    // A new grid is fitted at once, refused or not.
    const Ms now = clock.sinceStart();
    coordinator.viewportChanged(101, 30);
    const auto fitted = [&] {
        for (const auto& r : resizes)
            if (r.cols == 101) return true;
        return false;
    };
    ASSERT_TRUE(testing::spinUntil(fitted));
    const auto first = std::find_if(resizes.begin(), resizes.end(),
                                    [](const ResizeCall& r) { return r.cols == 101; });
    EXPECT_LT(first->at - now, 100ms);
}

TEST_F(PollLoop, EndsOnAnotherRunAndAfterPaintingTheEnd) {
    struct Case {
        const char* name;
        std::function<void(SessionSnapshot&)> edit;
        bool painted;
    };
    const std::vector<Case> cases = {
        {"another run", [](SessionSnapshot& s) { s.startedAt = 11; }, false},
        {"ended", [](SessionSnapshot& s) { s.endedAt = 20; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        coordinator.detach();
        ASSERT_TRUE(testing::spinUntil([] { return LiveTerminalCoordinator::runningLoops() == 0; }));
        coordinator.bind(frameAt(0), &c, 0);
        coordinator.viewportChanged(100, 30);
        reply = frameAt(5);
        c.edit(reply);
        fetchCount = 0;
        run(1);
        ASSERT_TRUE(testing::spinUntil([&] { return !coordinator.isPolling(); }));
        EXPECT_EQ(fetchCount, 1);
        EXPECT_EQ(coordinator.paintedTail().has_value(), c.painted);
        EXPECT_FALSE(coordinator.canWrite());
    }
}

TEST_F(PollLoop, DetachStopsFetching) {
    coordinator.viewportChanged(100, 30);
    run(3);
    coordinator.detach();
    ASSERT_TRUE(testing::spinUntil([] { return LiveTerminalCoordinator::runningLoops() == 0; }));
    const int fetched = fetchCount;
    testing::spinFor(50ms);
    EXPECT_EQ(fetchCount, fetched);
}

}  // namespace
}  // namespace quorlex::terminal
