// A due terminal echo holds workspace updates back until the next paint, within a window that
// steady typing does not extend.
#include <gtest/gtest.h>

#include "client/tests/TestSupport.hpp"
#include "store/TerminalEchoWait.hpp"

namespace quorlex::store {
namespace {

using namespace std::chrono_literals;

QCoro::Task<void> awaitThenMark(TerminalEchoWait* wait, bool* done) {
    co_await wait->awaitPaint();
    *done = true;
}

TEST(TerminalEchoWait, WindowStartsAtTheFirstUnpaintedKey) {
    TerminalEchoWait wait;
    const auto t0 = diagnostics::ContinuousClock::now();
    EXPECT_FALSE(wait.due(t0));
    wait.keySent(t0);
    EXPECT_TRUE(wait.due(t0 + TerminalEchoWait::longestWait / 2));
    // A key every few milliseconds keeps the first key's window.
    wait.keySent(t0 + TerminalEchoWait::longestWait / 2);
    EXPECT_FALSE(wait.due(t0 + TerminalEchoWait::longestWait));
    // After the window a key opens a new one.
    wait.keySent(t0 + TerminalEchoWait::longestWait);
    EXPECT_TRUE(wait.due(t0 + TerminalEchoWait::longestWait + 1ms));
    wait.painted();
    EXPECT_FALSE(wait.due(t0 + TerminalEchoWait::longestWait + 1ms));
}

TEST(TerminalEchoWait, PaintEndsTheWaitAndNothingDueWaitsNot) {
    client::testing::application();
    TerminalEchoWait wait;
    bool done = false;
    auto idle = awaitThenMark(&wait, &done);
    EXPECT_TRUE(done);
    done = false;
    wait.keySent();
    auto held = awaitThenMark(&wait, &done);
    wait.painted();
    client::testing::await(std::move(held));
    EXPECT_TRUE(done);
    // Without a paint the window's end lets it go.
    done = false;
    wait.keySent();
    client::testing::await(awaitThenMark(&wait, &done));
    EXPECT_TRUE(done);
    EXPECT_FALSE(wait.due());
}

}  // namespace
}  // namespace quorlex::store
