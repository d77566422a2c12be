// The staleness test of typed input: a screen left behind within the catch-up time passes,
// one the sender has had time to see refuses, and a new holder run starts over.
#include <gtest/gtest.h>

#include "daemon/screen_epochs.hpp"

namespace {

using namespace std::chrono_literals;
using quord::ScreenEpochs;

TEST(ScreenEpochs, AScreenLeftBehindLongerThanTheCatchUpIsStale) {
    const auto t0 = ScreenEpochs::Clock::time_point{} + 1h;
    ScreenEpochs epochs;
    epochs.observe(3, t0);
    epochs.observe(5, t0 + 100ms);
    epochs.observe(9, t0 + 3s);
    epochs.observe(9, t0 + 3500ms);  // seen again: the first sight counts
    struct Case {
        std::uint64_t seen;
        std::chrono::milliseconds at;
        bool stale;
    };
    const Case cases[] = {
        {9, 3500ms, false},  // the screen on show
        {10, 3500ms, true},  // a screen not shown yet
        {5, 3500ms, false},  // left behind 0.5 s ago, when 9 came
        {5, 4600ms, true},   // 1.6 s ago
        {4, 3500ms, true},   // never seen itself: 5 superseded it 3.4 s ago
        {3, 3500ms, true},   // 5 superseded it 3.4 s ago
        {1, 3500ms, true},   // older than anything seen
    };
    for (const auto& c : cases)
        EXPECT_EQ(epochs.stale(c.seen, 9, t0 + c.at), c.stale) << c.seen << " at " << c.at.count();
}

TEST(ScreenEpochs, KeysQueuedOnOneScreenFollowTheEchoOfTheFirst) {
    const auto t0 = ScreenEpochs::Clock::time_point{} + 1h;
    ScreenEpochs epochs;
    epochs.observe(7, t0);
    // Ninety keys typed on screen 7, written 40 ms apart: each echo moves the epoch.
    std::uint64_t epoch = 7;
    auto at = t0;
    for (int key = 0; key < 90; ++key, at += 40ms) {
        ASSERT_FALSE(epochs.stale(7, epoch, at)) << key;
        epochs.typed(7, at);
        epochs.observe(++epoch, at + 1ms);
    }
    // A key that names an older screen than the typing started on is still stale, and once
    // the typing has paused past the catch-up the queue's old screen is too.
    ScreenEpochs other;
    other.observe(5, t0);
    other.observe(6, t0 + 100ms);
    other.typed(6, t0 + 200ms);
    other.observe(9, t0 + 3s);
    EXPECT_TRUE(other.stale(5, 9, t0 + 3s));
    EXPECT_FALSE(other.stale(6, 9, t0 + 1s));
    EXPECT_TRUE(other.stale(6, 9, t0 + 5s));
}

// Keys typed behind a Ctrl+D on the screen it was written on follow it for as long as they keep
// coming; a key typed on a later screen, one after a pause, or one behind plain text does not.
TEST(ScreenEpochs, KeysTypedBehindAnActingKeyFollowIt) {
    const auto t0 = ScreenEpochs::Clock::time_point{} + 1h;
    const ScreenEpochs::Recipient cat{41, "unrecognized"};
    ScreenEpochs epochs;
    epochs.observe(20, t0);
    epochs.typedFor(cat, 18, 20, false, t0);
    EXPECT_FALSE(epochs.typedBehind(18, t0 + 10ms)) << "plain text makes no program act";
    epochs.typedFor(cat, 19, 20, true, t0 + 20ms);
    const auto behind = epochs.typedBehind(19, t0 + 30ms);
    ASSERT_TRUE(behind);
    EXPECT_EQ(behind->named.foregroundPgid, 41);
    EXPECT_TRUE(epochs.typedBehind(20, t0 + 30ms)) << "the screen on show at the write";
    EXPECT_FALSE(epochs.typedBehind(21, t0 + 30ms)) << "a screen after it: its effect was seen";
    // Each key typed behind it keeps the run going past the catch-up of the first.
    auto at = t0 + 20ms;
    for (int key = 0; key < 10; ++key) {
        at += 1s;
        ASSERT_TRUE(epochs.typedBehind(19, at)) << key;
        epochs.typedFor(cat, 19, 20, false, at);
    }
    // An older epoch read late, as concurrent reads answer out of order, does not end it.
    epochs.observe(12, at);
    EXPECT_TRUE(epochs.typedBehind(19, at + 10ms));
    EXPECT_FALSE(epochs.typedBehind(19, at + 1600ms)) << "after a pause past the catch-up";
}

TEST(ScreenEpochs, ANewHolderRunStartsOverAndAFirstSightIsFresh) {
    const auto t0 = ScreenEpochs::Clock::time_point{} + 1h;
    ScreenEpochs epochs;
    epochs.observe(40, t0);
    epochs.observe(41, t0 + 5s);
    // A daemon that first saw the session at 40 cannot tell when 12 was left behind: it
    // counts from the first sight.
    EXPECT_FALSE(epochs.stale(12, 40, t0 + 1s));
    epochs.observe(2, t0 + 6s);
    EXPECT_FALSE(epochs.stale(1, 2, t0 + 6s));
    EXPECT_TRUE(epochs.stale(1, 2, t0 + 8s));
    EXPECT_TRUE(epochs.stale(41, 2, t0 + 6s));
}

}  // namespace
